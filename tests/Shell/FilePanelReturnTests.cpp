// The window after a file panel closes, on the real windowing system (tests/accessibility-bus.sh
// runs it on a private X server): active again, with a control holding the keys.

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGuiApplication>
#include <QTimer>

#include "MediaTestSupport.h"
#include "Panels/FilePanel.h"
#include "ShellFixture.h"

using namespace talvian;
using namespace talvian::test;

namespace {

class KeysAfterAFilePanelUnderXcb : public ShellTest {};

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
