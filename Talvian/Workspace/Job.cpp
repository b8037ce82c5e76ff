// The start and end of the controller's jobs.

#include "Job.h"

#include "ExportOutputs.h"
#include "OpenDocument.h"
#include "Support/Localization.h"
#include "Support/UserError.h"

namespace talvian {

namespace {

// The sentence of a cancellation that speaks for itself, none for any other error.
std::optional<std::string> ownCancellationSentence(const std::exception_ptr& error) {
    // A null error has no sentence; otherwise the error is rethrown so that only an
    // OperationCancelled carrying its own sentence yields one, and every other type falls into the
    // empty catch.
    if (!error) return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const OperationCancelled& cancelled) {
        if (cancelled.hasOwnSentence()) return cancelled.message();
    } catch (...) {
    }
    return std::nullopt;
}

}  // namespace

Job::Job(StatePublisher& publisher, OpenDocument& document, ExportOutputs& outputs)
    : writes_(publisher), document_(document), outputs_(outputs) {}

void Job::setBusy(bool value) {
    writes_.set<&JobState::busy>(value);
}

void Job::setProgress(double value) {
    writes_.set<&JobState::progress>(value);
}

CancellationToken Job::start(std::optional<std::string> status, Kind kind) {
    // The kind is kept so cancel() can tell a source check from other work.
    kind_ = kind;
    // Each start makes a fresh token; report() ignores any token it does not own, so a replaced
    // job's progress is dropped.
    token_ = makeCancellation();
    // The number rises only when no job is busy, so a job started over a running one keeps its
    // number, and end() stamps lastEnd with it.
    if (!publisher().job().busy) ++writes_.edit<&JobState::number>();
    outputs_.closeHandoffInfo();
    setBusy(true);
    setProgress(0);
    if (status) setStatus(std::move(*status));
    return token_;
}

void Job::report(const CancellationToken& token, double fraction, const std::string& step, bool afterCancel) {
    // Progress is dropped when the token is not current, no job is busy, or the token was
    // cancelled, unless afterCancel lets the work report to its end.
    if (!owns(token) || !publisher().job().busy || (token->isCancelled() && !afterCancel)) return;
    setProgress(fraction);
    setStatus(step);
}

void Job::end(JobOutcome outcome, std::optional<std::filesystem::path> output) {
    // The kind returns to work, so a cancel() after the end is not handled as a source check.
    kind_ = Kind::work;
    setBusy(false);
    // Progress ends at 1 only on success; a failure or cancellation resets it to 0.
    setProgress(outcome == JobOutcome::succeeded ? 1.0 : 0.0);
    writes_.set<&JobState::lastEnd>(std::optional<JobEnd>(JobEnd{publisher().job().number, outcome, output}));
}

void Job::finishDelivered(std::filesystem::path output, std::string status) {
    document_.delivered(output);
    end(JobOutcome::succeeded, std::move(output));
    setStatus(std::move(status));
}

void Job::finish(JobOutcome outcome, std::optional<std::string> status, FailureNotice notice) {
    end(outcome, std::nullopt);
    if (!status) return;
    // A succeeded or cancelled outcome only sets the status line; a failure also raises the same
    // text as a notice unless notice is none.
    if (outcome != JobOutcome::failed) return setStatus(std::move(*status));
    const std::string message = std::move(*status);
    setStatus(message);
    if (notice == FailureNotice::none) return;
    setNotice(message);
}

void Job::finishCancelled(std::optional<std::string> ownSentence) {
    // An own sentence goes only to the status line; the generic OperationCancelled sentence goes
    // to both status and notice.
    if (ownSentence) return finish(JobOutcome::cancelled, std::move(ownSentence));
    const std::string sentence = OperationCancelled().message();
    finish(JobOutcome::cancelled, sentence);
    setNotice(sentence);
}

void Job::finish(const std::exception_ptr& error, std::optional<std::string> cancelledSentence) {
    // A cancelled token counts as a cancellation whatever the work threw, so an error raised after
    // cancelling is not reported as a failure.
    if (token_->isCancelled() || errorIs<OperationCancelled>(error)) {
        // A cancellation that left something behind names it: its sentence is told as the
        // generic one is, in the status and as a notice.
        if (auto own = ownCancellationSentence(error)) {
            finish(JobOutcome::cancelled, *own);
            return setNotice(std::move(*own));
        }
        return finishCancelled(std::move(cancelledSentence));
    }
    // Only genuine failures are noted with the publisher and described with describeError.
    publisher().noteFailure(error);
    finish(JobOutcome::failed, describeError(error));
}

void Job::cancel() {
    // For any kind but a source check, cancelling only signals the token; the job ends when its
    // work answers.
    token_->cancel();
    if (kind_ != Kind::sourceCheck) return;
    // A source check changes nothing until it commits: it ends now, and its late completion
    // finds another token.
    token_ = makeCancellation();
    finishCancelled(L("已取消原片核对，当前剪辑与项目文件未改动。"));
}

// ---- The messages for the user

void Job::setStatus(std::string status) {
    writes_.set<&JobState::status>(std::move(status));
}

void Job::setResultStatus(std::string status, std::optional<Uuid> pause) {
    setStatus(std::move(status));
    writes_.set<&JobState::resultPause>(std::move(pause));
    countResult();
}

void Job::countResult() {
    // Each new count is read out, the same words again too.
    ++writes_.edit<&JobState::resultCount>();
}

void Job::setNotice(std::optional<std::string> notice) {
    // Both writes happen inside one Operation held for the call, and this overload clears any path
    // left by an earlier notice.
    const StatePublisher::Operation operation(publisher());
    writes_.set<&JobState::notice>(std::move(notice));
    writes_.set<&JobState::noticePath>(std::optional<std::filesystem::path>());
}

void Job::setNotice(std::string notice, std::filesystem::path copyablePath) {
    // The same grouping, here with a path the notice offers to copy.
    const StatePublisher::Operation operation(publisher());
    writes_.set<&JobState::notice>(std::optional<std::string>(std::move(notice)));
    writes_.set<&JobState::noticePath>(std::optional<std::filesystem::path>(std::move(copyablePath)));
}

void Job::setStudioOverlayPresented(bool value) {
    writes_.set<&JobState::studioOverlayPresented>(value);
}

}  // namespace talvian
