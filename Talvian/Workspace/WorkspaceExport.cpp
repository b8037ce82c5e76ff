// The main output: exporting the reviewed project into a cut file, and the panel's facts that
// depend on how the export will write it.

#include "AnalysedSource.h"
#include "Export/AudioRenderer.h"
#include "Export/CutExport.h"
#include "Export/HandoffPlan.h"
#include "ExportFacts.h"
#include "ExportJob.h"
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

// The cut export as one job: the free-space check, a job of its own that keeps the status line;
// then the export into the output folder with its project file and the facts of the file
// delivered, and the end the user sees.
class Workspace::Internals::CutExportJob final : public ExportJob {
  public:
    // What the export is asked: the project, the output folder and the format; `known`, what the
    // panel read of the source, goes on to the check and the export; `preflight`, a test's check
    // (none: the real one). Main thread.
    CutExportJob(CutProject project, fs::path folder, AudioOutputFormat format,
                 std::optional<ProbedFile> known, DiskPreflight preflight);
    // Starts the job with the check. Main thread.
    void start(Internals& in);

  private:
    // ==== The steps, in their order, each with the thread it runs on.
    void checkSpace();                      // pool; never throws
    void spaceChecked(Internals& in);       // main: the export starts, or the job ends here
    void beginExport(Internals& in);        // main
    void exportInBackground();              // pool: the three steps below
    void writeCut();                        // pool; throws the export's errors
    void saveProject();                     // pool; a failure is kept for the end
    void recordDeliveredVersion();          // pool; never throws
    void deliver(Internals& in);            // main
    void projectSaveFailed(Internals& in);  // main
    void endFailed(Internals& in, const std::exception_ptr& error) override;

    // Asked, on the main thread before the check.
    const CutProject project_;
    const fs::path folder_;
    const AudioOutputFormat format_;
    const std::optional<ProbedFile> known_;
    const DiskPreflight preflight_;
    // The check's answer.
    std::optional<DiskSpaceShortfall> shortfall_;
    // Taken on the main thread when the export starts.
    MediaEntries media_;
    std::optional<KnownVersion> analysed_;
    std::optional<WorkRegister> listed_;
    // The export's answer: the file delivered, the failure to save its project, and the version
    // of the file the stems will split.
    VevazAvezud::DeliveredCut delivered_;
    std::exception_ptr saveError_;
    std::optional<KnownVersion> version_;
};

void Workspace::exportCut() {
    const Operation operation(*this);
    if (!document().project || d_->needsAnalysis() || job().busy) return;
    const auto job = std::make_shared<Internals::CutExportJob>(
        *document().project, exports().outputFolder, exportFormat(),
        d_->exportFacts_->probed(document().project->source), d_->diskPreflight_);
    job->start(*d_);
}

// The export's reports carry on to the end, also after a cancel: its last step texts say what
// was left on disk.
Workspace::Internals::CutExportJob::CutExportJob(CutProject project, fs::path folder,
                                                 AudioOutputFormat format, std::optional<ProbedFile> known,
                                                 DiskPreflight preflight)
    : ExportJob(Reports::toTheEnd),
      project_(std::move(project)),
      folder_(std::move(folder)),
      format_(format),
      known_(std::move(known)),
      preflight_(std::move(preflight)) {}

void Workspace::Internals::CutExportJob::start(Internals& in) {
    startJob(in, std::nullopt);
    runOnPool(in, &CutExportJob::checkSpace, &CutExportJob::spaceChecked);
}

void Workspace::Internals::CutExportJob::checkSpace() {
    try {
        shortfall_ = preflight_ ? preflight_(project_, folder_, format_, token_)
                                : ExportDiskPreflight::check(project_, folder_, format_, token_, known_);
    } catch (...) {
        // The check is advisory: without an answer the export goes ahead.
    }
}

void Workspace::Internals::CutExportJob::spaceChecked(Internals& in) {
    if (!owned(in)) return;
    if (token_->isCancelled()) return in.job_.finish(JobOutcome::cancelled, std::nullopt);
    if (!shortfall_) return beginExport(in);
    in.job_.finish(JobOutcome::failed, std::nullopt);
    in.owner.setNotice(shortfall_->message());
    // The notice's sizes are the user's; the report says only what ran short.
    in.noteFailure(std::make_exception_ptr(MediaError(kReportable, L("磁盘空间不足。当前剪辑已保留。"))));
}

void Workspace::Internals::CutExportJob::beginExport(Internals& in) {
    startDeliveringJob(in, L("准备导出"));
    media_ = in.mediaBackend_.media();
    analysed_ = in.analysedSource_->version(project_);
    listed_ = in.backup_->workRegister();
    runOnPool(in, &CutExportJob::exportInBackground, &CutExportJob::deliver);
}

void Workspace::Internals::CutExportJob::exportInBackground() {
    writeCut();
    saveProject();
    recordDeliveredVersion();
}

void Workspace::Internals::CutExportJob::writeCut() {
    // The output folder is listed while the export fills it with work: a start after a kill
    // sweeps it even when the user has chosen another output folder meanwhile.
    const ListedWork listedFolder(listed_ ? &*listed_ : nullptr, folder_);
    delivered_ =
        VevazAvezud::exportCut(media_, project_, folder_, format_, token_, progress_, analysed_, known_);
}

void Workspace::Internals::CutExportJob::saveProject() {
    try {
        // As exported: a touched source is recorded with the time it has now.
        VevazAvezud::save(delivered_.project, exportProjectURL(delivered_.file));
    } catch (...) {
        saveError_ = std::current_exception();
    }
}

void Workspace::Internals::CutExportJob::recordDeliveredVersion() {
    // The stems are split from this very file: its facts, the answer the export's check read
    // while it still describes this version, and for a file with channels to split its digest,
    // which lets a file only touched since still be split.
    const std::optional<std::int64_t>& channels = delivered_.audioChannels;
    try {
        const FileVersion opened(delivered_.file);
        version_ = KnownVersion{opened.metadata(), std::nullopt, std::nullopt};
        if (delivered_.probedVersion == opened.metadata()) version_->probeAnswer = delivered_.probeAnswer;
        if (channels && *channels >= kMultichannelCount)
            version_->sha256 = verifiedDigest(opened, *makeCancellation());
    } catch (...) {
        // Without its digest only the same facts let the stems go ahead.
    }
}

void Workspace::Internals::CutExportJob::deliver(Internals& in) {
    if (!answerStands(in, L("已取消导出，原片未改动。"))) return;
    const fs::path& url = delivered_.file;
    const std::optional<std::int64_t> channels = delivered_.audioChannels;
    in.preview_->clearSourceReadIssue();
    in.exportFacts_->noteDelivered(url, std::move(version_));
    in.exportOutputs_->cutExported(channels);
    in.job_.finishDelivered(url, L("已导出剪后文件及可恢复的剪辑项目。"));
    if (!channels)
        in.owner.setNotice(L("文件已导出，但未能读取输出声道数。请在目标软件中确认声音和声道后再使用。"));
    else if (*channels >= kMultichannelCount)
        in.owner.setNotice(
            L("已导出多声道文件。部分剪辑软件会将它混为双声道，可能漏掉某些声道的声音。剪映 11.6 "
              "的一次默认导出测试中，第 4 声道的信号几乎消失。请保留原片，并在目标软件中逐声道核验。"));
    if (saveError_) projectSaveFailed(in);
}

void Workspace::Internals::CutExportJob::projectSaveFailed(Internals& in) {
    in.noteFailure(saveError_);
    in.job_.setStatus(L("剪后文件已导出，但项目文件保存失败。"));
    in.owner.setNotice(L("视频或音频已成功导出。项目文件保存失败：%@", describeError(saveError_)));
}

void Workspace::Internals::CutExportJob::endFailed(Internals& in, const std::exception_ptr& error) {
    if (errorIs<ProcessTimeout>(error)) in.preview_->sourceReadTimedOut(describeError(error));
    in.job_.finish(error);
}

}  // namespace talvian
