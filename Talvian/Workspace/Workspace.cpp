#include "WorkspaceInternals.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QStandardPaths>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <system_error>

#include "Export/SupportDiagnostics.h"
#include "Support/FileIdentity.h"
#include "Support/Localization.h"
#include "UserSettings.h"

namespace fs = std::filesystem;

namespace talvian {

namespace {

// Two settings count as equal when they differ by at most this (rounding of sliders).
constexpr double kOptionTolerance = 1e-12;
// Runner calls block a pool thread for a child's whole life.
constexpr int kMaxBackgroundThreads = 64;

// How often an edit waiting for another window to let go of the backup is tried again.
constexpr std::chrono::milliseconds kBackupRetryInterval{500};

// The work threads' niceness. An export's encoder and decoder (and an analysis's ffmpeg) start
// a thread or a process per core from the work thread, and inherit its niceness: beside them the
// window's thread, at the usual 0, still gets the processor at once, and on an otherwise idle
// machine the work runs as fast as before.
constexpr int kBackgroundNiceness = 10;

// Work that ran this long (an export, an analysis, a channel split) leaves much freed memory in
// the allocator's arenas, which it keeps unless told to give it back.
constexpr std::chrono::seconds kLongWork{1};

// Lowers the calling work thread's priority, once: the pool reuses its threads, and a thread
// cannot raise it again.
void yieldToTheWindow() {
    thread_local bool lowered = false;
    if (lowered) return;
    lowered = true;
    // Linux keeps the niceness per thread; 0 names the calling one.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kBackgroundNiceness);
}

bool sameSetting(double a, double b) {
    return std::fabs(a - b) <= kOptionTolerance;
}

// A folder named on the command line is meant from the folder the program was started in: it
// is fixed once, so the folder shown and the folder written to stay the same whole path.
fs::path absoluteFolder(const std::string& argument) {
    std::error_code error;
    fs::path folder = fs::absolute(fs::path(argument), error).lexically_normal();
    if (error) return fs::path(argument);
    // "out/" names the folder "out", not an empty name inside it.
    return !folder.has_filename() && folder.has_relative_path() ? folder.parent_path() : folder;
}

// The file at `url`, if one can be read there (nothing when it is gone or unreadable).
std::optional<SourceMetadata> fileAt(const fs::path& url) {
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
    if (!fs::exists(url, error) && !error) return true;
    const auto now = fileAt(url);
    return started && now && (now->device != started->device || now->inode != started->inode);
}

// An analysis (import, re-analysis, detection preview) whose source was moved, deleted or
// replaced while it ran fails for that reason: what the decode made of the vanished file
// (a failed child, an unreadable path, a changed size) would send the user looking at the
// wrong thing. A cancellation stays a cancellation.
Workspace::Analyzer reportingMissingSource(Workspace::Analyzer analyzer) {
    if (!analyzer) return analyzer;
    return
        [analyzer = std::move(analyzer)](const fs::path& url, const CutOptions& options,
                                         const CancellationToken& token, const ProgressCallback& progress) {
            const std::optional<SourceMetadata> started = fileAt(url);
            auto missing = [&](std::string diagnostics) {
                return MediaError(kReportable, L("找不到素材文件，请重新导入。"), std::move(diagnostics));
            };
            auto judged = [&] { return !(token && token->isCancelled()) && sourceLeft(url, started); };
            try {
                return analyzer(url, options, token, progress);
            } catch (const OperationCancelled&) {
                throw;
            } catch (const UserError& error) {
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
    return order == ReviewOrder::chronological ? "chronological" : "longestFirst";
}

std::optional<ReviewOrder> reviewOrderFromRaw(std::string_view raw) {
    if (raw == "chronological") return ReviewOrder::chronological;
    if (raw == "longestFirst") return ReviewOrder::longestFirst;
    return std::nullopt;
}

Workspace::Internals::Internals(Workspace& owner, MediaBackend& backend,
                                std::optional<fs::path> sessionBackupURL, Analyzer analyzer)
    : owner(owner),
      mediaBackend_(backend),
      analyzer_(reportingMissingSource(std::move(analyzer))),
      pool_(std::make_unique<QThreadPool>()),
      sessionBackupURL_(std::move(sessionBackupURL)),
      preview_(std::make_unique<OwnedPlayer>(backend.makeEmptyPlayer())) {}

Workspace::Workspace(MediaBackend& backend, std::optional<fs::path> sessionBackupURL,
                     std::vector<std::string> arguments, Analyzer analyzer, QObject* parent)
    : QObject(parent),
      d_(std::make_unique<Internals>(*this, backend, std::move(sessionBackupURL), std::move(analyzer))) {
    // The start values are published like any operation (before anyone can listen).
    const Operation operation(*this);
    d_->pool_->setMaxThreadCount(kMaxBackgroundThreads);
    d_->setCutStatus(L("导入一段口播，先看看哪些停顿可以省去。"));
    d_->setUpPlayback();
    d_->backupRetry_.setInterval(kBackupRetryInterval);
    connect(&d_->backupRetry_, &QTimer::timeout, this, [this] { d_->backupCurrentProject(); });

    // Output folder: Downloads/"Talvian 输出", the saved setting over it, "--output" over both.
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    fs::path outputFolder = fs::path(downloads.toStdString()) / L("Talvian 输出");
    const QString saved = openUserSettings()->value("talvian.outputFolder").toString();
    if (!saved.isEmpty()) outputFolder = fs::path(saved.toStdString());
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "--output") {
            if (i + 1 < arguments.size()) outputFolder = absoluteFolder(arguments[i + 1]);
            break;
        }
    }
    d_->set(&ExportState::outputFolder, std::move(outputFolder));

    if (d_->sessionBackupURL_) {
        // What the start page says about the backup. Nothing is open there, so a writer that cannot
        // start says what that means for the edits to come and what to do instead; the same issue is
        // replaced by the open edit's own sentence at its first backup.
        std::optional<std::string> writerIssue;
        bool backupBlocked = false;
        try {
            d_->sessionBackupWriter_ = std::make_unique<SessionBackup>(*d_->sessionBackupURL_);
            d_->set(&DocumentState::recentSessions, d_->sessionBackupWriter_->recentSessions());
            // Started, but no write can succeed: said now, not first at the edit's first backup.
            writerIssue = d_->sessionBackupWriter_->writeBlocker();
            backupBlocked = writerIssue.has_value();
        } catch (const SessionBackupLockError& error) {
            // Every backup tries the lock again (backupCurrentProject), and an edit that could not
            // be backed up keeps trying: once the other window lets go, it is backed up.
            writerIssue = error.reason() == SessionBackupLockError::Reason::heldElsewhere
                              ? L("另一个 Talvian 窗口正在使用本机备份，这个窗口中的剪辑暂时不会自动备份；"
                                  "关闭那个窗口后会恢复。")
                              : error.problem();
        } catch (const SessionBackupFolderError& error) {
            // Says the place, what is wrong and what to do; nothing more is known of a backup there.
            writerIssue = error.message();
            backupBlocked = true;
        } catch (...) {
            writerIssue = L("%@这个窗口中的剪辑不会自动备份。请在剪辑时自行保存剪辑项目。",
                            describeError(std::current_exception(), L("本机备份不可写。")));
        }
        const bool historyUnreadable = d_->sessionBackupWriter_ && d_->sessionBackupWriter_->historyIssue();

        bool lastUnreadable = false;
        try {
            if (auto last = SessionBackup::project(*d_->sessionBackupURL_))
                d_->set(&DocumentState::sessionBackupName,
                        std::optional<std::string>(fs::path(last->source).filename().string()));
        } catch (const SessionBackupFolderError&) {
            // No last session is known to be lost: the writer's sentence says what is wrong with
            // the folder.
        } catch (...) {
            // Whatever the reason, the same advice: the saved projects are still there. A folder in
            // the file's place is no lost backup: the writer's sentence says what it is.
            lastUnreadable = !backupBlocked;
        }
        const bool resumable = document().sessionBackupName.has_value();

        std::string line;
        if (lastUnreadable && historyUnreadable)
            line = L("上次备份和先前剪辑备份都无法读取，旧文件已保留，可打开已保存的剪辑项目。");
        else if (lastUnreadable)
            line = L("上次备份无法读取。原文件已保留，可打开已保存的项目。");
        else if (historyUnreadable)
            // "可继续" only beside the row that continues the last edit.
            line = resumable ? *d_->sessionBackupWriter_->historyIssue()
                             : L("先前剪辑备份无法读取，旧文件已保留。可打开已保存的剪辑项目。");
        if (writerIssue)
            line += *writerIssue;
        else if (!line.empty() && !resumable && document().recentSessions.empty())
            // Only what is stored was lost: the edits to come are still backed up, and the start
            // page's note says so where it would stand without the loss (nothing to resume).
            line += L("你的剪辑会自动备份在这台电脑上。");
        if (!line.empty())
            d_->set(&DocumentState::sessionBackupIssue, std::optional<std::string>(std::move(line)));
    }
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
    return d_->guards_;
}
PlaybackClock& Workspace::playbackClock() {
    return d_->playbackClock_;
}
const CutHistory& Workspace::cutHistory() const {
    return d_->cutHistory_;
}
std::optional<std::string> Workspace::lastDiagnosticError() const {
    if (!d_->lastFailure_) return std::nullopt;
    return SupportDiagnostics::privateError(d_->lastFailure_);
}

// ---- Hooks of the application and the tests

void Workspace::setWindow(WorkspaceWindow* window) {
    d_->window_ = window;
}
void Workspace::setDesktopServices(DesktopServices* services) {
    d_->desktop_ = services;
}
void Workspace::setDiskPreflight(DiskPreflight preflight) {
    d_->diskPreflight_ = std::move(preflight);
}
void Workspace::setExportAudioInfoReader(AudioInfoReader reader) {
    if (reader) d_->exportAudioInfoReader_ = std::move(reader);
}
void Workspace::setExportCodecReader(CodecReader reader) {
    if (reader) d_->exportCodecReader_ = std::move(reader);
}
void Workspace::setDetectionPreviewDelay(std::chrono::milliseconds delay) {
    d_->detectionLoader_.setDelay(delay);
}
void Workspace::setWaveformDetailDelay(std::chrono::milliseconds delay) {
    d_->waveformLoader_.setDelay(delay);
}
void Workspace::setLoadTimeout(std::chrono::milliseconds timeout) {
    d_->loadTimeout_ = timeout;
}
void Workspace::setTeardownBound(std::chrono::milliseconds bound) {
    d_->teardownBound_ = bound;
}

// ---- Setters and assignment rules

void Workspace::setNotice(std::optional<std::string> value) {
    const Operation operation(*this);
    d_->set(&JobState::notice, std::move(value));
    d_->set(&JobState::noticePath, std::optional<fs::path>());
}
void Workspace::setNotice(std::string value, fs::path copyablePath) {
    const Operation operation(*this);
    d_->set(&JobState::notice, std::optional<std::string>(std::move(value)));
    d_->set(&JobState::noticePath, std::optional<fs::path>(std::move(copyablePath)));
}
void Workspace::setStudioOverlayPresented(bool value) {
    const Operation operation(*this);
    d_->set(&JobState::studioOverlayPresented, value);
}
void Workspace::setAudioOutputFormat(AudioOutputFormat value) {
    const Operation operation(*this);
    d_->set(&ExportState::audioOutputFormat, value);
}
void Workspace::setPreviewCuts(bool value) {
    const Operation operation(*this);
    if (value == playback().previewCuts) return;
    d_->set(&PlaybackState::previewCuts, value);
    d_->refreshPreviewCutBoundaries();
}

void Workspace::Internals::setCutBusy(bool value) {
    set(&JobState::busy, value);
    if (value) set(&ExportState::audioHandoffInfoPresented, false);
}

void Workspace::setCutOptions(const CutOptions& value) {
    const Operation operation(*this);
    if (value == detection().cutOptions) return;
    const CutOptions old = detection().cutOptions;
    d_->set(&DetectionState::cutOptions, value);
    if (!d_->applyingOptionHistory_) d_->recordOptions(old);
    d_->set(&ExportState::audioHandoffInfoPresented, false);
    d_->set(&WaveformState::boundaryDrag, std::nullopt);
    stopAudition(true);
}

void Workspace::Internals::setProjectAndBackUp(std::optional<CutProject> value) {
    set(&DocumentState::project, std::move(value));
    set(&ExportState::audioHandoffInfoPresented, false);
    backupCurrentProject();
    refreshPreviewCutBoundaries();
}

void Workspace::Internals::setSource(std::optional<fs::path> value) {
    set(&DocumentState::source, std::move(value));
    set(&ExportState::audioHandoffInfoPresented, false);
    resetExportFacts();
}

void Workspace::Internals::setReviewID(std::optional<Uuid> value) {
    const bool changedValue = value != review().reviewID;
    set(&ReviewState::reviewID, std::move(value));
    if (changedValue) revealWaveformReview();
}

void Workspace::setManualStart(const std::string& value) {
    const Operation operation(*this);
    const bool changedText = value != review().manualStart;
    d_->set(&ReviewState::manualStart, value);
    if (changedText && auditionIsManual()) stopAudition(true);
}

void Workspace::setManualEnd(const std::string& value) {
    const Operation operation(*this);
    const bool changedText = value != review().manualEnd;
    d_->set(&ReviewState::manualEnd, value);
    if (changedText && auditionIsManual()) stopAudition(true);
}

void Workspace::Internals::clearOptionHistory() {
    set(&DocumentState::optionPast, std::vector<CutOptions>());
    set(&DocumentState::optionFuture, std::vector<CutOptions>());
}

void Workspace::Internals::resetCutHistory() {
    if (!cutHistory_.canUndo() && !cutHistory_.canRedo()) return;
    cutHistory_ = CutHistory();
    bumpCutHistory();
}

// ---- Derived state

bool Workspace::Internals::needsAnalysis() const {
    if (!document().project) return true;
    const CutOptions& analysed = document().project->options;
    const CutOptions& current = detection().cutOptions;
    if (analysed.mode != current.mode) return true;
    if (!sameSetting(analysed.thresholdDB, current.thresholdDB) ||
        !sameSetting(analysed.minimumSilence, current.minimumSilence) ||
        !sameSetting(analysed.padding, current.padding))
        return true;
    return analysed.paddingRight != current.paddingRight;
}

// ---- Background work

void Workspace::Internals::runInBackground(std::function<void(const MainThreadPost&)> work) {
    pool_->start([work = std::move(work), post = MainThreadPost(owner)] {
        yieldToTheWindow();
        QElapsedTimer clock;
        clock.start();
        work(post);
        if (std::chrono::milliseconds(clock.elapsed()) >= kLongWork) ::malloc_trim(0);
    });
}

void Workspace::MainThreadPost::operator()(std::function<void(Internals&)> step) const {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [workspace = workspace_, step = std::move(step)] {
            if (!workspace) return;
            const Operation operation(*workspace);
            step(*workspace->d_);
        },
        Qt::QueuedConnection);
}

void Workspace::Internals::postToMain(std::function<void(Internals&)> step) {
    const MainThreadPost post(owner);
    post(std::move(step));
}

ProgressCallback Workspace::Internals::jobProgress(const CancellationToken& token) {
    return [post = MainThreadPost(owner), token](double fraction, const std::string& step) {
        post([token, fraction, step](Internals& in) { in.job_.report(token, fraction, step); });
    };
}

// ---- The job

void Workspace::cancelCut() {
    const Operation operation(*this);
    d_->job_.cancel();
}

}  // namespace talvian
