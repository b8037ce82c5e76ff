// The window on screens of every size: where it opens, how small it may be made, and that at
// that size the footer, the busy row, the start screen's and the panels' controls stay in view.
// The offscreen screens are set up by this folder's main.

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Kit/StudioControls.h"
#include "Panels/FittingScrollArea.h"
#include "Shell/EditorLayout.h"
#include "Shell/EditorView.h"
#include "Shell/FooterBar.h"
#include "Shell/HeaderBar.h"
#include "Shell/StartScreen.h"
#include "Shell/TimelineArea.h"
#include "Shell/WindowFit.h"
#include "ShellFixture.h"
#include "Update/UpdateService.h"
#include "Workspace/UserSettings.h"

namespace talvian::test {
namespace {

namespace fs = std::filesystem;

// ---- The rule

TEST(WindowFit, OpeningSizeAndMinimumFollowTheScreen) {
    struct Case {
        const char* screen;
        QSize available;  // the screen less its desktop panel
        QMargins frame;
        QSize window, minimumContent;
    };
    constexpr int kMenuBar = 30;
    const QMargins titleBar(0, 37, 0, 0);
    const Case cases[] = {
        // Screens that hold the usual sizes keep them.
        {"1920x1080, top bar", {1920, 1048}, titleBar, {1280, 820}, {940, 760}},
        {"1440x900, top bar", {1440, 868}, titleBar, {1280, 820}, {940, 760}},
        // Short screens: the window opens in the room there is, and may be made as small as it.
        {"1366x768, top bar", {1366, 736}, titleBar, {1280, 699}, {940, 669}},
        {"1366x768, bottom panel, frame not told yet",
         {1366, 724},
         WindowFit::kAssumedFrame,
         {1280, 680},
         {940, 650}},
        {"1280x800, top bar", {1280, 772}, titleBar, {1280, 735}, {940, 705}},
        // Also 1920x1080 at 150 %.
        {"1280x720, top bar", {1280, 688}, titleBar, {1280, 651}, {940, 621}},
        // A netbook: the window still fits; the editor scrolls between header and footer.
        {"1024x600, top bar", {1024, 576}, titleBar, {1024, 539}, {940, 509}},
        {"1024x600, bottom panel, frame not told yet",
         {1024, 552},
         WindowFit::kAssumedFrame,
         {1016, 508},
         {940, 478}},
        {"800x600, top bar", {800, 576}, titleBar, {800, 539}, {800, 509}},
        // Below the least minimum the window keeps it, and runs past the screen.
        {"800x480, top bar", {800, 456}, titleBar, {800, 430}, {800, 400}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        const WindowFit::Fit fit = WindowFit::fit(c.available, c.frame, kMenuBar);
        EXPECT_EQ(fit.windowSize, c.window);
        EXPECT_EQ(fit.minimumContentSize, c.minimumContent);
        EXPECT_EQ(fit.largestWindowSize, c.available.shrunkBy(c.frame));
        // The window is never below its own minimum.
        const QSize minimumWindow = fit.minimumContentSize + QSize(0, kMenuBar);
        EXPECT_EQ(fit.windowSize.expandedTo(minimumWindow), fit.windowSize);
        // Wherever the screen holds the least minimum, the window and its minimum fit the area.
        if (c.available.shrunkBy(c.frame).height() - kMenuBar < WindowFit::kSmallestContentSize.height())
            continue;
        EXPECT_EQ(fit.windowSize.grownBy(c.frame).boundedTo(c.available), fit.windowSize.grownBy(c.frame));
        EXPECT_EQ(minimumWindow.grownBy(c.frame).boundedTo(c.available), minimumWindow.grownBy(c.frame));
    }
    // Without a menu bar the content has its height too.
    EXPECT_EQ(WindowFit::fit({1280, 688}, titleBar, 0).minimumContentSize, QSize(940, 651));
}

// Where a window opens again: at its place and size where the area holds them, else shrunk to
// the room (never below the minimum) and moved inside the area with its frame.
TEST(WindowFit, AWindowReopensWhereItWasWithinTheArea) {
    constexpr int kMenuBar = 30;
    const QMargins frame(0, 37, 0, 0);
    const QRect desktop(0, 32, 1920, 1048);
    const QRect laptop(1920, 32, 1366, 736);
    struct Case {
        const char* name;
        QRect saved, available, reopened;
    };
    const Case cases[] = {
        {"where it was", {300, 200, 1000, 800}, desktop, {300, 200, 1000, 800}},
        {"past the right edge", {1500, 200, 1000, 800}, desktop, {920, 200, 1000, 800}},
        {"above the panel", {300, 0, 1000, 800}, desktop, {300, 69, 1000, 800}},
        {"larger than a smaller screen", {2000, 100, 1700, 1000}, laptop, {1920, 69, 1366, 699}},
        {"smaller than the minimum", {300, 200, 600, 400}, desktop, {300, 200, 940, 790}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WindowFit::reopened(c.saved, c.available, frame, kMenuBar), c.reopened);
    }
}

// ---- The window on the offscreen screens

QScreen* screenNamed(const QString& name) {
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->name() == name) return screen;
    return nullptr;
}

class WindowOnScreen : public ShellTest {
  protected:
    std::unique_ptr<UpdateService> updates =
        std::make_unique<UpdateService>(nlohmann::json::object(), nullptr);

    // The window with its menu bar, as the application opens it, on `screen`.
    void openOn(QScreen& screen) {
        mainWindow = std::make_unique<MainWindow>(*workspace, arguments);
        mainWindow->installMenus(
            {AppServiceConfiguration{}, [this]() -> UpdateService& { return *updates; }, nullptr});
        mainWindow->setScreen(&screen);
        mainWindow->move(screen.availableGeometry().topLeft());
        mainWindow->show();
        ASSERT_TRUE(waitUntil([&] { return mainWindow->isVisible(); }));
        settle();
    }
    // Fits the window to `area` and makes it as small as it may be.
    void shrinkToMinimum(const QRect& area) {
        mainWindow->fitToScreenArea(area);
        settle();
        mainWindow->resize(mainWindow->minimumSize());
        settle();
    }
    QSize framed(const QSize& size) const { return size.grownBy(mainWindow->windowHandle()->frameMargins()); }
    static bool fitsIn(const QSize& size, const QSize& room) { return size.boundedTo(room) == size; }

    EditorView& editor() { return view().editor(); }
    FooterBar& footer() { return *view().findChild<FooterBar*>(); }
    // `widget` is on screen, inside the window's content, not squeezed below its least height,
    // and no parent cuts any of it.
    void expectWhollyShown(const QWidget& widget, const char* what) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(widget.isVisible());
        EXPECT_GE(widget.height(), widget.minimumSizeHint().height());
        const QRect inView(widget.mapTo(&view(), QPoint(0, 0)), widget.size());
        EXPECT_TRUE(view().rect().contains(inView))
            << inView.y() << "+" << inView.height() << " in " << view().height();
        QRect rect = widget.rect();
        for (const QWidget* child = &widget; child != &view(); child = child->parentWidget()) {
            rect.translate(child->pos());
            EXPECT_TRUE(child->parentWidget()->rect().contains(rect))
                << child->metaObject()->className() << " cut by its parent";
        }
    }
};

// The window opens where it was when it last closed: on that screen, moved inside its area; on
// a screen that is gone, inside the one it opens on.
TEST_F(WindowOnScreen, OpensWhereItLastClosedWithinTheScreenThatRemains) {
    QScreen* desktop = screenNamed(QStringLiteral("desktop"));
    QScreen* laptop = screenNamed(QStringLiteral("laptop"));
    ASSERT_TRUE(desktop && laptop);
    openOn(*desktop);
    mainWindow->setGeometry(
        QRect(desktop->availableGeometry().topLeft() + QPoint(200, 150), QSize(1100, 760)));
    settle();
    const QRect closed = mainWindow->geometry();
    ASSERT_TRUE(mainWindow->close());
    openOn(*desktop);
    EXPECT_EQ(mainWindow->geometry(), closed);

    // Closed reaching past the right end of the laptop, it opens there again, inside its area.
    mainWindow->setGeometry(
        QRect(laptop->availableGeometry().topRight() - QPoint(1000, -40), QSize(1100, 700)));
    settle();
    ASSERT_TRUE(mainWindow->close());
    openOn(*desktop);
    EXPECT_EQ(mainWindow->screen(), laptop);
    EXPECT_TRUE(laptop->availableGeometry().contains(mainWindow->frameGeometry()));

    // A screen that is gone: the window opens inside the one it is on.
    openUserSettings()->setValue(QStringLiteral("window/place"), QRect(90000, 100, 1100, 760));
    openOn(*desktop);
    EXPECT_EQ(mainWindow->screen(), desktop);
    EXPECT_TRUE(desktop->availableGeometry().contains(mainWindow->frameGeometry()));
}

// On a 1024×600 screen (a netbook) the window fits the area the screen leaves. The editor keeps
// the least height it lays its parts out for and scrolls between the header and the footer, which
// stay in view; a control that gets the focus low in it is scrolled into view, and the review's
// keys still reach the window instead of scrolling the page.
TEST_F(WindowOnScreen, OnANetbookTheEditorScrollsBetweenTheHeaderAndTheFooter) {
    QScreen* netbook = screenNamed(QStringLiteral("tiny"));
    ASSERT_TRUE(netbook);
    openOn(*netbook);
    const QRect area = netbook->availableGeometry().adjusted(0, 32, 0, 0);
    mainWindow->fitToScreenArea(area);
    settle();
    EXPECT_TRUE(fitsIn(framed(mainWindow->size()), area.size()));
    EXPECT_TRUE(fitsIn(framed(mainWindow->minimumSize()), area.size()));
    ASSERT_LT(view().height(), EditorLayout::kLeastContentHeight);
    QApplication::setActiveWindow(mainWindow.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(mainWindow.get(), test::kWaitDeadlineMilliseconds));
    open(sourceA);
    ASSERT_GE(workspace->document().project->cuts.size(), 2u);
    players.last()->finishLoading(10);
    ASSERT_TRUE(waitUntil([&] { return workspace->playback().previewReady; }));
    settle();

    expectWhollyShown(view().header(), "header");
    expectWhollyShown(footer(), "footer");
    auto* page = qobject_cast<FittingScrollArea*>(editor().parentWidget()->parentWidget());
    ASSERT_TRUE(page);
    EXPECT_EQ(editor().height(),
              EditorLayout::kLeastContentHeight - EditorLayout::kHeaderHeight - EditorLayout::kFooterHeight);
    ASSERT_GT(page->verticalScrollBar()->maximum(), 0);
    const auto inViewport = [&](QWidget& widget) {
        return page->viewport()->rect().contains(
            QRect(widget.mapTo(page->viewport(), QPoint(0, 0)), widget.size()));
    };

    // A re-analysis: the focus waits on the busy row's 取消, under the timeline, in view.
    CutOptions options = workspace->detection().cutOptions;
    options.thresholdDB -= 5;
    workspace->setCutOptions(options);
    analysis.hold = true;
    workspace->analyze();
    settle();
    QWidget* cancel = editor().jobCancel();
    ASSERT_TRUE(cancel);
    EXPECT_EQ(QApplication::focusWidget(), cancel);
    EXPECT_TRUE(inViewport(*cancel));
    EXPECT_GT(page->verticalScrollBar()->value(), 0);
    expectWhollyShown(footer(), "footer while busy");
    saveShot(*mainWindow, "window-netbook-busy");
    analysis.hold = false;
    analysis.release();
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    settle();

    // ↓ from a control of the page moves the review; the page stays where it is.
    page->verticalScrollBar()->setValue(page->verticalScrollBar()->maximum());
    QWidget* control = QApplication::focusWidget();
    ASSERT_TRUE(control && page->isAncestorOf(control));
    const auto reviewed = workspace->review().reviewID;
    QTest::keyClick(control, Qt::Key_Down);
    settle();
    EXPECT_NE(workspace->review().reviewID, reviewed);
    EXPECT_EQ(page->verticalScrollBar()->value(), page->verticalScrollBar()->maximum());
    expectWhollyShown(footer(), "footer after the review moved");
}

struct ScreenCase {
    const char* screen;
    int panel;  // the desktop panel's strip at the top
    bool holdsUsualSizes;
};

void PrintTo(const ScreenCase& screen, std::ostream* out) {
    *out << screen.screen << ", panel " << screen.panel;
}

class WindowOnEachScreen : public WindowOnScreen, public testing::WithParamInterface<ScreenCase> {};

TEST_P(WindowOnEachScreen, OpensInsideItAndAtItsMinimumKeepsTheFooterAndTheBusyRowInView) {
    const ScreenCase c = GetParam();
    QScreen* screen = screenNamed(QString::fromLatin1(c.screen));
    ASSERT_TRUE(screen);
    openOn(*screen);
    ASSERT_EQ(mainWindow->screen(), screen);
    EXPECT_TRUE(screen->availableGeometry().contains(mainWindow->frameGeometry()))
        << mainWindow->frameGeometry().x() << "," << mainWindow->frameGeometry().y() << " "
        << mainWindow->frameGeometry().width() << "x" << mainWindow->frameGeometry().height();

    // A desktop panel takes its strip off the area.
    const QRect area = screen->availableGeometry().adjusted(0, c.panel, 0, 0);
    mainWindow->fitToScreenArea(area);
    settle();
    EXPECT_TRUE(fitsIn(framed(mainWindow->size()), area.size()));
    EXPECT_TRUE(fitsIn(framed(mainWindow->minimumSize()), area.size()));
    if (c.holdsUsualSizes) {
        EXPECT_EQ(mainWindow->size(), QSize(1280, 820));
        EXPECT_EQ(view().minimumSize(), QSize(940, 760));
    } else {
        EXPECT_LT(view().minimumSize().height(), 760);
    }
    shrinkToMinimum(area);
    ASSERT_EQ(view().size(), view().minimumSize());

    // A first analysis: its panel's cancel button shows inside the preview.
    analysis.hold = true;
    workspace->loadSource(sourceA, true);
    settle();
    ASSERT_TRUE(editor().analysisPanel().isVisible());
    expectWhollyShown(*buttonWithText(editor().analysisPanel(), QStringLiteral("取消")), "analysis cancel");
    expectWhollyShown(footer(), "footer during the first analysis");
    saveShot(*mainWindow, std::string("window-minimum-first-analysis-") + c.screen);
    analysis.hold = false;
    analysis.release();
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    settle();
    ASSERT_TRUE(workspace->document().project);

    // The edit: the footer with the backup state, the timeline above it.
    expectWhollyShown(footer(), "footer");
    expectWhollyShown(editor().timeline(), "timeline");

    // Another analysis: the busy row with its cancel button.
    CutOptions options = workspace->detection().cutOptions;
    options.thresholdDB -= 5;
    workspace->setCutOptions(options);
    analysis.hold = true;
    workspace->analyze();
    settle();
    ASSERT_EQ(editor().banner(), EditorLayout::Banner::busy);
    expectWhollyShown(editor().bannerRow(), "busy row");
    expectWhollyShown(*buttonWithText(editor().bannerRow(), QStringLiteral("取消")), "busy row's cancel");
    expectWhollyShown(footer(), "footer while busy");
    saveShot(*mainWindow, std::string("window-minimum-busy-") + c.screen);
    analysis.hold = false;
    analysis.release();
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    settle();
    // From 760 up the usual sizes hold, a recovery card's included.
    if (c.holdsUsualSizes) return;

    // A recovery card above the edit, and the busy row under it.
    workspace->beginProjectLoad(projectWithMovedSource(folder / "moved.wav"));
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    settle();
    auto* card = editor().findChild<RecoveryCard*>();
    ASSERT_TRUE(card && card->isVisible());
    options.thresholdDB -= 5;
    workspace->setCutOptions(options);
    analysis.hold = true;
    workspace->analyze();
    settle();
    ASSERT_EQ(editor().banner(), EditorLayout::Banner::busy);
    expectWhollyShown(*card, "recovery card");
    expectWhollyShown(editor().timeline(), "timeline under the card");
    expectWhollyShown(editor().bannerRow(), "busy row under the card");
    expectWhollyShown(footer(), "footer under the card");
    saveShot(*mainWindow, std::string("window-minimum-busy-card-") + c.screen);
}

INSTANTIATE_TEST_SUITE_P(Screens, WindowOnEachScreen,
                         testing::Values(ScreenCase{"desktop", 32, true}, ScreenCase{"laptop", 32, false},
                                         ScreenCase{"small", 32, false}, ScreenCase{"scaled", 32, false}),
                         [](const testing::TestParamInfo<ScreenCase>& info) {
                             return std::string(info.param.screen);
                         });

TEST_F(WindowOnScreen, FollowsItsScreenToShortOnesAndBack) {
    QScreen* desktop = screenNamed(QStringLiteral("desktop"));
    ASSERT_TRUE(desktop);
    openOn(*desktop);
    EXPECT_EQ(mainWindow->size(), QSize(1280, 820));
    const int menuBar = mainWindow->size().height() - view().height();

    for (const char* name : {"small", "scaled"}) {
        SCOPED_TRACE(name);
        QScreen* screen = screenNamed(QString::fromLatin1(name));
        ASSERT_TRUE(screen);
        mainWindow->move(screen->availableGeometry().topLeft());
        settle();
        ASSERT_EQ(mainWindow->screen(), screen);
        // 1280x720 logical, the scaled one too: the window shrinks into the room, and so does
        // its minimum.
        ASSERT_EQ(screen->availableGeometry().size(), QSize(1280, 720));
        const QSize room =
            screen->availableGeometry().size().shrunkBy(mainWindow->windowHandle()->frameMargins());
        EXPECT_TRUE(fitsIn(mainWindow->size(), room)) << mainWindow->width() << "x" << mainWindow->height();
        EXPECT_EQ(view().minimumSize(), QSize(940, room.height() - menuBar));
    }

    // Back on the desktop: the usual minimum again; the window grows only as far as it.
    const QSize before = mainWindow->size();
    mainWindow->move(desktop->availableGeometry().topLeft());
    settle();
    ASSERT_EQ(mainWindow->screen(), desktop);
    EXPECT_EQ(view().minimumSize(), QSize(940, 760));
    EXPECT_EQ(mainWindow->size(), before.expandedTo(QSize(940, 760 + menuBar)));
}

// The start page at its fullest: the card of a changed source above it, the last edit to
// continue and the two recent edits listed, at the window's opening size and at the least it may
// be made where the screen holds the usual sizes. No element is drawn over another or cut: each
// label keeps the height its text needs, each button its own height, and all lie inside their
// parents.
TEST_F(WindowOnScreen, TheFullestStartPageKeepsEveryElementWhole) {
    QScreen* desktop = screenNamed(QStringLiteral("desktop"));
    ASSERT_TRUE(desktop);
    // Three edits of three recordings: the last is the one to continue, the two before are listed.
    std::vector<fs::path> sources;
    for (const char* name : {"first-interview-with-a-rather-long-name.wav",
                             "second-interview-with-a-rather-long-name.wav", "third-interview.wav"}) {
        sources.push_back(folder / name);
        writeFile(sources.back(), name);
        open(sources.back());
    }
    workspace.reset();
    workspace = makeWorkspace();
    ASSERT_GE(workspace->document().recentSessions.size(), StartScreen::kListedRecentSessions);
    ASSERT_TRUE(workspace->document().sessionBackupName);

    // A saved project whose recording was rewritten since: the card of a changed source.
    const fs::path talk = folder / "talk.wav";
    std::filesystem::copy_file(sourceA, talk);
    CutProject project = makeProject(talk, 10, {CutRegion(1, 2, true)});
    project = SourceRelocation::prepareForSave(project, std::nullopt, Cancellation()).project;
    const fs::path saved = folder / "talk.quenlo.json";
    VevazAvezud::save(project, saved);
    writeFile(talk, "another take");
    openOn(*desktop);
    workspace->beginProjectLoad(saved);
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    settle();
    ASSERT_TRUE(workspace->document().projectRecovery);
    ASSERT_TRUE(workspace->document().projectRecovery->sourceChanged);
    ASSERT_TRUE(view().showsStartScreen());
    auto* start = view().findChild<StartScreen*>();
    ASSERT_TRUE(start);
    const QStringList texts = visibleTexts(*start);
    ASSERT_TRUE(texts.contains(QStringLiteral("原片已变化")));
    ASSERT_TRUE(texts.contains(QStringLiteral("继续上次剪辑")));

    struct Size {
        const char* name;
        std::function<void()> apply;
    };
    const Size sizes[] = {
        {"default", [&] { EXPECT_EQ(mainWindow->size(), WindowFit::kDefaultWindowSize); }},
        {"minimum",
         [&] {
             mainWindow->resize(mainWindow->minimumSize());
             settle();
             ASSERT_EQ(view().minimumSize(), WindowFit::kMinimumContentSize);
             ASSERT_EQ(view().size(), view().minimumSize());
         }},
    };
    for (const Size& size : sizes) {
        SCOPED_TRACE(size.name);
        size.apply();
        std::vector<QWidget*> elements;
        for (auto* label : start->findChildren<QLabel*>())
            if (label->isVisible()) elements.push_back(label);
        for (auto* button : start->findChildren<QAbstractButton*>())
            if (button->isVisible()) elements.push_back(button);
        // The card, the drop area's items and both rows are there.
        EXPECT_GE(elements.size(), 15u);
        for (QWidget* element : elements) {
            const std::string what = element->metaObject()->className() + std::string(" ") +
                                     (qobject_cast<QLabel*>(element)
                                          ? qobject_cast<QLabel*>(element)->text().toStdString()
                                          : qobject_cast<QAbstractButton*>(element)->text().toStdString());
            SCOPED_TRACE(what);
            const int needed = element->hasHeightForWidth() ? element->heightForWidth(element->width())
                                                            : element->sizeHint().height();
            EXPECT_GE(element->height(), needed);
            QRect rect = element->rect();
            for (const QWidget* child = element; child != start; child = child->parentWidget()) {
                rect.translate(child->pos());
                EXPECT_TRUE(child->parentWidget()->rect().contains(rect))
                    << child->metaObject()->className() << " cut by its parent";
            }
            const QRect inStart(element->mapTo(start, QPoint(0, 0)), element->size());
            for (QWidget* other : elements) {
                if (other == element || other->isAncestorOf(element) || element->isAncestorOf(other))
                    continue;
                const QRect otherInStart(other->mapTo(start, QPoint(0, 0)), other->size());
                EXPECT_FALSE(inStart.intersects(otherInStart))
                    << "overlaps " << other->metaObject()->className();
            }
        }
        saveShot(*mainWindow, std::string("start-fullest-") + size.name);
    }
}

class ShortWindow : public WindowOnScreen {
  protected:
    // The 1280x720 screen with a panel, the window as small as it may be.
    void SetUp() override {
        WindowOnScreen::SetUp();
        QScreen* screen = screenNamed(QStringLiteral("small"));
        ASSERT_TRUE(screen);
        openOn(*screen);
        shrinkToMinimum(screen->availableGeometry().adjusted(0, 32, 0, 0));
        ASSERT_LT(view().height(), 700);
    }
};

TEST_F(ShortWindow, TheStartScreenScrollsToTheControlThatGetsTheFocus) {
    // A project whose source is missing: the start screen with its recovery card is taller
    // than its page.
    workspace->beginProjectLoad(projectWithMovedSource(folder / "moved.wav"));
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    settle();
    ASSERT_TRUE(view().showsStartScreen());
    auto* start = view().findChild<StartScreen*>();
    auto* page = qobject_cast<FittingScrollArea*>(start->parentWidget()->parentWidget());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->focusPolicy(), Qt::NoFocus);
    EXPECT_GT(page->verticalScrollBar()->maximum(), 0);
    expectWhollyShown(footer(), "footer");
    saveShot(*mainWindow, "window-short-start-screen");

    const auto inViewport = [&](QWidget& widget) {
        return page->viewport()->rect().contains(
            QRect(widget.mapTo(page->viewport(), QPoint(0, 0)), widget.size()));
    };
    QAbstractButton* last = buttonWithText(*start, QStringLiteral("打开剪辑项目…"));
    QAbstractButton* first = buttonWithText(*start, QStringLiteral("恢复后重试"));
    ASSERT_TRUE(last && first);
    mainWindow->activateWindow();
    last->setFocus(Qt::TabFocusReason);
    settle();
    EXPECT_TRUE(inViewport(*last));
    EXPECT_GT(page->verticalScrollBar()->value(), 0);
    first->setFocus(Qt::BacktabFocusReason);
    settle();
    EXPECT_TRUE(inViewport(*first));
}

TEST_F(ShortWindow, ThePanelsStayInsideTheWindowWithTheirButtonsInView) {
    // The least minimum, below any 1280x720 screen's.
    shrinkToMinimum(QRect(mainWindow->screen()->availableGeometry().topLeft(), QSize(1280, 360)));
    ASSERT_EQ(view().height(), WindowFit::kSmallestContentSize.height());
    open(sourceA);
    struct Case {
        ModalPanel panel;
        std::vector<QString> buttons;
    };
    const Case cases[] = {
        {ModalPanel::settings, {QStringLiteral("取消"), QStringLiteral("应用")}},
        {ModalPanel::exportPanel, {QStringLiteral("取消"), QStringLiteral("导出")}},
        {ModalPanel::done, {QStringLiteral("完成")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(modalPanelName(c.panel));
        view().setModal(c.panel);
        settle();
        QWidget* panel = view().panel();
        ASSERT_TRUE(panel);
        if (c.panel == ModalPanel::settings) {
            // Its tallest state: the advanced section open.
            QAbstractButton* advanced = nullptr;
            for (auto* button : panel->findChildren<QAbstractButton*>())
                if (button->isCheckable() && button->text().contains(QStringLiteral("高级")))
                    advanced = button;
            ASSERT_TRUE(advanced);
            advanced->click();
            settle();
        }
        EXPECT_TRUE(view().rect().contains(panel->geometry()));
        for (const QString& text : c.buttons) {
            QAbstractButton* button = buttonWithText(*panel, text);
            ASSERT_TRUE(button) << text.toStdString();
            expectWhollyShown(*button, qPrintable(text));
        }
        saveShot(*mainWindow, "window-short-panel-" + std::to_string(static_cast<int>(c.panel)));
        view().setModal(std::nullopt);
        settle();
    }
}

TEST_F(ShortWindow, AnExportPanelTallerThanTheWindowScrollsItsBodyAndKeepsItsButtons) {
    // A six-channel recording once exported: the panel offers its channel stems as well.
    const fs::path room = folder / "room.wav";
    makeMedia("-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 -ac 6", room);
    mainWindow.reset();
    useExportingWorkspace({CutRegion(0.5, 1.0, true)});
    QScreen* screen = screenNamed(QStringLiteral("small"));
    openOn(*screen);
    workspace->setWindow(&window);
    // The least minimum, below any 1280x720 screen's.
    shrinkToMinimum(QRect(screen->availableGeometry().topLeft(), QSize(1280, 360)));
    ASSERT_EQ(view().height(), WindowFit::kSmallestContentSize.height());
    open(room);
    workspace->exportCut();
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy && workspace->document().cutOutput; }))
        << workspace->job().status;
    settle();

    view().setModal(ModalPanel::exportPanel);
    settle();
    QWidget* card = view().panel();
    ASSERT_TRUE(card);
    EXPECT_TRUE(view().rect().contains(card->geometry()));
    auto* body = card->findChild<FittingScrollArea*>();
    ASSERT_TRUE(body);
    ASSERT_GT(body->verticalScrollBar()->maximum(), 0);
    for (const QString& text : {QStringLiteral("取消"), QStringLiteral("导出")})
        expectWhollyShown(*buttonWithText(*card, text), qPrintable(text));
    saveShot(*mainWindow, "window-least-export-panel");

    // The stems button, low in the body, comes into view with the focus.
    QAbstractButton* stems = buttonWithText(*card, QStringLiteral("声道 WAV…"));
    ASSERT_TRUE(stems && !stems->isHidden());
    mainWindow->activateWindow();
    stems->setFocus(Qt::TabFocusReason);
    settle();
    EXPECT_TRUE(body->viewport()->rect().contains(
        QRect(stems->mapTo(body->viewport(), QPoint(0, 0)), stems->size())));
    expectWhollyShown(*buttonWithText(*card, QStringLiteral("导出")), "export after scrolling");
}

TEST_F(ShortWindow, APanelTallerThanTheWindowScrollsItsBodyAndKeepsItsButtons) {
    QPointer<QAbstractButton> last;
    QPointer<QAbstractButton> done;
    view().setPanelFactory([&](ModalPanel, std::function<void()>) -> QWidget* {
        auto* panel = new QWidget;
        panel->setFixedWidth(400);
        auto* body = new QWidget(panel);
        auto* stack = new QVBoxLayout(body);
        // The panel opens with the focus on its first control, at the top.
        stack->addWidget(new StudioButton(QStringLiteral("第一项"), false, body));
        for (int line = 1; line <= 40; ++line)
            stack->addWidget(new QLabel(QStringLiteral("第 %1 行").arg(line)));
        last = new StudioButton(QStringLiteral("最后一项"), false, body);
        stack->addWidget(last);
        auto* buttons = new QHBoxLayout;
        done = new StudioButton(QStringLiteral("完成"), false, panel);
        buttons->addWidget(done);
        layOutScrollingPanel(*panel, body, buttons, 30, 22);
        return panel;
    });
    view().setModal(ModalPanel::settings);
    settle();
    QWidget* card = view().panel();
    ASSERT_TRUE(card && last && done);
    // A margin above and below; the button row in view.
    EXPECT_EQ(card->geometry().top(), 12);
    EXPECT_EQ(card->geometry().bottom() + 1, view().height() - 12);
    expectWhollyShown(*done, "done");
    auto* body = card->findChild<FittingScrollArea*>();
    ASSERT_TRUE(body);
    EXPECT_EQ(body->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(body->verticalScrollBar()->value(), 0);
    ASSERT_GT(body->verticalScrollBar()->maximum(), 0);

    // The focus on the body's last control scrolls it into view; the buttons stay.
    mainWindow->activateWindow();
    last->setFocus(Qt::TabFocusReason);
    settle();
    EXPECT_EQ(body->verticalScrollBar()->value(), body->verticalScrollBar()->maximum());
    EXPECT_TRUE(
        body->viewport()->rect().contains(QRect(last->mapTo(body->viewport(), QPoint(0, 0)), last->size())));
    expectWhollyShown(*done, "done after scrolling");
}

}  // namespace
}  // namespace talvian::test
