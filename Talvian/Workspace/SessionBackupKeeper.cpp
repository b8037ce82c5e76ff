// The session backup: opened once at start, written after every assignment of the project.

#include "SessionBackupKeeper.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>

#include "AnalysedSource.h"
#include "Export/HandoffPackage.h"
#include "Model/SessionBackup.h"
#include "StatePublisher.h"
#include "Support/FileSystem.h"
#include "Support/Localization.h"

namespace fs = std::filesystem;

namespace talvian {

namespace {

// How often an edit waiting for another window to let go of the backup is tried again.
constexpr std::chrono::milliseconds kBackupRetryInterval{500};
// After a failure that may pass by itself: the first wait, and how much longer the longest is.
// Arbitrary: soon enough that freeing space is followed by a backup within seconds, and at
// worst one small write every half minute while the disk stays full.
constexpr std::chrono::milliseconds kPassingFailureRetryFirst{2000};
constexpr int kPassingFailureRetryGrowth = 15;

// The other window's writer holds the lock: it lets go when that window goes.
bool lockHeldElsewhere(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const SessionBackupLockError& lock) {
        return lock.reason() == SessionBackupLockError::Reason::heldElsewhere;
    } catch (...) {
        return false;
    }
}

// The errno of a failure that may pass without the user doing anything about the backup: space
// freed, a quota raised, a file system remounted writable or a folder's mode given back, a device
// that answers again, a folder removed (the open one is gone: the writer starts over) that is
// made again. nullopt for the rest: a folder of another kind or owner, a backup too large, a
// lock; those stay until something else changes.
std::optional<int> passingFailure(const std::exception_ptr& error) {
    int code = 0;
    try {
        std::rethrow_exception(error);
    } catch (const FileError& failed) {
        code = failed.code();
    } catch (const SessionBackupFolderError& failed) {
        code = failed.code();
    } catch (...) {
        return std::nullopt;
    }
    switch (code) {
        case ENOSPC:
        case EDQUOT:
        case EROFS:
        case EACCES:
        case EPERM:
        case EIO:
        case ENOENT:
            return code;
        default:
            return std::nullopt;
    }
}

}  // namespace

SessionBackupKeeper::SessionBackupKeeper(StatePublisher& publisher, const AnalysedSource& analysed,
                                         std::optional<fs::path> location)
    : writes_(publisher), analysed_(analysed), location_(std::move(location)) {
    retry_.setInterval(kBackupRetryInterval);
    QObject::connect(&retry_, &QTimer::timeout, &publisher.receiver(), [this] { backUp(); });
    passingRetry_.setSingleShot(true);
    setPassingFailureRetry(kPassingFailureRetryFirst);
    QObject::connect(&passingRetry_, &QTimer::timeout, &publisher.receiver(), [this] { backUp(); });
}

void SessionBackupKeeper::setPassingFailureRetry(std::chrono::milliseconds first) {
    passingRetryFirst_ = first;
    passingWait_ = first;
}

SessionBackupKeeper::~SessionBackupKeeper() = default;

void SessionBackupKeeper::open() {
    if (!location_) return;
    const DocumentState& document = publisher().document();
    // What the start page says about the backup. Nothing is open there, so a writer that cannot
    // start says what that means for the edits to come and what to do instead; the same issue is
    // replaced by the open edit's own sentence at its first backup.
    std::optional<std::string> writerIssue;
    bool backupBlocked = false;
    try {
        writer_ = std::make_unique<SessionBackup>(*location_);
        writes_.set<&DocumentState::recentSessions>(writer_->recentSessions());
        // Started, but no write can succeed: said now, not first at the edit's first backup.
        writerIssue = writer_->writeBlocker();
        backupBlocked = writerIssue.has_value();
    } catch (const SessionBackupLockError& error) {
        // Every backup tries the lock again (backUp), and an edit that could not be backed up
        // keeps trying: once the other window lets go, it is backed up.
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
    const bool historyUnreadable = writer_ && writer_->historyIssue();

    bool lastUnreadable = false;
    try {
        if (auto last = SessionBackup::project(*location_))
            writes_.set<&DocumentState::sessionBackupName>(
                std::optional<std::string>(fs::path(last->source).filename().string()));
    } catch (const SessionBackupFolderError&) {
        // No last session is known to be lost: the writer's sentence says what is wrong with
        // the folder.
    } catch (...) {
        // Whatever the reason, the same advice: the saved projects are still there. A folder in
        // the file's place is no lost backup: the writer's sentence says what it is.
        lastUnreadable = !backupBlocked;
    }
    const bool resumable = document.sessionBackupName.has_value();

    std::string line;
    if (lastUnreadable && historyUnreadable)
        line = L("上次备份和先前剪辑备份都无法读取，旧文件已保留，可打开已保存的剪辑项目。");
    else if (lastUnreadable)
        line = L("上次备份无法读取。原文件已保留，可打开已保存的项目。");
    else if (historyUnreadable)
        // "可继续" only beside the row that continues the last edit.
        line = resumable ? *writer_->historyIssue()
                         : L("先前剪辑备份无法读取，旧文件已保留。可打开已保存的剪辑项目。");
    if (writerIssue)
        line += *writerIssue;
    else if (!line.empty() && !resumable && document.recentSessions.empty())
        // Only what is stored was lost: the edits to come are still backed up, and the start
        // page's note says so where it would stand without the loss (nothing to resume).
        line += L("你的剪辑会自动备份在这台电脑上。");
    if (!line.empty())
        writes_.set<&DocumentState::sessionBackupIssue>(std::optional<std::string>(std::move(line)));
}

// ---- Writing

void SessionBackupKeeper::backUp() {
    const StatePublisher::Operation operation(publisher());
    const DocumentState& document = publisher().document();
    if (!document.project || !location_) {
        retry_.stop();
        passingRetry_.stop();
        return;
    }
    try {
        if (!writer_) writer_ = std::make_unique<SessionBackup>(*location_);
        writer_->write(analysed_.backupForm(*document.project), needsArchive_,
                       RecentSession::Origin::switching);
        needsArchive_ = false;
        writes_.set<&DocumentState::recentSessions>(writer_->recentSessions());
        writes_.set<&DocumentState::sessionBackupName>(
            std::optional<std::string>(fs::path(document.project->source).filename()));
        writes_.set<&DocumentState::sessionBackupSaved>(true);
        writes_.set<&DocumentState::sessionBackupIssue>(std::nullopt);
        retry_.stop();
        passingRetry_.stop();
        passingWait_ = passingRetryFirst_;
        if (loggedCause_) std::fprintf(stderr, "talvian: the session backup is written again\n");
        loggedCause_.reset();
    } catch (...) {
        writes_.set<&DocumentState::sessionBackupSaved>(false);
        writes_.set<&DocumentState::sessionBackupIssue>(std::optional<std::string>(
            describeError(std::current_exception(), L("本机备份不可写，请先保存项目。"))));
        scheduleRetry(std::current_exception());
    }
}

void SessionBackupKeeper::scheduleRetry(const std::exception_ptr& failure) {
    if (lockHeldElsewhere(failure)) {
        passingRetry_.stop();
        if (!retry_.isActive()) retry_.start();
        return;
    }
    retry_.stop();
    const std::optional<int> cause = passingFailure(failure);
    if (!cause) {
        passingRetry_.stop();
        return;
    }
    // The folder the writer holds open was removed: only a writer of its own opens (or makes)
    // the one that stands at its place now.
    if (*cause == ENOENT) writer_.reset();
    if (loggedCause_ != cause) {
        const std::string text = describeError(failure);
        const std::string diagnostics = errorDiagnostics(failure);
        std::fprintf(stderr,
                     "talvian: the session backup failed and is tried again until it succeeds: %s%s%s\n",
                     text.c_str(), diagnostics.empty() ? "" : " — ", diagnostics.c_str());
        loggedCause_ = cause;
    }
    // An edit in between tries at once; the timer keeps its own pace.
    if (passingRetry_.isActive()) return;
    passingRetry_.start(passingWait_);
    passingWait_ = std::min(passingWait_ * 2, passingRetryFirst_ * kPassingFailureRetryGrowth);
}

bool SessionBackupKeeper::archiveBeforeReanalysis(const CutProject& analysed) {
    const DocumentState& document = publisher().document();
    std::optional<std::string> failure;
    try {
        backUp();
        if (!document.sessionBackupSaved || !writer_)
            throw MediaError(document.sessionBackupIssue.value_or(L("无法保留重新分析前的剪辑。")));
        writer_->write(analysed_.backupForm(analysed), true, RecentSession::Origin::reanalysis);
        writes_.set<&DocumentState::recentSessions>(writer_->recentSessions());
        return true;
    } catch (...) {
        failure = describeError(std::current_exception(), L("无法保留重新分析前的剪辑。"));
    }
    writes_.set<&DocumentState::sessionBackupSaved>(false);
    writes_.set<&DocumentState::sessionBackupIssue>(failure);
    return false;
}

bool SessionBackupKeeper::backUpBeforeReplacing() {
    backUp();
    return publisher().document().sessionBackupSaved || !location_ || editIsSafeToReplace();
}

bool SessionBackupKeeper::backUpForClosing() {
    if (!publisher().document().project || !location_) return true;
    if (editIsSafeToReplace()) return true;
    backUp();
    return publisher().document().sessionBackupSaved;
}

bool SessionBackupKeeper::editIsSafeToReplace() const {
    const auto& project = publisher().document().project;
    return project && savedProject_ && *project == *savedProject_;
}

// ---- The backup's folder

bool SessionBackupKeeper::isBackupFile(const fs::path& selection) const {
    return location_ && selection.parent_path() == location_->parent_path();
}

std::optional<fs::path> SessionBackupKeeper::selectRecent(const Uuid& id) {
    if (!writer_) return std::nullopt;
    return writer_->selectRecent(id);
}

std::optional<WorkRegister> SessionBackupKeeper::workRegister() const {
    if (!location_ || !SessionBackup::folderIsOwn(*location_)) return std::nullopt;
    return EditorHandoff::handoffWorkRegister(location_->parent_path());
}

}  // namespace talvian
