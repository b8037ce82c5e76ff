#pragma once
// The export side of the review project: one verified cut file in an output folder. The
// result is rendered (or, when nothing is removed, copied) into a hidden work file beside
// its final name, checked, and only then moved to that name without replacing anything.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "MediaEntries.h"
#include "Model/CoreTypes.h"
#include "Model/CutProject.h"
#include "Model/SourceVersion.h"
#include "Process/MediaProbe.h"
#include "Support/Cancellation.h"

namespace talvian::VevazAvezud {

// Below this many kept seconds there is nothing worth exporting.
inline constexpr double kMinimumKeptSeconds = 0.1;
// The delivered duration may differ from the predicted one by 40 ms per joint, and never
// need be closer than 150 ms.
inline constexpr double kDurationTolerancePerRange = 0.04;
inline constexpr double kMinimumDurationTolerance = 0.15;
// A name taken after it was chosen (another export of the same project into the same folder)
// passes the result on to the next free name, at most this many times.
inline constexpr int kDeliveryAttempts = 100;

// What an export delivered: the file under its final name, the channels of its first sound
// stream as AudioStreamProbe reads them (absent when they could not be read), and the project
// as exported: pointed at the version of the source that was read (a touched source's new time).
// A rendered file also comes with the one ffprobe answer its check read (every stream and the
// format) and the facts of the delivered file it describes: the file checked, which the delivery
// only gave its name (both absent when that cannot be told).
struct DeliveredCut {
    std::filesystem::path file;
    std::optional<std::int64_t> audioChannels;
    CutProject project;
    std::optional<std::string> probeAnswer;
    std::optional<SourceMetadata> probedVersion;
};

// The sentence refusing a recording too short to export whatever it keeps: "原片太短（不足 0.1
// 秒），无法导出。请选择更长的原片。" when the whole recording lasts less than kMinimumKeptSeconds
// (or its length is not a number); none otherwise. exportCut refuses with it, and the export panel
// says it before the export is asked for. Pure.
std::optional<std::string> shortSourceRefusal(const CutProject& project);

// True exactly when the format is m4a, no cut of the project is marked for removal (of any
// length) and the source's extension is "mp4" or "m4a" (any case): the export then copies
// the source unchanged. The disk-space preflight uses the same rule. Pure.
bool copiesOriginal(const CutProject& project, AudioOutputFormat format);

// "<source name without extension>-粗剪" (sourceStem: control characters as spaces; a stem too
// long for every candidate name and its project cut: nameWithin kOutputNameReserve) with the
// extension the output will have: "mp4" for a source with video, else the format's own.
std::string outputStem(const CutProject& project);
std::string outputExtension(const CutProject& project, AudioOutputFormat format);

// Exports the project's kept ranges, once its source proved to be the analysed recording
// (verifiedSource with `analysed`; the version proven is held open and is the one read), into
// the first free name for outputStem() in
// `outputFolder` (created with its parents when missing) and returns the delivered file with its
// channels (from the result's probe; a copy, which has none, is read once delivered). The
// name rules (uniqueOutput) are checked before anything is created; a name taken by another
// export meanwhile passes the result on to the next free name (kDeliveryAttempts).
// Nothing removed and m4a copies the source (FileVersion::copyVerified into the hidden work
// file). Every other export first probes the source, once: its duration within
// kSourceDurationTolerance of the project's, a picture exactly when the project has one, and a
// sound whose channels the format carries (SoundCarriage::require), so that nothing is encoded
// for a refused sound; the renderers take the sound's format from that answer. `known`, the
// export panel's answer about the source, is that answer (nothing probed) when the version it
// describes is exactly the version proven and held open. Audio-only sources
// go through the audio renderer, whose last range ends with the decoded sound. Video
// sources go through the media layer's render step, `media.renderVideo` (the only use of
// `media`), in a hidden ".TalvianVideo-<UUID>" folder beside the output: the picture writer,
// the audio renderer over the analysed duration and the mux (progress: kVideoRenderProgress in
// ExportProgress.h), and the merged file must hold both tracks and last the
// picture's length within max(1 / frame rate + 0.002, 0.04) seconds. After the render, and
// after a failed one, the source must still be the version proven (FileVersion::unchanged; a
// changed source's error wins over the render's), and the result, as the render's own check
// read it (one ffprobe answer), must hold a sound track, a picture track exactly when the source
// has one, and the predicted length within max(0.15, 0.04 × ranges) seconds: the project's kept
// duration for a video, the sound the renderer joined for a sound alone.
// Progress ends with 1.0 "导出完成" (or 1.0 "未删除片段，已导出原始副本" for a copy).
// Throws the source check's errors (verifiedSource's: MissingProjectSource, ChangedProjectSource,
// MediaError),
// also for a source changed during the render, uniqueOutput's errors, and MediaError: the
// cancellation sentence, "WAV 导出仅用于纯音频素材；…", shortSourceRefusal's sentence when the
// cut keeps less than kMinimumKeptSeconds of a recording that short, else "全部内容都被标为删除了。…"
// when the cut keeps less,
// "项目时长或音视频信息与原片不一致。请重新分析。", SoundCarriage's refusal,
// "合并后的音画或时长检查未通过，未交付此结果。",
// "导出后的轨道或时长检查未通过，未交付此结果。", "原始副本与原片不一致，未交付此结果。",
// file errors and the errors of the renderers, the mux and the probe. A write the output folder
// refuses (no permission, a read-only disk, no space or quota left) is said as
// "无法写入输出文件夹“<folder>”：<reason>。<step>当前剪辑已保留。", the step freeing space or
// choosing another folder with 更改…. Whatever fails, nothing
// exists under the output name and no work file or work folder is left; the source is never
// written. The token must not be null. Blocks a background thread.
DeliveredCut exportCut(const MediaEntries& media, const CutProject& project,
                       const std::filesystem::path& outputFolder, AudioOutputFormat format,
                       const CancellationToken& cancellation, const ProgressCallback& progress,
                       const std::optional<KnownVersion>& analysed = std::nullopt,
                       const std::optional<ProbedFile>& known = std::nullopt);

}  // namespace talvian::VevazAvezud
