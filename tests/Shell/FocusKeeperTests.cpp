// Where the window's keyboard focus goes when the controller, not the person, moves things: a
// job's start and end, its delivered output, a new review and a recovery card. The window is
// shown and active over real recordings and real exports.

#include <QAccessible>
#include <QApplication>
#include <QTest>

#include <functional>

#include "Shell/EditorView.h"
#include "Shell/FocusKeeper.h"
#include "Shell/FooterBar.h"
#include "Shell/WorkspaceView.h"
#include "ShellFixture.h"
#include "Views/PauseListPanel.h"
#include "Views/PauseListView.h"

namespace talvian::test {
namespace {

namespace fs = std::filesystem;

QString spokenName(QWidget* widget) {
    QAccessibleInterface* accessible = widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

class FocusKeeperTest : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        useExportingWorkspace({CutRegion(0.5, 1.0, true)});
    }
    // The window shown and active, and the controller's file panels answered by the test.
    void activate() {
        showWindow();
        workspace->setWindow(&window);
        QApplication::setActiveWindow(mainWindow.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(mainWindow.get()));
        settle();
    }
    fs::path recording(const std::string& name) {
        const fs::path file = folder / name;
        makeMedia("-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 -ac 2", file);
        return file;
    }
    static QWidget* focused() { return QApplication::focusWidget(); }
    PauseListView& list() { return view().editor().pauseList().list(); }
    QWidget* shownRecoveryCard() {
        for (auto* card : mainWindow->findChildren<RecoveryCard*>())
            if (card->isVisible()) return card;
        return nullptr;
    }
};

// Only an end the window sees happen brings a result card: an output delivered before the window
// came has none, and a job that delivers nothing (an analysis) has none. The card takes the focus
// the job held on its 取消 and gives it back where the person was before the job.
TEST_F(FocusKeeperTest, TheResultCardComesWithEachDeliveryAndReturnsTheFocusWhereThePersonWas) {
    open(recording("talk.wav"));
    workspace->exportCut();
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy && workspace->document().cutOutput; }));
    const fs::path before = *workspace->document().cutOutput;
    activate();
    ASSERT_TRUE(waitUntil([&] { return list().isVisible(); }));
    EXPECT_FALSE(view().modal());

    list().setFocus(Qt::TabFocusReason);
    ASSERT_EQ(focused(), &list());
    // A job started from the menu: the focus waits on its 取消.
    workspace->exportCut();
    settle();
    if (workspace->job().busy) {
        EXPECT_EQ(spokenName(focused()), QStringLiteral("取消"));
    }
    ASSERT_NO_FATAL_FAILURE(waitForExportedFile());
    ASSERT_NE(workspace->document().cutOutput, before);
    ASSERT_EQ(view().modal(), ModalPanel::done);
    ASSERT_NE(view().panel(), nullptr);
    EXPECT_TRUE(view().panel()->isAncestorOf(focused())) << spokenName(focused()).toStdString();
    EXPECT_EQ(spokenName(focused()), QStringLiteral("打开文件夹"));
    view().setModal(std::nullopt);
    settle();
    EXPECT_EQ(focused(), &list()) << spokenName(focused()).toStdString();

    // Another analysis ends with no card; the focus comes back to the review.
    workspace->analyze();
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    settle();
    settle();
    EXPECT_FALSE(view().modal());
    EXPECT_EQ(focused(), &list()) << spokenName(focused()).toStdString();
}

// A new recording opened from the editor: the focus waits on the job's 取消 and then goes to the
// new pauses, not back to the control the person left, which now belongs to another review.
TEST_F(FocusKeeperTest, ANewRecordingsPausesTakeTheFocusOnceTheJobIsOver) {
    activate();
    open(recording("first.wav"));
    players.last()->finishLoading(2);
    settle();
    const fs::path second = recording("second.wav");
    QWidget* settings = nullptr;
    for (QWidget* widget : view().editor().findChildren<QWidget*>())
        if (widget->isVisible() && spokenName(widget) == QStringLiteral("检测设置")) settings = widget;
    ASSERT_NE(settings, nullptr);
    settings->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(focused(), settings);

    analysis.hold = true;
    workspace->loadSource(second, true);
    settle();
    ASSERT_TRUE(workspace->job().busy);
    EXPECT_EQ(spokenName(focused()), QStringLiteral("取消"));
    analysis.release();
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    analysis.hold = false;
    settle();
    settle();
    ASSERT_EQ(workspace->document().source, second);
    EXPECT_EQ(focused(), &list()) << spokenName(focused()).toStdString();
}

// A recovery card that comes up takes the focus on its first button, where a screen reader reads
// it; a retry that fails again leaves the same card up and the focus where the person put it;
// a card that comes up again after it was closed takes it again.
TEST_F(FocusKeeperTest, ARecoveryCardTakesTheFocusWhenItComesUp) {
    activate();
    const fs::path file = projectWithMovedSource(folder / "moved.wav");
    const auto load = [&](const std::function<void()>& start) {
        start();
        ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
        settle();
        settle();
        ASSERT_NE(shownRecoveryCard(), nullptr);
    };
    load([&] { workspace->beginProjectLoad(file); });
    QWidget* first = FocusKeeper::firstControl(*shownRecoveryCard());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(focused(), first) << spokenName(focused()).toStdString();

    view().setFocus(Qt::TabFocusReason);
    load([&] { workspace->retryProjectLoad(); });
    EXPECT_EQ(focused(), &view()) << spokenName(focused()).toStdString();

    workspace->dismissProjectRecovery();
    settle();
    ASSERT_EQ(shownRecoveryCard(), nullptr);
    view().setFocus(Qt::TabFocusReason);
    load([&] { workspace->beginProjectLoad(file); });
    EXPECT_EQ(focused(), FocusKeeper::firstControl(*shownRecoveryCard()))
        << spokenName(focused()).toStdString();
}

}  // namespace
}  // namespace talvian::test
