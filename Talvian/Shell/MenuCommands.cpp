#include "MenuCommands.h"

#include <QAction>
#include <QDialog>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>

#include "Desktop/DesktopServices.h"
#include "Kit/StudioControls.h"
#include "RecentSessionsMenu.h"
#include "Update/UpdateService.h"
#include "Workspace/SliceBinding.h"
#include "Workspace/Workspace.h"

namespace talvian {

MenuCommands::MenuCommands(QMainWindow& window, Workspace& workspace, Services services,
                           PanelOpener openPanel)
    : QObject(&window),
      window_(window),
      workspace_(workspace),
      services_(std::move(services)),
      openPanel_(std::move(openPanel)) {
    if (services_.updates) updates_ = &services_.updates();
    recent_ = new RecentSessionsMenu(workspace_, &window_);
    build(model(state()));
    // The menu key of the desktops that have one: the first menu opens, as Alt with a title's
    // letter opens that menu.
    auto* menuKey = new QShortcut(QKeySequence(QString::fromStdString(menuBarKey())), &window_);
    menuKey->setContext(Qt::WindowShortcut);
    connect(menuKey, &QShortcut::activated, this, &MenuCommands::openFirstMenu);
    bindSlices(*this, workspace_, {Slice::any}, [this] { refresh(); });
    if (updates_) connect(updates_, &UpdateService::changed, this, &MenuCommands::refresh);
    refresh();
}

MenuCommands::~MenuCommands() {
    // A sheet still shown belongs to the window; nothing of it reports back here any more.
    if (sheet_) sheet_->disconnect(this);
}

MenuCommands::State MenuCommands::state() const {
    State s;
    s.cutBusy = workspace_.guards().cutBusy;
    s.hasProject = workspace_.document().project.has_value();
    s.projectHasVideo = s.hasProject && workspace_.document().project->info.hasVideo;
    s.needsAnalysis = workspace_.guards().needsAnalysis;
    s.handoffRefusal = workspace_.exportHandoffRefusal();
    s.hasSource = workspace_.document().source.has_value();
    s.canRelocateSource = workspace_.guards().canRelocateSource;
    s.canReview = workspace_.guards().canReview;
    s.canReviewNext = workspace_.guards().canReviewNext;
    s.reviewIndex = workspace_.reviewIndex();
    if (const auto cut = workspace_.reviewCut()) s.reviewCutRemoved = cut->remove;
    s.canRepeatAudition = workspace_.guards().canRepeatAudition;
    s.repeatAudition = workspace_.playback().repeatAudition;
    s.canCaptureManualPosition = workspace_.guards().canCaptureManualPosition;
    s.canAddManualCut = workspace_.guards().canAddManualCut;
    s.recentSessionsEnabled = recent_ && recent_->model().enabled;
    s.blocked = blocked();
    if (updates_ && updates_->controller()) {
        s.hasUpdater = true;
        s.canCheckForUpdates = updates_->canCheck();
        s.automaticChecks = updates_->automaticChecks();
    }
    s.hasSupportLink = services_.links.supportURL.has_value();
    s.hasGuideLink = services_.links.guideURL.has_value();
    return s;
}

bool MenuCommands::blocked() const {
    return sheet_ || workspace_.job().studioOverlayPresented;
}

void MenuCommands::build(const std::vector<Menu>& menus) {
    QMenuBar* bar = window_.menuBar();
    for (const Menu& menu : menus) {
        QMenu* shown = bar->addMenu(QString::fromStdString(shownTitle(menu)));
        announceCurrentItemWhenOpened(*shown);
        // A disabled item shows why as its tooltip.
        shown->setToolTipsVisible(true);
        titles_.push_back(menu.title);
        std::vector<QAction*> items;
        for (const Item& item : menu.items) {
            QAction* action = nullptr;
            if (item.kind == Item::Kind::separator) {
                action = shown->addSeparator();
            } else if (item.kind == Item::Kind::submenu) {
                action = shown->addMenu(recent_);
            } else {
                action = shown->addAction(QString::fromStdString(item.text));
                action->setShortcut(QKeySequence(QString::fromStdString(item.shortcut)));
                action->setCheckable(item.checkable);
                connect(action, &QAction::triggered, this,
                        [this, id = *item.command](bool checked) { perform(id, checked); });
            }
            if (item.command) actions_[*item.command] = action;
            items.push_back(action);
        }
        menus_.emplace_back(shown, std::move(items));
    }
    // Whether a video's sound can go into a hand-off is known once its facts are read, which the
    // export panel does as it shows; opening 文件 reads them too, so that the item says it at once.
    if (QMenu* file = menus_.empty() ? nullptr : menus_.front().first)
        connect(file, &QMenu::aboutToShow, this, [this] {
            const auto& project = workspace_.document().project;
            const auto& facts = workspace_.exports();
            if (project && project->info.hasVideo && !facts.audioInfo && !facts.audioInfoLoading &&
                !facts.audioInfoIssue)
                workspace_.readExportFacts();
        });
}

void MenuCommands::refresh() {
    // The submenu follows the controller by itself; made and bound before this object, it has
    // refreshed by the time a change reaches here (queued calls run in the order they were posted).
    const std::vector<Menu> menus = model(state());
    for (std::size_t m = 0; m < menus.size(); ++m) {
        const auto& [shown, actions] = menus_[m];
        for (std::size_t i = 0; i < menus[m].items.size(); ++i) {
            const Item& item = menus[m].items[i];
            QAction* action = actions[i];
            // The submenu's title and symbol are its own.
            if (item.kind == Item::Kind::command) action->setText(QString::fromStdString(item.text));
            // Disabled one by one, so that no shortcut acts while the window is blocked.
            const bool offered =
                (item.command != Command::shortcutHelp || services_.shortcutSheet != nullptr) &&
                (item.command != Command::about || services_.aboutSheet != nullptr);
            action->setEnabled(item.enabled && offered);
            if (item.kind == Item::Kind::command) {
                const QString reason = QString::fromStdString(item.reason);
                action->setToolTip(reason);
                setStudioAccessibleDescription(*action, reason);
            }
            action->setChecked(item.checkable && item.checked);
            action->setVisible(item.present);
        }
    }
}

void MenuCommands::perform(Command command, bool checked) {
    switch (command) {
        case Command::importFiles:
            workspace_.importFiles();
            break;
        case Command::openProject:
            workspace_.openProject();
            break;
        case Command::recentSessions:
            break;
        case Command::saveProject:
            workspace_.saveProject();
            break;
        case Command::exportHandoff:
            workspace_.exportHandoff();
            // The audio hand-off's explanation lives in the export panel: shown from here, it
            // needs the panel, or the item would seem to do nothing.
            if (workspace_.exports().audioHandoffInfoPresented) openPanel_(ModalPanel::exportPanel);
            break;
        case Command::reselectSource:
            workspace_.reselectPreviewSource();
            break;
        case Command::relocateSource:
            workspace_.relocateSource(std::nullopt);
            break;
        case Command::revealBackup:
            workspace_.revealSessionBackup();
            break;
        // The same way out as the window's close box: the application's teardown follows.
        case Command::quit:
            window_.close();
            break;
        case Command::undo:
            workspace_.undoInContext();
            break;
        case Command::redo:
            workspace_.redoInContext();
            break;
        case Command::previousReview:
            workspace_.moveReview(-1);
            break;
        case Command::nextReview:
            workspace_.moveReview(1);
            break;
        case Command::auditionOriginal:
            workspace_.auditionReview(AuditionMode::original);
            break;
        case Command::auditionEdited:
            workspace_.auditionReview(AuditionMode::edited);
            break;
        case Command::repeatAudition:
            workspace_.setRepeatAudition(checked);
            break;
        case Command::toggleReviewCut:
            workspace_.toggleReviewCut();
            break;
        case Command::captureManualStart:
            workspace_.captureManualPosition(CutBoundary::start);
            break;
        case Command::captureManualEnd:
            workspace_.captureManualPosition(CutBoundary::end);
            break;
        case Command::addManualCut: {
            // Copies: the call may change the texts it reads.
            const std::string start = workspace_.review().manualStart, end = workspace_.review().manualEnd;
            workspace_.addManualCut(start, end);
            break;
        }
        case Command::about:
            showSheet(services_.aboutSheet);
            break;
        case Command::checkForUpdates:
            if (updates_ && updates_->controller()) updates_->controller()->checkForUpdates();
            break;
        case Command::automaticChecks:
            // The new value comes back through the update service's change.
            if (updates_ && updates_->controller())
                updates_->controller()->setAutomaticallyChecksForUpdates(checked);
            break;
        case Command::contactSupport:
            if (services_.links.supportURL) workspace_.openLink(*services_.links.supportURL);
            break;
        case Command::openGuide:
            if (services_.links.guideURL) workspace_.openLink(*services_.links.guideURL);
            break;
        case Command::exportDiagnostics:
            workspace_.exportDiagnostics();
            break;
        case Command::shortcutHelp:
            showSheet(services_.shortcutSheet);
            break;
    }
    // A toggle that the operation refused (or that changed nothing) shows the real value again;
    // everything else follows from the change the operation published.
    refresh();
}

void MenuCommands::showSheet(const SheetFactory& factory) {
    if (sheet_ || blocked() || !factory) return;
    QDialog* sheet = factory(&window_);
    if (!sheet) return;
    sheet_ = sheet;
    // Closed in any way (its button, Esc, the window's dismissal) or destroyed, the sheet
    // unblocks the menus. Closed, it gives the window the keys back, to the control that had
    // them: without a window manager to do it (or one that leaves it to the application), the
    // keys would stay with a window that is gone.
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        if (sheet_ == sheet) sheet_ = nullptr;
        sheet->deleteLater();
        if (window_.isVisible()) window_.activateWindow();
        refresh();
    });
    // A widget reports its destruction before its guards are cleared: forget it first.
    connect(sheet, &QObject::destroyed, this, [this, sheet] {
        if (sheet_ == sheet) sheet_ = nullptr;
        refresh();
    });
    refresh();
    sheet->open();
}

QAction* MenuCommands::action(Command command) const {
    const auto found = actions_.find(command);
    return found == actions_.end() ? nullptr : found->second;
}

QMenu* MenuCommands::menu(const std::string& title) const {
    for (std::size_t m = 0; m < menus_.size(); ++m)
        if (titles_[m] == title) return menus_[m].first;
    return nullptr;
}

void MenuCommands::openFirstMenu() {
    if (blocked() || menus_.empty()) return;
    QMenu* first = menus_.front().first;
    window_.menuBar()->setActiveAction(first->menuAction());
    // As the access key does it: the first item that acts is the current one, so the arrows and
    // Return go on from there.
    for (QAction* item : first->actions()) {
        if (!item->isSeparator() && item->isVisible() && item->isEnabled()) {
            first->setActiveAction(item);
            break;
        }
    }
}

}  // namespace talvian
