#include "CutExport.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>
#include <vector>

#include "AudioRenderer.h"
#include "Model/CutMath.h"
#include "Model/FileNaming.h"
#include "Model/SourceVersion.h"
#include "Process/MediaProbe.h"
#include "Process/SoundLength.h"
#include "Support/FileIdentity.h"
#include "Support/FileSystem.h"
#include "Support/FileVersion.h"
#include "Support/Localization.h"
#include "Support/NumberText.h"
#include "Support/Uuid.h"

namespace talvian::VevazAvezud {

namespace {

std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return text;
}

MediaError copyMismatch() {
    return MediaError(L("原始副本与原片不一致，未交付此结果。"));
}

// The project's timeline must be the source's: the cut times of a project that claims 30 s of a
// 57 s recording would drop the end without a word. And a sound whose channels the format cannot
// carry is refused here, before a picture or a sound is encoded for nothing. One ffprobe answer
// serves both, and gives the renderers the sound's format: nothing reads the source's facts again.
// The export panel's answer stands for the probe when it describes exactly the version held open.
RenderStreamFormat checkSource(const CutProject& project, AudioOutputFormat format, const FileVersion& read,
                               const std::optional<ProbedFile>& known,
                               const CancellationToken& cancellation) {
    const bool answered = known && known->version && *known->version == read.metadata();
    const auto answer = answered ? MediaProbe::completedAnswer(project.source, known->answer, cancellation)
                                 : MediaProbe::probeAnswer(project.source, cancellation);
    const MediaInfo probed = MediaProbe::mediaInfoFromProbeAnswer(answer, fileBytes(project.source));
    // A raw stream of sound frames states only a guess: the renderer holds its decode to the
    // timeline instead.
    if (!SoundLength::fitsTimeline(answer, probed, project.info.duration) ||
        probed.hasVideo != project.info.hasVideo)
        throw MediaError(L("项目时长或音视频信息与原片不一致。请重新分析。"));
    const auto stream = MediaProbe::firstStream(MediaProbe::firstAudioAnswer(answer));
    // A picture without any sound track is refused by the picture writer's own words.
    if (project.info.hasVideo && !stream) throw MediaError(L("无法读取画面或音轨。"));
    const RenderStreamFormat sound = AudioRenderer::streamFormatOf(stream);
    SoundCarriage::require(sound, format, project.info.hasVideo);
    return sound;
}

// The render must have read one version of the source from start to end: the version proven
// at the start, still under its name with the same device, inode, size and exact modification
// time. A source rewritten, grown, cut short or replaced meanwhile may have given a result that
// mixes two recordings.
void checkSourceUnchanged(const CutProject& project, const FileVersion& read) {
    project.validateSource();
    if (!read.unchanged()) project.throwChangedSource();
}

// Moves the work file to `output`, or, when another export took that name meanwhile, to the
// next free one; returns the delivered name.
std::filesystem::path deliver(const std::filesystem::path& work, std::filesystem::path output,
                              const std::filesystem::path& folder, const std::string& stem,
                              const std::string& extension, const Cancellation& cancellation) {
    for (int attempt = 1;; ++attempt) {
        cancellation.check();
        if (moveIfFree(work, output)) return output;
        if (attempt == kDeliveryAttempts) throw fileError(L("保存"), output, EEXIST);
        output = uniqueOutput(folder, stem, extension, cancellation);
    }
}

// What a render left in the work file: the seconds it must last, and the one ffprobe answer
// about it that the render's own check read.
struct Rendered {
    double expectedSeconds = 0;
    std::string probeAnswer;
};

// Renders the kept ranges into the work file. The result must last the project's kept duration
// for a video (its sound is decoded onto the picture's timeline), the sound the renderer joined
// for a sound alone, which ends where the decoded sound ends. A render that fails on a source
// changed meanwhile fails for that reason: what it read mixes two recordings, whatever its own
// complaint.
Rendered render(const MediaEntries& media, const CutProject& project, const RenderStreamFormat& sound,
                const std::vector<CutRegion>& kept, const std::filesystem::path& work,
                AudioOutputFormat format, const FileVersion& read, const CancellationToken& cancellation,
                const ProgressCallback& progress) {
    const auto source = std::filesystem::path(project.source);
    try {
        if (project.info.hasVideo)
            return {project.keptDuration(),
                    media.renderVideo(source, project.info, sound, kept, work, cancellation, progress)};
        auto rendered = AudioRenderer::render(source, sound, kept, work, format, cancellation, progress,
                                              std::nullopt, project.info.duration);
        return {rendered.seconds, std::move(rendered.probeAnswer)};
    } catch (const OperationCancelled&) {
        throw;
    } catch (...) {
        checkSourceUnchanged(project, read);
        throw;
    }
}

// The first audio stream's channels as AudioStreamProbe judges them; absent when it cannot say.
std::optional<std::int64_t> audioChannels(const nlohmann::json& answer) {
    try {
        return AudioStreamProbe::fromStream(MediaProbe::firstStream(MediaProbe::firstAudioAnswer(answer)))
            .channels;
    } catch (const MediaError&) {
        return std::nullopt;
    }
}

// The work file must hold a sound track, a picture track exactly when the source has one, and
// last as long as the render says. Judged on the answer the render's own check read; returns the
// sound's channels, read from the same answer.
std::optional<std::int64_t> checkDelivery(const std::filesystem::path& work, const CutProject& project,
                                          const Rendered& rendered, std::size_t rangeCount) {
    const nlohmann::json answer = MediaProbe::parse(rendered.probeAnswer);
    auto info = MediaProbe::mediaInfoFromProbeAnswer(answer, fileBytes(work));
    const double expectedSeconds = rendered.expectedSeconds;
    double tolerance =
        std::max(kMinimumDurationTolerance, kDurationTolerancePerRange * static_cast<double>(rangeCount));
    if (!info.hasAudio || info.hasVideo != project.info.hasVideo ||
        !(std::fabs(info.duration - expectedSeconds) < tolerance))
        throw MediaError(L("导出后的轨道或时长检查未通过，未交付此结果。"));
    return audioChannels(answer);
}

// Whether `path` is `folder` or lies inside it, as spelt (no link is followed: the export names
// its own files from the folder it was given).
bool isWithin(const std::filesystem::path& path, const std::filesystem::path& folder) {
    const auto inner = path.lexically_normal();
    auto outer = folder.lexically_normal();
    if (!outer.has_filename()) outer = outer.parent_path();
    return std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end()).first == outer.end();
}

// A write the output folder refused (no permission, a read-only disk, no room or quota left)
// is one the user can mend: the sentence names the folder, the step that mends it (freeing space,
// or another folder through 更改…) and that nothing of the edit is lost. Other failures, and
// those of the source or the system's temporary folder, keep their own sentence.
std::optional<FileError> outputFolderRefusal(const FileError& error, const std::filesystem::path& folder) {
    const int code = error.code();
    const bool full = code == ENOSPC || code == EDQUOT;
    if (!(full || deniesPermission(code) || code == EROFS) || error.path().empty() ||
        !isWithin(error.path(), folder))
        return std::nullopt;
    const std::string step = full ? L("请释放空间，或点“更改…”换一个输出文件夹后重新导出。")
                                  : L("请点“更改…”换一个输出文件夹后重新导出。");
    return FileError(
        L("无法写入输出文件夹%@：%@。%@当前剪辑已保留。", pathLabel(folder), systemErrorText(code), step),
        error.diagnostics(), code, error.path());
}

DeliveredCut exportVerified(const MediaEntries& media, const VerifiedSource& verified,
                            const std::filesystem::path& outputFolder, AudioOutputFormat format,
                            const CancellationToken& cancellation, const ProgressCallback& progress,
                            const std::optional<ProbedFile>& known);

}  // namespace

bool copiesOriginal(const CutProject& project, AudioOutputFormat format) {
    if (format != AudioOutputFormat::m4a) return false;
    if (std::any_of(project.cuts.begin(), project.cuts.end(),
                    [](const CutRegion& cut) { return cut.remove; }))
        return false;
    auto extension = lowercased(std::filesystem::path(project.source).extension().string());
    return extension == ".mp4" || extension == ".m4a";
}

std::optional<std::string> shortSourceRefusal(const CutProject& project) {
    if (project.info.duration >= kMinimumKeptSeconds) return std::nullopt;
    return L("原片太短（不足 %@ 秒），无法导出。请选择更长的原片。", shortestDecimal(kMinimumKeptSeconds));
}

std::string outputStem(const CutProject& project) {
    // The export is named to be read, and passed on to systems that hold only UTF-8 names. A
    // recording's long name (a course's title) is cut so that every candidate name and its project
    // can be made; "-粗剪" stays.
    return nameWithin(sourceStem(project.source), "-" + L("粗剪"), kOutputNameReserve);
}

std::string outputExtension(const CutProject& project, AudioOutputFormat format) {
    return project.info.hasVideo ? "mp4" : rawValue(format);
}

DeliveredCut exportCut(const MediaEntries& media, const CutProject& analysedProject,
                       const std::filesystem::path& outputFolder, AudioOutputFormat format,
                       const CancellationToken& cancellation, const ProgressCallback& progress,
                       const std::optional<KnownVersion>& analysed, const std::optional<ProbedFile>& known) {
    // Held open to the end: the version read is the one proven here.
    const VerifiedSource verified = verifiedSource(analysedProject, analysed, *cancellation);
    try {
        return exportVerified(media, verified, outputFolder, format, cancellation, progress, known);
    } catch (const FileError& error) {
        if (auto refusal = outputFolderRefusal(error, outputFolder)) throw *refusal;
        throw;
    }
}

namespace {

DeliveredCut exportVerified(const MediaEntries& media, const VerifiedSource& verified,
                            const std::filesystem::path& outputFolder, AudioOutputFormat format,
                            const CancellationToken& cancellation, const ProgressCallback& progress,
                            const std::optional<ProbedFile>& known) {
    const CutProject& project = verified.project;
    cancellation->check();
    if (format == AudioOutputFormat::wav && project.info.hasVideo)
        throw MediaError(L("WAV 导出仅用于纯音频素材；视频请使用 MP4 导出。"));

    const auto kept = CutMath::kept(project.cuts, project.info.duration);
    double keptSeconds = 0;
    for (const auto& range : kept) keptSeconds += std::max(0.0, range.end - range.start);
    if (kept.empty() || !(keptSeconds >= kMinimumKeptSeconds)) {
        // Restoring what was removed helps only a recording that would be long enough whole.
        if (const auto refusal = shortSourceRefusal(project)) throw MediaError(kReportable, *refusal);
        throw MediaError(kReportable, L("全部内容都被标为删除了。请恢复至少一段内容后再导出。"));
    }

    // Every name rule is checked before anything is created or rendered.
    const auto source = std::filesystem::path(project.source);
    const auto stem = outputStem(project);
    const auto extension = outputExtension(project, format);
    const auto output = uniqueOutput(outputFolder, stem, extension, *cancellation);
    const bool copies = copiesOriginal(project, format);
    const std::optional<RenderStreamFormat> sound =
        copies ? std::nullopt
               : std::optional(checkSource(project, format, verified.file, known, cancellation));

    std::error_code error;
    std::filesystem::create_directories(outputFolder, error);
    if (error) throw fileError(L("创建"), outputFolder, error.value());
    const WorkPath work =
        makeWorkFile(outputFolder / (".Talvian-" + Uuid::random().string() + "." + extension), output);

    if (copies) {
        cancellation->check();
        // The work file exists already, empty and locked by the export (makeWorkFile).
        UniqueFd writer(::open(work.path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW));
        if (!writer) throw fileError(L("写入"), output, errno);
        if (!verified.file.copyVerified(std::move(writer), work.path(), output, *cancellation))
            throw copyMismatch();
        DeliveredCut delivered{deliver(work.path(), output, outputFolder, stem, extension, *cancellation),
                               std::nullopt, project};
        if (progress) progress(1.0, L("未删除片段，已导出原始副本"));
        // Nothing probed the copy: its channels are read once it is delivered, under a token of
        // their own, so that a cancel that comes too late to stop the copy cannot lose them.
        try {
            delivered.audioChannels = AudioStreamProbe::read(delivered.file, makeCancellation()).channels;
        } catch (...) {
            // Unknown channels: the caller says so.
        }
        return delivered;
    }

    const Rendered rendered =
        render(media, project, *sound, kept, work.path(), format, verified.file, cancellation, progress);
    checkSourceUnchanged(project, verified.file);

    const auto channels = checkDelivery(work.path(), project, rendered, kept.size());
    // The file the answer describes, as it is now that nothing writes it any more.
    std::optional<SourceMetadata> checked;
    try {
        checked = SourceMetadata::read(work.path());
    } catch (const std::system_error&) {
    }
    DeliveredCut delivered{deliver(work.path(), output, outputFolder, stem, extension, *cancellation),
                           channels, project};
    // The delivery renames the file, which moves its change time alone.
    try {
        const SourceMetadata named = SourceMetadata::read(delivered.file);
        if (checked && named.sameFileRenamed(*checked)) {
            delivered.probeAnswer = rendered.probeAnswer;
            delivered.probedVersion = named;
        }
    } catch (const std::system_error&) {
        // Unknown: a later reader probes the file itself.
    }
    if (progress) progress(1.0, L("导出完成"));
    return delivered;
}

}  // namespace

}  // namespace talvian::VevazAvezud
