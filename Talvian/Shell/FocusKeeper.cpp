#include "FocusKeeper.h"

#include <QApplication>
#include <QStackedWidget>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <utility>
#include <vector>

#include "EditorView.h"
#include "FooterBar.h"
#include "Kit/AccessibleFactory.h"
#include "Kit/StudioControls.h"
#include "PanelCard.h"
#include "SpokenResults.h"
#include "StartScreen.h"
#include "Views/PauseListPanel.h"
#include "Views/PauseListView.h"
#include "Workspace/Workspace.h"

namespace talvian {

namespace {

// How long the window keeps checking that it holds the keys after a window of its own closed:
// the window manager and a screen reader handle the closing well within it (a screen reader
// that holds key presses back delays it by a few tenths of a second). Past it, a window that
// lost the keys lost them to the person's own move to another program. Arbitrary.
constexpr std::chrono::milliseconds kKeyCheckInterval{200};
constexpr int kKeyChecks = 10;

}  // namespace

FocusKeeper::FocusKeeper(Workspace& workspace, Window window)
    : workspace_(workspace),
      window_(std::move(window)),
      jobEnds_(workspace.job().lastEnd ? workspace.job().lastEnd->number : 0),
      endsNoted_(jobEnds_.value()),
      resultsNoted_(workspace.job().resultCount),
      keyCheck_(new QTimer(this)) {
    // The results of the person's own commands are read out wherever the keyboard is (owned by
    // the list it speaks with).
    new SpokenResults(workspace_, window_.editor.pauseList().list());
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { focusChanged(now); });
    // Before the views refresh: a panel whose work ended a job (应用) closes in the same turn.
    connect(&workspace_, &Workspace::jobChanged, this, &FocusKeeper::noteJob);
    keyCheck_->setInterval(kKeyCheckInterval);
    connect(keyCheck_, &QTimer::timeout, this, [this] {
        holdKeys();
        if (--keyChecksLeft_ <= 0) stopHoldingKeys();
    });
    // Every move of the window system's focus while the window takes the keys back is checked
    // once the move is through.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] {
        if (keyChecksLeft_ > 0)
            QMetaObject::invokeMethod(
                this, [this] { holdKeys(); }, Qt::QueuedConnection);
    });
}

FocusKeeper::~FocusKeeper() {
    if (qApp) disconnect(qApp, nullptr, this, nullptr);
}

bool FocusKeeper::editorShown() const {
    return window_.pages.currentWidget() == &window_.editorPage;
}

QWidget* FocusKeeper::focusedHere() const {
    QWidget* focus = window_.view.window()->focusWidget();
    return focus == &window_.view || window_.view.isAncestorOf(focus) ? focus : nullptr;
}

QWidget* FocusKeeper::firstControl(QWidget& root) {
    const std::vector<QWidget*> stops = tabStops(root);
    return stops.empty() ? nullptr : choiceEntry(*stops.front());
}

QWidget* FocusKeeper::home() {
    if (editorShown()) {
        // The review is the editor's keyboard home, once its list takes the focus.
        auto* list = window_.editor.findChild<PauseListView*>();
        if (list && list->isVisible() && list->isEnabled() && (list->focusPolicy() & Qt::TabFocus))
            return list;
    }
    if (QWidget* first = firstControl(*window_.pages.currentWidget())) return first;
    return &window_.view;
}

// ---- Panels

void FocusKeeper::panelOpening() {
    // The result of a job that held the focus on its 取消 returns it where the person was.
    const bool afterJob = parkedOn_ && !workspace_.job().busy;
    opener_ = afterJob ? jobReturn_.data() : focusedHere();
    endAtOpen_ = endsNoted_.value();
    if (afterJob) {
        parkedOn_ = nullptr;
        jobReturn_ = nullptr;
    }
}

void FocusKeeper::panelShown(QWidget* first, const QString& sentence) {
    if (first) focusWithSentence(*first, sentence);
}

void FocusKeeper::panelClosed() {
    QWidget* opener = std::exchange(opener_, nullptr);
    // An opener that went away, hid or can no longer be focused hands over to the home.
    const bool openerShown =
        opener && opener->isVisible() && (opener == &window_.view || opener->focusPolicy() != Qt::NoFocus);
    // A job the panel started (导出): its opener is disabled until the job is over.
    if (workspace_.job().busy && parkOnCancel(openerShown ? opener : nullptr)) return;
    QWidget* target = openerShown && opener->isEnabled() ? opener : home();
    // What the panel did (应用: "找到 9 段停顿。…") is heard where the focus returns, the same
    // words again too.
    focusWithSentence(*target, untoldStatus(endAtOpen_));
}

// ---- What the controller tells

void FocusKeeper::noteJob() {
    const auto& job = workspace_.job();
    const std::uint64_t end = job.lastEnd ? job.lastEnd->number : 0;
    const bool ended = endsNoted_.moved(end);
    // A result is told already, wherever the keyboard is.
    if (resultsNoted_.moved(job.resultCount))
        untoldEnd_ = 0;
    else if (ended)
        untoldEnd_ = end;
}

QString FocusKeeper::untoldStatus(std::uint64_t after) {
    if (untoldEnd_ <= after) return {};
    untoldEnd_ = 0;
    return QString::fromStdString(workspace_.job().status);
}

void FocusKeeper::documentChanged(bool editorCame) {
    const auto& document = workspace_.document();
    // A new recording's pauses to review: the control that opened it (on the start screen) is
    // gone, or was disabled by the analysis of a recording opened from the editor; the review
    // takes the keys.
    const bool reviewCame = reviews_.moved(document.reviewCount);
    if (editorCame || reviewCame) {
        // While the focus waits on the job's 取消, the review takes it once the job is over.
        if (parkedOn_)
            reviewAfterJob_ = true;
        else
            focusReview();
    }
    // A recovery card that comes up takes the focus on its first button, where a screen reader
    // reads it out (an alert alone is not read); after a job, once the job is over.
    const bool recoveryCame = recoveries_.moved(document.recoveryCount);
    if (recoveryCame && shownRecoveryCard() && !parkedOn_) {
        // After every refresh of this turn: the job that brought the card disabled its buttons.
        QTimer::singleShot(0, this, [this] {
            QWidget* shown = shownRecoveryCard();
            const bool blocked = window_.panel() || window_.noticeShown();
            QWidget* first = shown && !blocked ? firstControl(*shown) : nullptr;
            if (first) first->setFocus(Qt::OtherFocusReason);
        });
    }
}

void FocusKeeper::jobChanged() {
    const auto& job = workspace_.job();
    // Once the job is over, after every refresh of this turn: the controls the job disabled are
    // enabled again by the refreshes of the guards, which the controller publishes after the
    // job and which are still queued behind this one. A result card that opened for the end
    // took the focus with it (panelOpening), and nothing waits on the 取消 any more.
    if (job.lastEnd && jobEnds_.moved(job.lastEnd->number) && parkedOn_ && !job.busy)
        QTimer::singleShot(0, this, &FocusKeeper::leaveCancel);
    if (job.busy && jobStarts_.moved(job.number)) {
        // A job started from the window itself (a menu, a button in a row); a panel or an
        // alert in front keeps its focus.
        if (!parkedOn_ && !window_.panel() && !window_.noticeShown() &&
            (focusedHere() || !window_.view.window()->focusWidget()))
            parkOnCancel(steadyFocus_);
    }
}

bool FocusKeeper::parkOnCancel(QWidget* returnTo) {
    QWidget* cancel = editorShown() ? window_.editor.jobCancel() : nullptr;
    if (!cancel) return false;
    jobReturn_ = returnTo;
    parkedOn_ = cancel;
    cancel->setFocus(Qt::OtherFocusReason);
    return true;
}

void FocusKeeper::leaveCancel() {
    // The result card took the focus with it (panelOpening), or the job runs again.
    if (!parkedOn_ || workspace_.job().busy) return;
    parkedOn_ = nullptr;
    QWidget* back = std::exchange(jobReturn_, nullptr);
    const bool review = std::exchange(reviewAfterJob_, false);
    if (window_.panel()) return;
    QWidget* card = shownRecoveryCard();
    QWidget* target = card ? firstControl(*card) : nullptr;
    if (!target && !review && back && back->isVisible() && back->isEnabled() &&
        back->focusPolicy() != Qt::NoFocus)
        target = back;
    if (!target) target = home();
    // An alert says what the job came to; the focus waits behind it for when it closes.
    if (window_.noticeShown()) return target->setFocus(Qt::OtherFocusReason);
    // What the job came to ("找到 7 段停顿。…", "任务已取消…") is heard where the focus lands,
    // unless it was told as a result already.
    focusWithSentence(*target, untoldStatus(0));
}

QWidget* FocusKeeper::shownRecoveryCard() const {
    for (auto* card : window_.pages.currentWidget()->findChildren<RecoveryCard*>())
        if (card->isVisible()) return card;
    return nullptr;
}

// ---- The window's own moves

void FocusKeeper::focusWithSentence(QWidget& target, const QString& sentence) {
    PauseListView& list = window_.editor.pauseList().list();
    // Without a pause under review the list itself reads it.
    if (&target != &list || !list.speakWithReview(sentence)) speakOnFocus(target, sentence);
    target.setFocus(Qt::OtherFocusReason);
}

void FocusKeeper::focusReview() {
    PauseListView& list = window_.editor.pauseList().list();
    if (list.isVisibleTo(&window_.view) && list.isEnabled() && !list.hasFocus())
        list.setFocus(Qt::OtherFocusReason);
}

void FocusKeeper::takeFirstFocus() {
    const auto& document = workspace_.document();
    if (!document.source && !document.project)
        window_.start.entry().setFocus(Qt::OtherFocusReason);
    else
        window_.view.setFocus(Qt::OtherFocusReason);
}

void FocusKeeper::takeKeysBack() {
    QWidget* top = window_.view.window();
    if (!top->isVisible()) return;
    top->activateWindow();
    focusInside();
    keyChecksLeft_ = kKeyChecks;
    keyCheck_->start();
}

void FocusKeeper::focusInside() {
    QWidget* focus = window_.view.window()->focusWidget();
    if (focus == nullptr || !focus->isVisible() || !focus->isEnabled()) {
        QWidget* panel = window_.panel();
        QWidget* place = panel ? firstControl(*panel) : home();
        (place != nullptr ? place : &window_.view)->setFocus(Qt::OtherFocusReason);
    }
}

void FocusKeeper::holdKeys() {
    QWidget* top = window_.view.window();
    if (keyChecksLeft_ <= 0) return;
    QWidget* active = QApplication::activeWindow();
    QWidget* modal = QApplication::activeModalWidget();
    // Another window of its own has the keys now (a panel or an alert that came since): its
    // own closing gives them back.
    if (!top->isVisible() || (active != nullptr && active != top) || (modal != nullptr && modal != top))
        return stopHoldingKeys();
    if (active != top) {
        if (QGuiApplication::focusWindow() == top->windowHandle()) {
            // The window system gave the window the focus while the panel still had the keys (a
            // screen reader holds key presses back, and the panel closed late): the widgets
            // never took it, and no further focus event comes to tell them.
            QApplication::setActiveWindow(top);
        } else {
            top->activateWindow();
        }
    }
    focusInside();
}

void FocusKeeper::stopHoldingKeys() {
    keyChecksLeft_ = 0;
    keyCheck_->stop();
}

void FocusKeeper::focusChanged(QWidget* now) {
    if (!now || !(now == &window_.view || window_.view.isAncestorOf(now))) return;
    QWidget* panel = window_.panel();
    // The window behind an open panel is out of reach: a focus that got there (a screen
    // reader's own move) goes back into the panel.
    if (panel && window_.content.isAncestorOf(now)) {
        if (QWidget* first = firstControl(*panel)) first->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (workspace_.job().busy) {
        // The person went elsewhere while the job runs: the focus is theirs when it ends.
        if (parkedOn_ && now != parkedOn_) {
            parkedOn_ = nullptr;
            jobReturn_ = nullptr;
        }
        return;
    }
    if (!(panel && panel->isAncestorOf(now))) steadyFocus_ = now;
}

}  // namespace talvian
