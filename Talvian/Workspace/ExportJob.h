#pragma once
// What the three exports (the cut file, its channel stems, the editor hand-off package) share as
// jobs of the controller. Each kind is one object: what it was asked and what its work answered
// are its members, its steps its methods, run by the controller's pool and its one job
// (Internals::runInBackground, Job.h). The kinds live in the files of their commands
// (WorkspaceExport.cpp, WorkspaceHandoff.cpp).
//
// The object is shared by its work on the pool and the steps that work posts back, and used by
// one thread at a time: the main thread writes what a step on the pool needs before it starts
// it; that step writes what it answers and then posts; the main thread reads the answer in the
// step posted. It holds nothing of the controller: its main-thread steps are handed the
// controller's internals, so work that outlives the controller finds nothing to report to.

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "WorkspaceInternals.h"

namespace talvian {

class Workspace::Internals::ExportJob : public std::enable_shared_from_this<ExportJob> {
  public:
    ExportJob(const ExportJob&) = delete;
    ExportJob& operator=(const ExportJob&) = delete;
    virtual ~ExportJob() = default;

  protected:
    // Whether the work's progress reports still count after a cancel (Job::report).
    enum class Reports { untilCancelled, toTheEnd };
    explicit ExportJob(Reports reports = Reports::untilCancelled) : reports_(reports) {}

    // ==== Main thread
    // Starts the controller's job under a fresh token and progress reporter, with `status` as
    // the status line (none keeps the line).
    void startJob(Internals& in, std::optional<std::string> status);
    // The start of a job whose file takes the place of the result shown: the audition stops, the
    // preview pauses, and the cut output shown is gone once the job runs.
    void startDeliveringJob(Internals& in, std::string status);
    // Whether this is still the controller's job: a replaced job's answers change nothing.
    bool owned(const Internals& in) const { return in.job_.owns(token_); }
    // Whether the work's answer is to be delivered: the job is still the controller's and was
    // not cancelled. A cancelled one ends here, with `cancelledSentence` as its status line.
    bool answerStands(Internals& in, std::string cancelledSentence);
    // The end of the job, still the controller's, whose work threw `error` (Job::finish).
    virtual void endFailed(Internals& in, const std::exception_ptr& error);

    // ==== Between the threads
    // Runs the step `work` on the pool, then posts `answer` to the main thread; when `work`
    // throws, the job ends through endFailed instead. Main thread.
    template <class Self>
    void runOnPool(Internals& in, void (Self::*work)(), void (Self::*answer)(Internals&));

    // The token of the job started last and its progress reporter (any thread): written on the
    // main thread by the start, before the work that uses them.
    CancellationToken token_;
    ProgressCallback progress_;

  private:
    // The end of a failed step: only while the job is still the controller's.
    void fail(Internals& in, const std::exception_ptr& error);

    const Reports reports_;
};

template <class Self>
void Workspace::Internals::ExportJob::runOnPool(Internals& in, void (Self::*work)(),
                                                void (Self::*answer)(Internals&)) {
    in.runInBackground([self = std::static_pointer_cast<Self>(shared_from_this()), work,
                        answer](const MainThreadPost& post) {
        try {
            ((*self).*work)();
        } catch (...) {
            post([self, error = std::current_exception()](Internals& in) { self->fail(in, error); });
            return;
        }
        post([self, answer](Internals& in) { ((*self).*answer)(in); });
    });
}

}  // namespace talvian
