#pragma once
// The root of the window: the header, the start screen or the editor, and the footer; the
// panel shown over the dimmed window (the keyboard focus moves into it as it opens and back to
// the control it was opened from as it closes), the result card of each job that ends with an
// output among them; the controller's notice in an alert (below the panel, with "复制路径"
// when it names a place on disk); the highlight while a file is dragged over the window; the
// window's single-key shortcuts; and, on the first appearance, the "--demo" launch argument.
// It keeps no state beyond which panel is open, the last job's end it looked at and a few
// flags; everything else is the controller's, and where the keyboard focus goes is its
// FocusKeeper's. Main thread.

#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "Panels/ModalPanels.h"
#include "Support/LastSeen.h"

class QKeyEvent;
class QMessageBox;
class QPushButton;
class QStackedWidget;

namespace talvian {

class EditorView;
class FocusKeeper;
class FooterBar;
class HeaderBar;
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
    // A job that ended with an output (the cut file or the hand-off package) brings its result
    // card; the focus it takes goes back where the person was before the job.
    void openResultCard();
    void syncNotice();
    // Puts the open notice below the panel, moving the panel up where both would not fit.
    void placeNotice();
    void setDragOver(bool over);
    void layOutOverlays();

    Workspace& workspace_;
    QStringList arguments_;
    PanelFactory panelFactory_;
    std::optional<ModalPanel> modal_;
    bool dragOver_ = false;
    bool started_ = false;  // the first paint's work has run
    bool manualPresented_ = false;
    // The number of the last job's end looked at. Only ends from the view's start on bring a
    // card: an output delivered before the window came has none.
    LastSeen<> jobEnds_;

    QWidget* content_;
    HeaderBar* header_;
    QStackedWidget* pages_;
    StartScreen* start_;
    QWidget* startPage_;  // the start screen, scrolling in a short window
    EditorView* editor_;
    QWidget* editorPage_;  // the editor, scrolling below its least height
    FooterBar* footer_;
    QWidget* dimmer_;
    QWidget* panel_ = nullptr;
    QWidget* dragHighlight_;
    QMessageBox* notice_ = nullptr;
    QPushButton* copyPath_ = nullptr;  // shown while the notice names a path
    QString copyablePath_;
    // The focus rules: where it goes as panels open and close and jobs start and end.
    std::unique_ptr<FocusKeeper> focus_;
};

}  // namespace talvian
