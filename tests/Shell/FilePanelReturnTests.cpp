// The window after a file panel closes, on the real windowing system (tests/accessibility-bus.sh
// runs it on a private X server; tests/screen-reader-session.sh adds a window manager and a
// screen reader's slowness): active again, with a control holding the keys.

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cstdlib>
#include <string>
#include <vector>

#include "AccessibleEvents.h"
#include "MediaTestSupport.h"
#include "Panels/FilePanel.h"
#include "ShellFixture.h"

using namespace talvian;
using namespace talvian::test;

namespace {

class KeysAfterAFilePanelUnderXcb : public ShellTest {};

class KeysAfterAFilePanelUnderAScreenReader : public ShellTest {
  protected:
    // Once the next file panel has the keys, types `path` into its name field and presses
    // Return, as the person does; a panel that never comes up fails the test.
    static void typeIntoNextPanel(const std::filesystem::path& path) {
        QTimer::singleShot(0, [path] {
            FilePanel* panel = nullptr;
            waitUntil([&] { return (panel = qobject_cast<FilePanel*>(QApplication::activeModalWidget())); },
                      std::chrono::seconds(30));
            if (panel == nullptr) {
                ADD_FAILURE() << "no file panel came up";
                return;
            }
            // The window manager gives it the keys; a panel that never gets them is typed into
            // all the same, and what the window does afterwards still counts.
            waitUntil([&] { return panel->isActiveWindow(); }, std::chrono::seconds(10));
            auto* name = qobject_cast<QLineEdit*>(panel->focusWidget());
            if (name == nullptr) {
                ADD_FAILURE() << "the file panel's name field has no focus";
                panel->reject();
                return;
            }
            name->clear();
            // Through the window system and the screen reader's handling of keys.
            const QString typed = QString::fromStdString(path.string());
            xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), typed});
            waitUntil([&] { return name->text() == typed; }, std::chrono::seconds(10));
            xdotool({QStringLiteral("key"), QStringLiteral("Return")});
            waitUntil([&] { return !panel->isVisible(); }, std::chrono::seconds(10));
            if (panel->isVisible()) {
                ADD_FAILURE() << "the file panel did not take " << path;
                panel->reject();
            }
        });
    }
    // What holds the keys one second after a panel closed, once the window manager and the
    // screen reader are done with its closing; empty when the window has them.
    std::string keysAfterASecond() {
        QTest::qWait(1000);
        QWidget* focus = QApplication::focusWidget();
        if (QGuiApplication::focusWindow() != mainWindow->windowHandle())
            return QGuiApplication::focusWindow() ? "another window has the focus"
                                                  : "no window has the focus";
        if (QApplication::activeWindow() != mainWindow.get()) return "the window is not the active one";
        if (focus == nullptr || focus->window() != mainWindow.get()) return "no control has the focus";
        return {};
    }
};

}  // namespace

TEST_F(KeysAfterAFilePanelUnderXcb, EachImportLeavesTheWindowActiveWithTheFocusInside) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs a real X server";
    makeMedia("-f lavfi -i sine=f=440:r=48000:d=10", sourceA);
    makeMedia("-f lavfi -i sine=f=330:r=48000:d=10", sourceB);
    showWindow();
    mainWindow->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return mainWindow->isActiveWindow(); }));
    for (const auto& source : {sourceA, sourceB, sourceA}) {
        SCOPED_TRACE(source.string());
        // Chooses `source` in the panel once it runs, as the person would.
        QTimer::singleShot(0, [&source] {
            QElapsedTimer clock;
            clock.start();
            while (!qobject_cast<FilePanel*>(QApplication::activeModalWidget()) && clock.elapsed() < 10000)
                QApplication::processEvents(QEventLoop::AllEvents, 20);
            auto* panel = qobject_cast<FilePanel*>(QApplication::activeModalWidget());
            ASSERT_NE(panel, nullptr);
            panel->files().selectFile(QString::fromStdString(source.string()));
            QMetaObject::invokeMethod(&panel->files(), "accept");
        });
        workspace->importFiles();
        ASSERT_TRUE(
            waitUntil([&] { return !workspace->job().busy && workspace->document().source == source; }));
        if (players.last()->status() != PlayerItemStatus::readyToPlay) players.last()->finishLoading(10);
        settle();
        EXPECT_TRUE(waitUntil([&] { return mainWindow->isActiveWindow(); }));
        QWidget* focus = QApplication::focusWidget();
        EXPECT_TRUE(focus != nullptr && focus->window() == mainWindow.get());
    }
}

// With a screen reader running, the window manager's and the screen reader's handling of a
// panel's closing comes after the window asked for the keys back; each import and each choice
// of the output folder still leaves the window active with a control focused.
TEST_F(KeysAfterAFilePanelUnderAScreenReader, EveryFilePanelLeavesTheWindowWithTheKeys) {
    if (QGuiApplication::platformName() != QLatin1String("xcb") ||
        !std::getenv("TALVIAN_SCREEN_READER_SESSION"))
        GTEST_SKIP() << "needs a desktop with a screen reader: run under tests/screen-reader-session.sh";
    TALVIAN_REQUIRE_ACCESSIBILITY();
    makeMedia("-f lavfi -i sine=f=440:r=48000:d=4", sourceA);
    makeMedia("-f lavfi -i sine=f=330:r=48000:d=4", sourceB);
    const std::filesystem::path outputs[] = {folder / "first output", folder / "second output"};
    for (const auto& output : outputs) std::filesystem::create_directories(output);
    showWindow();
    mainWindow->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return mainWindow->isActiveWindow(); }));
    constexpr int kRounds = 10;
    int panels = 0;
    std::vector<std::string> dead;
    const auto check = [&](const std::string& panel) {
        ++panels;
        const std::string held = keysAfterASecond();
        if (!held.empty()) dead.push_back(panel + ": " + held);
    };
    for (int round = 1; round <= kRounds; ++round) {
        const std::string at = "round " + std::to_string(round) + ", ";
        for (const auto& source : {sourceA, sourceB, sourceA}) {
            typeIntoNextPanel(source);
            workspace->importFiles();
            ASSERT_TRUE(
                waitUntil([&] { return !workspace->job().busy && workspace->document().source == source; },
                          std::chrono::seconds(60)));
            if (players.last()->status() != PlayerItemStatus::readyToPlay) players.last()->finishLoading(4);
            check(at + "import of " + source.filename().string());
        }
        view().setModal(ModalPanel::exportPanel);
        settle();
        QAbstractButton* change = buttonWithText(view(), QStringLiteral("更改…"));
        ASSERT_NE(change, nullptr);
        for (const auto& output : {outputs[0], outputs[1], outputs[0]}) {
            change->setFocus(Qt::TabFocusReason);
            typeIntoNextPanel(output);
            change->click();
            EXPECT_EQ(workspace->exports().outputFolder, output);
            check(at + "更改… to " + output.filename().string());
        }
        view().setModal(std::nullopt);
        settle();
    }
    EXPECT_EQ(panels, kRounds * 6);
    std::string list;
    for (const std::string& one : dead) list += "\n  " + one;
    EXPECT_TRUE(dead.empty()) << dead.size() << " of " << panels << " panels left the keys dead:" << list;
}
