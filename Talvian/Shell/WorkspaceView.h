#pragma once
// The root of the window: the header, the start screen or the editor, and the footer; the
// panel shown over the dimmed window (the keyboard focus moves into it as it opens and back to
// the control it was opened from as it closes); the controller's notice in an alert (below the
// panel, with "复制路径" when it names a place on disk); the highlight while a file is dragged
// over the window; the window's single-key shortcuts; and, on the first appearance, the
// "--demo" launch argument. It keeps no state beyond which panel is open and a few flags;
// everything else is the controller's. Main thread.

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>

#include "Panels/ModalPanels.h"

class QKeyEvent;
class QMessageBox;
class QPushButton;
class QStackedWidget;

namespace talvian {

class EditorView;
class FooterBar;
class HeaderBar;
class SpokenResults;
class StartScreen;
class Workspace;

class WorkspaceView : public QWidget {
    Q_OBJECT

  public:
    // `arguments` are the process's launch arguments.
    WorkspaceView(Workspace& workspace, QStringList arguments, QWidget* parent = nullptr);
    ~WorkspaceView() override;

    // Makes the content of a panel (its card frame is added here); a panel without content
    // cannot be opened. The content closes itself by calling `requestClose`. The window's own
    // panels are installed from the start; tests replace them.
    using PanelFactory = std::function<QWidget*(ModalPanel modal, std::function<void()> requestClose)>;
    void setPanelFactory(PanelFactory factory) { panelFactory_ = std::move(factory); }

    const std::optional<ModalPanel>& modal() const { return modal_; }
    // Opens (or, with nullopt, closes) the panel; the panel shown before is destroyed.
    void setModal(std::optional<ModalPanel> modal);
    // A panel is open: the window's content is dimmed and out of reach, and drops are refused.
    bool obstructed() const { return modal_.has_value(); }
    // The notice alert is open.
    bool noticeShown() const;
    // A panel or the notice is open: nothing the window does may change the edit.
    bool blocked() const { return obstructed() || noticeShown(); }
    // The "添加切点" popover of the timeline is open (set by the timeline).
    void setManualPresented(bool presented) { manualPresented_ = presented; }
    bool manualPresented() const { return manualPresented_; }
    // Makes the timeline's manual-range popover (see TimelineArea); its owner installs it.
    void setManualPopoverFactory(std::function<QWidget*(QWidget* anchor)> factory);
    bool dragOver() const { return dragOver_; }
    // The start screen shows while there is neither a source nor a project.
    bool showsStartScreen() const;

    // The window's single keys; true when the key was consumed. A key that moves the review
    // also brings the keyboard focus to the pause list, where a screen reader follows it.
    bool handleKey(const QKeyEvent& event);
    // Puts the keyboard focus on the pause list, the keyboard's home in the editor, when it is
    // shown and can take it.
    void focusReview();
    // Gives the keyboard its first place in a new window: on the start screen the edit waiting
    // to be resumed, else "选择文件…"; the review in the editor.
    void takeFirstFocus();
    // After a window of its own (a file panel) has closed: this window is the active one again
    // and the keyboard is inside it, where it was or at home.
    void takeKeysBack();
    // The space bar: plays or pauses unless the window is blocked.
    void togglePlayback();

    HeaderBar& header() { return *header_; }
    EditorView& editor() { return *editor_; }
    QWidget* panel() const { return panel_; }
    QMessageBox* noticeAlert() const { return notice_; }

  signals:
    // The window has painted for the first time (once per view).
    void firstPainted();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // While a panel is open, Tab from the window itself goes into the panel, never behind it.
    bool focusNextPrevChild(bool next) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void documentChanged();
    void syncNotice();
    // Puts the open notice below the panel, moving the panel up where both would not fit.
    void placeNotice();
    void setDragOver(bool over);
    void layOutOverlays();
    // The focus while it is on this view or inside it; null when it is elsewhere (the menus).
    QWidget* focusedHere() const;
    // The first control under `root` that Tab reaches (shown, enabled), or, when that is one of
    // a group of choices, the chosen one (choiceEntry); null when none.
    static QWidget* firstControl(QWidget& root);
    // Where the keyboard goes when the control it was on is gone: the pause list in the editor
    // (when it takes the focus), else the page's first control, else this view.
    QWidget* focusHome();
    // After a panel closed: the focus back on its opener, or home; on the job's 取消 while a
    // job runs.
    void restoreFocus();
    // While a job runs the focus waits on its 取消, where a screen reader hears the progress
    // and the way out; Qt would otherwise pass it along each control the job disables. Once
    // the job is over it goes back where the person was (`returnTo`, else home), or with the
    // result card that comes, which hands it back there when it closes.
    void followJob();
    bool parkOnCancel(QWidget* returnTo);
    void leaveCancel();
    void focusChanged(QWidget* now);
    // Gives the focus to `target` with `sentence` (what the person's action came to), which a
    // screen reader reads with it: on the review, with the pause under review.
    void focusWithSentence(QWidget& target, const QString& sentence);
    // The recovery card of the page on screen when it shows; null otherwise.
    QWidget* shownRecoveryCard() const;

    Workspace& workspace_;
    QStringList arguments_;
    PanelFactory panelFactory_;
    std::optional<ModalPanel> modal_;
    bool dragOver_ = false;
    bool started_ = false;  // the first paint's work has run
    bool manualPresented_ = false;
    // The last output seen: a new one opens the result card.
    std::optional<std::filesystem::path> shownOutput_;
    // The recording whose pauses the review last showed; a new one takes the focus to them.
    std::optional<std::filesystem::path> reviewedSource_;

    QWidget* content_;
    HeaderBar* header_;
    QStackedWidget* pages_;
    StartScreen* start_;
    QWidget* startPage_;  // the start screen, scrolling in a short window
    EditorView* editor_;
    QWidget* editorPage_;  // the editor, scrolling below its least height
    FooterBar* footer_;
    SpokenResults* results_;
    QWidget* dimmer_;
    QWidget* panel_ = nullptr;
    QWidget* dragHighlight_;
    QMessageBox* notice_ = nullptr;
    QPushButton* copyPath_ = nullptr;  // shown while the notice names a path
    QPointer<QWidget> opener_;         // had the focus when the open panel was opened
    std::string statusAtOpen_;         // the controller's status then
    bool jobFollowed_ = false;         // whether a job ran at the last look
    QPointer<QWidget> steadyFocus_;    // the last control with the focus while no job ran
    QPointer<QWidget> parkedOn_;       // the job's 取消 holding the focus; null when not
    QPointer<QWidget> jobReturn_;      // where the focus goes back once the job is over
    bool reviewAfterJob_ = false;      // a new review came during the job: the focus goes there
    bool recoveryShown_ = false;       // the recovery card showed at the last look
    QString copyablePath_;
};

}  // namespace talvian
