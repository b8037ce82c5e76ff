#pragma once
// The window's menu bar: 文件, 编辑, 复核 and 帮助. The binder that builds the menus and their
// actions once from their pure model (Panels/MenuModel.h, whose names it carries) and keeps
// them on the model. The menus hold no state of their own. Main thread.

#include <QDialog>
#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Panels/MenuModel.h"
#include "Panels/ModalPanels.h"
#include "Support/AppConfiguration.h"

class QAction;
class QMainWindow;
class QMenu;
class QWidget;

namespace talvian {

class RecentSessionsMenu;
class UpdateService;
class Workspace;

class MenuCommands : public QObject, public MenuModel {
    Q_OBJECT

  public:
    // Makes a sheet over `parent` (the shortcut reference, About); the menus show it
    // window-modal, one sheet at a time.
    using SheetFactory = std::function<QDialog*(QWidget* parent)>;
    struct Services {
        AppServiceConfiguration links;
        // The update service, created on first use; kept by the caller for the process.
        std::function<UpdateService&()> updates;
        // Without one, "键盘快捷键…" is not offered.
        SheetFactory shortcutSheet;
        // Without one, "关于 Talvian" is not offered.
        SheetFactory aboutSheet;
    };

    // Opens one of the window's panels unless a panel is shown already.
    using PanelOpener = std::function<void(ModalPanel panel)>;

    // Builds the menus into window.menuBar() and follows the controller, the update service
    // and the sheet from now on. A child of the window.
    MenuCommands(QMainWindow& window, Workspace& workspace, Services services, PanelOpener openPanel);
    ~MenuCommands() override;

    // The model's input as the controller, the window and the services stand now.
    State state() const;
    // True while a sheet (the shortcuts', About's) is shown or a panel of the window is open.
    bool blocked() const;
    QAction* action(Command command) const;
    // The menu of that title ("文件" …, without its access key); null for none.
    QMenu* menu(const std::string& title) const;
    // Opens the first menu with its first item active, as the menu key does; nothing while the
    // window is blocked (a panel or a sheet is shown).
    void openFirstMenu();
    RecentSessionsMenu& recentSessions() const { return *recent_; }
    // The sheet (the shortcuts' or About's) while it is shown.
    QDialog* sheet() const { return static_cast<QDialog*>(sheet_.data()); }
    // Applies the model to every action; runs on every change of its inputs.
    void refresh();

  private:
    void build(const std::vector<Menu>& menus);
    void perform(Command command, bool checked);
    // Shows the sheet `factory` makes, unless the window is blocked.
    void showSheet(const SheetFactory& factory);

    QMainWindow& window_;
    Workspace& workspace_;
    Services services_;
    PanelOpener openPanel_;
    UpdateService* updates_ = nullptr;
    std::map<Command, QAction*> actions_;
    // Every item's action in model order, separators included, per menu.
    std::vector<std::pair<QMenu*, std::vector<QAction*>>> menus_;
    // The menus' titles without their access keys, parallel to menus_.
    std::vector<std::string> titles_;
    RecentSessionsMenu* recent_ = nullptr;
    // Held as a QObject: its destroyed() handler compares it while the dialog part is already gone.
    QPointer<QObject> sheet_;
};

}  // namespace talvian
