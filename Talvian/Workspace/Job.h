#pragma once
// The controller's one job at a time (analysis, project check, save, relocation, export,
// stems, hand-off): its start and its end in one place, so that the busy flag, the progress,
// the status line, the job's token and the published end (JobState::lastEnd, what a view
// follows to see that a job is over) always change together; and the messages for the user
// (the status line, the results told, the notice). It writes the job slice whole. Main thread.

#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "StatePublisher.h"
#include "Support/Cancellation.h"
#include "WorkspaceState.h"

namespace talvian {

class ExportOutputs;
class OpenDocument;

// Whether a failed job's status is also the notice (and the last diagnostic error).
enum class FailureNotice { shown, none };

class Job {
  public:
    // A source check (save, relocation) ends at once when cancelled; other jobs stay busy
    // until their work reports back.
    enum class Kind { work, sourceCheck };

    // `document` takes the output a job delivered; `outputs` closes the audio hand-off's sheet
    // when a job starts.
    Job(StatePublisher& publisher, OpenDocument& document, ExportOutputs& outputs);

    // Starts a job: busy, progress 0, `status` as the status line (none keeps the line), and a
    // fresh token, which it returns. The audio hand-off's sheet closes: what it describes may
    // not be what the job leaves.
    CancellationToken start(std::optional<std::string> status, Kind kind = Kind::work);
    // Whether `token` is the current or last job's; a completion applies only while it is.
    bool owns(const CancellationToken& token) const { return token == token_; }
    // A progress report of the job holding `token`, applied while that job runs; not after a
    // cancel unless `afterCancel` (the export's last steps say what was left on disk).
    void report(const CancellationToken& token, double fraction, const std::string& step,
                bool afterCancel = false);

    // Ends the job: busy false; progress 1 when it succeeded, else 0; `status` as the status
    // line (none keeps it). A failure's status, unless `notice` is none, is also the notice.
    void finish(JobOutcome outcome, std::optional<std::string> status,
                FailureNotice notice = FailureNotice::shown);
    // Ends the job as succeeded with `output` delivered: the document's last output, and the
    // output of the job's end; `status` as the status line.
    void finishDelivered(std::filesystem::path output, std::string status);
    // The end of a cancelled job: its own sentence in the status line, or without one the
    // general cancellation sentence in status and notice (as the work's own error reads).
    void finishCancelled(std::optional<std::string> ownSentence = std::nullopt);
    // The end of a job whose work threw `error`: cancelled when the job's token was cancelled or
    // the error is OperationCancelled, failed otherwise with the error's text (describeError),
    // the error noted as the last failure. A cancellation with its own sentence (what it left behind)
    // is told in that sentence, in status and notice, before `cancelledSentence`.
    void finish(const std::exception_ptr& error, std::optional<std::string> cancelledSentence = std::nullopt);
    // Asks the job to stop; a source check ends at once with its cancellation sentence.
    void cancel();
    // Asks the job's work to stop and leaves the job as it is (the controller's teardown and
    // quit, which end it their own way).
    void stopWork() { token_->cancel(); }

    // ==== The messages for the user
    // The status line.
    void setStatus(std::string status);
    // The status of a command the person gave, told as its result (JobState::resultCount), and
    // the one pause it changed, if it names one (JobState::resultPause).
    void setResultStatus(std::string status, std::optional<Uuid> pause = std::nullopt);
    // The status set last is the result of a command the person gave.
    void countResult();
    // Sets the notice (none clears it) with no path to copy, as an operation of its own.
    void setNotice(std::optional<std::string> notice);
    // Sets the notice with a path it names and offers to copy, as an operation of its own.
    void setNotice(std::string notice, std::filesystem::path copyablePath);
    void setStudioOverlayPresented(bool value);

  private:
    // Busy false, the progress and the published end, with what the job delivered.
    void end(JobOutcome outcome, std::optional<std::filesystem::path> output);
    void setBusy(bool value);
    void setProgress(double value);

    // The publisher the fields were claimed from, which this part also reads.
    StatePublisher& publisher() const { return writes_.publisher(); }

    StatePublisher::SliceWriter<JobState> writes_;
    OpenDocument& document_;
    ExportOutputs& outputs_;
    CancellationToken token_ = makeCancellation();
    Kind kind_ = Kind::work;
};

}  // namespace talvian
