// The session backup: opened once at start, written after every assignment of the project.

#include "SessionBackupKeeper.h"

#include <chrono>

#include "AnalysedSource.h"
#include "Export/HandoffPackage.h"
#include "Model/SessionBackup.h"
#include "StatePublisher.h"
#include "Support/Localization.h"

namespace fs = std::filesystem;

namespace talvian {

namespace {

// How often an edit waiting for another window to let go of the backup is tried again.
constexpr std::chrono::milliseconds kBackupRetryInterval{500};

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

}  // namespace

SessionBackupKeeper::SessionBackupKeeper(StatePublisher& publisher, const AnalysedSource& analysed,
                                         std::optional<fs::path> location)
    : publisher_(publisher), analysed_(analysed), location_(std::move(location)) {
    retry_.setInterval(kBackupRetryInterval);
    QObject::connect(&retry_, &QTimer::timeout, &publisher_.receiver(), [this] { backUp(); });
}

SessionBackupKeeper::~SessionBackupKeeper() = default;

void SessionBackupKeeper::open() {
    if (!location_) return;
    const DocumentState& document = publisher_.document();
    // What the start page says about the backup. Nothing is open there, so a writer that cannot
    // start says what that means for the edits to come and what to do instead; the same issue is
    // replaced by the open edit's own sentence at its first backup.
    std::optional<std::string> writerIssue;
    bool backupBlocked = false;
    try {
        writer_ = std::make_unique<SessionBackup>(*location_);
        publisher_.set(&DocumentState::recentSessions, writer_->recentSessions());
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
            publisher_.set(&DocumentState::sessionBackupName,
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
        publisher_.set(&DocumentState::sessionBackupIssue, std::optional<std::string>(std::move(line)));
}

// ---- Writing

void SessionBackupKeeper::backUp() {
    const StatePublisher::Operation operation(publisher_);
    const DocumentState& document = publisher_.document();
    if (!document.project || !location_) return retry_.stop();
    try {
        if (!writer_) writer_ = std::make_unique<SessionBackup>(*location_);
        writer_->write(analysed_.backupForm(*document.project), needsArchive_,
                       RecentSession::Origin::switching);
        needsArchive_ = false;
        publisher_.set(&DocumentState::recentSessions, writer_->recentSessions());
        publisher_.set(&DocumentState::sessionBackupName,
                       std::optional<std::string>(fs::path(document.project->source).filename()));
        publisher_.set(&DocumentState::sessionBackupSaved, true);
        publisher_.set(&DocumentState::sessionBackupIssue, std::nullopt);
        retry_.stop();
    } catch (...) {
        publisher_.set(&DocumentState::sessionBackupSaved, false);
        publisher_.set(&DocumentState::sessionBackupIssue,
                       std::optional<std::string>(
                           describeError(std::current_exception(), L("本机备份不可写，请先保存项目。"))));
        if (lockHeldElsewhere(std::current_exception())) {
            if (!retry_.isActive()) retry_.start();
        } else {
            retry_.stop();
        }
    }
}

bool SessionBackupKeeper::archiveBeforeReanalysis(const CutProject& analysed) {
    const DocumentState& document = publisher_.document();
    std::optional<std::string> failure;
    try {
        backUp();
        if (!document.sessionBackupSaved || !writer_)
            throw MediaError(document.sessionBackupIssue.value_or(L("无法保留重新分析前的剪辑。")));
        writer_->write(analysed_.backupForm(analysed), true, RecentSession::Origin::reanalysis);
        publisher_.set(&DocumentState::recentSessions, writer_->recentSessions());
        return true;
    } catch (...) {
        failure = describeError(std::current_exception(), L("无法保留重新分析前的剪辑。"));
    }
    publisher_.set(&DocumentState::sessionBackupSaved, false);
    publisher_.set(&DocumentState::sessionBackupIssue, failure);
    return false;
}

bool SessionBackupKeeper::backUpBeforeReplacing() {
    backUp();
    return publisher_.document().sessionBackupSaved || !location_ || editIsSafeToReplace();
}

bool SessionBackupKeeper::backUpForClosing() {
    if (!publisher_.document().project || !location_) return true;
    if (editIsSafeToReplace()) return true;
    backUp();
    return publisher_.document().sessionBackupSaved;
}

bool SessionBackupKeeper::editIsSafeToReplace() const {
    const auto& project = publisher_.document().project;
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

std::optional<WorkRegister> SessionBackupKeeper::handoffWorkRegister() const {
    if (!location_ || !SessionBackup::folderIsOwn(*location_)) return std::nullopt;
    return EditorHandoff::handoffWorkRegister(location_->parent_path());
}

}  // namespace talvian
