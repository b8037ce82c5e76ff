// Project files: opening a saved project or hand-off package, saving with a verified source
// identity, relocating a moved source, the recovery card, and re-selecting the same source.

#include <nlohmann/json.hpp>

#include "AnalysedSource.h"
#include "Analysis/PauseAnalysis.h"
#include "Analysis/SourceRelocation.h"
#include "ExportOutputs.h"
#include "Model/ProjectFiles.h"
#include "PreviewSession.h"
#include "Process/MediaProbe.h"
#include "Process/SoundLength.h"
#include "SessionBackupKeeper.h"
#include "Support/FileSystem.h"
#include "Support/Localization.h"
#include "WorkspaceInternals.h"

namespace fs = std::filesystem;

namespace talvian {

namespace {

std::optional<fs::path> folderOf(const std::optional<fs::path>& file) {
    if (!file) return std::nullopt;
    return file->parent_path();
}

// The project's timeline must be its source's, as the export demands: a duration the recording
// does not have (a damaged file's 1e300, another take of the same size and time) draws no
// timeline and cuts at the wrong places. It fails to match only for a duration that disagrees; a
// source that cannot be probed at all is reported where it is read (the preview, the export), not here.
// A raw stream of sound frames (MP3, ADTS AAC, AMR…) states only a guess, which its project
// replaced by the decoded length: the export holds the decode to it.
struct SourceLength {
    bool matches = true;
    // The container only guesses its sound's length (SoundLength::mayEstimate) and the project
    // has no picture: the sound may end before the project does.
    bool mayEndEarly = false;
};
SourceLength readSourceLength(const CutProject& project, const CancellationToken& token) {
    try {
        const auto answer = MediaProbe::probeAnswer(project.source, token);
        return SourceLength{
            SoundLength::fitsTimeline(answer,
                                      MediaProbe::mediaInfoFromProbeAnswer(answer, fileBytes(project.source)),
                                      project.info.duration),
            !project.info.hasVideo && SoundLength::mayEstimate(answer)};
    } catch (const OperationCancelled&) {
        throw;
    } catch (...) {
        token->check();
        return SourceLength{};
    }
}

// Opening: the file may be another take of the same size and time, so it counts as a changed
// source, which the user can locate again.
SourceLength checkSourceDuration(const CutProject& project, const CancellationToken& token) {
    const SourceLength length = readSourceLength(project, token);
    if (!length.matches) project.throwChangedSource();
    return length;
}

// Relocating: the content is proven the same, so the wrong value is the project's own; another
// relocation would fail the same way.
SourceLength checkRelocatedDuration(const CutProject& project, const CancellationToken& token) {
    const SourceLength length = readSourceLength(project, token);
    if (!length.matches)
        throw MediaError(
            L("所选文件就是原片，但剪辑项目中记录的时长与它不符，剪辑项目可能已损坏。请重新导入原片并分析；"
              "原片和剪辑项目都未改动。"));
    return length;
}

// Where an opened project's sound ends, as its analysis found, when that may be before the
// project's end: only a container that guesses its length can state more than it holds. Others
// are not decoded again: that would cost a long recording's opening as much as its analysis.
std::optional<double> soundEndOf(const CutProject& project, const SourceLength& length,
                                 const CancellationToken& token) {
    if (!length.mayEndEarly) return std::nullopt;
    return VevazAvezud::soundEnd(project, token);
}

}  // namespace

void Workspace::Internals::resetProjectLocation() {
    projectSelectionAccess_.reset();
    openDocument_.dismissRecovery();
    openDocument_.setSourceLocationNeedsSaving(false);
    sourceSelectionAccess_.reset();
}

bool Workspace::Internals::canRelocateSource() const {
    return !job().busy && document().project && document().project->canRelocateSource();
}

// ---- Opening

void Workspace::openProject() {
    const Operation operation(*this);
    if (job().busy || !d_->window_) return;
    const auto chosen = d_->showPanel([this] {
        return d_->window_->chooseProjectFile(
            {L("打开剪辑项目或交接包"),
             L("选择剪辑项目 JSON 文件，或包含 review.quenlo.json 的完整交接文件夹。"), std::nullopt});
    });
    if (!chosen) return;
    d_->openDocument_.dismissRecovery();
    beginProjectLoad(*chosen);
}

void Workspace::beginProjectLoad(const fs::path& selection) {
    const Operation operation(*this);
    if (job().busy) return;
    fs::path projectFile;
    try {
        projectFile = ProjectSelection::projectURL(selection);
    } catch (...) {
        d_->noteFailure(std::current_exception());
        setNotice(describeError(std::current_exception()));
        return;
    }
    stopAudition(true);
    d_->pausePlayer();
    const std::string step = L("正在检查项目与原素材");
    const CancellationToken token = d_->job_.start(step);
    // The backup records its source's digest, so a file that was only touched (copied back,
    // synced, retagged) can be told from a changed one by its content.
    const bool fromBackup = d_->backup_->isBackupFile(selection);
    d_->runInBackground([projectFile, selection, token, step, fromBackup](const MainThreadPost& post) {
        // A packaged copy or a touched source is read whole: the hash shows its progress.
        const FractionCallback progress = [post, token, step](double f) {
            post([f, token, step](Internals& in) { in.job_.report(token, f, step); });
        };
        try {
            // A project that records its source's digest proves the file by its content here, also
            // after a rewrite made while no session ran; the session then knows that version.
            ProvenProject loaded;
            try {
                loaded = VevazAvezud::load(projectFile, *token, progress);
            } catch (const ChangedProjectSource&) {
                if (!fromBackup) throw;
                loaded =
                    SourceRelocation::acceptTouchedSource(readProjectFile(projectFile), *token, progress);
            }
            const SourceLength length = checkSourceDuration(loaded.project, token);
            // The length the export panel tells is the one the analysis told.
            const std::optional<double> soundEnd = soundEndOf(loaded.project, length, token);
            token->check();
            post([loaded = std::move(loaded), soundEnd, token, selection](Internals& in) mutable {
                in.didLoadProject(std::move(loaded), soundEnd, token, selection);
            });
        } catch (...) {
            post([error = std::current_exception(), token, selection](Internals& in) {
                in.projectLoadFailed(error, token, selection);
            });
        }
    });
}

bool Workspace::Internals::didLoadProject(ProvenProject loaded, std::optional<double> soundEnd,
                                          const CancellationToken& token, const fs::path& selection) {
    CutProject& project = loaded.project;
    if (!job_.owns(token)) return false;
    if (token->isCancelled()) {
        job_.finishCancelled(L("已取消项目校验，原片未改动。"));
        return false;
    }
    // The source was there when the project was checked; it may have gone since. Installing
    // the project now would put it on the previous source, player and history.
    const fs::path source(project.source);
    std::error_code error;
    if (!fs::exists(source, error)) {
        showProjectRecovery({selection, project.source, project.canRelocateSource(), false});
        return false;
    }
    // The job itself replaces the source: no busy check.
    if (!switchSource(source, false)) {
        // The edit on screen could not be backed up; the notice says why.
        job_.finish(JobOutcome::failed, job().notice.value_or(L("项目尚未打开：找不到原素材。")),
                    FailureNotice::none);
        return false;
    }
    projectSelectionAccess_ = selection;
    owner.setCutOptions(project.options);
    openDocument_.clearOptionHistory();
    // A file in the backup's own folder is no saved copy: the instance holding the backup
    // rewrites it.
    if (!backup_->isBackupFile(selection)) backup_->noteSaved(project);
    analysedSource_->noteSoundEnd(project, soundEnd);
    analysedSource_->noteProven(project, loaded.source);
    setProjectAndBackUp(std::move(project));
    job_.finish(JobOutcome::succeeded, L("已恢复项目，可继续调整和导出。"));
    return true;
}

void Workspace::Internals::showProjectRecovery(ProjectRecovery recovery) {
    const bool changed = recovery.sourceChanged;
    openDocument_.showRecovery(std::move(recovery));
    job_.finish(
        JobOutcome::failed,
        changed ? L("项目尚未打开：原素材信息已变化，请重新定位并核对。") : L("项目尚未打开：找不到原素材。"),
        FailureNotice::none);
}

void Workspace::Internals::projectLoadFailed(std::exception_ptr error, const CancellationToken& token,
                                             const std::optional<fs::path>& selection) {
    if (!job_.owns(token)) return;
    if (token->isCancelled()) return job_.finishCancelled(L("已取消项目校验，原片未改动。"));
    try {
        std::rethrow_exception(error);
    } catch (const MissingProjectSource& missing) {
        if (selection) return showProjectRecovery({*selection, missing.path, missing.canRelocate, false});
    } catch (const ChangedProjectSource& changed) {
        if (selection) return showProjectRecovery({*selection, changed.path, true, true});
    } catch (const InvalidProjectFile& invalid) {
        // Nothing in the file can be used: the way on is another project or the recording itself.
        return job_.finish(std::make_exception_ptr(InvalidProjectFile(
            L("%@请打开其他剪辑项目，或重新导入原片并分析。", invalid.message()), invalid.diagnostics())));
    } catch (...) {
    }
    job_.finish(error);
}

void Workspace::retryProjectLoad() {
    const Operation operation(*this);
    if (job().busy || !document().projectRecovery) return;
    beginProjectLoad(document().projectRecovery->selection);
}

void Workspace::dismissProjectRecovery() {
    const Operation operation(*this);
    if (job().busy) return;
    d_->openDocument_.dismissRecovery();
    d_->job_.setStatus(document().project ? L("已关闭恢复提示，当前剪辑未改动。")
                                          : L("已关闭恢复提示，可重新打开项目。"));
}

// ---- Saving

void Workspace::saveProject() {
    const Operation operation(*this);
    if (job().busy || !document().project || !d_->window_) return;
    SavePanelRequest request;
    request.kind = SavePanelRequest::Kind::project;
    request.title = L("保存剪辑项目");
    request.defaultName = L("口播剪辑") + ".quenlo.json";
    request.message = L("保存时核对原片内容，搬移后可重新定位。请用新版 Talvian 打开。");
    const auto chosen = d_->showPanel([this, &request] { return d_->window_->chooseSaveLocation(request); });
    if (chosen && document().project) beginProjectSave(*document().project, *chosen);
}

CancellationToken Workspace::Internals::beginSourceCheck(const std::string& text) {
    owner.stopAudition(true);
    pausePlayer();
    return job_.start(text, Job::Kind::sourceCheck);
}

void Workspace::beginProjectSave(const CutProject& project, const fs::path& url) {
    const Operation operation(*this);
    if (job().busy) return;
    const std::string step = L("正在核对原片并保存项目");
    const CancellationToken token = d_->beginSourceCheck(step);
    d_->runInBackground([project, url, token, step,
                         known = d_->analysedSource_->version(project)](const MainThreadPost& post) {
        try {
            ProvenProject prepared =
                SourceRelocation::prepareForSave(project, known, *token, [post, token, step](double f) {
                    post([f, token, step](Internals& in) { in.job_.report(token, f, step); });
                });
            token->check();
            post([prepared = std::move(prepared), url, token](Internals& in) {
                in.commitProjectSave(prepared, url, token);
            });
        } catch (...) {
            post([error = std::current_exception(), token](Internals& in) {
                in.sourceCheckFailed(error, token);
            });
        }
    });
}

void Workspace::Internals::commitProjectSave(const ProvenProject& prepared, const fs::path& url,
                                             const CancellationToken& token) {
    if (!job_.owns(token)) return;
    if (token->isCancelled()) return job_.finishCancelled(L("已取消原片核对，当前剪辑与项目文件未改动。"));
    CutProject saved;
    try {
        saved = VevazAvezud::save(prepared.project, url);
    } catch (...) {
        return sourceCheckFailed(std::current_exception(), token);
    }
    // The project now records the time the file has: its proven version is the one to check.
    analysedSource_->noteProven(saved, prepared.source);
    backup_->noteSaved(saved);
    setProjectAndBackUp(std::move(saved));
    openDocument_.setSourceLocationNeedsSaving(false);
    job_.finish(JobOutcome::succeeded, L("已保存项目与原片身份，搬移后可重新定位原素材。"));
}

void Workspace::Internals::sourceCheckFailed(std::exception_ptr error, const CancellationToken& token) {
    if (!job_.owns(token)) return;
    job_.finish(error, L("已取消原片核对，当前剪辑与项目文件未改动。"));
}

// ---- Relocation

void Workspace::Internals::repointSource(const fs::path& source, double position) {
    setSource(source);
    installPlayer(source, position);
    owner.reloadWaveformDetail();
}

void Workspace::relocateSource(const std::optional<ProjectRecovery>& recovery) {
    const Operation operation(*this);
    if (job().busy || !d_->window_) return;
    if (recovery ? !recovery->canRelocate : !(document().project && document().project->canRelocateSource()))
        return;
    const auto chosen = d_->showPanel([this] {
        return d_->window_->chooseSourceFile(
            {L("重新定位原素材，保留剪辑"),
             L("请选择搬移后的同一原片。将核对完整内容；选错或取消不会替换当前剪辑。"),
             folderOf(document().source)});
    });
    if (chosen) d_->beginSourceRelocation(*chosen, recovery);
}

void Workspace::Internals::beginSourceRelocation(const fs::path& url,
                                                 const std::optional<ProjectRecovery>& recovery) {
    const Operation operation(*this);
    if (job().busy) return;
    if (recovery ? !recovery->canRelocate : !(document().project && document().project->canRelocateSource()))
        return;
    const std::optional<CutProject> project = document().project;
    const double position = preview_->position();
    const std::string step = L("正在核对所选原片");
    const CancellationToken token = beginSourceCheck(step);
    runInBackground([url, recovery, project, position, token, step](const MainThreadPost& post) {
        const FractionCallback progress = [post, token, step](double f) {
            post([f, token, step](Internals& in) { in.job_.report(token, f, step); });
        };
        try {
            ProvenProject relocated;
            SourceLength length;
            if (!recovery) {
                if (!project) throw MediaError(L("请先打开剪辑项目。"));
                relocated = SourceRelocation::relocate(*project, url, *token, progress);
                // Only a sound alone may end before its project does: a video is not probed again.
                if (!relocated.project.info.hasVideo) length = readSourceLength(relocated.project, token);
            } else {
                const fs::path projectFile = ProjectSelection::projectURL(recovery->selection);
                relocated = SourceRelocation::relocateSavedProject(projectFile, url, *token, progress);
                // The same content proves the bytes, not the stored timeline.
                length = checkRelocatedDuration(relocated.project, token);
            }
            const std::optional<double> soundEnd = soundEndOf(relocated.project, length, token);
            token->check();
            post([relocated = std::move(relocated), soundEnd, url, recovery, position,
                  token](Internals& in) mutable {
                in.didRelocateSource(std::move(relocated), soundEnd, url, recovery, position, token);
            });
        } catch (...) {
            post([error = std::current_exception(), token](Internals& in) {
                in.sourceCheckFailed(error, token);
            });
        }
    });
}

void Workspace::Internals::didRelocateSource(ProvenProject relocated, std::optional<double> soundEnd,
                                             const fs::path& selected,
                                             const std::optional<ProjectRecovery>& recovery, double position,
                                             const CancellationToken& token) {
    if (!job_.owns(token)) return;
    if (token->isCancelled()) return job_.finishCancelled(L("已取消原片核对，当前剪辑与项目文件未改动。"));
    if (!recovery) {
        CutProject& project = relocated.project;
        const fs::path source(project.source);
        analysedSource_->noteSoundEnd(project, soundEnd);
        analysedSource_->noteProven(project, relocated.source);
        setProjectAndBackUp(std::move(project));
        openDocument_.forgetCutOutput();
        exportOutputs_->forgetHandoff();
        repointSource(source, position);
        projectSelectionAccess_.reset();
    } else if (!didLoadProject(std::move(relocated), soundEnd, token, recovery->selection)) {
        return;
    }
    // The project now names the new place, which no saved file records yet.
    backup_->forgetSaved();
    sourceSelectionAccess_ = selected;
    openDocument_.dismissRecovery();
    openDocument_.setSourceLocationNeedsSaving(true);
    job_.finish(JobOutcome::succeeded, L("已核对并找回同一原片，剪辑已保留。请保存项目以记录新位置。"));
    // Told wherever the keyboard is: the file panel it was chosen in has just closed.
    job_.countResult();
}

// ---- Re-selecting the same source

void Workspace::reselectPreviewSource() {
    const Operation operation(*this);
    if (job().busy || !document().source || !d_->window_) return;
    const auto chosen = d_->showPanel([this] {
        return d_->window_->chooseSourceFile(
            {L("重新选择当前素材，保留剪辑"), std::string(), folderOf(document().source)});
    });
    if (!chosen || job().busy || !document().source) return;
    if (resolvedPath(*chosen) != resolvedPath(*document().source)) {
        setNotice(L("请选择当前的原素材。要换成其他素材，请使用“导入口播素材…”。"));
        return;
    }
    // The chosen name may be a link to the source: the project keeps its own path, so that
    // it still matches the source it was analysed from.
    const fs::path url = *document().source;
    stopAudition(true);
    d_->pausePlayer();
    const CancellationToken token = d_->job_.start(L("正在检查原素材"));
    const std::optional<CutProject> project = document().project;
    const double position = d_->preview_->position();
    d_->runInBackground([url, project, position, token](const MainThreadPost& post) {
        try {
            token->check();
            // With an edit, its recording must still be the one analysed; without one, the file
            // must be one an import would take, or there is nothing to hear or analyse.
            if (project)
                project->validateSource();
            else
                VevazAvezud::recognisedRecording(url, token);
            token->check();
            post([url, position, token](Internals& in) { in.didReselectPreview(url, position, token); });
        } catch (...) {
            post([error = std::current_exception(), token](Internals& in) {
                in.analysisFailed(error, token);
            });
        }
    });
}

void Workspace::Internals::didReselectPreview(const fs::path& url, double position,
                                              const CancellationToken& token) {
    if (!job_.owns(token)) return;
    if (token->isCancelled()) return job_.finishCancelled();
    repointSource(url, position);
    job_.finish(JobOutcome::succeeded, L("已重新选择原素材，剪辑已保留。可继续试听或分析。"));
}

// ---- The session backup's files, opened through the same load path

void Workspace::resumeSessionBackup() {
    const Operation operation(*this);
    const auto& location = d_->backup_->location();
    if (job().busy || !document().sessionBackupName || !location) return;
    beginProjectLoad(*location);
}

void Workspace::resumeRecentSession(const Uuid& id) {
    const Operation operation(*this);
    if (job().busy) return;
    std::optional<fs::path> selected;
    try {
        selected = d_->backup_->selectRecent(id);
    } catch (...) {
        d_->noteFailure(std::current_exception());
        setNotice(describeError(std::current_exception()));
        return;
    }
    if (selected) beginProjectLoad(*selected);
}

void Workspace::revealSessionBackup() {
    // An account without a home folder has no backup to show.
    const auto& location = d_->backup_->location();
    if (location && location->is_absolute()) revealInFileBrowser(*location);
}

// ---- The file browser

namespace {

// The folder named when the file browser could not show a path: the path itself when it is a
// folder, else the folder holding it (a backup file not yet written included).
fs::path shownFolder(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error) ? path : path.parent_path();
}

// Without a file manager (or xdg-open) nothing would happen at all: the path is what is left.
void noticeWithoutFileBrowser(Workspace& workspace, const fs::path& folder) {
    workspace.setNotice(L("无法自动打开文件夹。可复制路径后自行打开：%@", pathForMessage(folder.string())),
                        folder);
}

}  // namespace

void Workspace::revealInFileBrowser(const fs::path& file) {
    if (!d_->desktopServices().revealFile(file)) noticeWithoutFileBrowser(*this, shownFolder(file));
}

void Workspace::openInFileBrowser(const fs::path& folder) {
    if (!d_->desktopServices().openFolder(folder)) noticeWithoutFileBrowser(*this, folder);
}

}  // namespace talvian
