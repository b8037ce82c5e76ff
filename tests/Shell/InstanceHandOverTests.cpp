// A later launch's hand-over, in one process: the running instance's window comes to the front
// from behind another window and out of its minimised state.

#include <QWidget>

#include <future>

#include "Shell/SingleInstance.h"
#include "ShellFixture.h"

namespace talvian::test {
namespace {

using namespace std::chrono_literals;

class HandOver : public ShellTest {};

TEST_F(HandOver, BringsAMinimisedWindowBehindAnotherToTheFront) {
    TempDir runtime;
    const QString name = QString::fromStdString((runtime / "instance").string());
    InstanceGate running(name);
    ASSERT_EQ(running.claim(), InstanceGate::Outcome::runs);
    ASSERT_TRUE(running.listening());
    showWindow();
    QObject::connect(&running, &InstanceGate::handOverRequested, mainWindow.get(), &MainWindow::bringToFront);
    QWidget other;
    other.show();
    other.activateWindow();
    mainWindow->showMinimized();
    ASSERT_TRUE(waitUntil([&] { return other.isActiveWindow() && mainWindow->isMinimized(); }, 5000));

    auto later = std::async(std::launch::async, [name] { return InstanceGate(name).claim(); });
    ASSERT_TRUE(waitUntil([&] { return later.wait_for(0s) == std::future_status::ready; }, 5000));
    EXPECT_EQ(later.get(), InstanceGate::Outcome::handedOver);
    EXPECT_TRUE(waitUntil([&] { return mainWindow->isActiveWindow() && !mainWindow->isMinimized(); }, 5000));
    EXPECT_TRUE(mainWindow->isVisible());
}

}  // namespace
}  // namespace talvian::test
