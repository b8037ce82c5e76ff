#pragma once
// The window over a controller with scripted players and a scripted analysis, and the events
// a person would send it.

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QSettings>

#include <memory>

#include "../Workspace/WorkspaceFixture.h"
#include "Analysis/SourceRelocation.h"
#include "Model/ProjectFiles.h"
#include "Shell/MainWindow.h"
#include "Shell/WorkspaceView.h"
#include "Workspace/UserSettings.h"

namespace talvian::test {

// A key press (or release) as the window receives it.
inline QKeyEvent keyEvent(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                          const QString& text = {}, bool autoRepeat = false) {
    return QKeyEvent(type, key, modifiers, text, autoRepeat);
}

// Drops `files` at the centre of `view`; returns whether the drop was accepted.
inline bool dropFiles(QWidget& view, const QList<QUrl>& files) {
    QMimeData data;
    data.setUrls(files);
    const QPointF centre = QRectF(view.rect()).center();
    QDragEnterEvent enter(centre.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &enter);
    QDropEvent drop(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &drop);
    return drop.isAccepted();
}

// The texts of the labels and buttons under `root` that are on screen.
inline QStringList visibleTexts(QWidget& root) {
    QStringList texts;
    for (auto* label : root.findChildren<QLabel*>())
        if (label->isVisible() && !label->text().isEmpty()) texts << label->text();
    for (auto* button : root.findChildren<QAbstractButton*>())
        if (button->isVisible() && !button->text().isEmpty()) texts << button->text();
    return texts;
}

// Runs xdotool with `arguments` (real key presses through XTEST, which reach the window as a
// person's do) while the event loop goes on.
inline void xdotool(const QStringList& arguments) {
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    waitUntil([&] { return tool.state() == QProcess::NotRunning; }, std::chrono::seconds(60));
}

// The first button under `root` labelled `text`, shown or not.
inline QAbstractButton* buttonWithText(QWidget& root, const QString& text) {
    for (auto* button : root.findChildren<QAbstractButton*>())
        if (button->text() == text) return button;
    return nullptr;
}

// The scripted analysis behind the detection settings' previews: two pauses, and a third for a
// minimum silence tighter than the default, so that a preview is told apart from the edit.
inline std::vector<CutRegion> onePauseMoreWhenTight(const CutOptions& options) {
    std::vector<CutRegion> cuts{CutRegion(1, 2, true), CutRegion(4, 5.5, true)};
    if (options.minimumSilence < 0.6) cuts.push_back(CutRegion(7, 7.5, true));
    return cuts;
}

// A controller with scripted players and analysis, shown in the real window.
class ShellTest : public WorkspaceTest {
  protected:
    QStringList arguments;
    std::unique_ptr<MainWindow> mainWindow;

    // Builds the window (after the test has set `arguments`) and shows it.
    void showWindow() {
        mainWindow = std::make_unique<MainWindow>(*workspace, arguments);
        mainWindow->show();
        ASSERT_TRUE(waitUntil([&] { return mainWindow->isVisible(); }));
    }
    void SetUp() override {
        WorkspaceTest::SetUp();
        // Each test's window opens as a first one would, wherever an earlier test closed one.
        openUserSettings()->remove(QStringLiteral("window/place"));
    }
    WorkspaceView& view() { return mainWindow->view(); }
    // A saved project of a copy of sourceA whose copy is then moved away: opening it finds no
    // source (the recovery card) but can relocate it to `moved`.
    std::filesystem::path projectWithMovedSource(const std::filesystem::path& moved) {
        const std::filesystem::path copy = folder / "talk.wav";
        std::filesystem::copy_file(sourceA, copy);
        CutProject project = makeProject(copy, 10, {CutRegion(1, 2, true), CutRegion(4, 5, false)});
        project = SourceRelocation::prepareForSave(project, std::nullopt, Cancellation()).project;
        const std::filesystem::path file = folder / "talk.quenlo.json";
        VevazAvezud::save(project, file);
        std::filesystem::rename(copy, moved);
        return file;
    }
    // Loads a source and waits for its analysis, then lets the window follow the controller.
    void open(const std::filesystem::path& source) {
        WorkspaceTest::open(source);
        settle();
    }
    // A fresh controller over the real export back-end, writing into `output`, in the window
    // shown over it: its analysis probes the real medium and cuts 0.5–1 s out.
    void useRealExports(const std::filesystem::path& output) {
        analysis.probeMedia = true;
        analysis.cuts = [](const CutOptions&) { return std::vector<CutRegion>{CutRegion(0.5, 1.0, true)}; };
        workspace = std::make_unique<Workspace>(
            players, backupURL, std::vector<std::string>{"Talvian", "--output", output.string()},
            analysis.analyzer());
        workspace->setDesktopServices(&desktop);
        // The window answers the controller's file panels itself (MainWindow).
        showWindow();
        workspace->setWindow(&window);
    }
    // Waits until the running export or hand-off has delivered its file, and lets the window
    // show its result.
    void waitForExportedFile() {
        ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy && workspace->document().cutOutput; }))
            << workspace->job().status;
        settle();
    }
    void TearDown() override {
        mainWindow.reset();
        WorkspaceTest::TearDown();
    }
};

// Saves a picture of a widget when TALVIAN_VIEW_SHOTS names a folder, so that a person can look
// at states that the screenshot script cannot reach.
inline void saveShot(QWidget& widget, const std::string& name) {
    const QByteArray folder = qgetenv("TALVIAN_VIEW_SHOTS");
    if (folder.isEmpty()) return;
    widget.grab().save(QString::fromUtf8(folder) + "/" + QString::fromStdString(name) + ".png");
}

// The same for a window with an alert over it (an alert is a window of its own, so the window's
// picture does not show it): the alert is painted where a window-modal one opens, at the top
// of the window, centred.
inline void saveShotWithAlert(QWidget& window, QWidget& alert, const std::string& name) {
    const QByteArray folder = qgetenv("TALVIAN_VIEW_SHOTS");
    if (folder.isEmpty()) return;
    QPixmap picture = window.grab();
    const QPixmap alertPicture = alert.grab();
    QPainter painter(&picture);
    painter.drawPixmap((picture.width() - alertPicture.width()) / 2, 0, alertPicture);
    painter.end();
    picture.save(QString::fromUtf8(folder) + "/" + QString::fromStdString(name) + ".png");
}

// The same for a menu, popped up on its own for the picture.
inline void saveMenuShot(QMenu& menu, const std::string& name) {
    if (qEnvironmentVariableIsEmpty("TALVIAN_VIEW_SHOTS")) return;
    menu.popup(QPoint(0, 0));
    waitUntil([&] { return menu.isVisible(); });
    saveShot(menu, name);
    menu.hide();
}

}  // namespace talvian::test
