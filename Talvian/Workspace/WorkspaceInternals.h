#pragma once
// What the controller keeps to itself: its parts (the published state with its write path, the
// open document, the job, the pool, the detection settings, the review selection, the waveform
// session, the preview, the audition, the session backup, the analysed source's facts, the
// export's facts) and the steps its operations share. Included only by the controller's own
// files (Talvian/Workspace/Workspace*.cpp); views see Workspace.h. A file includes the header of
// each part it uses beyond the publisher and the parts held here by value (the open document,
// the job, the detection settings, the review selection, the waveform session).
//
// The public commands are Workspace's members and reach this state as `d_->…`; the steps
// below are members of Internals and reach the commands as `owner.…`. Main thread.

#include <QMetaObject>
#include <QPointer>

#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "BackgroundLoader.h"
#include "Desktop/DesktopServices.h"
#include "DetectionSettings.h"
#include "Export/ExportDiskPreflight.h"
#include "Job.h"
#include "Model/CutMath.h"
#include "Model/SourceVersion.h"
#include "OpenDocument.h"
#include "ReviewSelection.h"
#include "StatePublisher.h"
#include "WaveformSession.h"
#include "Workspace.h"
#include "WorkspaceWindow.h"

namespace talvian {

class AnalysedSource;
class AuditionSession;
class ExportFacts;
class ExportOutputs;
class MediaBackend;
class PlaybackTransport;
class PreviewSession;
class SessionBackupKeeper;
class WorkPool;
struct SourceDigest;

// Brings a step back to the main thread as an operation of its own, while the controller
// exists. Copied into background work, which never holds the controller itself; any thread.
class Workspace::MainThreadPost {
  public:
    explicit MainThreadPost(Workspace& workspace) : workspace_(&workspace) {}
    void operator()(std::function<void(Internals&)> step) const;

  private:
    QPointer<Workspace> workspace_;
};

// The controller's state is the published slices (the base, through which every part
// publishes) and the parts listed at the end; the steps between them are what its operations
// share.
struct Workspace::Internals final : StatePublisher {
    Internals(Workspace& owner, MediaBackend& backend, std::optional<std::filesystem::path> sessionBackupURL,
              Analyzer analyzer);
    ~Internals();

    // Emits the controller's signals of an operation's changes (Workspace.cpp).
    void announce(const Changes& changes) override;

    // ==== Property setters with their assignment rules (Workspace.cpp).
    // Every change of the project goes through here, and each one is written to the session
    // backup at once.
    void setProjectAndBackUp(std::optional<CutProject> value);
    void setSource(std::optional<std::filesystem::path> value);
    void setReviewID(std::optional<Uuid> value);

    // ==== Background work: runs on the pool with a post back to the main thread.
    void runInBackground(std::function<void(const MainThreadPost&)> work);
    void postToMain(std::function<void(Internals&)> step);
    // The job's progress reporter: applied only while `token` is the current, running job, and
    // after a cancel only when `afterCancel` (Job::report).
    ProgressCallback jobProgress(const CancellationToken& token, bool afterCancel = false);
    // Cancels the job and every loader (teardown and quit).
    void cancelAllWork();
    // The file browser outputs are revealed and links opened with: the one the application or
    // a test set, else the running desktop's (WorkspaceLifecycle.cpp).
    DesktopServices& desktopServices();

    // ==== Guards computed from the live state (WorkspaceGuards.h says what each one allows).
    //      An operation asks these mid-way; guards() is what the last one published.
    WorkspaceGuards computeGuards() const override;
    bool needsAnalysis() const;
    bool auditionLoading() const;
    bool canUndoOptions() const { return !job().busy && !document().optionPast.empty(); }
    bool canRedoOptions() const { return !job().busy && !document().optionFuture.empty(); }
    bool canUndoCut() const;
    bool canRedoCut() const;
    bool canReview() const;
    bool canReviewNext() const;
    bool canSelectBatch() const;
    bool canApplyBatch() const;
    // The two guards without their edit part (no job, analysed), for a command that checked it.
    bool batchSelectable() const;
    bool batchApplies() const;
    bool canKeepBatch() const;
    bool canDeleteBatch() const;
    bool canAddManualCut() const;
    bool canCaptureManualPosition() const;
    bool canNavigateWaveform() const;
    bool canAdjustWaveformBoundary() const;
    bool canPlayPreview() const { return playback().previewReady && !job().busy && !auditionLoading(); }
    bool canJumpToSourceTime() const;
    bool canRepeatAudition() const { return playback().audition && !auditionLoading() && !job().busy; }
    bool canAuditionFull() const;
    bool canRelocateSource() const;

    // ==== Import, analysis and the settings history (WorkspaceImport.cpp, WorkspaceDetection.cpp)
    // Installs an analysed project; its stream facts, when it brings them, serve the detail loads.
    void didAnalyze(VevazAvezud::AnalysisResult result, const CancellationToken& token,
                    std::optional<SourceDigest> digest);
    void analysisFailed(std::exception_ptr error, const CancellationToken& token);
    void recordOptions(const CutOptions& before);
    void stepOptionHistory(bool undo);
    // Why `url` cannot be a recording (missing, a folder, not a regular file, not readable by this
    // user), or nothing.
    static std::optional<std::string> sourceRefusal(const std::filesystem::path& url);
    // What a new project (an import, an analysis, an opened file) replaces: the edit and
    // settings histories, the reviewed pause, the batch selection, the typed range, and the
    // waveform's window, drag and detail.
    void resetForNewProject();
    // loadSource without its busy check: the project load's own job installs the source.
    bool switchSource(const std::filesystem::path& url, bool analyzeImmediately);

    // ==== Editing, review and manual ranges (WorkspaceEditing.cpp, WorkspaceReview.cpp,
    //      WorkspaceManual.cpp, WorkspaceWaveform.cpp)
    // The single edit path of the cut list; false when nothing was changed. Only after the
    // command's own guard: no job runs and the project is analysed.
    bool applyCuts(std::vector<CutRegion> list);
    // Flips keep/delete of the pause `id` (reviewing it), and sets the batch selection to
    // delete or keep, after the command's guard as applyCuts; false when nothing changed.
    void flipCut(const Uuid& id);
    bool applyToBatch(bool remove);
    void stepCutHistory(bool undo);
    void reconcileReview();
    // Why the typed range cannot be added to the open project; none when it can.
    std::optional<std::string> manualCutIssue() const;
    // Keeps the reviewed pause inside a zoomed window (run when reviewID changes).
    void revealWaveformReview();

    // ==== Preview player (WorkspacePlayback.cpp; its state is PreviewSession's)
    // Replaces the preview player by one for `url`, moved to `startSeconds` once ready.
    void installPlayer(const std::filesystem::path& url, double startSeconds);
    // Moves the preview to a source time (only when ready and idle), optionally playing.
    void seek(double seconds, bool play);
    // Pauses the preview player.
    void pausePlayer();
    // The player that sounds (the audition's once installed, else the preview's), and its pause.
    const Player& activePlayer() const;
    void pauseActive();
    // The source time of the picture shown: the audition player's time mapped back while it has
    // one; the cursor while an audition without one (ended or timed out) stands there; else the
    // preview's time. NaN when the player's time is unknown or negative.
    double shownSourceSeconds() const;
    // Recomputes the merged removed ranges and the boundary observer of skip-cuts mode.
    void refreshPreviewCutBoundaries();
    // What a crossing of a removed range's start does (skipPreviewCutIfNeeded, from a fresh
    // main-thread event while the current preview player exists).
    std::function<void(const Uuid& generation)> removedRangeCrossed();
    void skipPreviewCutIfNeeded();
    void previewStatusChanged(double startSeconds);
    void previewTick(double seconds);
    // Calls `step` from a fresh main-thread event while the controller and `player` exist.
    void postForPlayer(const Player* player, std::function<void(Internals&, const Player&)> step);

    // ==== Audition (WorkspaceAudition.cpp)
    void startAudition(const AuditionPlan& plan, const CutProject& project, const Uuid& id, bool draft,
                       bool manual, bool full, double startOffset);
    void installAudition(const AuditionTimeline& timeline, const Uuid& generation);
    void failAudition(const std::string& message);
    // A load that outlasted its limit: the audition stays, timed out and without its player, so
    // that its line says so while the keys go on with the review.
    void timeOutAudition();
    // Starts the audition without a player again from its beginning (play on it).
    void replayAudition();
    // The audition player's first play, at playback time `seconds`.
    void beginAuditionPlayback(double seconds);
    void auditionStatusChanged();
    void auditionRateChanged();
    void auditionTick(double seconds);
    void auditionEnded();

    // ==== Project files (WorkspaceProject.cpp)
    // Clears what belonged to the previous project's files; run by loadSource.
    void resetProjectLocation();
    void beginSourceRelocation(const std::filesystem::path& url,
                               const std::optional<ProjectRecovery>& recovery);
    // Install the loaded project (`soundEnd`: where its source's decoded sound ends before it
    // does, VevazAvezud::soundEnd) and the version of its source the load proved; false when its
    // source could not be loaded after all.
    bool didLoadProject(ProvenProject loaded, std::optional<double> soundEnd, const CancellationToken& token,
                        const std::filesystem::path& selection);
    void projectLoadFailed(std::exception_ptr error, const CancellationToken& token,
                           const std::optional<std::filesystem::path>& selection);
    void showProjectRecovery(ProjectRecovery recovery);
    CancellationToken beginSourceCheck(const std::string& text);
    void commitProjectSave(const ProvenProject& prepared, const std::filesystem::path& url,
                           const CancellationToken& token);
    void sourceCheckFailed(std::exception_ptr error, const CancellationToken& token);
    // Points the open session at a file already verified as its source (a relocated or
    // re-chosen one): the preview reopens at `position` and the detail waveform reloads.
    void repointSource(const std::filesystem::path& source, double position);
    void didRelocateSource(ProvenProject relocated, std::optional<double> soundEnd,
                           const std::filesystem::path& selected,
                           const std::optional<ProjectRecovery>& recovery, double position,
                           const CancellationToken& token);
    void didReselectPreview(const std::filesystem::path& url, double position,
                            const CancellationToken& token);

    // ==== Export: each kind is one job object, its steps on the pool and the main thread
    //      (ExportJob.h): the cut file (WorkspaceExport.cpp), the channel stems and the editor
    //      hand-off package (WorkspaceHandoff.cpp).
    class ExportJob;
    class CutExportJob;
    class ChannelStemsJob;
    class HandoffJob;

    // ==== The parts. Declared in the order they are made; they go in the reverse order.
    Workspace& owner;
    WorkspaceWindow* window_ = nullptr;
    MediaBackend& mediaBackend_;
    Analyzer analyzer_;
    // The pool and the bound teardown waits for it (WorkPool.h).
    std::unique_ptr<WorkPool> work_;
    // Export: the destinations and what the exports delivered, with the audio hand-off's sheet
    // that the document, the job and the detection settings close (ExportOutputs.h).
    std::unique_ptr<ExportOutputs> exportOutputs_;
    // The source, its project and their histories (OpenDocument.h); the job at a time (Job.h).
    OpenDocument openDocument_{*this, *exportOutputs_};
    Job job_{*this, openDocument_, *exportOutputs_};

    // The detection settings with their preview (DetectionSettings.h), its loader, and the
    // settings history.
    DetectionSettings detectionSettings_{*this, *exportOutputs_};
    BackgroundLoader detectionLoader_{std::chrono::milliseconds(400)};
    bool applyingOptionHistory_ = false;

    // The analysed source's digest and sound end (AnalysedSource.h); the session backup with the
    // project last saved (SessionBackupKeeper.h).
    std::unique_ptr<AnalysedSource> analysedSource_;
    std::unique_ptr<SessionBackupKeeper> backup_;

    // The active player's transport as published (PlaybackTransport.h), held here for the two
    // sessions, which alone tell it what their players do; the preview's player, clock, load and
    // skipped ranges (PreviewSession.h); the audition's player and resources, with its share of
    // the playback slice (AuditionSession.h).
    std::unique_ptr<PlaybackTransport> transport_;
    std::unique_ptr<PreviewSession> preview_;
    std::unique_ptr<AuditionSession> audition_;

    // The review order, reviewed pause, batch selection and typed range (ReviewSelection.h).
    ReviewSelection reviewSelection_{*this};

    // The waveform's window, drag and detail (WaveformSession.h), and the detail's loader.
    WaveformSession waveformSession_{*this};
    BackgroundLoader waveformLoader_{std::chrono::milliseconds(150)};

    // Project files. Linux has no security-scoped access; the selections are kept for what
    // they name.
    std::optional<std::filesystem::path> projectSelectionAccess_;
    std::optional<std::filesystem::path> sourceSelectionAccess_;
    SystemDesktopServices systemDesktop_;
    DesktopServices* desktop_ = nullptr;

    // Export: the free-space check, the panel's facts and the cut file delivered (ExportFacts.h).
    DiskPreflight diskPreflight_;
    std::unique_ptr<ExportFacts> exportFacts_;
};

// Marks one operation of a command for as long as it lives; the outermost one publishes when
// it ends.
class Workspace::Operation : public StatePublisher::Operation {
  public:
    explicit Operation(Workspace& workspace) : StatePublisher::Operation(*workspace.d_) {}
};

}  // namespace talvian
