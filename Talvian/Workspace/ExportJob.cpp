// The start, the answer and the failure that the export jobs share.

#include "ExportJob.h"

namespace talvian {

void Workspace::Internals::ExportJob::startJob(Internals& in, std::optional<std::string> status) {
    token_ = in.job_.start(std::move(status));
    progress_ = in.jobProgress(token_, reports_ == Reports::toTheEnd);
}

void Workspace::Internals::ExportJob::startDeliveringJob(Internals& in, std::string status) {
    in.owner.stopAudition(true);
    in.pausePlayer();
    startJob(in, std::move(status));
    in.openDocument_.forgetCutOutput();
}

bool Workspace::Internals::ExportJob::answerStands(Internals& in, std::string cancelledSentence) {
    if (!owned(in)) return false;
    if (!token_->isCancelled()) return true;
    in.job_.finishCancelled(std::move(cancelledSentence));
    return false;
}

void Workspace::Internals::ExportJob::endFailed(Internals& in, const std::exception_ptr& error) {
    in.job_.finish(error);
}

void Workspace::Internals::ExportJob::fail(Internals& in, const std::exception_ptr& error) {
    // A failure of a job that was replaced meanwhile must not end the new one.
    if (owned(in)) endFailed(in, error);
}

}  // namespace talvian
