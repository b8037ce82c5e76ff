// Session backup driven by the controller: after every assignment of the project.

#include "Support/FileVersion.h"
#include "Support/Localization.h"
#include "Support/MediaFingerprint.h"
#include "WorkspaceInternals.h"

namespace talvian {

namespace {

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

void Workspace::Internals::backupCurrentProject() {
    const Operation operation(owner);
    if (!document().project || !sessionBackupURL_) return backupRetry_.stop();
    try {
        if (!sessionBackupWriter_) sessionBackupWriter_ = std::make_unique<SessionBackup>(*sessionBackupURL_);
        sessionBackupWriter_->write(backupForm(*document().project), sessionNeedsArchive_,
                                    RecentSession::Origin::switching);
        sessionNeedsArchive_ = false;
        set(&DocumentState::recentSessions, sessionBackupWriter_->recentSessions());
        set(&DocumentState::sessionBackupName,
            std::optional<std::string>(std::filesystem::path(document().project->source).filename()));
        set(&DocumentState::sessionBackupSaved, true);
        set(&DocumentState::sessionBackupIssue, std::nullopt);
        backupRetry_.stop();
    } catch (...) {
        set(&DocumentState::sessionBackupSaved, false);
        set(&DocumentState::sessionBackupIssue,
            std::optional<std::string>(
                describeError(std::current_exception(), L("本机备份不可写，请先保存项目。"))));
        if (lockHeldElsewhere(std::current_exception())) {
            if (!backupRetry_.isActive()) backupRetry_.start();
        } else {
            backupRetry_.stop();
        }
    }
}

CutProject Workspace::Internals::backupForm(const CutProject& project) const {
    if (project.sourceSHA256 || project.packagedSource || !sourceDigest_) return project;
    const SourceDigest& digest = *sourceDigest_;
    // The project records only size and time; the digest was taken of the version the
    // analysis that gave them read.
    if (digest.source != project.source || digest.version.bytes != project.sourceBytes ||
        digest.version.modifiedAt != project.modifiedAt)
        return project;
    // A backup that records the content can be resumed after the file was only touched.
    CutProject stored = project;
    stored.sourceSHA256 = digest.sha256;
    stored.version = stored.versionForBase(CutProject::kBaseDigest);
    return stored;
}

std::optional<SourceDigest> Workspace::Internals::digestOfAnalysedSource(
    const VevazAvezud::AnalysisResult& result, const std::optional<SourceDigest>& known,
    const Cancellation& cancellation, const FractionCallback& progress) {
    const CutProject& project = result.project;
    if (project.sourceSHA256 || project.packagedSource) return std::nullopt;
    const SourceMetadata& analysed = result.sourceVersion;
    if (analysed.bytes != project.sourceBytes || analysed.modifiedAt != project.modifiedAt)
        return std::nullopt;
    if (known && known->source == project.source && known->version == analysed) return known;
    try {
        // The digest must describe exactly the file the analysis saw: the version held open
        // is that one, and it still is once all of it was read.
        const FileVersion opened(project.source);
        if (!opened.metadata().isRegularFile || opened.metadata() != analysed) return std::nullopt;
        return SourceDigest{project.source, analysed, verifiedDigest(opened, cancellation, progress)};
    } catch (...) {
        // Without a digest the backup is what it always was; the analysis itself stands.
        return std::nullopt;
    }
}

std::optional<KnownVersion> Workspace::Internals::analysedVersion(const CutProject& project) const {
    if (!sourceDigest_ || sourceDigest_->source != project.source) return std::nullopt;
    return KnownVersion{sourceDigest_->version, sourceDigest_->sha256};
}

std::optional<WorkRegister> Workspace::Internals::handoffWorkRegister() const {
    if (!sessionBackupURL_ || !SessionBackup::folderIsOwn(*sessionBackupURL_)) return std::nullopt;
    return EditorHandoff::handoffWorkRegister(sessionBackupURL_->parent_path());
}

void Workspace::retrySessionBackup() {
    const Operation operation(*this);
    d_->backupCurrentProject();
    // The footer only offers the retry; a failure again would otherwise go unexplained.
    if (document().project && d_->sessionBackupURL_ && document().sessionBackupIssue)
        setNotice(*document().sessionBackupIssue);
}

}  // namespace talvian
