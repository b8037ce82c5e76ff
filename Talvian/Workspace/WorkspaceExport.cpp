// The main output: exporting the reviewed project into a cut file, and the panel's facts that
// depend on how the export will write it.

#include "AnalysedSource.h"
#include "Export/AudioRenderer.h"
#include "Export/CutExport.h"
#include "Export/HandoffPlan.h"
#include "ExportFacts.h"
#include "ExportOutputs.h"
#include "Model/FileNaming.h"
#include "Model/ProjectFiles.h"
#include "Player/MediaBackend.h"
#include "PreviewSession.h"
#include "Process/MediaProbe.h"
#include "Process/Runner.h"
#include "SessionBackupKeeper.h"
#include "Support/FileSystem.h"
#include "Support/Localization.h"
#include "Support/WorkRegister.h"
#include "WorkspaceInternals.h"

namespace fs = std::filesystem;

namespace talvian {

namespace {

// Channel counts from which editors may fold the sound down and lose channels.
constexpr std::int64_t kMultichannelCount = 3;

}  // namespace

// ---- The export panel's facts

bool Workspace::exportCopiesOriginal() const {
    // The format the export will really use: a video's sound always goes to AAC in the MP4,
    // whatever container was chosen for audio-only sources.
    return document().project && VevazAvezud::copiesOriginal(*document().project, exportFormat());
}

std::optional<std::string> Workspace::exportAudioTrackNote() const {
    if (!document().project || document().project->info.audioTracks <= 1) return std::nullopt;
    if (exportCopiesOriginal())
        return L("保留全部%@条音轨；此处显示第1条的规格。",
                 static_cast<long long>(document().project->info.audioTracks));
    return L("仅导出第1条音轨。");
}

std::optional<std::string> Workspace::exportAudioSpecLabel() const {
    const auto& info = exports().audioInfo;
    if (!exportAudioSource() || !info) return std::nullopt;
    std::int64_t rate = info->sampleRate;
    const bool encodesAac = exportFormat() == AudioOutputFormat::m4a && !exportCopiesOriginal() &&
                            info->channels < kMultichannelCount;
    if (encodesAac) rate = AudioRenderer::kAacSampleRate;
    return audioSpecText(rate, info->channels);
}

std::optional<std::string> Workspace::exportSoundRefusal() const {
    const auto& sound = exports().soundFormat;
    if (!exportAudioSource() || !sound || exportCopiesOriginal()) return std::nullopt;
    return SoundCarriage::refusal(*sound, exportFormat(), document().project->info.hasVideo);
}

std::optional<std::string> Workspace::exportRefusal() const {
    if (!document().project) return std::nullopt;
    if (auto refusal = VevazAvezud::shortSourceRefusal(*document().project)) return refusal;
    return exportSoundRefusal();
}

std::optional<std::string> Workspace::exportHandoffRefusal() const {
    if (!document().project) return std::nullopt;
    if (auto refusal = VevazAvezud::shortSourceRefusal(*document().project)) return refusal;
    const auto& info = exports().audioInfo;
    if (!document().project->info.hasVideo || !info) return std::nullopt;
    return EditorHandoff::channelRefusal(info->channels);
}

double Workspace::exportKeptDuration() const {
    if (!document().project) return 0;
    return d_->analysedSource_->keptDuration(*document().project);
}

// ---- The export job

void Workspace::exportCut() {
    const Operation operation(*this);
    if (!document().project || d_->needsAnalysis() || job().busy) return;
    // The free-space check is a job of its own that keeps the status line.
    const CancellationToken token = d_->job_.start(std::nullopt);
    const CutProject project = *document().project;
    const fs::path folder = exports().outputFolder;
    const AudioOutputFormat format = exportFormat();
    // What the panel read of the source goes on to the check and the export.
    const std::optional<ProbedFile> known = d_->exportFacts_->probed(project.source);
    const DiskPreflight preflight =
        d_->diskPreflight_
            ? d_->diskPreflight_
            : [known](const CutProject& p, const fs::path& f, AudioOutputFormat a,
                      const CancellationToken& t) { return ExportDiskPreflight::check(p, f, a, t, known); };
    d_->runInBackground([project, folder, format, preflight, known, token](const MainThreadPost& post) {
        std::optional<DiskSpaceShortfall> shortfall;
        try {
            shortfall = preflight(project, folder, format, token);
        } catch (...) {
            // The check is advisory: without an answer the export goes ahead.
        }
        post([project, folder, format, known, token, shortfall](Internals& in) {
            if (!in.job_.owns(token)) return;
            if (token->isCancelled()) return in.job_.finish(JobOutcome::cancelled, std::nullopt);
            if (!shortfall) return in.startExport(project, folder, format, known);
            in.job_.finish(JobOutcome::failed, std::nullopt);
            in.owner.setNotice(shortfall->message());
            // The notice's sizes are the user's; the report says only what ran short.
            in.noteFailure(
                std::make_exception_ptr(MediaError(kReportable, L("磁盘空间不足。当前剪辑已保留。"))));
        });
    });
}

void Workspace::Internals::startExport(const CutProject& project, const fs::path& folder,
                                       AudioOutputFormat format, const std::optional<ProbedFile>& known) {
    owner.stopAudition(true);
    pausePlayer();
    const CancellationToken token = job_.start(L("准备导出"));
    openDocument_.forgetCutOutput();
    const MediaEntries media = mediaBackend_.media();
    runInBackground([media, project, folder, format, known, token,
                     analysed = analysedSource_->version(project),
                     listed = backup_->workRegister()](const MainThreadPost& post) {
        VevazAvezud::DeliveredCut delivered;
        try {
            // The output folder is listed while the export fills it with work: a start after a
            // kill sweeps it even when the user has chosen another output folder meanwhile.
            const ListedWork listedFolder(listed ? &*listed : nullptr, folder);
            // The export's reports carry on to the end, also after a cancel: its last step texts
            // say what was left on disk.
            delivered = VevazAvezud::exportCut(
                media, project, folder, format, token,
                [post, token](double f, const std::string& step) {
                    post([token, f, step](Internals& in) { in.job_.report(token, f, step, true); });
                },
                analysed, known);
        } catch (...) {
            post([error = std::current_exception(), token](Internals& in) { in.exportFailed(error, token); });
            return;
        }
        const fs::path output = delivered.file;
        const std::optional<std::int64_t> channels = delivered.audioChannels;
        std::exception_ptr saveError;
        try {
            // As exported: a touched source is recorded with the time it has now.
            VevazAvezud::save(delivered.project, exportProjectURL(output));
        } catch (...) {
            saveError = std::current_exception();
        }
        // The stems are split from this very file: its facts, the answer the export's check read
        // while it still describes this version, and for a file with channels to split its digest,
        // which lets a file only touched since still be split.
        std::optional<KnownVersion> version;
        try {
            const FileVersion opened(output);
            version = KnownVersion{opened.metadata(), std::nullopt, std::nullopt};
            if (delivered.probedVersion == opened.metadata()) version->probeAnswer = delivered.probeAnswer;
            if (channels && *channels >= kMultichannelCount)
                version->sha256 = verifiedDigest(opened, *makeCancellation());
        } catch (...) {
            // Without its digest only the same facts let the stems go ahead.
        }
        post([output, channels, saveError, token, version](Internals& in) {
            if (in.didExport(output, channels, token, version) && saveError) in.projectSaveFailed(saveError);
        });
    });
}

bool Workspace::Internals::didExport(const fs::path& url, std::optional<std::int64_t> channels,
                                     const CancellationToken& token, std::optional<KnownVersion> version) {
    if (!job_.owns(token)) return false;
    if (token->isCancelled()) {
        job_.finishCancelled(L("已取消导出，原片未改动。"));
        return false;
    }
    preview_->clearSourceReadIssue();
    exportFacts_->noteDelivered(url, std::move(version));
    exportOutputs_->cutExported(channels);
    job_.finishDelivered(url, L("已导出剪后文件及可恢复的剪辑项目。"));
    if (!channels)
        owner.setNotice(L("文件已导出，但未能读取输出声道数。请在目标软件中确认声音和声道后再使用。"));
    else if (*channels >= kMultichannelCount)
        owner.setNotice(
            L("已导出多声道文件。部分剪辑软件会将它混为双声道，可能漏掉某些声道的声音。剪映 11.6 "
              "的一次默认导出测试中，第 4 声道的信号几乎消失。请保留原片，并在目标软件中逐声道核验。"));
    return true;
}

void Workspace::Internals::projectSaveFailed(const std::exception_ptr& error) {
    noteFailure(error);
    job_.setStatus(L("剪后文件已导出，但项目文件保存失败。"));
    owner.setNotice(L("视频或音频已成功导出。项目文件保存失败：%@", describeError(error)));
}

void Workspace::Internals::exportFailed(std::exception_ptr error, const CancellationToken& token) {
    if (!job_.owns(token)) return;
    if (errorIs<ProcessTimeout>(error)) preview_->sourceReadTimedOut(describeError(error));
    job_.finish(error);
}

}  // namespace talvian
