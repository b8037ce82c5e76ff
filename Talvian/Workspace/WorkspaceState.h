#pragma once
// The controller's published state, grouped into value slices. Each slice is a plain value
// with its own change signal on the `Workspace`, so that a view subscribes to what it shows;
// an operation publishes once, at its end, only the slices whose value changed.
//
// Values only; main thread (they are members of the controller).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Analysis/DetailWaveform.h"
#include "Export/AuditionPlan.h"
#include "Export/SoundCarriage.h"
#include "Model/AudioStreamInfo.h"
#include "Model/CoreTypes.h"
#include "Model/CutProject.h"
#include "Model/ProjectSelection.h"
#include "Model/SessionBackup.h"
#include "Model/WaveformBoundaryDrag.h"
#include "Model/WaveformSlice.h"
#include "Model/WaveformWindow.h"
#include "Process/MediaProbe.h"

namespace talvian {

// The order of the review list.
enum class ReviewOrder { chronological, longestFirst };
inline constexpr ReviewOrder kAllReviewOrders[] = {ReviewOrder::chronological, ReviewOrder::longestFirst};
const char* rawValue(ReviewOrder order);
std::optional<ReviewOrder> reviewOrderFromRaw(std::string_view raw);

// The source, its project with the edit history, the session backup and the last output.
struct DocumentState {
    std::optional<std::filesystem::path> source;
    std::optional<CutProject> project;
    // Counts the changes of the cut history, which lives beside the slice: it holds up to 50
    // whole cut lists, too many to copy and compare once per operation.
    std::uint64_t cutHistoryRevision = 0;
    // The detection settings before (past) and after (future) the current ones; newest last.
    std::vector<CutOptions> optionPast;
    std::vector<CutOptions> optionFuture;
    std::optional<std::string> sessionBackupName;
    std::optional<std::string> sessionBackupIssue;
    bool sessionBackupSaved = false;
    std::vector<RecentSession> recentSessions;
    // The recovery card of an open that failed because of its source.
    std::optional<ProjectRecovery> projectRecovery;
    // Counts the recovery cards that came up where none was: each new count is a card to read
    // out (one that stays up for a retry that failed again is the same card).
    std::uint64_t recoveryCount = 0;
    // The open project points at a relocated source and has not been saved since.
    bool sourceLocationNeedsSaving = false;
    // The last delivered result: the cut file (or the hand-off package folder).
    std::optional<std::filesystem::path> cutOutput;
    // Counts the recordings that came up for review: each new count is an operation after which
    // a recording's pauses are under review (a project open for the source) other than before
    // it: a new recording, a relocated one, the same one again after an import had cleared it.
    std::uint64_t reviewCount = 0;
    bool operator==(const DocumentState&) const = default;
};

// How a job ended.
enum class JobOutcome { succeeded, cancelled, failed };

// The end of one job, published beside what it changed: a new `number` is an end that has
// just happened, however it ended and whatever it changed.
struct JobEnd {
    std::uint64_t number = 0;  // the job's (JobState::number)
    JobOutcome outcome = JobOutcome::succeeded;
    // What it delivered: the cut file or the hand-off package folder; none for every other job.
    std::optional<std::filesystem::path> output;
    bool operator==(const JobEnd&) const = default;
};

// The one running job and the messages for the user.
struct JobState {
    bool busy = false;
    // Counts the jobs started: the running or last job's number. A job started while one runs
    // (the export after its space check) carries on the running one's number.
    std::uint64_t number = 0;
    // The last job that ended; none before the first.
    std::optional<JobEnd> lastEnd;
    double progress = 0;  // 0 … 1
    std::string status;
    // Counts the statuses that say what the person's own command came to (an undo, a batch
    // action, a range added): each new count is a result to read out wherever the keyboard is,
    // the same words again too.
    std::uint64_t resultCount = 0;
    // The pause the last result changed when it changed that one alone (an undo or redo of one
    // decision, boundary or added range), so that it can be named; none for every other result.
    std::optional<Uuid> resultPause;
    std::optional<std::string> notice;
    // A path the notice names and offers to copy; never without a notice.
    std::optional<std::filesystem::path> noticePath;
    bool studioOverlayPresented = false;
    bool operator==(const JobState&) const = default;
};

// The detection settings and the preview of an analysis with other settings.
struct DetectionState {
    CutOptions cutOptions;
    std::optional<CutProject> preview;
    bool calculating = false;
    std::optional<std::string> issue;
    bool operator==(const DetectionState&) const = default;
};

// Review order, the reviewed pause, the batch selection and the typed manual range.
struct ReviewState {
    ReviewOrder order = ReviewOrder::chronological;
    std::optional<Uuid> reviewID;
    bool batchMode = false;
    std::set<Uuid> batchIDs;
    std::optional<Uuid> batchAnchor;
    std::string manualStart = "0";
    std::string manualEnd = "1";
    bool operator==(const ReviewState&) const = default;
};

// The zoomed window, the live edge drag and the detail waveform of the window, with the stream
// facts its loads decode with.
struct WaveformState {
    std::optional<WaveformWindow> window;  // none: the whole file
    std::optional<WaveformBoundaryDrag> boundaryDrag;
    std::optional<WaveformSlice> detail;
    bool loading = false;
    std::optional<std::string> issue;
    // The facts of the source version that the last analysis or load read; a load of another
    // version probes its own and they replace these.
    std::optional<DetailWaveform::SourceFacts> sourceFacts;
    bool operator==(const WaveformState&) const = default;
};

// One audition from its start to its stop. `phase` is what the status line reports:
// preparing until the player is ready and positioned, then playing (also while a loop
// restarts), paused or ended; or timed out, when its load outlasted its limit. An ended or timed
// out audition holds no player: play starts it again from the beginning.
struct AuditionState {
    enum class Phase { preparing, playing, paused, ended, timedOut };
    Uuid id;  // the region's id, or a fresh id for the whole edit
    AuditionPlan plan;
    bool draft = false;   // an unsaved variant: a region being adjusted or a typed range
    bool manual = false;  // a typed manual range that is not yet added
    bool full = false;    // the whole edited result
    Phase phase = Phase::preparing;
    bool operator==(const AuditionState&) const = default;
};

// Which player the transport, the sound controls and the cursor follow.
enum class ActivePlayer { preview, audition };

// The preview player, the transport and the audition.
struct PlaybackState {
    bool previewReady = false;
    bool previewLoading = false;
    std::optional<std::string> previewIssue;  // why the preview cannot be shown
    bool isPlaying = false;
    bool previewCuts = false;  // skip removed ranges while the preview plays
    bool soundMuted = false;   // the active player is muted or at volume 0
    float speed = 1.0f;        // the active player's default rate
    std::optional<std::string> sourceReadIssue;
    std::optional<AuditionState> audition;
    AuditionMode auditionMode = AuditionMode::original;  // of the last audition started
    bool repeatAudition = false;
    ActivePlayer activePlayer = ActivePlayer::preview;
    // Counts the player objects made: a view that holds a player takes the new one.
    std::uint64_t playerRevision = 0;
    bool operator==(const PlaybackState&) const = default;
};

// Export settings, the outputs besides the cut file, and the export panel's facts of the source.
struct ExportState {
    std::filesystem::path outputFolder;
    AudioOutputFormat audioOutputFormat = AudioOutputFormat::m4a;
    bool audioHandoffInfoPresented = false;
    std::optional<std::int64_t> exportedAudioChannels;
    bool outputIsHandoff = false;
    std::optional<std::filesystem::path> channelStemsFolder;
    std::optional<std::filesystem::path> handoffXMLURL;
    std::optional<AudioStreamInfo> audioInfo;
    bool audioInfoLoading = false;
    std::optional<std::string> audioInfoIssue;
    // The first audio stream with its channel layout, read with the audio facts when they name
    // more than two channels (fewer always export); none otherwise and after a failed read.
    std::optional<RenderStreamFormat> soundFormat;
    // The codecs of a video source, read once its audio facts are; none while they are read
    // and after a failed read (the panel then names the picture size alone).
    std::optional<CodecStreams> codecs;
    bool operator==(const ExportState&) const = default;
};

}  // namespace talvian
