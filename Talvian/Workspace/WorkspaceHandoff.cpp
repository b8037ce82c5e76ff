// The two outputs besides the cut file: one WAV per channel of a multichannel export, and
// the editor hand-off package of a video source (for audio sources, a WAV cut file).

#include "AnalysedSource.h"
#include "Export/ChannelStems.h"
#include "Export/ExportDiskPreflight.h"
#include "Export/HandoffPackage.h"
#include "ExportFacts.h"
#include "ExportJob.h"
#include "ExportOutputs.h"
#include "Model/FileNaming.h"
#include "SessionBackupKeeper.h"
#include "Support/FileSystem.h"
#include "Support/Localization.h"
#include "Support/WorkRegister.h"
#include "WorkspaceInternals.h"

namespace fs = std::filesystem;

namespace talvian {

namespace {

// Channel counts worth splitting into stems.
constexpr std::int64_t kMinimumStemChannels = 3;
// Characters of a UUID that name a stems folder.
constexpr std::size_t kStemsFolderIDCharacters = 8;

// Where a panel that saves into the output folder opens. A file panel told a folder that does not
// exist opens in the process's working folder instead (on a fresh account the output folder is
// not made before the first export), and what is saved there at once lands far from where the
// export panel says its files go: the output folder is made as the export would make it, and
// when it cannot be, the panel opens in the nearest folder on its way that exists.
fs::path panelFolderFor(const fs::path& outputFolder) {
    std::error_code error;
    fs::create_directories(outputFolder, error);
    if (!error) return outputFolder;
    fs::path folder = existingAncestor(outputFolder);
    // A file in the way of the output folder is no place to open.
    while (!fs::is_directory(folder, error) && folder.has_relative_path()) folder = folder.parent_path();
    return folder;
}

}  // namespace

// ---- Channel stems

// The split of the delivered cut file into one WAV per channel, in a new folder.
class Workspace::Internals::ChannelStemsJob final : public ExportJob {
  public:
    // The file to split, the folder to make for its stems, the version of the file as delivered
    // and the list of unfinished work to keep the folder in while it fills. Main thread.
    ChannelStemsJob(fs::path exported, fs::path stems, std::optional<KnownVersion> delivered,
                    std::optional<WorkRegister> listed)
        : exported_(std::move(exported)),
          stems_(std::move(stems)),
          delivered_(std::move(delivered)),
          listed_(std::move(listed)) {}
    // Starts the job and the split. Main thread.
    void start(Internals& in);

  private:
    void split();                 // pool; throws the split's errors
    void deliver(Internals& in);  // main

    const fs::path exported_;
    const fs::path stems_;
    const std::optional<KnownVersion> delivered_;
    const std::optional<WorkRegister> listed_;
    // The split's answer.
    fs::path folder_;
};

void Workspace::exportChannelStems() {
    const Operation operation(*this);
    if (job().busy || exports().outputIsHandoff || !document().cutOutput ||
        !exports().exportedAudioChannels || *exports().exportedAudioChannels < kMinimumStemChannels ||
        !d_->window_)
        return;
    const fs::path exported = *document().cutOutput;
    const auto parent = d_->showPanel([this] {
        return d_->window_->chooseFolder(
            {L("选择声道文件保存位置"),
             L("将新建文件夹，每个声道生成一份同步 "
               "WAV。与视频一起使用时，请对齐起点并静音视频自带音频，再逐声道检查。"),
             panelFolderFor(exports().outputFolder)});
    });
    // The panel was modal: another job or result may have arrived meanwhile.
    if (!parent || job().busy || document().cutOutput != exported || exports().outputIsHandoff) return;
    fs::path stems =
        *parent / (L("声道") + "-WAV-" + Uuid::random().string().substr(0, kStemsFolderIDCharacters));
    const auto job = std::make_shared<Internals::ChannelStemsJob>(
        exported, std::move(stems), d_->exportFacts_->delivered(exported), d_->backup_->workRegister());
    job->start(*d_);
}

void Workspace::Internals::ChannelStemsJob::start(Internals& in) {
    startJob(in, L("准备分离声道"));
    runOnPool(in, &ChannelStemsJob::split, &ChannelStemsJob::deliver);
}

void Workspace::Internals::ChannelStemsJob::split() {
    // Listed while it is being filled: a start after a kill names the unfinished folder.
    const ListedWork listedStems(listed_ ? &*listed_ : nullptr, stems_);
    folder_ = ChannelStems::exportStems(exported_, stems_, token_, progress_, delivered_);
}

void Workspace::Internals::ChannelStemsJob::deliver(Internals& in) {
    if (!answerStands(in, L("已取消导出，原片未改动。"))) return;
    in.exportOutputs_->stemsExported(folder_);
    in.job_.finish(JobOutcome::succeeded, L("已生成各声道 WAV；对齐视频起点并检查混音。"));
    in.owner.setNotice(L(
        "各声道 WAV 已生成。请分别放入独立音轨并对齐到同一起点，勿首尾串接；与视频一起使用时先静音视频自带音"
        "频。逐声道试听；混音后检查同步、相位和峰值，峰值超标时降低音轨音量并重新检查。"));
}

// ---- Editor hand-off

// The hand-off package of a video source, made in the place the user chose.
class Workspace::Internals::HandoffJob final : public ExportJob {
  public:
    // The project to hand off, as it was when the place was asked for, and the package to make.
    // Main thread.
    HandoffJob(CutProject project, fs::path package)
        : project_(std::move(project)), package_(std::move(package)) {}
    // Starts the job and the package. Main thread.
    void start(Internals& in);

  private:
    void makePackage();           // pool; throws the hand-off's errors
    void deliver(Internals& in);  // main
    void endFailed(Internals& in, const std::exception_ptr& error) override;

    const CutProject project_;
    const fs::path package_;
    // Taken on the main thread when the job starts.
    std::optional<WorkRegister> listed_;
    std::optional<KnownVersion> analysed_;
    // The package's answer.
    EditorHandoffResult result_;
};

void Workspace::exportHandoff() {
    const Operation operation(*this);
    if (!document().project || d_->needsAnalysis() || job().busy) return;
    if (!document().project->info.hasVideo) {
        setAudioHandoffInfoPresented(true);
        return;
    }
    if (!d_->window_) return;
    // Refused before a place is asked for, when the sound's facts already tell.
    if (auto refusal = exportHandoffRefusal()) {
        d_->job_.start(std::nullopt);
        return d_->job_.finish(JobOutcome::failed, std::move(*refusal));
    }
    CutProject project = *document().project;
    SavePanelRequest request;
    request.kind = SavePanelRequest::Kind::package;
    request.title = L("导出剪映工程 · 试验");
    request.prompt = L("生成交接包");
    request.nameLabel = L("交接包名称：");
    // Named as every name made from the source is (a name that is not UTF-8 in its readable form),
    // a long one cut so that the package's folder can be made.
    request.defaultName = nameWithin(sourceStem(project.source), L(" 剪映交接"));
    request.startFolder = panelFolderFor(exports().outputFolder);
    request.message =
        L("保留完整原片和可调整的切点，约占用 %@。已用30fps H.264测试片实测剪映 Mac "
          "5.5.0、11.6.0。暂限标准 SDR（Rec.709）、固定帧率的单音轨视频。切点对齐整帧，不传递音频淡入淡出。",
          byteCountText(project.sourceBytes));
    const auto chosen = d_->showPanel([this, &request] { return d_->window_->chooseSaveLocation(request); });
    if (!chosen || job().busy) return;
    const auto job = std::make_shared<Internals::HandoffJob>(std::move(project), *chosen);
    job->start(*d_);
}

void Workspace::Internals::HandoffJob::start(Internals& in) {
    startDeliveringJob(in, L("正在检查工程交接条件…"));
    listed_ = in.backup_->workRegister();
    analysed_ = in.analysedSource_->version(project_);
    runOnPool(in, &HandoffJob::makePackage, &HandoffJob::deliver);
}

void Workspace::Internals::HandoffJob::makePackage() {
    result_ = EditorHandoff::exportPackage(project_, package_, token_, progress_,
                                           listed_ ? &*listed_ : nullptr, analysed_);
}

void Workspace::Internals::HandoffJob::deliver(Internals& in) {
    if (!answerStands(in, L("已取消工程导出，原片未改动。"))) return;
    in.exportOutputs_->handoffExported(result_.xmlURL);
    in.job_.finishDelivered(result_.folder,
                            L("已生成 %@ 段工程，共 %@。下一步在剪映首页导入时间线。",
                              static_cast<long long>(result_.clips), timeLabel(result_.duration)));
}

void Workspace::Internals::HandoffJob::endFailed(Internals& in, const std::exception_ptr& error) {
    in.job_.finish(error, L("已取消工程导出，原片未改动。"));
}

void Workspace::exportAudioHandoffWAV() {
    const Operation operation(*this);
    const bool ready = exports().audioHandoffInfoPresented && document().project &&
                       !document().project->info.hasVideo && document().source &&
                       document().project->source == document().source->string() && !d_->needsAnalysis() &&
                       !job().busy;
    setAudioHandoffInfoPresented(false);
    if (!ready) return;
    setAudioOutputFormat(AudioOutputFormat::wav);
    exportCut();
}

}  // namespace talvian
