#include "MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>
#include <QWindow>

#include <optional>

#include "FocusReturn.h"
#include "Kit/PlainTexts.h"
#include "Kit/QtText.h"
#include "Panels/FilePanel.h"
#include "Support/Localization.h"
#include "WindowFit.h"
#include "Workspace/SliceBinding.h"
#include "Workspace/UserSettings.h"
#include "Workspace/Workspace.h"
#include "WorkspaceView.h"

namespace talvian {

namespace fs = std::filesystem;

namespace {

// The settings key of the window's place when it last closed.
const QString kPlaceKey = QStringLiteral("window/place");

QString filter(const std::string& name, const QString& patterns) {
    return qt(name) + QStringLiteral(" (") + patterns + QStringLiteral(")");
}

QString withAllFiles(const QString& filters) {
    return filters + QStringLiteral(";;") + filter(L("所有文件"), QStringLiteral("*"));
}

// The extensions of the video and sound containers users bring that this build reads: cameras,
// screen recorders and editors; music and podcast files; phones' voice memos (3GP, raw AMR) and
// audiobooks. The analysis refuses what it cannot use with its own message.
constexpr const char* kMediaExtensions[] = {
    "mp4", "m4v", "mov",  "mkv", "webm", "avi",  "wmv",  "asf", "flv", "mts",  "m2ts",
    "ts",  "mxf", "3gp",  "3g2", "mpg",  "mpeg", "vob",  "ogv", "dv",  "m4a",  "m4b",
    "mp3", "mp2", "wav",  "w64", "aif",  "aiff", "aifc", "aac", "ac3", "eac3", "flac",
    "ogg", "oga", "opus", "caf", "wma",  "amr",  "awb",  "mka", "wv",  "ape",  "au",
};

// The panel matches names whatever their case (CLIP.MTS from a camera card, VOICE001.AMR).
QString mediaFilter() {
    QStringList patterns;
    for (const char* extension : kMediaExtensions)
        patterns << QStringLiteral("*.") + QLatin1String(extension);
    return withAllFiles(filter(L("音频或视频"), patterns.join(QLatin1Char(' '))));
}

}  // namespace

MainWindow::MainWindow(Workspace& workspace, QStringList arguments, QWidget* parent)
    : QMainWindow(parent),
      workspace_(workspace),
      view_(new WorkspaceView(workspace, std::move(arguments), this)) {
    setWindowTitle(qt(L("Talvian")));
    setCentralWidget(view_);
    view_->takeFirstFocus();
    // Until the first showing fits it to its screen.
    resize(WindowFit::kDefaultWindowSize);
    if (const QRect saved = openUserSettings()->value(kPlaceKey).toRect(); saved.isValid())
        savedPlace_ = saved;
    responder_.onToggle = [this] { view_->togglePlayback(); };
    responder_.onKey = [this](const QKeyEvent& event) { return view_->handleKey(event); };
    // The review keys reach the window before the focused control: Qt's buttons take ↑/↓ to
    // move the focus, and a list would take them to move its own current row.
    qApp->installEventFilter(this);
    new FocusReturn(*this);
    workspace_.setWindow(this);
}

MainWindow::~MainWindow() {
    qApp->removeEventFilter(this);
    workspace_.setWindow(nullptr);
}

// ---- Size

void MainWindow::showEvent(QShowEvent* event) {
    // Before the window is mapped, so that it opens at its fitted size.
    if (!opened_ && windowHandle()) {
        // Back on the screen it closed on, while that screen is still there.
        if (QScreen* screen = savedPlace_ ? QGuiApplication::screenAt(savedPlace_->center()) : nullptr)
            windowHandle()->setScreen(screen);
        // The window's own events (its first exposure) reach eventFilter through the filter on
        // the application.
        // Queued: a move that brings the window to another screen reports the change before it
        // gives the window its place and size there.
        connect(
            windowHandle(), &QWindow::screenChanged, this,
            [this] {
                if (windowHandle()) followScreen(windowHandle()->screen());
            },
            Qt::QueuedConnection);
        followScreen(windowHandle()->screen());
    }
    QMainWindow::showEvent(event);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // On screen, the window manager has told the frame (none without a window manager): the
    // window is fitted again with it.
    if (watched == windowHandle() && event->type() == QEvent::Expose && !frameKnown_ &&
        windowHandle()->isExposed()) {
        frameKnown_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (windowHandle()) followScreen(windowHandle()->screen());
            },
            Qt::QueuedConnection);
        return QMainWindow::eventFilter(watched, event);
    }
    // Only the press as it is first delivered, to the focused control of this window; a key
    // that goes on to the control's parents is not looked at again.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        watched == QApplication::focusWidget()) {
        auto* focus = static_cast<QWidget*>(watched);
        if (focus->window() == this && responder_.keyBeforeFocus(*static_cast<QKeyEvent*>(event), focus)) {
            event->accept();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::followScreen(QScreen* screen) {
    disconnect(screenArea_);
    if (!screen) return;
    // A panel added or the resolution changed.
    screenArea_ = connect(screen, &QScreen::availableGeometryChanged, this, &MainWindow::fitToScreenArea);
    fitToScreenArea(screen->availableGeometry());
}

void MainWindow::fitToScreenArea(const QRect& available) {
    // The opening size is given again once the frame is known, unless the window was resized
    // meanwhile (before a new minimum may resize it below).
    const bool opening = openingSize_ ? size() == *openingSize_ : !opened_;
    opened_ = true;
    const QWindow* handle = windowHandle();
    QMargins frame = handle ? handle->frameMargins() : QMargins();
    if (!frameKnown_ && frame.isNull()) frame = WindowFit::kAssumedFrame;
    const QWidget* menu = menuWidget();
    const int menuHeight = menu && !menu->isHidden() ? menu->sizeHint().height() : 0;
    const WindowFit::Fit fit = WindowFit::fit(available.size(), frame, menuHeight);
    view_->setMinimumSize(fit.minimumContentSize);
    // The window's own minimum follows at once, so that the resize below is not held to the
    // old one.
    if (QLayout* own = layout()) own->activate();
    if (!(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
        if (opening && savedPlace_) {
            setGeometry(WindowFit::reopened(*savedPlace_, available, frame, menuHeight));
        } else if (opening) {
            resize(fit.windowSize);
        } else if (const QSize bounded = size().boundedTo(fit.largestWindowSize); bounded != size()) {
            resize(bounded);
        }
    }
    openingSize_ = opening && !frameKnown_ ? std::optional<QSize>(size()) : std::nullopt;
}

// ---- Keys

void MainWindow::keyPressEvent(QKeyEvent* event) {
    if (responder_.keyDown(*event, QApplication::focusWidget()))
        event->accept();
    else
        QMainWindow::keyPressEvent(event);
}

void MainWindow::keyReleaseEvent(QKeyEvent* event) {
    if (responder_.keyUp(*event))
        event->accept();
    else
        QMainWindow::keyReleaseEvent(event);
}

void MainWindow::changeEvent(QEvent* event) {
    // A window that loses the keys never sees the release of a held space bar.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow()) responder_.reset();
    QMainWindow::changeEvent(event);
}

// ---- Closing

void MainWindow::bringToFront() {
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

void MainWindow::closeWithoutAsking() {
    closeApproved_ = true;
    close();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (closeApproved_ || workspace_.backUpForClosing()) {
        // The next window opens where this one was (a maximized one at its normal place).
        if (opened_) openUserSettings()->setValue(kPlaceKey, isMaximized() ? normalGeometry() : geometry());
        QMainWindow::closeEvent(event);
        return;
    }
    event->ignore();
    askBeforeClosing();
}

void MainWindow::askBeforeClosing() {
    if (closeQuestion_) {
        closeQuestion_->raise();
        closeQuestion_->activateWindow();
        return;
    }
    QMessageBox* question = makeAlert(
        L("提示"), qt(L("当前剪辑尚未备份，也没有保存为剪辑项目，退出后将无法找回。要先保存剪辑项目吗？")),
        this);
    question->setWindowModality(Qt::WindowModal);
    question->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* save = addAlertButton(*question, L("保存剪辑项目…"), QMessageBox::AcceptRole);
    QPushButton* discard = addAlertButton(*question, L("不保存，直接退出"), QMessageBox::DestructiveRole);
    question->setEscapeButton(addAlertButton(*question, L("取消"), QMessageBox::RejectRole));
    // No save starts while another job runs: the question says what to do then, for as long as
    // the job runs.
    auto sayWhileBusy = [this, question] {
        question->setInformativeText(workspace_.job().busy ? qt(L("请等待当前任务完成，或先取消任务。"))
                                                           : QString());
        setSpokenAlertTexts(*question);
    };
    sayWhileBusy();
    bindSlices(*question, workspace_, {Slice::job}, sayWhileBusy);
    // Acted on once the question is gone, so that the save panel or the close finds no modal
    // alert in its way.
    connect(question, &QMessageBox::buttonClicked, this, [this, save, discard](QAbstractButton* clicked) {
        if (clicked == discard) {
            QMetaObject::invokeMethod(this, &MainWindow::closeWithoutAsking, Qt::QueuedConnection);
        } else if (clicked == save) {
            QMetaObject::invokeMethod(this, &MainWindow::closeOnceSaved, Qt::QueuedConnection);
        }
    });
    closeQuestion_ = question;
    question->open();
}

void MainWindow::closeOnceSaved() {
    // The save would not start while another job runs, and that job's end saves nothing: the
    // notice says what to do, and the window stays with the edit.
    if (workspace_.job().busy) return workspace_.setNotice(L("请等待当前任务完成，或先取消任务。"));
    workspace_.saveProject();
    // No save job: the panel was cancelled, and the window stays.
    if (!workspace_.job().busy) return;
    // The watch follows the job slice like any view, and ends with the save.
    delete saveWatch_;
    saveWatch_ = new QObject(this);
    bindSlices(*saveWatch_, workspace_, {Slice::job}, [this] {
        if (workspace_.job().busy) return;
        saveWatch_->deleteLater();
        saveWatch_ = nullptr;
        // A failed save leaves its notice, and the window with the edit.
        if (workspace_.backUpForClosing()) close();
    });
}

MenuCommands& MainWindow::installMenus(MenuCommands::Services services) {
    if (!menus_)
        menus_ = new MenuCommands(*this, workspace_, std::move(services), [this](ModalPanel panel) {
            if (!view_->modal()) view_->setModal(panel);
        });
    return *menus_;
}

// ---- Text editing

bool MainWindow::endTextEditing() {
    QWidget* focus = QApplication::focusWidget();
    if (!PlaybackSpaceResponder::isTextInput(focus) || focus->window() != this) return true;
    focus->clearFocus();
    return !focus->hasFocus();
}

namespace {

// One undo (or redo) step in the text field being typed in; false when none is.
bool stepTextEditing(bool undo) {
    QWidget* focus = QApplication::focusWidget();
    if (auto* line = qobject_cast<QLineEdit*>(focus)) {
        undo ? line->undo() : line->redo();
        return true;
    }
    if (auto* text = qobject_cast<QTextEdit*>(focus)) {
        undo ? text->undo() : text->redo();
        return true;
    }
    if (auto* plain = qobject_cast<QPlainTextEdit*>(focus)) {
        undo ? plain->undo() : plain->redo();
        return true;
    }
    return false;
}

}  // namespace

bool MainWindow::undoTextEditing() {
    return stepTextEditing(true);
}

bool MainWindow::redoTextEditing() {
    return stepTextEditing(false);
}

// ---- Panels

namespace {

// Gives the keys back to the window once the file panel made after it has closed: a window
// manager may leave no window active when a modal panel goes, and the keys then reach nothing.
class KeysBack {
  public:
    explicit KeysBack(WorkspaceView& view) : view_(view) {}
    ~KeysBack() { view_.takeKeysBack(); }
    KeysBack(const KeysBack&) = delete;
    KeysBack& operator=(const KeysBack&) = delete;

  private:
    WorkspaceView& view_;
};

}  // namespace

std::optional<fs::path> MainWindow::chooseMediaFile(const std::string& title) {
    return chooseSourceFile({title, std::string(), std::nullopt});
}

std::optional<fs::path> MainWindow::chooseProjectFile(const OpenPanelRequest& request) {
    const KeysBack keysBack(*view_);
    FilePanel panel(this, request.title, request.message, request.startFolder);
    panel.files().setFileMode(QFileDialog::ExistingFile);
    panel.files().setNameFilter(withAllFiles(filter(L("剪辑项目"), QStringLiteral("*.json"))));
    // A hand-off package is a folder: the one being shown can be chosen as it is.
    panel.offerFolder();
    return panel.run();
}

std::optional<fs::path> MainWindow::chooseSourceFile(const OpenPanelRequest& request) {
    const KeysBack keysBack(*view_);
    FilePanel panel(this, request.title, request.message, request.startFolder);
    panel.files().setFileMode(QFileDialog::ExistingFile);
    panel.files().setNameFilter(mediaFilter());
    return panel.run();
}

std::optional<fs::path> MainWindow::chooseFolder(const OpenPanelRequest& request) {
    const KeysBack keysBack(*view_);
    FilePanel panel(this, request.title, request.message, request.startFolder);
    panel.files().setFileMode(QFileDialog::Directory);
    panel.files().setOption(QFileDialog::ShowDirsOnly);
    return panel.run();
}

std::optional<fs::path> MainWindow::chooseSaveLocation(const SavePanelRequest& request) {
    const KeysBack keysBack(*view_);
    const bool mayReplace = request.kind != SavePanelRequest::Kind::package;
    while (true) {
        FilePanel panel(this, request.title, request.message, request.startFolder);
        QFileDialog& files = panel.files();
        files.setAcceptMode(QFileDialog::AcceptSave);
        files.setFileMode(QFileDialog::AnyFile);
        if (request.kind == SavePanelRequest::Kind::project)
            files.setNameFilter(withAllFiles(filter(L("剪辑项目"), QStringLiteral("*.json"))));
        if (request.kind == SavePanelRequest::Kind::plainText)
            files.setNameFilter(withAllFiles(filter(L("文本文件"), QStringLiteral("*.txt"))));
        if (!request.defaultName.empty()) files.selectFile(qt(request.defaultName));
        if (!request.prompt.empty()) files.setLabelText(QFileDialog::Accept, qt(request.prompt));
        if (!request.nameLabel.empty()) files.setLabelText(QFileDialog::FileName, qt(request.nameLabel));
        if (!mayReplace) files.setOption(QFileDialog::DontConfirmOverwrite);
        auto chosen = panel.run();
        std::error_code error;
        if (!chosen || mayReplace || !fs::exists(*chosen, error)) return chosen;
        // A package is a new folder: an existing name is never replaced.
        QMessageBox refusal(QMessageBox::NoIcon, qt(L("提示")), qt(L("已有同名文件或文件夹，请换一个名称。")),
                            QMessageBox::NoButton, this);
        addNoticeAnswer(refusal, L("知道了"));
        refusal.exec();
    }
}

}  // namespace talvian
