// The playback controls: which ones act and show in each state of the controller, the speed
// labels, the move between one and two rows, and each control's call on the real controller.

#include <QAccessible>
#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "../Workspace/PlaybackFixture.h"
#include "Kit/StudioControls.h"
#include "Pixels.h"
#include "Views/PlaybackTimecode.h"
#include "Views/TransportBar.h"
#include "WaveformFixture.h"

namespace talvian::test {
namespace {

using Facts = TransportBar::Facts;
using Controls = TransportBar::Controls;

TEST(TransportBarControls, FollowTheGuardsOfTheController) {
    // A ready preview of an analysed project with pauses, nothing reviewed or auditioned.
    Facts ready;
    ready.canPlayPreview = true;
    ready.needsAnalysis = false;
    ready.canReview = true;
    Controls idle;
    idle.playEnabled = idle.speedEnabled = idle.skipEnabled = idle.resultEnabled = true;

    struct Case {
        const char* name;
        Facts facts;
        Controls expected;
    };
    // Takes base by value, lets change edit that copy and returns it, so ready and idle stay as
    // they are for the cases after.
    auto with = [](auto base, auto change) {
        change(base);
        return base;
    };
    const Case cases[] = {
        {"nothing open", Facts{}, Controls{}},
        {"ready", ready, idle},
        {"playing", with(ready, [](Facts& f) { f.isPlaying = true; }),
         with(idle, [](Controls& c) { c.playSymbol = "pause.fill"; })},
        {"preview not ready", with(ready, [](Facts& f) { f.canPlayPreview = false; }),
         with(idle, [](Controls& c) { c.playEnabled = c.speedEnabled = false; })},
        // A job makes the controller refuse playback and review as well.
        {"job running",
         with(ready,
              [](Facts& f) {
                  // Only the flags the controller lowers during a job change here; needsAnalysis
                  // stays false. The expected all-default Controls therefore come from the job
                  // alone.
                  f.cutBusy = true;
                  f.canPlayPreview = f.canReview = false;
              }),
         Controls{}},
        {"settings differ from the analysis", with(ready, [](Facts& f) { f.needsAnalysis = true; }),
         with(idle, [](Controls& c) { c.skipEnabled = false; })},
        {"no pauses", with(ready, [](Facts& f) { f.canReview = false; }),
         with(idle, [](Controls& c) { c.resultEnabled = false; })},
        {"reviewed pause, no audition", with(ready, [](Facts& f) { f.hasReviewCut = true; }),
         with(idle, [](Controls& c) { c.loopShown = true; })},
        {"audition playing",
         with(ready,
              [](Facts& f) {
                  // An audition that can repeat both shows and enables the loop. The next case
                  // leaves canRepeatAudition false, which shows the loop but keeps it disabled.
                  f.hasAudition = true;
                  f.canRepeatAudition = true;
              }),
         with(idle, [](Controls& c) { c.loopShown = c.loopEnabled = true; })},
        {"audition loading",
         with(ready,
              [](Facts& f) {
                  // While the audition loads, the preview cannot play. Play and speed go dark, but
                  // the loop still shows because an audition exists.
                  f.hasAudition = true;
                  f.canPlayPreview = false;
              }),
         with(idle,
              [](Controls& c) {
                  c.playEnabled = c.speedEnabled = false;
                  c.loopShown = true;
              })},
    };
    // Each case's name is streamed into the failure message, so a mismatch names the state that
    // broke. The comparison needs Controls to support ==, so every field counts, including
    // playSymbol and loopShown.
    for (const Case& c : cases) EXPECT_EQ(TransportBar::controls(c.facts), c.expected) << c.name;
}

// The rule rounds to two significant digits and drops a trailing ".0". 1.25f is exactly
// representable, and the expected "1.2" follows C's rounding of that exact tie. 1.35f is stored
// slightly above 1.35, so it rounds up to "1.4". One third becomes "0.33", and 2.0 becomes "2×".
TEST(TransportBarSpeeds, AreLabelledWithTwoSignificantDigitsAsCRoundsThem) {
    const std::pair<float, const char*> cases[] = {
        {0.5f, "0.5×"},
        {1.0f, "1×"},
        {1.25f, "1.2×"},
        {1.5f, "1.5×"},
        {2.0f, "2×"},
        // A rate the player set by itself follows the same rule.
        {0.75f, "0.75×"},
        {1.0f / 3.0f, "0.33×"},
        {1.35f, "1.4×"},
    };
    // The speed is streamed as a float on failure, so the failing case is visible without a name
    // field.
    for (const auto& [speed, text] : cases) EXPECT_EQ(TransportBar::speedText(speed), text) << speed;
}

// The fixture owns the host widget. bar is created by makeBar, parented to host and owned by it,
// and stays null until makeBar runs.
class TransportBarTest : public PlaybackTest {
  protected:
    static constexpr int kPadding = 10;
    Host host;
    TransportBar* bar = nullptr;

    // The bar in a column with padding, as the editor holds it: the column's layout decides
    // the bar's height from its width.
    void makeBar(int width) {
        // The trailing stretch keeps the bar at the top of the column. Its height then comes from
        // heightForWidth instead of being stretched to fill the 160 px host.
        auto* column = new QVBoxLayout(&host);
        column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
        bar = new TransportBar(*workspace, &host);
        column->addWidget(bar);
        column->addStretch(1);
        // The host is made exactly 2 × kPadding wider than the wanted bar width, so the bar
        // receives that width. For example, 1200 gives a 1220 px host.
        host.resize(width + 2 * kPadding, 160);
        host.show();
        // settle lets the pending show and layout events run, so geometry reads after this are
        // final.
        settle();
    }
    // Besides resizing, this checks that the column honours height-for-width. If the bar's height
    // differed from heightForWidth(width), the row checks below would measure a bar the layout
    // never asked for.
    void resizeBar(int width) {
        host.resize(width + 2 * kPadding, 160);
        settle();
        EXPECT_EQ(bar->width(), width);
        EXPECT_EQ(bar->height(), bar->heightForWidth(width)) << "the column gives the bar its rows' height";
    }
    // This is the vertical centre in the bar's coordinates. Two controls count as one row when
    // their centres are within 1 px.
    static int centre(const QWidget& control) { return control.geometry().center().y(); }
    // Triggers the menu item as a click would, without opening the menu, so no popup has to be
    // waited for.
    void chooseSpeed(int index) { bar->speedMenu().actions().at(index)->trigger(); }
};

TEST_F(TransportBarTest, MovesOneSetOfControlsBetweenOneAndTwoRows) {
    // Selecting a pause shows the loop toggle, so all six controls take part in both arrangements.
    openReady();
    workspace->selectCutRow(cut(0).id, false, false);
    makeBar(1200);
    ASSERT_TRUE(bar->loopToggle().isVisible());
    // This child list is compared at the end to show the switch moves widgets and never replaces
    // them.
    const QList<QWidget*> controls = bar->findChildren<QWidget*>();
    QWidget* play = &bar->playButton();
    QWidget* clock = &bar->timecode();
    QWidget* skip = &bar->skipToggle();
    QWidget* result = &bar->resultButton();
    QWidget* speed = &bar->speedButton();
    QWidget* loop = &bar->loopToggle();

    // Two rounds show the switch works both ways repeatedly, including back from two rows to one.
    for (int round = 0; round < 2; ++round) {
        resizeBar(1200);
        EXPECT_EQ(bar->arrangement(), TransportBar::Arrangement::oneRow);
        // Left to right in this order, on one centre line, from the leading edge.
        EXPECT_EQ(play->x(), 0);
        const QWidget* order[] = {play, clock, skip, result, speed, loop};
        for (std::size_t i = 1; i < std::size(order); ++i) {
            // QRect::right is inclusive, so right() + 1 is the first pixel after a control. Each
            // next control starts exactly kOneRowSpacing beyond that pixel.
            EXPECT_EQ(order[i]->x(), order[i - 1]->geometry().right() + 1 + TransportBar::kOneRowSpacing)
                << i;
            EXPECT_NEAR(centre(*order[i]), centre(*play), 1) << i;
        }
        saveShot(host, "transport-one-row");

        resizeBar(300);
        EXPECT_EQ(bar->arrangement(), TransportBar::Arrangement::twoRows);
        EXPECT_GT(bar->heightForWidth(300), bar->heightForWidth(1200));
        // Row one: play, clock … speed at the trailing edge.
        EXPECT_EQ(play->x(), 0);
        EXPECT_EQ(clock->x(), play->geometry().right() + 1 + TransportBar::kTwoRowSpacing);
        // In a 300 px bar the last pixel column is 299, so speed ends flush with the trailing
        // edge.
        EXPECT_EQ(speed->geometry().right(), 299);
        EXPECT_NEAR(centre(*clock), centre(*play), 1);
        EXPECT_NEAR(centre(*speed), centre(*play), 1);
        // Row two below it: skip … result, loop at the trailing edge.
        EXPECT_EQ(skip->x(), 0);
        // The second row starts at least kRowGap below play's bottom edge, so the rows never
        // overlap.
        EXPECT_GE(skip->y(), play->geometry().bottom() + TransportBar::kRowGap);
        EXPECT_EQ(loop->geometry().right(), 299);
        EXPECT_EQ(result->geometry().right() + 1 + TransportBar::kTwoRowSpacing, loop->x());
        EXPECT_NEAR(centre(*result), centre(*skip), 1);
        EXPECT_NEAR(centre(*loop), centre(*skip), 1);
        // No control spills below the bar, which shows heightForWidth reserves room for both rows.
        for (const QWidget* control : {play, clock, skip, result, speed, loop})
            EXPECT_LE(control->geometry().bottom(), bar->height() - 1);
        saveShot(host, "transport-two-rows");
    }
    // Moved, never rebuilt.
    EXPECT_EQ(bar->findChildren<QWidget*>(), controls);

    // The single row fits exactly at its own width and not a pixel narrower.
    resizeBar(bar->oneRowWidth());
    EXPECT_EQ(bar->arrangement(), TransportBar::Arrangement::oneRow);
    resizeBar(bar->oneRowWidth() - 1);
    EXPECT_EQ(bar->arrangement(), TransportBar::Arrangement::twoRows);
}

// Counts the layout requests a widget receives.
class LayoutRequests : public QObject {
  public:
    int count = 0;
    // Returning false lets every event, layout requests included, go on to its widget. The filter
    // only counts.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::LayoutRequest) ++count;
        return false;
    }
};

// The clock changes text every tick. This test shows that change is repainted in place and posts
// no layout request to the host, the bar or the clock.
TEST_F(TransportBarTest, PlaybackTicksRepaintTheClockWithoutLayingOutTheBar) {
    openReady();
    makeBar(1200);
    const QRect clock = bar->timecode().geometry();
    LayoutRequests requests;
    // Host, bar and clock are all watched, because a request on any of them would relayout the
    // whole column.
    for (QWidget* watched :
         {static_cast<QWidget*>(&host), static_cast<QWidget*>(bar), static_cast<QWidget*>(&bar->timecode())})
        watched->installEventFilter(&requests);
    workspace->togglePlayback();
    // Five ticks of 0.08 s move playback to 0.4 s, which the label shows as "00:00.4".
    for (int tick = 0; tick < 5; ++tick) {
        preview().advance(0.08);
        settle();
    }
    EXPECT_EQ(bar->timecode().clockButton().label(), "00:00.4 / 00:10.0");
    EXPECT_EQ(requests.count, 0);
    EXPECT_EQ(bar->timecode().geometry(), clock);
}

// Changing arrangement moves the clock rather than rebuilding it, so a jump popover opened
// beforehand is still there afterwards.
TEST_F(TransportBarTest, AnOpenJumpSurvivesTheChangeOfArrangement) {
    openReady();
    makeBar(1200);
    bar->timecode().openJump();
    ASSERT_NE(bar->timecode().popover(), nullptr);
    resizeBar(300);
    ASSERT_EQ(bar->arrangement(), TransportBar::Arrangement::twoRows);
    EXPECT_NE(bar->timecode().popover(), nullptr);
}

TEST_F(TransportBarTest, PlayAndSpeedActOnlyOnAReadyPreview) {
    // Opening without openReady leaves the preview loading. Play and speed start disabled, but the
    // speed still reads 1×.
    open(sourceA);
    makeBar(1200);
    EXPECT_FALSE(bar->playButton().isEnabled());
    EXPECT_FALSE(bar->speedButton().isEnabled());
    EXPECT_EQ(bar->speedButton().text(), "1×");
    preview().finishLoading(analysis.duration);
    ASSERT_TRUE(waitUntil([&] { return workspace->playback().previewReady; }));
    settle();
    ASSERT_TRUE(bar->playButton().isEnabled());
    // The button is named for screen readers and carries no tooltip.
    EXPECT_EQ(bar->playButton().accessibleName(), "播放或暂停");
    EXPECT_TRUE(bar->playButton().toolTip().isEmpty());

    QTest::mouseClick(&bar->playButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(workspace->playback().isPlaying);
    EXPECT_EQ(bar->playButton().symbol(), "pause.fill");
    QTest::mouseClick(&bar->playButton(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(workspace->playback().isPlaying);
    EXPECT_EQ(bar->playButton().symbol(), "play.fill");

    // The menu lists the speeds in order, without a mark on the current one.
    QStringList items;
    for (const QAction* item : bar->speedMenu().actions()) {
        items << item->text();
        EXPECT_FALSE(item->isChecked());
    }
    EXPECT_EQ(items, (QStringList{"0.5×", "1×", "1.2×", "1.5×", "2×"}));
    // Index 2 is 1.25, so the controller stores 1.25f and the button shows "1.2×".
    chooseSpeed(2);
    settle();
    EXPECT_EQ(workspace->playback().speed, 1.25f);
    EXPECT_EQ(bar->speedButton().text(), "1.2×");
    // Choosing the current speed again keeps it; the item does not toggle anything off.
    chooseSpeed(2);
    settle();
    EXPECT_EQ(workspace->playback().speed, 1.25f);
    chooseSpeed(0);
    settle();
    EXPECT_EQ(bar->speedButton().text(), "0.5×");
    // The menu opens on the speed set.
    for (const int chosen : {3, 0}) {
        chooseSpeed(chosen);
        settle();
        QTest::mouseClick(&bar->speedButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return bar->speedMenu().isVisible(); }));
        EXPECT_EQ(bar->speedMenu().activeAction(), bar->speedMenu().actions().at(chosen));
        bar->speedMenu().close();
        ASSERT_TRUE(waitUntil([&] { return !bar->speedMenu().isVisible(); }));
    }
}

// A screen reader hears what the speed button is for, that it opens a menu, and the speed set:
// the shown "1.2×" as its value, in words as its description; the menu is named too.
TEST_F(TransportBarTest, TheSpeedButtonIsNamedForWhatItSetsAndReadsTheSpeed) {
    open(sourceA);
    makeBar(1200);
    preview().finishLoading(analysis.duration);
    ASSERT_TRUE(waitUntil([&] { return workspace->playback().previewReady; }));
    settle();
    // The interface is queried once and reused. The loop below shows its name, value and
    // description follow each change of speed.
    QAccessibleInterface* speed = QAccessible::queryAccessibleInterface(&bar->speedButton());
    ASSERT_NE(speed, nullptr);
    EXPECT_EQ(speed->role(), QAccessible::ButtonMenu);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&bar->speedMenu())->text(QAccessible::Name), "播放速度");
    const struct {
        // -1 means no item is chosen, so the first case reads the bar's starting speed.
        int item;  // in the menu; -1 for the speed the bar starts with
        QString value;
        QString description;
    } cases[] = {
        {-1, "1×", "1 倍速"},
        {2, "1.2×", "1.2 倍速"},
        {0, "0.5×", "0.5 倍速"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        if (c.item >= 0) chooseSpeed(c.item);
        settle();
        EXPECT_EQ(speed->text(QAccessible::Name), "播放速度");
        EXPECT_EQ(speed->text(QAccessible::Value), c.value);
        EXPECT_EQ(speed->text(QAccessible::Description), c.description);
        EXPECT_EQ(bar->speedButton().text(), c.value);
    }
}

// A click writes previewCuts to the controller straight away, with no settle in between.
TEST_F(TransportBarTest, SkipSwitchWritesTheControllerAndKeepsItsValueWhileDisabled) {
    openReady();
    makeBar(1200);
    ASSERT_TRUE(bar->skipToggle().isEnabled());
    EXPECT_FALSE(bar->skipToggle().isChecked());
    QTest::mouseClick(&bar->skipToggle(), Qt::LeftButton);
    EXPECT_TRUE(workspace->playback().previewCuts);
    EXPECT_TRUE(bar->skipToggle().isChecked());

    // Settings that differ from the analysed ones.
    CutOptions options = workspace->detection().cutOptions;
    // Raising minimumSilence makes the settings differ from the analysed ones, which sets
    // needsAnalysis and disables the switch.
    options.minimumSilence += 0.1;
    workspace->setCutOptions(options);
    settle();
    ASSERT_TRUE(workspace->guards().needsAnalysis);
    EXPECT_FALSE(bar->skipToggle().isEnabled());
    // Disabling keeps the checked state. The switch shows the value the controller still holds.
    EXPECT_TRUE(bar->skipToggle().isChecked());
    // Restoring the analysed options clears needsAnalysis, so the switch works again and its next
    // click turns previewCuts off.
    workspace->restoreAnalyzedOptions();
    settle();
    EXPECT_TRUE(bar->skipToggle().isEnabled());
    QTest::mouseClick(&bar->skipToggle(), Qt::LeftButton);
    EXPECT_FALSE(workspace->playback().previewCuts);
}

TEST_F(TransportBarTest, LoopShowsWithAReviewedPauseAndActsWithAnAudition) {
    openReady();
    makeBar(1200);
    EXPECT_FALSE(bar->loopToggle().isVisible());
    // This is the one-row width before the loop appears, so the growth check below can compare
    // against it.
    const int oneRow = bar->oneRowWidth();

    workspace->selectCutRow(cut(1).id, false, false);
    settle();
    EXPECT_TRUE(bar->loopToggle().isVisible());
    // A reviewed pause alone shows the loop but leaves it disabled until an audition plays.
    EXPECT_FALSE(bar->loopToggle().isEnabled());
    EXPECT_GT(bar->oneRowWidth(), oneRow) << "the row makes room for it";

    workspace->audition(cut(1).id, AuditionMode::original);
    // Once the audition plays, canRepeatAudition holds, so the loop acts. Each click flips
    // repeatAudition in the controller.
    playAudition();
    ASSERT_TRUE(bar->loopToggle().isEnabled());
    QTest::mouseClick(&bar->loopToggle(), Qt::LeftButton);
    EXPECT_TRUE(workspace->playback().repeatAudition);
    EXPECT_TRUE(bar->loopToggle().isChecked());
    QTest::mouseClick(&bar->loopToggle(), Qt::LeftButton);
    EXPECT_FALSE(workspace->playback().repeatAudition);
}

TEST_F(TransportBarTest, ResultPreviewPlaysTheWholeEdit) {
    openReady();
    makeBar(1200);
    ASSERT_TRUE(bar->resultButton().isEnabled());
    QTest::mouseClick(&bar->resultButton(), Qt::LeftButton);
    // The result button starts a full audition of the edit, not one pause.
    EXPECT_TRUE(workspace->auditionIsFull());
    // An audition selected without a reviewed pause brings the loop check box.
    settle();
    EXPECT_TRUE(bar->loopToggle().isVisible());
    playAudition();
    EXPECT_TRUE(bar->loopToggle().isEnabled());
}

}  // namespace
}  // namespace talvian::test
