// Session backup driven by the controller: after every assignment of the project.

#include "Support/FileVersion.h"
#include "Support/Localization.h"
#include "Support/MediaFingerprint.h"
#include "WorkspaceInternals.h"

namespace talvian {

void Workspace::Internals::backupCurrentProject() {
    const Operation operation(owner);
    if (!document().project || !sessionBackupURL_) return;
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
    } catch (...) {
        set(&DocumentState::sessionBackupSaved, false);
        set(&DocumentState::sessionBackupIssue,
            std::optional<std::string>(
                describeError(std::current_exception(), L("本机备份不可写，请先保存项目。"))));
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
        std::string sha256 = opened.sha256(cancellation, progress);
        if (!opened.unchanged()) return std::nullopt;
        return SourceDigest{project.source, analysed, std::move(sha256)};
    } catch (...) {
        // Without a digest the backup is what it always was; the analysis itself stands.
        return std::nullopt;
    }
}

void Workspace::retrySessionBackup() {
    const Operation operation(*this);
    d_->backupCurrentProject();
    // The footer only offers the retry; a failure again would otherwise go unexplained.
    if (document().project && d_->sessionBackupURL_ && document().sessionBackupIssue)
        setNotice(*document().sessionBackupIssue);
}

}  // namespace talvian
