/*
 * Tests the editor page in two layers. First, the pure rules, which need no window:
 * EditorLayout::sizes turns a window height, a banner and a recovery card's height into the
 * timeline's height, the main row's height and the list's width; EditorLayout::banner picks one
 * banner from the job and document flags; TimelineArea::waveformNote picks the waveform's note.
 * Then EditorViewTest, built on the ShellTest fixture, shows the main window, opens a source and
 * drives the workspace, often with the analysis held so a busy state can be inspected, and checks
 * the editor's heights, banners and visible texts. Most cases also save screenshots at both
 * reference sizes.
 */
#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QTest>

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "Kit/Studio.h"
#include "Kit/StudioControls.h"
#include "Model/ProjectFiles.h"
#include "Process/Runner.h"
#include "Shell/EditorLayout.h"
#include "Shell/EditorView.h"
#include "Shell/FooterBar.h"
#include "Shell/TimelineArea.h"
#include "ShellFixture.h"
#include "Views/ManualCutForm.h"
#include "Views/WaveformView.h"
#include "Workspace/PlaybackClock.h"

namespace talvian::test {
namespace {

namespace fs = std::filesystem;
using EditorLayout::Banner;

// The hint stays on the empty timeline only while a first analysis runs; after that analysis is
// cancelled the timeline shows the job's status instead.
const QString kFirstAnalysisHint = QStringLiteral("分析完成后，停顿会直接标在波形上。");

// ---- Pure rules

TEST(EditorLayout, SizesTable) {
    // One row of expected sizes for a window height, with or without a banner and with no recovery
    // card.
    struct Case {
        double height;
        bool banner;
        double timeline, mainRow, list;
    };
    // From 760 up, the rows follow usualSizes. For example, at 760 the timeline is 0.24·760+78 =
    // 260.4 and the main row is 760−150−260.4 = 349.6, or 305.6 with the banner's 44. In the short
    // rows the main row's least height is 160 instead of 220: at 500 the timeline's share 198
    // would leave 152, so the main row holds 160 and the timeline gets 190. At 450 with a banner
    // the timeline gives up 96 but stops at its own least height of 130.
    const Case cases[] = {
        // The smallest window.
        {760, false, 260.4, 349.6, 300},
        {760, true, 260.4, 305.6, 300},
        // The list widens at 790.
        {789.9, false, 267.576, 372.324, 300},
        {789.9, true, 267.576, 328.324, 300},
        {790, false, 267.6, 372.4, 330},
        {790, true, 267.6, 328.4, 330},
        {1000, false, 318, 532, 330},
        {1000, true, 318, 488, 330},
        // A short window (a laptop's screen): the timeline follows its share, the main row takes
        // the rest.
        {759, false, 260.16, 348.84, 300},
        {700, false, 246, 304, 300},
        {700, true, 246, 260, 300},
        {650, true, 234, 222, 300},
        {626, true, 228.24, 203.76, 300},
        {600, true, 222, 184, 300},
        // Shorter than any window: the main row keeps its least height of a short window, and the
        // timeline gives up what it lacks down to its own.
        {500, false, 190, 160, 300},
        {450, true, 130, 160, 300},
    };
    // Heights are compared within 1e-9, because 0.24·height is inexact in binary. The list width
    // is whole, so it is compared exactly.
    for (const Case& c : cases) {
        const auto sizes = EditorLayout::sizes(c.height, c.banner);
        EXPECT_NEAR(sizes.timelineHeight, c.timeline, 1e-9) << c.height << " " << c.banner;
        EXPECT_NEAR(sizes.mainRowHeight, c.mainRow, 1e-9) << c.height << " " << c.banner;
        EXPECT_EQ(sizes.listWidth, c.list) << c.height;
    }
}

// The recovery card's height plus one 14 spacing comes out of the main row only. The main row
// still stops at 220 in usual windows.
TEST(EditorLayout, ARecoveryCardComesOutOfTheMainRow) {
    struct Case {
        double height;
        bool banner;
        double card, mainRow;
    };
    // At 820 the main row is 395.2. A 145 card takes 159 from it, giving 236.2. With a banner too,
    // 192.2 is raised to the least of 220. At 760, 349.6−159 = 190.6 is raised to 220 as well.
    const Case cases[] = {
        {820, false, 0, 395.2},
        // The card and one spacing of the stack.
        {820, false, 145, 236.2},
        {820, true, 145, 220},
        {1000, false, 145, 373},
        {760, false, 145, 220},
    };
    for (const Case& c : cases) {
        const auto sizes = EditorLayout::sizes(c.height, c.banner, c.card);
        EXPECT_NEAR(sizes.mainRowHeight, c.mainRow, 1e-9) << c.height << " " << c.banner << " " << c.card;
        // The timeline is the same as in the case without a card, so a card never changes it.
        EXPECT_EQ(sizes.timelineHeight, EditorLayout::sizes(c.height, c.banner).timelineHeight);
    }
}

// The sizes as they were before short windows had rules of their own, the reference for every
// window that holds the usual minimum.
EditorLayout::Sizes usualSizes(double height, bool banner, double card) {
    // Only the main row subtracts the banner and the card, so the timeline depends on the height
    // alone. The 150 that every case subtracts is 64+40+32+14; the stack test sums the same
    // padding and spacing.
    EditorLayout::Sizes sizes;
    sizes.timelineHeight = std::max(0.24 * height + 78, 260.0);
    sizes.mainRowHeight = std::max(
        height - 64 - 40 - 32 - 14 - sizes.timelineHeight - (banner ? 44 : 0) - (card > 0 ? card + 14 : 0),
        220.0);
    // The step at exactly 790 matches the list rows of SizesTable: 789.9 gives 300 and 790 gives
    // 330.
    sizes.listWidth = height < 790 ? 300 : 330;
    return sizes;
}

// The grid covers both sides of the 790 step, fractional heights, and cards of no height, of a
// typical height and larger than usual. EXPECT_EQ needs Sizes to compare equal field by field, so
// every size has to match exactly, not just nearly.
TEST(EditorLayout, FromTheUsualMinimumUpEverySizeIsTheUsualOne) {
    for (const double height :
         {760.0, 760.5, 761.0, 775.0, 789.9, 790.0, 796.0, 820.0, 900.0, 1080.0, 1400.0})
        for (const bool banner : {false, true})
            for (const double card : {0.0, 96.0, 145.0, 300.0}) {
                SCOPED_TRACE(testing::Message() << height << " banner " << banner << " card " << card);
                EXPECT_EQ(EditorLayout::sizes(height, banner, card), usualSizes(height, banner, card));
            }
}

// Checks every whole height from 600 to 759 for each combination of banner and card.
TEST(EditorLayout, AShortWindowKeepsTheStackAboveTheFooter) {
    // The page between header and footer holds the padding, the card, the main row, the
    // timeline and the banner, each rounded as the editor rounds it; the two parts shrink
    // steadily with the window, and without a card meet the usual sizes at 760.
    for (const bool banner : {false, true})
        for (const double card : {0.0, 145.0}) {
            SCOPED_TRACE(testing::Message() << "banner " << banner << " card " << card);
            // Holds the sizes of the height before. Each size must be at least its previous value,
            // so neither part grows as the window shrinks.
            EditorLayout::Sizes previous;
            for (int height = 600; height < 760; ++height) {
                const auto sizes = EditorLayout::sizes(height, banner, card);
                // Each part is rounded with lround before summing, because on screen the widgets
                // get whole pixels. A sum of unrounded sizes could fit while the rounded stack
                // overflows by a pixel.
                const long stack = 16 + (card > 0 ? std::lround(card) + 14 : 0) +
                                   std::lround(sizes.mainRowHeight) + 14 + std::lround(sizes.timelineHeight) +
                                   (banner ? 44 : 0) + 16;
                // Down to where the two least heights (160 and 130) meet.
                const double shared = height - 150 - (banner ? 44 : 0) - (card > 0 ? card + 14 : 0);
                if (shared >= 160 + 130) {
                    EXPECT_LE(stack, height - 64 - 40) << height;
                }
                EXPECT_GE(sizes.mainRowHeight, 160) << height;
                EXPECT_GE(sizes.timelineHeight, 130) << height;
                if (height > 600) {
                    EXPECT_GE(sizes.mainRowHeight, previous.mainRowHeight) << height;
                    EXPECT_GE(sizes.timelineHeight, previous.timelineHeight) << height;
                }
                previous = sizes;
            }
            // A card makes the short sizes differ from the usual ones at 760 (the main row drops
            // from 220 to 160), so only the cases without a card must join up continuously there.
            if (card > 0) continue;
            const auto below = EditorLayout::sizes(759.999, banner);
            const auto at = EditorLayout::sizes(760, banner);
            EXPECT_NEAR(below.timelineHeight, at.timelineHeight, 0.01);
            EXPECT_NEAR(below.mainRowHeight, at.mainRowHeight, 0.01);
        }
    // A card in a short window: out of the main row down to 160, then out of the timeline.
    const auto withCard = EditorLayout::sizes(650, true, 145);
    // At 650 with a banner the usual timeline would be 234. The main row keeps 160, so the
    // timeline gets 650−150−44−159−160 = 137.
    EXPECT_DOUBLE_EQ(withCard.mainRowHeight, 160);
    EXPECT_DOUBLE_EQ(withCard.timelineHeight, 137);
    const auto roomier = EditorLayout::sizes(700, false, 145);
    // At 700 without a banner, shared is 700−150−159 = 391. The timeline's share of 246 would
    // leave 145, so the main row holds 160 and the timeline gets the remaining 231.
    EXPECT_DOUBLE_EQ(roomier.mainRowHeight, 160);
    EXPECT_DOUBLE_EQ(roomier.timelineHeight, 231);
}

// The expected order, with a project, is: busy beats a source read issue, which beats a relocated
// source needing a save, which beats changed settings. Without a project, busy and needsAnalysis
// are both ignored, while the read issue and relocation still show.
TEST(EditorLayout, BannerRuleTable) {
    struct Case {
        bool busy, project, readIssue, needsSaving, needsAnalysis;
        Banner banner;
    };
    const Case cases[] = {
        // An open edit: all sixteen combinations of the four conditions.
        {false, true, false, false, false, Banner::none},
        {false, true, false, false, true, Banner::changedSettings},
        {false, true, false, true, false, Banner::relocated},
        {false, true, false, true, true, Banner::relocated},
        {false, true, true, false, false, Banner::sourceRead},
        {false, true, true, false, true, Banner::sourceRead},
        {false, true, true, true, false, Banner::sourceRead},
        {false, true, true, true, true, Banner::sourceRead},
        {true, true, false, false, false, Banner::busy},
        {true, true, false, false, true, Banner::busy},
        {true, true, false, true, false, Banner::busy},
        {true, true, false, true, true, Banner::busy},
        {true, true, true, false, false, Banner::busy},
        {true, true, true, false, true, Banner::busy},
        {true, true, true, true, false, Banner::busy},
        {true, true, true, true, true, Banner::busy},
        // No project yet: a first analysis shows its panel, and unanalysed is no change.
        {true, false, false, false, true, Banner::none},
        {false, false, false, false, true, Banner::none},
        {true, false, true, false, true, Banner::sourceRead},
        {false, false, false, true, true, Banner::relocated},
    };
    // The message prints the five flags as 0/1 digits, so a failing row can be found in the table.
    for (const Case& c : cases)
        EXPECT_EQ(EditorLayout::banner(c.busy, c.project, c.readIssue, c.needsSaving, c.needsAnalysis),
                  c.banner)
            << c.busy << c.project << c.readIssue << c.needsSaving << c.needsAnalysis;
}

// While a detail load runs, any earlier issue stays hidden under the loading note.
TEST(TimelineArea, TheLoadingLabelWinsOverTheIssue) {
    using Note = TimelineArea::WaveformNote;
    EXPECT_EQ(TimelineArea::waveformNote(false, false), Note::none);
    EXPECT_EQ(TimelineArea::waveformNote(true, false), Note::loading);
    EXPECT_EQ(TimelineArea::waveformNote(false, true), Note::issue);
    EXPECT_EQ(TimelineArea::waveformNote(true, true), Note::loading);
}

// ---- The editor in the window

// Counts the moves and resizes of the widgets it watches.
class GeometryWatch : public QObject {
  public:
    // Watches only the widgets given, not their children. The caller must keep the watch alive for
    // as long as it counts.
    explicit GeometryWatch(std::initializer_list<QWidget*> widgets) {
        for (QWidget* widget : widgets) widget->installEventFilter(this);
    }
    int changes = 0;
    // Returning false lets every event reach the widget, so watching never changes the layout it
    // measures.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Move) ++changes;
        return false;
    }
};

// Each test starts from the ShellTest fixture. Tests that reset mainWindow must rebuild the
// workspace before showing the window again.
class EditorViewTest : public ShellTest {
  protected:
    EditorView& editor() { return view().editor(); }
    TimelineArea& timeline() { return editor().timeline(); }

    // Processing events lets the resize and the layout it triggers finish before the sizes are
    // read. The assertion checks that the view fills the window exactly, which the height tests
    // depend on.
    void resizeWindow(int width, int height) {
        mainWindow->resize(width, height);
        QCoreApplication::processEvents();
        ASSERT_EQ(view().size(), QSize(width, height));
    }
    // Saves the window at both sizes a person should look at.
    void shots(const std::string& name) {
        // The current size is remembered and restored at the end, so a test can take shots in the
        // middle and keep asserting at its own size.
        const QSize size = mainWindow->size();
        resizeWindow(1280, 820);
        saveShot(*mainWindow, name + "-1280x820");
        resizeWindow(940, 760);
        saveShot(*mainWindow, name + "-940x760");
        resizeWindow(size.width(), size.height());
    }
    QStringList editorTexts() { return visibleTexts(editor()); }
    QAbstractButton* bannerButton(const char* text) {
        return buttonWithText(editor().bannerRow(), QString::fromUtf8(text));
    }
    // Whether some pixel near the middle of the preview area has the symbol's colour.
    bool previewShowsSymbol() {
        QWidget& row = editor().mainRow();
        // Grabbing gives device pixels, so logical coordinates are scaled by the image's device
        // pixel ratio before pixelColor is read.
        const QImage image = row.grab().toImage();
        const double ratio = image.devicePixelRatio();
        const int listWidth = static_cast<int>(std::lround(editor().sizes().listWidth));
        // The preview area is the main row minus the list column and a further 22. The search
        // centre is its middle, raised by 20, and the scan covers an 81×81 square around it.
        const QPoint centre((row.width() - listWidth - 22) / 2, row.height() / 2 - 20);
        for (int y = centre.y() - 40; y <= centre.y() + 40; ++y)
            for (int x = centre.x() - 40; x <= centre.x() + 40; ++x) {
                const QColor pixel =
                    image.pixelColor(static_cast<int>(x * ratio), static_cast<int>(y * ratio));
                // Only red and blue are compared, each within 8 of Studio::secondary; green is
                // ignored. A single matching pixel is enough to count as the symbol.
                if (std::abs(pixel.red() - Studio::secondary.red()) < 8 &&
                    std::abs(pixel.blue() - Studio::secondary.blue()) < 8)
                    return true;
            }
        return false;
    }
};

// At 940×760 the table's 349.6 and 260.4 become 350 and 260 on screen, and the list is 300 wide
// because the height is below 790.
TEST_F(EditorViewTest, AtTheSmallestWindowTheSizesAreTheTablesAndARecoveryCardDoesNotEnlargeIt) {
    showWindow();
    resizeWindow(940, 760);
    open(sourceA);
    ASSERT_EQ(editor().banner(), Banner::none);
    // The main row has no banner here, so it has its full 350 before any card appears.
    EXPECT_EQ(editor().mainRow().height(), 350);
    EXPECT_EQ(editor().timeline().height(), 260);
    const auto columns = editor().mainRow().findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(columns.size(), 2);
    EXPECT_EQ(columns.back()->width(), 300);
    // Padding, main row, spacing, timeline, padding: exactly the page.
    EXPECT_EQ(editor().timeline().geometry().bottom() + 1 + 16, editor().height());

    // A second project whose source is missing: its card shows over the edit on screen.
    const fs::path file = projectWithMovedSource(folder / "moved.wav");
    // The load runs as a job. The edit already on screen stays, and the document gains a recovery
    // offer for the moved source.
    workspace->beginProjectLoad(file);
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    ASSERT_TRUE(workspace->document().projectRecovery);
    ASSERT_TRUE(workspace->document().project);
    QCoreApplication::processEvents();
    EXPECT_TRUE(editorTexts().contains(QStringLiteral("找不到原素材")));
    EXPECT_EQ(mainWindow->size(), QSize(940, 760));
    EXPECT_EQ(view().size(), QSize(940, 760));
    auto* card = editor().findChild<RecoveryCard*>();
    ASSERT_TRUE(card && card->isVisible());
    // The card sits above the main row with one 14 spacing between them.
    EXPECT_EQ(editor().mainRow().y(), card->geometry().bottom() + 1 + 14);
    // The card comes out of the main row, which is already near its least height here.
    EXPECT_EQ(editor().mainRow().height(), std::max(350 - card->height() - 14, 220));
    EXPECT_EQ(editor().timeline().height(), 260);
    // The footer keeps its place at the bottom.
    auto* footer = view().findChild<FooterBar*>();
    // Maps the footer's bottom edge into the view. It must land on 760, the window's height, so
    // the card has not pushed the page past the window.
    EXPECT_EQ(footer->mapTo(&view(), QPoint(0, footer->height())).y(), 760);
    shots("editor-recovery-card");
}

// Both cases use the default 820 height. With a banner the main row with a card would be 192.2, so
// it sits at 220 and the stack runs into the bottom padding; the waveform must still end above the
// footer.
TEST_F(EditorViewTest, ARecoveryCardLeavesTheWaveformAboveTheFooter) {
    struct Case {
        int width, height;
        bool banner;
    };
    // The default window, with and without a banner (which then reaches into the padding).
    const Case cases[] = {{1280, 820, false}, {1280, 820, true}};
    // Each case resets the window and builds a new workspace, so the banner and the card of one
    // case do not carry into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " banner " << c.banner);
        mainWindow.reset();
        workspace = makeWorkspace();
        showWindow();
        resizeWindow(c.width, c.height);
        open(sourceA);
        if (c.banner) {
            // Lowering the threshold by 5 dB makes the settings differ from the analysed ones,
            // which sets needsAnalysis and so shows the changed-settings banner.
            CutOptions options = workspace->detection().cutOptions;
            options.thresholdDB -= 5;
            workspace->setCutOptions(options);
        }
        settle();
        ASSERT_EQ(editor().banner(), c.banner ? Banner::changedSettings : Banner::none);
        // The file name contains the height; both cases use 820, so they share it, and the file is
        // removed at the end of each case.
        const fs::path file = projectWithMovedSource(folder / ("moved-" + std::to_string(c.height) + ".wav"));
        workspace->beginProjectLoad(file);
        ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
        ASSERT_TRUE(workspace->document().projectRecovery);
        QCoreApplication::processEvents();
        auto* card = editor().findChild<RecoveryCard*>();
        ASSERT_TRUE(card && card->isVisible());

        auto* waveform = editor().findChild<WaveformView*>();
        ASSERT_TRUE(waveform && waveform->isVisible());
        auto* footer = view().findChild<FooterBar*>();
        const int footerTop = footer->mapTo(&view(), QPoint(0, 0)).y();
        const int waveformBottom = waveform->mapTo(&view(), QPoint(0, waveform->height())).y();
        EXPECT_LE(waveformBottom, footerTop);
        const int timelineBottom = timeline().mapTo(&view(), QPoint(0, timeline().height())).y();
        EXPECT_LE(timelineBottom, footerTop);
        if (c.width == 1280 && !c.banner) saveShot(*mainWindow, "editor-recovery-card-default");

        // Dismissing the card gives its room back to the main row.
        const int withCard = editor().mainRow().height();
        workspace->dismissProjectRecovery();
        QCoreApplication::processEvents();
        // The card's own height is read back from the widget, so this holds for whatever height
        // the card takes. The 220 floor repeats the layout rule for the case with a banner.
        EXPECT_EQ(withCard, std::max(editor().mainRow().height() - card->height() - 14, 220));
        fs::remove(file);
    }
}

TEST_F(EditorViewTest, TheFirstAnalysisShowsThePanelAndTheEmptyTimelineThenTheTimeline) {
    // A held analysis keeps the job busy until release(), so the panel and the empty timeline can
    // be checked while the first analysis runs.
    analysis.hold = true;
    showWindow();
    // The second argument of loadSource presumably asks for analysis, since the job is busy right
    // after the call; other tests depend on this too.
    workspace->loadSource(sourceA, true);
    ASSERT_TRUE(workspace->job().busy);
    QCoreApplication::processEvents();
    EXPECT_TRUE(editor().isVisible());
    EXPECT_TRUE(editor().analysisPanel().isVisible());
    // The analysis's first progress report may change the status while this turn ran: the panel
    // shows the status the controller holds once its refresh has come.
    ASSERT_TRUE(waitUntil([&] {
        return visibleTexts(editor().analysisPanel())
            .contains(QString::fromStdString(workspace->job().status));
    }));
    const QStringList panel = visibleTexts(editor().analysisPanel());
    EXPECT_TRUE(panel.contains(QStringLiteral("正在查找停顿…")));
    EXPECT_TRUE(panel.contains(QStringLiteral("取消")));
    // The progress bar in the panel has a fixed width of 240, whatever the window size.
    EXPECT_EQ(editor().analysisPanel().findChild<StudioProgress*>()->width(), 240);
    EXPECT_FALSE(timeline().showsTimeline());
    EXPECT_TRUE(visibleTexts(timeline()).contains(QStringLiteral("波形")));
    EXPECT_TRUE(visibleTexts(timeline()).contains(kFirstAnalysisHint));
    // No project yet: neither the busy nor the changed-settings banner.
    EXPECT_EQ(editor().banner(), Banner::none);
    EXPECT_FALSE(editor().bannerRow().isVisible());
    // The held analysis still reports progress. This waits for its report of one half before
    // checking the bar and the stage name shown with it.
    ASSERT_TRUE(waitUntil([&] { return workspace->job().progress == 0.5; }));
    settle();
    EXPECT_EQ(editor().analysisPanel().findChild<StudioProgress*>()->fraction(), 0.5);
    EXPECT_TRUE(visibleTexts(editor().analysisPanel()).contains(QStringLiteral("解码原始音频")));
    shots("editor-analysis-panel");

    // Only once it is released can the analysis finish, make the project, and replace the panel
    // with the timeline.
    analysis.release();
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    settle();
    EXPECT_TRUE(timeline().showsTimeline());
    EXPECT_TRUE(timeline().waveform().isVisible());
    EXPECT_FALSE(editor().analysisPanel().isVisible());
    EXPECT_EQ(editor().banner(), Banner::none);
    shots("editor-project");
}

TEST_F(EditorViewTest, ThePanelsCancelStopsTheFirstAnalysisAndTheEmptyTimelineShowsTheStatus) {
    // The cancel is clicked while the analysis is held. The release afterwards lets the job end,
    // as cancelled, without producing a project.
    analysis.hold = true;
    showWindow();
    workspace->loadSource(sourceA, true);
    QCoreApplication::processEvents();
    QAbstractButton* cancel = buttonWithText(editor().analysisPanel(), QStringLiteral("取消"));
    ASSERT_TRUE(cancel && cancel->isVisible());
    cancel->click();
    analysis.release();
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    settle();
    EXPECT_FALSE(workspace->document().project);
    EXPECT_FALSE(editor().analysisPanel().isVisible());
    EXPECT_FALSE(timeline().showsTimeline());
    // The status must not be empty, or contains() on the timeline's texts could pass without
    // anything shown.
    ASSERT_FALSE(workspace->job().status.empty());
    const QStringList texts = visibleTexts(timeline());
    EXPECT_TRUE(texts.contains(QString::fromStdString(workspace->job().status)));
    EXPECT_FALSE(texts.contains(kFirstAnalysisHint));
    shots("editor-empty-timeline");
}

// Walks the banners in order: changed settings, busy during the re-analysis, changed settings
// again after a cancel, none after a restore, and none after a re-analysis run from the banner
// itself.
TEST_F(EditorViewTest, AReanalysisShowsOnlyTheBusyBannerAndTheChangedSettingsBannerAfterIt) {
    showWindow();
    resizeWindow(940, 760);
    open(sourceA);
    CutOptions changed = workspace->detection().cutOptions;
    changed.thresholdDB -= 5;
    workspace->setCutOptions(changed);
    settle();
    ASSERT_TRUE(workspace->guards().needsAnalysis);
    EXPECT_EQ(editor().banner(), Banner::changedSettings);
    EXPECT_TRUE(editorTexts().contains(QStringLiteral("参数已变化，需要重新分析。")));
    // The banner takes its 44 from the main row only.
    EXPECT_EQ(editor().mainRow().height(), 306);
    EXPECT_EQ(editor().timeline().height(), 260);
    shots("editor-banner-changed-settings");

    analysis.hold = true;
    workspace->analyze();
    ASSERT_TRUE(workspace->job().busy);
    QCoreApplication::processEvents();
    EXPECT_EQ(editor().banner(), Banner::busy);
    // As for the first analysis: the banner catches up with a progress report of this turn.
    ASSERT_TRUE(waitUntil([&] {
        return visibleTexts(editor().bannerRow()).contains(QString::fromStdString(workspace->job().status));
    }));
    QStringList texts = visibleTexts(editor().bannerRow());
    EXPECT_TRUE(texts.contains(QStringLiteral("取消")));
    EXPECT_FALSE(texts.contains(QStringLiteral("参数已变化，需要重新分析。")));
    EXPECT_FALSE(editor().analysisPanel().isVisible());

    // A progress report changes the bar and the status, and nothing else moves or is rebuilt.
    auto* progress = editor().bannerRow().findChild<StudioProgress*>();
    ASSERT_TRUE(progress && progress->isVisible());
    // The child list and the geometry watch are taken before the progress report. They prove that
    // the report only updates the existing bar and label, with no widget rebuilt, moved or
    // resized.
    const auto children = editor().findChildren<QWidget*>();
    GeometryWatch watch{&editor().mainRow(), &timeline(), &editor().bannerRow()};
    ASSERT_TRUE(waitUntil([&] { return workspace->job().progress == 0.5; }));
    settle();
    EXPECT_EQ(progress->fraction(), 0.5);
    EXPECT_TRUE(visibleTexts(editor().bannerRow()).contains(QStringLiteral("解码原始音频")));
    EXPECT_EQ(editor().findChildren<QWidget*>(), children);
    EXPECT_EQ(watch.changes, 0);
    shots("editor-banner-busy");

    // Cancelled: the settings still differ, so the changed-settings banner returns.
    bannerButton("取消")->click();
    analysis.release();
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    settle();
    EXPECT_EQ(editor().banner(), Banner::changedSettings);
    // Restoring the analysed settings clears needsAnalysis without a new analysis. The banner's 44
    // goes back to the main row, which returns to 350.
    bannerButton("恢复本次分析参数")->click();
    settle();
    EXPECT_FALSE(workspace->guards().needsAnalysis);
    EXPECT_EQ(editor().banner(), Banner::none);
    EXPECT_FALSE(editor().bannerRow().isVisible());
    EXPECT_EQ(editor().mainRow().height(), 350);

    // With the hold off, the analysis runs straight through. Counting calls before the click shows
    // that the banner's button starts exactly one analysis, using the changed options.
    analysis.hold = false;
    workspace->setCutOptions(changed);
    settle();
    const auto calls = analysis.calls().size();
    bannerButton("重新分析")->click();
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    settle();
    EXPECT_EQ(analysis.calls().size(), calls + 1);
    EXPECT_EQ(analysis.calls().back(), changed);
    EXPECT_EQ(editor().banner(), Banner::none);
}

TEST_F(EditorViewTest, ASourceReadTimeOutOffersChoosingTheSourceAgain) {
    showWindow();
    open(sourceA);
    // An analysis that throws ProcessTimeout is reported as a problem reading the source: the job
    // ends and playback gets a sourceReadIssue.
    analysis.thrown = std::make_exception_ptr(ProcessTimeout());
    workspace->analyze();
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    settle();
    ASSERT_TRUE(workspace->playback().sourceReadIssue);
    EXPECT_EQ(editor().banner(), Banner::sourceRead);
    EXPECT_TRUE(visibleTexts(editor().bannerRow())
                    .contains(QString::fromStdString(*workspace->playback().sourceReadIssue)));
    shots("editor-banner-source-read");

    // The file panels answer from the test.
    workspace->setWindow(&window);
    window.chosenSource = sourceA;
    bannerButton("重新选择同一素材…")->click();
    ASSERT_EQ(window.openPanels.size(), 1u);
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    settle();
    EXPECT_FALSE(workspace->playback().sourceReadIssue);
    EXPECT_EQ(editor().banner(), Banner::none);
}

TEST_F(EditorViewTest, ARelocatedSourceAsksForASaveUntilItIsSaved) {
    const fs::path moved = folder / "moved.wav";
    // A saved project whose source is missing from its recorded path. The file moved.wav is where
    // it can be found again.
    const fs::path file = projectWithMovedSource(moved);
    showWindow();
    // The file panels answer from the test.
    workspace->setWindow(&window);
    workspace->beginProjectLoad(file);
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    ASSERT_TRUE(workspace->document().projectRecovery);
    window.chosenSource = moved;
    // Relocating to the moved file keeps the edit, but the project file still holds the old path,
    // so sourceLocationNeedsSaving is set until the project is saved.
    workspace->relocateSource(workspace->document().projectRecovery);
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    settle();
    ASSERT_TRUE(workspace->document().sourceLocationNeedsSaving);
    EXPECT_EQ(editor().banner(), Banner::relocated);
    EXPECT_TRUE(visibleTexts(editor().bannerRow())
                    .contains(QStringLiteral("已核对并找回同一原片，剪辑已保留。请保存项目以记录新位置。")));
    shots("editor-banner-relocated");

    // Saving over the same project file records the new location and clears the relocated banner.
    window.chosenSaveLocation = file;
    bannerButton("保存新位置…")->click();
    ASSERT_EQ(window.savePanels.size(), 1u);
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    settle();
    EXPECT_FALSE(workspace->document().sourceLocationNeedsSaving);
    EXPECT_EQ(editor().banner(), Banner::none);
}

TEST_F(EditorViewTest, AnAudioRecordingShowsTheSymbolOnlyOnceAnalysedAndAVideoNever) {
    analysis.hold = true;
    showWindow();
    // Cancelling the cut while the analysis is held, and then releasing, ends the job with no
    // project. The preview must not show the symbol for a source that has not been analysed.
    workspace->loadSource(sourceA, true);
    workspace->cancelCut();
    analysis.release();
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    ASSERT_FALSE(workspace->document().project);
    QCoreApplication::processEvents();
    EXPECT_FALSE(previewShowsSymbol());

    analysis.hold = false;
    workspace->analyze();
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    ASSERT_TRUE(workspace->document().project);
    ASSERT_FALSE(workspace->document().project->info.hasVideo);
    QCoreApplication::processEvents();
    EXPECT_TRUE(previewShowsSymbol());

    // The finish hook edits the project the held analysis returns, marking sourceB as having
    // video, so the same fake analysis can stand for a video recording.
    analysis.finish = [](CutProject& project) { project.info.hasVideo = true; };
    workspace->loadSource(sourceB, true);
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    ASSERT_TRUE(workspace->document().project && workspace->document().project->info.hasVideo);
    QCoreApplication::processEvents();
    EXPECT_FALSE(previewShowsSymbol());
}

TEST_F(EditorViewTest, TheNotesAndTheAuditionLineFollowPlayback) {
    showWindow();
    open(sourceA);
    const QString loading = QStringLiteral("正在载入预览…");
    const QString muted = QStringLiteral("预览已静音；导出音量不变。");
    // Opening starts loading the preview; the loading note shows until the fake player finishes
    // loading.
    ASSERT_TRUE(workspace->playback().previewLoading);
    EXPECT_TRUE(editorTexts().contains(loading));
    players.last()->finishLoading(10);
    ASSERT_TRUE(waitUntil([&] { return workspace->playback().previewReady; }));
    settle();
    EXPECT_FALSE(editorTexts().contains(loading));
    EXPECT_FALSE(editorTexts().contains(muted));
    players.last()->setMuted(true);
    ASSERT_TRUE(waitUntil([&] { return workspace->playback().soundMuted; }));
    settle();
    EXPECT_TRUE(editorTexts().contains(muted));

    workspace->audition(workspace->document().project->cuts[1].id, AuditionMode::original);
    // Only the editor's own refreshes (queued to its bindings, its children): the audition's
    // preparation, which reports back to the application object, must not end it meanwhile.
    for (QObject* child : editor().children()) QCoreApplication::sendPostedEvents(child, QEvent::MetaCall);
    ASSERT_TRUE(workspace->auditionStatus());
    EXPECT_TRUE(editorTexts().contains(QString::fromStdString(*workspace->auditionStatus())));
    QAbstractButton* back = buttonWithText(editor(), QStringLiteral("返回全片"));
    ASSERT_TRUE(back && back->isVisible());
    // The notes and the line take their room from the preview area, not from the rows.
    ASSERT_EQ(view().height(), 820);
    // 395.2 at 820, rounded: the audition note and the back button do not change the main row's
    // height.
    EXPECT_EQ(editor().mainRow().height(), 395);
    saveShot(*mainWindow, "editor-audition-line");
    back->click();
    settle();
    EXPECT_FALSE(workspace->auditionStatus());
    EXPECT_FALSE(back->isVisible());
}

TEST_F(EditorViewTest, TheDetailLabelsShowTheLoadAndItsFailureWithARetry) {
    // With no delay, zooming starts the detail load at once, so the loading label can be seen in
    // the same turn.
    workspace->setWaveformDetailDelay(std::chrono::milliseconds(0));
    showWindow();
    open(sourceA);
    // The source is no media: the detail load of a zoomed window fails.
    workspace->zoomWaveform(true);
    ASSERT_TRUE(workspace->waveform().loading);
    QCoreApplication::processEvents();
    EXPECT_TRUE(visibleTexts(timeline()).contains(QStringLiteral("正在加载局部波形…")));
    ASSERT_TRUE(waitUntil([&] { return workspace->waveform().issue.has_value(); }));
    settle();
    QStringList texts = visibleTexts(timeline());
    EXPECT_TRUE(texts.contains(QString::fromStdString(*workspace->waveform().issue)));
    EXPECT_FALSE(texts.contains(QStringLiteral("正在加载局部波形…")));
    shots("editor-waveform-issue");

    QAbstractButton* retry = buttonWithText(timeline(), QStringLiteral("重试"));
    ASSERT_TRUE(retry && retry->isVisible());
    // The retry starts a new load synchronously. After one turn of events the label shows loading
    // again and the retry button is hidden, until the reload fails again.
    retry->click();
    EXPECT_TRUE(workspace->waveform().loading);
    // One turn: the reload fails again soon after.
    QCoreApplication::processEvents();
    texts = visibleTexts(timeline());
    EXPECT_TRUE(texts.contains(QStringLiteral("正在加载局部波形…")));
    EXPECT_FALSE(texts.contains(QStringLiteral("重试")));
    // Centred at the waveform's top edge.
    auto* label = buttonWithText(timeline(), QStringLiteral("重试"))->parentWidget();
    ASSERT_TRUE(waitUntil([&] { return label->isVisible(); }));
    const QRect onWaveform = label->geometry();
    EXPECT_EQ(onWaveform.top(), timeline().waveform().geometry().top());
    EXPECT_LE(std::abs(onWaveform.center().x() - timeline().waveform().geometry().center().x()), 1);
}

TEST_F(EditorViewTest, AWaveformClickSeeksWithinTheWindowShown) {
    showWindow();
    open(sourceA);
    players.last()->finishLoading(10);
    ASSERT_TRUE(waitUntil([&] { return workspace->playback().previewReady; }));
    // Jumping to 6 seconds before zooming centres the zoomed window on a later time, so its start
    // is past 0 and a seek that ignored the window would land somewhere else.
    ASSERT_TRUE(workspace->jumpToSourceTime("6"));
    workspace->zoomWaveform(true);
    settle();
    const WaveformWindow window = workspace->visibleWaveformWindow();
    ASSERT_TRUE(workspace->waveform().window);
    ASSERT_GT(window.start, 0);
    // A real click on the waveform's last column, outside every pause, reaches the window's end.
    auto& waveform = timeline().waveform();
    // A quarter of the way down the waveform is used so the click avoids the pause marks. The
    // click is sent through QTest as a real mouse event.
    QTest::mouseClick(&waveform, Qt::LeftButton, {}, QPoint(waveform.width() - 1, waveform.height() / 4));
    ASSERT_TRUE(waitUntil([&] { return std::abs(workspace->player().currentTime() - window.end) < 1e-9; }))
        << workspace->player().currentTime();
    struct Case {
        double fraction;
        double seconds;
    };
    // Fractions are mapped into the visible window and clamped to its ends: −3 lands on the start
    // and 4 on the end, never outside the window.
    const Case cases[] = {
        {0, window.start},  {1, window.end}, {0.5, (window.start + window.end) / 2},
        {-3, window.start}, {4, window.end},
    };
    for (const Case& c : cases) {
        timeline().seek(c.fraction);
        ASSERT_TRUE(waitUntil([&] { return std::abs(workspace->player().currentTime() - c.seconds) < 1e-9; }))
            << c.fraction << " " << workspace->player().currentTime();
    }
    // A click inside a pause reviews it.
    workspace->fitWaveform();
    timeline().seek(0.15);
    ASSERT_TRUE(workspace->review().reviewID);
    EXPECT_EQ(workspace->reviewCut()->start, 1);
}

TEST_F(EditorViewTest, AddCutShowsOnlyWithAPopoverAndKeepsTheWindowInStep) {
    showWindow();
    open(sourceA);
    QAbstractButton* addCut = buttonWithText(timeline(), QStringLiteral("添加切点"));
    ASSERT_NE(addCut, nullptr);
    // The window opens the manual-range popover under the link.
    ASSERT_TRUE(addCut->isVisible());
    addCut->click();
    // The default factory parents the popover to the link. QPointer lets the test see the popover
    // deleted after it closes.
    QPointer<ManualCutPopover> manual = addCut->findChild<ManualCutPopover*>();
    ASSERT_TRUE(manual && manual->isVisible());
    EXPECT_TRUE(view().manualPresented());
    manual->close();
    EXPECT_FALSE(view().manualPresented());
    // Closing only schedules the popover for deletion. Deferred deletes must be sent before the
    // QPointer can be null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(manual);
    // Without a popover to open the link is hidden.
    view().setManualPopoverFactory({});
    EXPECT_FALSE(addCut->isVisible());

    QPointer<QWidget> made;
    QWidget* anchor = nullptr;
    // The custom factory records the widget it is anchored at and returns a plain popup, so the
    // test can check the view's bookkeeping for any popover.
    view().setManualPopoverFactory([&](QWidget* at) {
        anchor = at;
        made = new QWidget(nullptr, Qt::Popup);
        made->resize(200, 100);
        return made.data();
    });
    QCoreApplication::processEvents();
    EXPECT_TRUE(addCut->isVisible());
    saveShot(*mainWindow, "editor-add-cut");

    addCut->click();
    EXPECT_EQ(anchor, addCut);
    ASSERT_TRUE(made && made->isVisible());
    EXPECT_TRUE(view().manualPresented());
    // The single-key shortcuts are off while it is open.
    EXPECT_FALSE(view().handleKey(keyEvent(QEvent::KeyPress, Qt::Key_Down)));
    addCut->click();
    EXPECT_FALSE(view().manualPresented());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(made);

    // Closed by itself (a click outside, Escape): the window follows too.
    addCut->click();
    ASSERT_TRUE(made && view().manualPresented());
    made->close();
    EXPECT_FALSE(view().manualPresented());
    EXPECT_TRUE(view().handleKey(keyEvent(QEvent::KeyPress, Qt::Key_Down)));
    addCut->click();
    ASSERT_TRUE(made && view().manualPresented());
    // Deleting the popover directly, with no close, must also clear manualPresented, so the view
    // tracks the popover's destruction and not only its close.
    delete made.data();
    EXPECT_FALSE(view().manualPresented());
}

}  // namespace
}  // namespace talvian::test
