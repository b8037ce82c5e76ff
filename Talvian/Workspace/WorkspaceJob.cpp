// The start and end of the controller's jobs (Job is declared with the rest of the controller's
// private state in WorkspaceInternals.h).

#include "Support/Localization.h"
#include "WorkspaceInternals.h"

namespace talvian {

namespace {

// The sentence of a cancellation that speaks for itself, none for any other error.
std::optional<std::string> ownCancellationSentence(const std::exception_ptr& error) {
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

CancellationToken Job::start(std::optional<std::string> status, Kind kind) {
    kind_ = kind;
    token_ = makeCancellation();
    workspace_.setCutBusy(true);
    workspace_.setCutProgress(0);
    if (status) workspace_.setCutStatus(std::move(*status));
    return token_;
}

void Job::report(const CancellationToken& token, double fraction, const std::string& step, bool afterCancel) {
    if (!owns(token) || !workspace_.job().busy || (token->isCancelled() && !afterCancel)) return;
    workspace_.setCutProgress(fraction);
    workspace_.setCutStatus(step);
}

void Job::finish(JobOutcome outcome, std::optional<std::string> status, FailureNotice notice) {
    kind_ = Kind::work;
    workspace_.setCutBusy(false);
    workspace_.setCutProgress(outcome == JobOutcome::succeeded ? 1.0 : 0.0);
    if (!status) return;
    if (outcome != JobOutcome::failed) return workspace_.setCutStatus(std::move(*status));
    const std::string message = std::move(*status);
    workspace_.setCutStatus(message);
    if (notice == FailureNotice::none) return;
    workspace_.owner.setNotice(message);
}

void Job::finishCancelled(std::optional<std::string> ownSentence) {
    if (ownSentence) return finish(JobOutcome::cancelled, std::move(ownSentence));
    const std::string sentence = OperationCancelled().message();
    finish(JobOutcome::cancelled, sentence);
    workspace_.owner.setNotice(sentence);
}

void Job::finish(const std::exception_ptr& error, std::optional<std::string> cancelledSentence) {
    if (token_->isCancelled() || errorIs<OperationCancelled>(error)) {
        // A cancellation that left something behind names it: its sentence is told as the
        // generic one is, in the status and as a notice.
        if (auto own = ownCancellationSentence(error)) {
            finish(JobOutcome::cancelled, *own);
            return workspace_.owner.setNotice(std::move(*own));
        }
        return finishCancelled(std::move(cancelledSentence));
    }
    workspace_.noteFailure(error);
    finish(JobOutcome::failed, describeError(error));
}

void Job::cancel() {
    token_->cancel();
    if (kind_ != Kind::sourceCheck) return;
    // A source check changes nothing until it commits: it ends now, and its late completion
    // finds another token.
    token_ = makeCancellation();
    finishCancelled(L("已取消原片核对，当前剪辑与项目文件未改动。"));
}

}  // namespace talvian
