/*
 * Builds the workspace controller and its internals, and holds the publishing, derived guards and
 * background-work plumbing the rest of the controller uses. Most public setters open an Operation
 * on the workspace, then change one slice through a session or helper object. Given a set of
 * Changes, announce emits one signal per changed slice and then the general changed signal.
 * Background work runs on a WorkPool, and its results come back through MainThreadPost, which
 * queues a step on the application's thread and runs it inside a fresh Operation. Each analysis is
 * wrapped so that a source that is moved, deleted or replaced during the run fails with a
 * missing-file error instead of the decode's own error.
 */
#include "WorkspaceInternals.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QStandardPaths>

#include <cmath>
#include <system_error>

#include "AnalysedSource.h"
#include "AuditionSession.h"
#include "Export/SupportDiagnostics.h"
#include "ExportFacts.h"
#include "ExportOutputs.h"
#include "PlaybackTransport.h"
#include "PreviewSession.h"
#include "SessionBackupKeeper.h"
#include "Support/FileIdentity.h"
#include "Support/Localization.h"
#include "UserSettings.h"
#include "WorkPool.h"

namespace fs = std::filesystem;

namespace talvian {

namespace {

// Two settings count as equal when they differ by at most this (rounding of sliders).
constexpr double kOptionTolerance = 1e-12;

// Example: 0.1 + 0.2 and 0.3 differ by about 5.6e-17, well within 1e-12, so they count as the same
// setting.
bool sameSetting(double a, double b) {
    return std::fabs(a - b) <= kOptionTolerance;
}

// A folder named on the command line is meant from the folder the program was started in: it
// is fixed once, so the folder shown and the folder written to stay the same whole path.
fs::path absoluteFolder(const std::string& argument) {
    // The error_code overload keeps a failing absolute() from throwing.
    std::error_code error;
    // lexically_normal folds "." and ".." without touching the disk, so "/home/u/./out/../x/"
    // becomes "/home/u/x/", and the return below strips the trailing slash to "/home/u/x". The
    // root "/" has no relative path and is kept as it is.
    fs::path folder = fs::absolute(fs::path(argument), error).lexically_normal();
    // If the absolute path can't be formed, the argument is returned exactly as typed, without
    // normalising.
    if (error) return fs::path(argument);
    // "out/" names the folder "out", not an empty name inside it.
    return !folder.has_filename() && folder.has_relative_path() ? folder.parent_path() : folder;
}

// The file at `url`, if one can be read there (nothing when it is gone or unreadable).
std::optional<SourceMetadata> fileAt(const fs::path& url) {
    // Only std::system_error becomes "no file". Any other exception from the read reaches the
    // caller.
    try {
        return SourceMetadata::read(url);
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

// True when the file an analysis started on is no longer at its path: nothing is there any
// more, or another file (another inode) has taken the name.
bool sourceLeft(const fs::path& url, const std::optional<SourceMetadata>& started) {
    std::error_code error;
    // If the existence check itself fails, the path is not taken as gone; the identity comparison
    // below decides instead.
    if (!fs::exists(url, error) && !error) return true;
    const auto now = fileAt(url);
    // A read that gives nothing, at the start or now, never counts as a replacement. Only two
    // readable files with a different device or inode do, as when another file is moved over the
    // name.
    return started && now && (now->device != started->device || now->inode != started->inode);
}

// An analysis (import, re-analysis, detection preview) whose source was moved, deleted or
// replaced while it ran fails for that reason: what the decode made of the vanished file
// (a failed child, an unreadable path, a changed size) would send the user looking at the
// wrong thing. A cancellation stays a cancellation.
Workspace::Analyzer reportingMissingSource(Workspace::Analyzer analyzer) {
    // An empty analyzer stays empty instead of being wrapped into a callable.
    if (!analyzer) return analyzer;
    return
        [analyzer = std::move(analyzer)](const fs::path& url, const CutOptions& options,
                                         const CancellationToken& token, const ProgressCallback& progress) {
            // The identity is read before the analysis starts, so a file that replaces the source
            // during the run shows up as a different inode.
            const std::optional<SourceMetadata> started = fileAt(url);
            auto missing = [&](std::string diagnostics) {
                return MediaError(kReportable, L("找不到素材文件，请重新导入。"), std::move(diagnostics));
            };
            // A cancelled token always wins: the original error is then rethrown even if the file
            // has gone.
            auto judged = [&] { return !(token && token->isCancelled()) && sourceLeft(url, started); };
            try {
                return analyzer(url, options, token, progress);
            } catch (const OperationCancelled&) {
                // A cancellation is rethrown untouched and never checked against the file.
                throw;
            } catch (const UserError& error) {
                // A user-facing error passes its diagnostics on to the missing-file error; any
                // other exception, below, gives none.
                if (judged()) throw missing(error.diagnostics());
                throw;
            } catch (...) {
                if (judged()) throw missing({});
                throw;
            }
        };
}

}  // namespace

const char* rawValue(ReviewOrder order) {
    // Each order maps to a fixed string that reviewOrderFromRaw reads back.
    return order == ReviewOrder::chronological ? "chronological" : "longestFirst";
}

// Any string other than the two names gives nothing, so an unknown stored value can be told apart
// from a valid one.
std::optional<ReviewOrder> reviewOrderFromRaw(std::string_view raw) {
    if (raw == "chronological") return ReviewOrder::chronological;
    if (raw == "longestFirst") return ReviewOrder::longestFirst;
    return std::nullopt;
}

// Several helpers get references to helpers made before them: the backup keeper to
// analysedSource_, preview_ to transport_, audition_ to preview_ and transport_. Members are built
// in the order they are declared, so that declaration order has to stay.
Workspace::Internals::Internals(Workspace& owner, MediaBackend& backend,
                                std::optional<fs::path> sessionBackupURL, Analyzer analyzer)
    : StatePublisher(owner),
      owner(owner),
      mediaBackend_(backend),
      analyzer_(reportingMissingSource(std::move(analyzer))),
      work_(std::make_unique<WorkPool>()),
      exportOutputs_(std::make_unique<ExportOutputs>(*this)),
      analysedSource_(std::make_unique<AnalysedSource>()),
      backup_(std::make_unique<SessionBackupKeeper>(*this, *analysedSource_, std::move(sessionBackupURL))),
      transport_(std::make_unique<PlaybackTransport>(*this)),
      preview_(std::make_unique<PreviewSession>(*this, *transport_, backend)),
      audition_(std::make_unique<AuditionSession>(*this, *transport_, *preview_, backend)),
      exportFacts_(std::make_unique<ExportFacts>(
          *this, [this] { return this->owner.exportAudioSource(); },
          [this](auto read) {
              // The read runs on the pool; the step it gives back, on the main thread.
              runInBackground([read = std::move(read)](const MainThreadPost& post) {
                  // read() runs on the pool thread as the capture is built, and only the step it
                  // returns goes to the main thread.
                  post([step = read()](Internals&) { step(); });
              });
          })) {}

Workspace::Internals::~Internals() = default;

Workspace::Workspace(MediaBackend& backend, std::optional<fs::path> sessionBackupURL,
                     std::vector<std::string> arguments, Analyzer analyzer, QObject* parent)
    : QObject(parent),
      d_(std::make_unique<Internals>(*this, backend, std::move(sessionBackupURL), std::move(analyzer))) {
    // The start values are published like any operation (before anyone can listen).
    const Operation operation(*this);
    // The welcome status is set inside the Operation above, before any listener is connected.
    d_->job_.setStatus(L("导入一段口播，先看看哪些停顿可以省去。"));

    // Output folder: Downloads/"Talvian 输出", the saved setting over it, "--output" over both.
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // The default, used when neither the saved setting nor the command line names a folder.
    fs::path outputFolder = fs::path(downloads.toStdString()) / L("Talvian 输出");
    // Only a non-empty saved value replaces the default; a missing key reads as empty and keeps
    // Downloads.
    const QString saved = openUserSettings()->value("talvian.outputFolder").toString();
    if (!saved.isEmpty()) outputFolder = fs::path(saved.toStdString());
    // The scan stops at the first "--output". If it is the last argument, the scan stops with the
    // folder unchanged. Example: {"--output", "out/"} started in /home/u gives /home/u/out.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "--output") {
            if (i + 1 < arguments.size()) outputFolder = absoluteFolder(arguments[i + 1]);
            break;
        }
    }
    // The folder is handed to the export outputs once, after all three sources have been weighed.
    d_->exportOutputs_->setOutputFolder(std::move(outputFolder));
    // The session backup is opened last, still inside the construction's Operation.
    d_->backup_->open();
}

// ---- The published state and what only the controller holds

const DocumentState& Workspace::document() const {
    return d_->document();
}
const JobState& Workspace::job() const {
    return d_->job();
}
const DetectionState& Workspace::detection() const {
    return d_->detection();
}
const ReviewState& Workspace::review() const {
    return d_->review();
}
const WaveformState& Workspace::waveform() const {
    return d_->waveform();
}
const PlaybackState& Workspace::playback() const {
    return d_->playback();
}
const ExportState& Workspace::exports() const {
    return d_->exports();
}
const WorkspaceGuards& Workspace::guards() const {
    return d_->guards();
}
const PlaybackClock& Workspace::playbackClock() const {
    // The clock comes from the preview session and not from a published slice.
    return d_->preview_->clock();
}
const CutHistory& Workspace::cutHistory() const {
    // The cut history lives in the open document and not in a published slice.
    return d_->openDocument_.cutHistory();
}
std::optional<std::string> Workspace::lastDiagnosticError() const {
    // With no recorded failure there is no error. Otherwise the text comes from
    // SupportDiagnostics::privateError.
    if (!d_->lastFailure()) return std::nullopt;
    return SupportDiagnostics::privateError(d_->lastFailure());
}

// ---- Hooks of the application and the tests

void Workspace::setWindow(WorkspaceWindow* window) {
    // Unlike the setters further down, the hooks open no Operation and only store or forward what
    // they are given.
    d_->window_ = window;
}
void Workspace::setDesktopServices(DesktopServices* services) {
    d_->desktop_ = services;
}
void Workspace::setDiskPreflight(DiskPreflight preflight) {
    d_->diskPreflight_ = std::move(preflight);
}
void Workspace::setExportAudioInfoReader(AudioInfoReader reader) {
    d_->exportFacts_->setAudioInfoReader(std::move(reader));
}
void Workspace::setExportCodecReader(CodecReader reader) {
    d_->exportFacts_->setCodecReader(std::move(reader));
}
void Workspace::setDetectionPreviewDelay(std::chrono::milliseconds delay) {
    d_->detectionLoader_.setDelay(delay);
}
void Workspace::setWaveformDetailDelay(std::chrono::milliseconds delay) {
    d_->waveformLoader_.setDelay(delay);
}
void Workspace::setLoadTimeout(std::chrono::milliseconds timeout) {
    d_->preview_->setLoadTimeout(timeout);
}
void Workspace::setTeardownBound(std::chrono::milliseconds bound) {
    // WorkPool waits 3000 ms unless this shortens it.
    d_->work_->setTeardownBound(bound);
}
void Workspace::setBackupRetryDelay(std::chrono::milliseconds first) {
    d_->backup_->setPassingFailureRetry(first);
}

// ---- Setters and assignment rules

void Workspace::setNotice(std::optional<std::string> value) {
    // Both setNotice overloads write the job slice without opening an Operation of their own.
    d_->job_.setNotice(std::move(value));
}
void Workspace::setNotice(std::string value, fs::path copyablePath) {
    d_->job_.setNotice(std::move(value), std::move(copyablePath));
}
void Workspace::setStudioOverlayPresented(bool value) {
    const Operation operation(*this);
    d_->job_.setStudioOverlayPresented(value);
}
void Workspace::setAudioOutputFormat(AudioOutputFormat value) {
    const Operation operation(*this);
    d_->exportFacts_->setAudioOutputFormat(value);
}
void Workspace::setPreviewCuts(bool value) {
    const Operation operation(*this);
    // An unchanged value returns early, so the preview session is not told anything.
    if (value == playback().previewCuts) return;
    d_->preview_->setSkipCuts(value, d_->removedRangeCrossed());
}

void Workspace::setCutOptions(const CutOptions& value) {
    const Operation operation(*this);
    // Equal options return early: no history entry, the drag is not ended and the audition is not
    // stopped.
    if (value == detection().cutOptions) return;
    // detection() returns a reference, so the old options are copied before setCutOptions writes
    // the new ones.
    const CutOptions old = detection().cutOptions;
    d_->detectionSettings_.setCutOptions(value);
    // While applyingOptionHistory_ is set, the change is not recorded, so replaying the options
    // history adds nothing to it.
    if (!d_->applyingOptionHistory_) d_->recordOptions(old);
    // Any real change of options ends an edge drag and stops the audition.
    d_->waveformSession_.endBoundaryDrag();
    stopAudition(true);
}

void Workspace::Internals::setProjectAndBackUp(std::optional<CutProject> value) {
    // The project is backed up right after it changes, before the preview follows the new length
    // and the cut boundaries are refreshed.
    openDocument_.setProject(std::move(value));
    backup_->backUp();
    preview_->followProjectLength();
    refreshPreviewCutBoundaries();
}

void Workspace::Internals::setSource(std::optional<fs::path> value) {
    openDocument_.setSource(std::move(value));
    // Any change of source, including to none, resets the export facts.
    exportFacts_->reset();
}

void Workspace::Internals::setReviewID(std::optional<Uuid> value) {
    // The waveform shows the review only when the selection's review() reports true for the new
    // ID.
    if (reviewSelection_.review(std::move(value))) revealWaveformReview();
}

void Workspace::setManualStart(const std::string& value) {
    const Operation operation(*this);
    // The audition stops only when the start value was accepted as a change and the running
    // audition is a manual one.
    if (d_->reviewSelection_.setManualStart(value) && auditionIsManual()) stopAudition(true);
}

void Workspace::setManualEnd(const std::string& value) {
    const Operation operation(*this);
    if (d_->reviewSelection_.setManualEnd(value) && auditionIsManual()) stopAudition(true);
}

// ---- Publishing

void Workspace::Internals::announce(const Changes& changes) {
    // Each slice's own signal comes before the general changed signal.
    if (changes.document) emit owner.documentChanged();
    if (changes.job) emit owner.jobChanged();
    if (changes.detection) emit owner.detectionChanged();
    if (changes.review) emit owner.reviewChanged();
    if (changes.waveform) emit owner.waveformChanged();
    if (changes.playback) emit owner.playbackChanged();
    if (changes.exports) emit owner.exportChanged();
    if (changes.guards) emit owner.guardsChanged();
    // The general signal is emitted only when anySlice() reports a change.
    if (changes.anySlice()) emit owner.changed();
}

// ---- Derived state

// The guards each operation publishes after its slices.
WorkspaceGuards Workspace::Internals::computeGuards() const {
    WorkspaceGuards guards;
    // cutBusy copies the job's busy flag. Every other guard is computed fresh by its own predicate
    // on each call.
    guards.cutBusy = job().busy;
    guards.needsAnalysis = needsAnalysis();
    guards.canRelocateSource = canRelocateSource();
    guards.canUndoCut = canUndoCut();
    guards.canRedoCut = canRedoCut();
    guards.canUndoOptions = canUndoOptions();
    guards.canRedoOptions = canRedoOptions();
    guards.canReview = canReview();
    guards.canReviewNext = canReviewNext();
    guards.canSelectBatch = canSelectBatch();
    guards.canApplyBatch = canApplyBatch();
    guards.canKeepBatch = canKeepBatch();
    guards.canDeleteBatch = canDeleteBatch();
    guards.canAddManualCut = canAddManualCut();
    guards.canCaptureManualPosition = canCaptureManualPosition();
    guards.canNavigateWaveform = canNavigateWaveform();
    guards.canAdjustWaveformBoundary = canAdjustWaveformBoundary();
    guards.auditionLoading = auditionLoading();
    guards.canPlayPreview = canPlayPreview();
    guards.canJumpToSourceTime = canJumpToSourceTime();
    guards.canRepeatAudition = canRepeatAudition();
    guards.canAuditionFull = canAuditionFull();
    return guards;
}

bool Workspace::Internals::needsAnalysis() const {
    // With no project, an analysis is always needed.
    if (!document().project) return true;
    const CutOptions& analysed = document().project->options;
    const CutOptions& current = detection().cutOptions;
    // Example: a threshold of -40 against -40.0000000000001 differs by 1e-13 and needs no
    // analysis; -40 against -39.9 does.
    if (analysed.mode != current.mode) return true;
    if (!sameSetting(analysed.thresholdDB, current.thresholdDB) ||
        !sameSetting(analysed.minimumSilence, current.minimumSilence) ||
        !sameSetting(analysed.padding, current.padding))
        return true;
    // paddingRight is compared exactly, with no tolerance.
    return analysed.paddingRight != current.paddingRight;
}

// ---- Background work

void Workspace::Internals::runInBackground(std::function<void(const MainThreadPost&)> work) {
    // The MainThreadPost is built here, on the calling thread, before the work moves to the pool.
    work_->start([work = std::move(work), post = MainThreadPost(owner)] { work(post); });
}

void Workspace::MainThreadPost::operator()(std::function<void(Internals&)> step) const {
    // A queued connection on the application object always runs the step later from the event
    // loop, even when posted from the main thread itself.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [workspace = workspace_, step = std::move(step)] {
            // A step whose workspace pointer tests null is dropped without running.
            if (!workspace) return;
            // Each step runs inside its own Operation, the same wrapper the public setters open.
            const Operation operation(*workspace);
            step(*workspace->d_);
        },
        Qt::QueuedConnection);
}

void Workspace::Internals::postToMain(std::function<void(Internals&)> step) {
    // Even on the main thread, the step is queued rather than run at once.
    const MainThreadPost post(owner);
    post(std::move(step));
}

ProgressCallback Workspace::Internals::jobProgress(const CancellationToken& token, bool afterCancel) {
    // The fraction, the step text and the token are copied into each posted step, since the
    // caller's string is only a reference that may be gone when the main thread runs it.
    return [post = MainThreadPost(owner), token, afterCancel](double fraction, const std::string& step) {
        post([token, fraction, step, afterCancel](Internals& in) {
            in.job_.report(token, fraction, step, afterCancel);
        });
    };
}

// ---- The job

void Workspace::cancelCut() {
    const Operation operation(*this);
    // The cancel goes through an Operation like the other public actions.
    d_->job_.cancel();
}

}  // namespace talvian
