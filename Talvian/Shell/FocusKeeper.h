#pragma once
// Where the keyboard focus of the window goes when something other than the person moves it:
// a panel opens and closes, a job starts and ends, a new recording's pauses come up for review,
// a recovery card comes up. It follows the events the controller publishes (a job's number and
// its end, the review and recovery counts), never copies of the state it saw last, and gives the
// focus with a sentence where the person's action came to something. The window tells it about
// its panels, the result card of a job among them. Main thread.

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>

#include "Support/LastSeen.h"

class QStackedWidget;
class QTimer;
class QWidget;

namespace talvian {

class EditorView;
class StartScreen;
class Workspace;

class FocusKeeper : public QObject {
    Q_OBJECT

  public:
    // The parts of the window it moves the focus between; all outlive this object.
    struct Window {
        // The window's root, which holds the focus when nothing else does.
        QWidget& view;
        QWidget& content;                   // what is behind an open panel
        QStackedWidget& pages;              // the start screen's page or the editor's
        QWidget& editorPage;                // the editor's page in `pages`
        StartScreen& start;                 // its entry, the first place on the start screen
        EditorView& editor;                 // its pause list and the job's 取消
        std::function<QWidget*()> panel;    // the open panel's card; null when none
        std::function<bool()> noticeShown;  // the notice alert is open
    };

    FocusKeeper(Workspace& workspace, Window window);
    ~FocusKeeper() override;

    // ==== What the window tells it
    // A panel opens where none was: the focus it had (or, for a job's result, where the person
    // was before the job) gets it back when the panel closes.
    void panelOpening();
    // The open panel shows with `first` (its first control) and what it says on opening.
    void panelShown(QWidget* first, const QString& sentence);
    // The last panel closed: the focus back on its opener, or home; on the job's 取消 while a
    // job runs; with what the panel's work came to.
    void panelClosed();
    // The document changed; `editorCame` when the editor has just replaced the start screen.
    void documentChanged(bool editorCame);
    // The job changed: a job that started parks the focus on its 取消, one that ended gives it
    // back once its disabled controls are enabled again, unless a panel opened for its result
    // (panelOpening) took it with it.
    void jobChanged();

    // ==== The window's own focus moves
    // The first place of a new window: on the start screen the edit to resume, else "选择文件…";
    // the window itself in the editor.
    void takeFirstFocus();
    // After a window of its own (a file panel) closed: this window is the active one again and
    // the keyboard is inside it, where it was or at home. The window manager and a screen reader
    // handle the panel's closing after this returns, and may leave the window without the keys:
    // it checks again and asks again until the window holds them, for a bounded time.
    void takeKeysBack();
    // The pause list, the editor's keyboard home, when it is shown and can take the focus.
    void focusReview();
    // Gives the focus to `target` with `sentence`, which a screen reader reads with it: on the
    // review, with the pause under review.
    void focusWithSentence(QWidget& target, const QString& sentence);

    // The first control under `root` that Tab reaches (shown, enabled), or, when that is one of
    // a group of choices, the chosen one (choiceEntry); null when none.
    static QWidget* firstControl(QWidget& root);

  private:
    bool editorShown() const;
    // The focus while it is on the window's view or inside it; null when elsewhere (the menus).
    QWidget* focusedHere() const;
    // Where the keyboard goes when the control it was on is gone: the pause list in the editor
    // (when it takes the focus), else the page's first control, else the view.
    QWidget* home();
    // While a job runs the focus waits on its 取消, where a screen reader hears the progress and
    // the way out; Qt would otherwise pass it along each control the job disables.
    bool parkOnCancel(QWidget* returnTo);
    // Once the job is over the focus goes back where the person was (`jobReturn_`, else home),
    // to a recovery card that came, or to a new review.
    void leaveCancel();
    void focusChanged(QWidget* now);
    // Notes what the controller's job slice says now: a job's end whose status is news.
    void noteJob();
    // The status, as the sentence that goes with the focus, while it tells the untold end of a
    // job numbered above `after`; empty otherwise. An end is told once.
    QString untoldStatus(std::uint64_t after);
    // While the window takes the keys back: makes it the active one again where the window
    // system lost it, and gives the focus to a control of its own.
    void holdKeys();
    // The keys on a control inside the window: where they were, else the open panel's first
    // control or the home.
    void focusInside();
    void stopHoldingKeys();
    // The recovery card of the page on screen when it shows; null otherwise.
    QWidget* shownRecoveryCard() const;

    Workspace& workspace_;
    Window window_;
    // The last events acted on: the numbers of the job that started and of the end, and the
    // review and recovery counts. Only ends from the keeper's start on are news; a job running,
    // a review or a recovery card already there when it starts are.
    LastSeen<> jobStarts_;
    LastSeen<> jobEnds_;
    LastSeen<> reviews_;
    LastSeen<> recoveries_;
    // The end whose status is still untold: the number of the last job that ended when no result
    // was counted with or after it (a result is told wherever the keyboard is); 0 when none.
    // Followed straight from the controller's signal, as the results are, so its own ends and
    // results seen run ahead of the ends acted on.
    std::uint64_t untoldEnd_ = 0;
    LastSeen<> endsNoted_;
    LastSeen<> resultsNoted_;
    QPointer<QWidget> opener_;       // had the focus when the open panel was opened
    std::uint64_t endAtOpen_ = 0;    // the number of the last job that had ended then
    QPointer<QWidget> steadyFocus_;  // the last control with the focus while no job ran
    QPointer<QWidget> parkedOn_;     // the job's 取消 holding the focus; null when not
    QPointer<QWidget> jobReturn_;    // where the focus goes back once the job is over
    bool reviewAfterJob_ = false;    // a new review came during the job: the focus goes there
    // The checks left while the window takes the keys back after a window of its own, and
    // their timer; none left once the bound is over.
    int keyChecksLeft_ = 0;
    QTimer* keyCheck_;
};

}  // namespace talvian
