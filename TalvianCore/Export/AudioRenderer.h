#pragma once
// The only sound path of a cut export. ffmpeg decodes the source's first audio stream into
// raw 32-bit float PCM, the kept ranges are joined sample-exactly with short linear fades
// at both edges of every range, and ffmpeg encodes the join as WAV, AAC or ALAC, which is
// checked before the call returns. Stateless; blocks the calling background thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Model/CoreTypes.h"
#include "Process/MediaProbe.h"
#include "SoundCarriage.h"
#include "Support/Cancellation.h"

namespace talvian {

namespace AudioRenderer {

// The join holds one chunk of at most this many bytes at a time.
inline constexpr std::int64_t kChunkBytes = 262'144;
// Each edge of a kept range fades over at most 8 ms and at most a quarter of the range.
inline constexpr double kMaximumFadeSeconds = 0.008;
inline constexpr double kMaximumFadeShare = 0.25;
// AAC is always delivered at this rate, at least at this bit rate and 160 kbit/s per channel.
inline constexpr std::int64_t kAacSampleRate = 48'000;
inline constexpr std::int64_t kMinimumAacBitRate = 192'000;
inline constexpr std::int64_t kAacBitRatePerChannel = 160'000;
// How far a sound alone may decode past the end of the timeline its ranges were measured on
// (seconds). Whole files end within milliseconds of their timeline; more means the timeline
// came from a length the file only guessed.
inline constexpr double kLongestTailPastTimelineSeconds = 0.5;

// What render delivered: the seconds of sound it joined (its frames over the rate), which the
// result lasts, and ffprobe's whole answer (format and streams) about the result, the one read
// of it that the render's own checks judged and that the caller may judge further.
struct RenderedSound {
    double seconds = 0;
    std::string probeAnswer;
};

// Renders the kept ranges (source seconds, in the order given: sorted and disjoint as
// CutMath::kept gives them) of `source`, whose first audio stream is `format` (as the caller
// read it and accepted it with SoundCarriage::require; the renderer reads neither again), into
// `destination` (an ".m4a" or ".wav" name; ffmpeg writes it, replacing a file there). A work
// folder ".TalvianAudio-<UUID>" beside the destination holds the decoded and the joined PCM
// and is removed on every way out.
// `presentationDuration` (seconds): decode on the source's own timeline from time 0, padded
// or cut to exactly that length (the sound of a video); absent for audio-only sources.
// `sourceEnd` (seconds): the end of the timeline the ranges were measured on (the project's
// duration); a range that reaches it ends where the decoded sound ends, however far past that
// the container's stated length lies (it counts an encoder's delay and padding: 0.1 s and more
// in MP3 at 8 or 11.025 kHz). Absent: the presentation duration. Any other range may end at
// most a tenth of a second past the decoded sound. A sound alone whose decode runs more than
// kLongestTailPastTimelineSeconds past `sourceEnd` is refused before anything is joined: its
// timeline is not the file's.
// Progress: the steps of kAudioRenderProgress (ExportProgress.h), decoding, joining, encoding,
// then checking. The token must not be null.
// Throws MediaError: the locator's and the runner's errors, "视频时间轴无效。", the
// cancellation sentence, "音频解码结果不完整，未交付此结果。", "无法创建音频临时文件，请检查输出位置。",
// "剪辑范围超出可处理的音频长度。", "项目时长或音视频信息与原片不一致。请重新分析。" (a sound past
// the timeline's end), "原片的音频在文件标明的结尾之前就已结束，…" (a range past
// the decoded sound), "保留片段中没有可导出的声音，未交付此结果。请在列表中多保留一些内容后再导出。",
// "读取音频临时文件失败，未交付此结果。", file errors, and the result checks'
// "导出音频的声道数或采样率与预期不符，…" and "导出音频的声道布局与原素材不一致，…". Never writes the source.
RenderedSound render(const std::filesystem::path& source, const RenderStreamFormat& format,
                     const std::vector<CutRegion>& kept, const std::filesystem::path& destination,
                     AudioOutputFormat output, const CancellationToken& cancellation,
                     const ProgressCallback& progress, std::optional<double> presentationDuration,
                     std::optional<double> sourceEnd = std::nullopt);

// The source's first audio stream as the renderer reads it: one ffprobe run (15 s) of its
// sample rate, channels and channel layout. Throws the locator's and the runner's errors and
// "无法读取音频采样率或声道信息。".
RenderStreamFormat readStreamFormat(const std::filesystem::path& source,
                                    const CancellationToken& cancellation);

// ---- The pieces, exposed so their exact form can be checked ---------------------------------

// ffprobe's answer about the first audio stream; throws "无法读取音频采样率或声道信息。".
RenderStreamFormat streamFormatFromProbeOutput(std::string_view json);
// The same judgement on the stream itself (for an answer that lists every stream, on
// MediaProbe::firstAudioAnswer's first stream).
RenderStreamFormat streamFormatOf(const std::optional<ProbedStream>& stream);

// ffmpeg's arguments (without the program) that decode the first audio stream to raw PCM.
std::vector<std::string> decodeArguments(const std::filesystem::path& source,
                                         const std::filesystem::path& decoded, std::int64_t sampleRate,
                                         std::optional<double> presentationDuration);

// ffmpeg's arguments (without the program) that encode the joined PCM into `destination`; the
// raw input is named SoundCarriage::encodedLayout's layout when there is one.
std::vector<std::string> encodeArguments(const RenderStreamFormat& format,
                                         const std::filesystem::path& joined,
                                         const std::filesystem::path& destination, AudioOutputFormat output);

// Frames of each edge's linear fade for a range of `rangeSeconds` at `sampleRate`: at least 1.
std::int64_t fadeFrames(double rangeSeconds, std::int64_t sampleRate);

}  // namespace AudioRenderer
}  // namespace talvian
