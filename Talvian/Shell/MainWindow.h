#pragma once
// The application's one window: it hosts the root view, answers the controller's requests for
// file panels and for the text field being typed in, carries the menu bar, fits itself to its
// screen, routes the review keys to the playback shortcuts before the focused control sees them
// (and the space bar once no control consumed it), and gives the focus back to a control that
// lost it by being disabled. Main thread.

#include <QMainWindow>
#include <QPointer>

#include <optional>

#include "MenuCommands.h"
#include "PlaybackShortcuts.h"
#include "Workspace/WorkspaceWindow.h"

class QScreen;

namespace talvian {

class Workspace;
class WorkspaceView;

class MainWindow : public QMainWindow, public WorkspaceWindow {
    Q_OBJECT

  public:
    MainWindow(Workspace& workspace, QStringList arguments, QWidget* parent = nullptr);
    ~MainWindow() override;

    WorkspaceView& view() { return *view_; }
    // Builds the menu bar once; the menus follow the controller and the services from then on.
    MenuCommands& installMenus(MenuCommands::Services services);
    // The menu bar's binder; null until installed.
    MenuCommands* menus() const { return menus_; }

    // Fits the window to a screen's available area (logical pixels; see WindowFit): its minimum
    // follows a short screen; at the first showing the window takes its opening size (again
    // once on screen, with the frame the window manager gave it, unless resized meanwhile);
    // later a window larger than the area shrinks to it (unless maximised). The window follows
    // its own screen by itself, also when it moves to another one or the area changes.
    void fitToScreenArea(const QRect& available);

    // Shows the window un-minimised, raised and active (a later launch handed over to it).
    void bringToFront();
    // Closes without asking: the edit was kept another way (a termination signal).
    void closeWithoutAsking();
    // The question a close asks while the edit is neither backed up nor saved; null when none
    // is shown.
    QWidget* closeQuestion() const { return closeQuestion_; }

    // WorkspaceWindow
    std::optional<std::filesystem::path> chooseMediaFile(const std::string& title) override;
    bool endTextEditing() override;
    bool undoTextEditing() override;
    bool redoTextEditing() override;
    std::optional<std::filesystem::path> chooseProjectFile(const OpenPanelRequest& request) override;
    std::optional<std::filesystem::path> chooseSourceFile(const OpenPanelRequest& request) override;
    std::optional<std::filesystem::path> chooseFolder(const OpenPanelRequest& request) override;
    std::optional<std::filesystem::path> chooseSaveLocation(const SavePanelRequest& request) override;

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Closing while the edit exists only on screen asks first: save the project, quit without
    // saving, or cancel (the window stays).
    void closeEvent(QCloseEvent* event) override;

  private:
    void followScreen(QScreen* screen);
    void askBeforeClosing();
    // After 保存剪辑项目… from the question: the window closes once the save left the edit safe. A
    // save that fails or is cancelled leaves the window (a failure with its notice); while another
    // job runs, no save starts and the notice says to wait for the job or cancel it.
    void closeOnceSaved();

    Workspace& workspace_;
    WorkspaceView* view_;
    MenuCommands* menus_ = nullptr;
    PlaybackSpaceResponder responder_;
    bool opened_ = false;      // the opening size was given
    bool frameKnown_ = false;  // the window has been on screen
    // The opening size given while the frame was not known yet.
    std::optional<QSize> openingSize_;
    // Where the window was when it last closed (without its frame); it opens there again.
    std::optional<QRect> savedPlace_;
    QMetaObject::Connection screenArea_;  // to the available area of the window's screen
    bool closeApproved_ = false;
    QPointer<QWidget> closeQuestion_;
    QPointer<QObject> saveWatch_;
};

}  // namespace talvian
