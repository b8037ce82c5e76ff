// Import and analysis: every recording enters the controller here.

#include <sys/stat.h>

#include "AnalysedSource.h"
#include "ExportOutputs.h"
#include "Model/ProjectSelection.h"
#include "PreviewSession.h"
#include "Process/Runner.h"
#include "SessionBackupKeeper.h"
#include "Support/FileSystem.h"
#include "Support/Localization.h"
#include "WorkspaceInternals.h"

namespace fs = std::filesystem;

namespace talvian {

void Workspace::importFiles() {
    const Operation operation(*this);
    if (job().busy || !d_->window_) return;
    const auto chosen =
        d_->showPanel([this] { return d_->window_->chooseMediaFile(L("选择口播视频或音频")); });
    if (chosen) loadSource(*chosen, true);
}

void Workspace::sample() {
    const Operation operation(*this);
    if (job().busy) return;
    const fs::path url = resourcesFolder() / "Samples" / "sample-talk.mp4";
    std::error_code error;
    if (resourcesFolder().empty() || !fs::exists(url, error)) {
        setNotice(L("未找到示例素材，请导入自己的视频或音频。"));
        return;
    }
    loadSource(url, true);
}

bool Workspace::loadSource(const fs::path& url, bool analyzeImmediately) {
    const Operation operation(*this);
    if (job().busy) {
        setNotice(L("请等待当前任务完成，或先取消任务。"));
        return false;
    }
    return d_->switchSource(url, analyzeImmediately);
}

void Workspace::openDropped(const fs::path& item) {
    const Operation operation(*this);
    if (!ProjectSelection::namesProject(item)) {
        loadSource(item, true);
        return;
    }
    if (job().busy) {
        setNotice(L("请等待当前任务完成，或先取消任务。"));
        return;
    }
    d_->openDocument_.dismissRecovery();
    beginProjectLoad(item);
}

bool Workspace::refuseDropped(const fs::path& item) {
    const Operation operation(*this);
    if (ProjectSelection::namesProject(item)) return false;
    const auto refusal = Internals::sourceRefusal(item);
    if (refusal) setNotice(*refusal);
    return refusal.has_value();
}

std::optional<std::string> Workspace::Internals::sourceRefusal(const fs::path& url) {
    // stat, not open: a FIFO would block until a writer came, a device could read forever.
    struct stat facts {};
    if (!url.is_absolute() || ::stat(url.c_str(), &facts) != 0) {
        // A name that came through text with unreadable characters (shown as U+FFFD) and that
        // matches no one file of its folder: the file may be there, its name cannot be told.
        if (url.is_absolute() && url.filename().string().find("\xEF\xBF\xBD") != std::string::npos)
            return L("文件名中有无法识别的字符，无法打开这个文件。请将文件重命名后再导入。");
        return L("找不到素材文件，请重新导入。");
    }
    if (S_ISDIR(facts.st_mode))
        return L("文件夹不能作为口播素材导入，请选择视频或音频文件，或完整的交接包。");
    if (!S_ISREG(facts.st_mode))
        return L("“%@”不是普通文件，不能作为口播素材导入。请选择视频或音频文件。",
                 pathForMessage(url.filename().string()));
    // A regular file may be opened: a recording this user may not read is refused as such
    // before the session on screen is touched, not taken for a damaged one by the probe.
    try {
        requireReadable(url);
    } catch (const UserError& refusal) {
        return refusal.message();
    }
    return std::nullopt;
}

void Workspace::Internals::resetForNewProject() {
    waveformSession_.showWholeFile();
    owner.reloadWaveformDetail();
    owner.resetBatchSelection();
    owner.resetManualMarks();
    openDocument_.resetCutHistory();
    openDocument_.clearOptionHistory();
    setReviewID(std::nullopt);
}

bool Workspace::Internals::switchSource(const fs::path& url, bool analyzeImmediately) {
    // Refused before anything of the session on screen is touched.
    if (const auto refusal = sourceRefusal(url)) {
        owner.setNotice(*refusal);
        return false;
    }
    // The edit on screen must be safe in the backup (or in its saved file) before anything of
    // it is dropped.
    if (document().project && !backup_->backUpBeforeReplacing()) {
        owner.setNotice(L("当前剪辑尚未备份，请先保存剪辑项目，再打开其他原片或剪辑项目。"));
        return false;
    }
    owner.cancelDetectionPreview();
    backup_->beginNewEdit();
    resetForNewProject();
    resetProjectLocation();
    setSource(url);
    setProjectAndBackUp(std::nullopt);
    backup_->forgetSaved();
    openDocument_.forgetCutOutput();
    // The channels and stems of the last export belong to the previous recording.
    exportOutputs_->forgetExportedAudio();
    owner.setPreviewCuts(false);
    installPlayer(url, 0);
    job_.setStatus(L("正在读取媒体信息"));
    if (analyzeImmediately) {
        owner.setCutOptions(CutOptions());
        owner.analyze();
    }
    return true;
}

void Workspace::analyze() {
    const Operation operation(*this);
    if (!document().source || job().busy) return;
    stopAudition(true);
    d_->pausePlayer();
    const CancellationToken token = d_->job_.start(L("正在读取媒体信息"));
    d_->openDocument_.forgetCutOutput();
    d_->preview_->clearSourceReadIssue();
    const fs::path url = *document().source;
    const CutOptions options = detection().cutOptions;
    const Analyzer analyzer = d_->analyzer_;
    const ProgressCallback progress = d_->jobProgress(token);
    const std::optional<SourceDigest> known = d_->analysedSource_->digest();
    d_->runInBackground([analyzer, url, options, token, progress, known](const MainThreadPost& post) {
        try {
            VevazAvezud::AnalysisResult result = analyzer(url, options, token, progress);
            // Hashed while the file is still warm in the page cache from the analysis; a long
            // recording takes a while, so the hash is a step of its own on the progress bar. Its
            // end is the analysis's end, which follows at once: only the pieces before it show.
            const std::string checkStep = L("核对原片");
            std::optional<SourceDigest> digest =
                AnalysedSource::digestOf(result, known, *token, [&progress, &checkStep](double f) {
                    if (f < 1.0) progress(f, checkStep);
                });
            post([result = std::move(result), token, digest = std::move(digest)](Internals& in) mutable {
                in.didAnalyze(std::move(result), token, std::move(digest));
            });
        } catch (...) {
            post([error = std::current_exception(), token](Internals& in) {
                in.analysisFailed(error, token);
            });
        }
    });
}

void Workspace::Internals::didAnalyze(VevazAvezud::AnalysisResult result, const CancellationToken& token,
                                      std::optional<SourceDigest> digest) {
    if (!job_.owns(token)) return;
    if (token->isCancelled()) return job_.finishCancelled();
    analysedSource_->noteDigest(std::move(digest));
    bool archived = false;
    if (document().project && backup_->enabled()) {
        archived = backup_->archiveBeforeReanalysis(result.project);
        // An edit that equals its saved file loses nothing when it is replaced.
        if (!archived && !backup_->editIsSafeToReplace())
            return job_.finish(JobOutcome::failed, L("当前剪辑保留。请重试备份后重新分析。"),
                               FailureNotice::none);
    }
    const std::size_t regions = result.project.cuts.size();
    analysedSource_->noteSoundEnd(result.project, result.soundEnd);
    setProjectAndBackUp(std::move(result.project));
    if (result.streamFacts) waveformSession_.noteSourceFacts(std::move(*result.streamFacts));
    resetForNewProject();
    std::string status =
        regions > 0 ? L("找到 %@ 段停顿。先试听，再决定保留或删除。", static_cast<long long>(regions))
                    : L("未找到符合条件的长停顿。底噪也可能遮住停顿，可试听后调整参数。");
    if (archived) status += L(" 重分析前版本可从“最近剪辑”找回。");
    job_.finish(JobOutcome::succeeded, status);
}

void Workspace::Internals::analysisFailed(std::exception_ptr error, const CancellationToken& token) {
    if (!job_.owns(token)) return;
    if (!token->isCancelled() && errorIs<ProcessTimeout>(error)) {
        preview_->sourceReadTimedOut(describeError(error));
        return job_.finish(JobOutcome::failed, L("媒体信息读取已停止。重新选择原素材后可重试。"),
                           FailureNotice::none);
    }
    job_.finish(error);
}

void Workspace::restoreAnalyzedOptions() {
    const Operation operation(*this);
    if (job().busy || !document().project || !d_->needsAnalysis()) return;
    setCutOptions(document().project->options);
}

}  // namespace talvian
