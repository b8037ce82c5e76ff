#pragma once
// Pause analysis: one source file and one set of options become a new review project with
// its pauses, overview waveform and the facts that identify the source later. The source is
// probed once and decoded once by ffmpeg into a small raw PCM file in a private temporary
// folder ("TalvianAnalysis-<UUID>") that is removed on every way out; the quiet-recording
// guard's full-rate stream never touches the disk; nothing is written beside the source.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Analysis/DetailWaveform.h"
#include "Model/CoreTypes.h"
#include "Model/CutProject.h"
#include "Support/Cancellation.h"
#include "Support/FileIdentity.h"

namespace talvian::VevazAvezud {

// Bins of the overview waveform an analysis stores.
inline constexpr int kWaveformBins = 320;
// Decode rates (Hz): the fixed road needs only levels for the overview, the adaptive one
// needs the detector's 20 ms frames.
inline constexpr int kFixedSampleRate = 2000;
inline constexpr int kAdaptiveSampleRate = 8000;

// How much shorter than its file states a recording's sound may be (seconds) and still count
// as whole. Whole files differ by encoder priming and padding, a few frames of 1024 to 2048
// samples: milliseconds, whatever the length. A fixed bound rather than a share of the length,
// so that a long copy that stopped a minute before its end is not taken for whole; half a
// second keeps clear of every whole file and still lets a cut-off file stretch its overview
// by at most that much.
inline constexpr double kMissingSoundToleranceSeconds = 0.5;

// True when sound whose data reaches `reachedSeconds` falls short of the `statedSeconds` its
// file states by more than kMissingSoundToleranceSeconds; false when either is not a finite
// number (nothing to judge by). Pure.
bool soundIsCutShort(double reachedSeconds, double statedSeconds);

// What an analysis gives: the new project, and the facts of the source's first audio track
// from the analysis's own probe, which the detail loader takes instead of probing again (none
// when that probe's answer does not serve it: the loader then probes for itself).
struct AnalysisResult {
    CutProject project;
    std::optional<DetailWaveform::SourceFacts> streamFacts;
    // The whole facts of the version that was analysed (device and inode too), so that a later
    // digest can be taken of exactly that file.
    SourceMetadata sourceVersion;
    // For a sound alone whose decoded sound ends before the project's end (a length its file
    // states that counts an encoder's delay and padding, 0.1 s and more in MP3 at 8 kHz): where
    // that sound ends, in seconds. A cut export ends there (AudioRenderer::render), so this is
    // what tells the length it will deliver. None for a video and for a sound that lasts.
    std::optional<double> soundEnd;
    bool operator==(const AnalysisResult&) const = default;
};

// Analyses `source` (made absolute) with `options`. Progress goes to `progress` (fraction 0…1,
// step text) on the calling thread; a null token is never cancelled. Blocks the calling
// (background) thread while ffprobe and ffmpeg run. Throws MediaError: the options' range
// error, the refusal of a source this user may not read (readError, before any probe), the
// probe's and the runner's errors (cancellation included; a probe that fails on a
// file that is no media at all: "无法识别原片，可能已损坏或不是音视频。请选择视频或音频文件。"),
// "此文件没有音轨…", "此文件包含多条音轨…", "波形数据不完整，请重新分析。", the incomplete-file refusal
// "原片不完整或已损坏…" when the sound's data ends short of the length its file states
// (soundIsCutShort: an audio file's decoded sound, a video's audio packets, both before any
// padding; a WAV header's length, a raw AMR file's frames, any stated length that is not
// SoundLength's guess), "原片的声音编码有一部分无法在本机读取…" instead for AMR sound, whose
// silence frames this build's decoder drops, the count refusal when the project could not be saved (10,000
// pauses or more), the change refusal when the source was rewritten or another file was put under its name
// while it was analysed, and file errors in Chinese.
// The project's duration is the probed one (for a file that states no length, the end of its
// longest stream's packets: MediaProbe::probeOutput), except for a sound alone whose container
// only guesses or states no length (SoundLength::isEstimated), or whose container's stated
// length may fall short (SoundLength::mayEstimate, mayUnderstate) and whose decode runs past it
// by more than kSourceDurationTolerance (recordings joined): there it is the decoded sound's
// length.
AnalysisResult analyze(const std::filesystem::path& source, const CutOptions& options,
                       const CancellationToken& cancellation, const ProgressCallback& progress = {});

// The facts of `source` as an analysis opens it, with the same refusals: readError for a file this
// user may not read, "无法识别原片，…" for one that is no media at all, "此文件没有音轨…" and
// "此文件包含多条音轨…". Nothing is decoded: for a recording chosen again with no edit to keep,
// which is only worth keeping if an analysis could open it. Blocks the calling (background)
// thread while ffprobe runs.
MediaInfo recognisedRecording(const std::filesystem::path& source, const CancellationToken& cancellation);

// Where the decoded sound of `project`'s source ends when that is before the project's end: the
// AnalysisResult::soundEnd that analyze gave, for a project opened from a file, whose analysis
// this session did not see. The first audio track is decoded as analyze decodes a sound alone
// (at the rate of the project's mode; to one channel, which leaves its length as it is) into a
// pipe and its frames are counted; nothing touches the disk. None for a video, for a sound that
// lasts and for a source that does not decode. Blocks the calling (background) thread while
// ffmpeg runs; throws only the cancellation.
std::optional<double> soundEnd(const CutProject& project, const CancellationToken& cancellation);

// `bins` peak values in 0…1 of a raw float PCM file with `channels` interleaved channels: the
// largest finite |sample| of each equal share of the frames, scaled so that the loudest bin is
// 1 and lifted by the square root; all zeros for a silent or empty file. Throws the
// cancellation text between reads, "波形数据不完整，请重新分析。" when a read is not whole
// frames, "无法读取…" when the file cannot be read. Analysis thread.
std::vector<double> waveform(const std::filesystem::path& pcm, int bins, int channels,
                             const Cancellation& cancellation);

// The arguments (after the executable) of the main decode into `output`: C = max(source
// channels, 2) channels at the mode's rate ("-ac C" up to eight; past that the source's own
// channels, left as they are), silencedetect at `thresholdDB` in fixed mode, and
// for a video source -copyts with a chain that starts the audio at 0 and lasts exactly the
// probed duration.
std::vector<std::string> decodeArguments(const std::filesystem::path& source, const MediaInfo& info,
                                         const CutOptions& options, double thresholdDB, int channels,
                                         const std::filesystem::path& output);

// The arguments of the decode that also measures the loudness when the quiet-recording guard
// applies: decodeArguments at the options' threshold, with a first output inserted after the
// input that writes the sound as decoded (the stream's own rate and channels, raw float) to
// standard output. ffmpeg decodes the stream once for both outputs; the main output's data
// and its silencedetect report are those of decodeArguments alone.
std::vector<std::string> guardedDecodeArguments(const std::filesystem::path& source, const MediaInfo& info,
                                                const CutOptions& options, int channels,
                                                const std::filesystem::path& output);

// Only the report lines that the silencedetect filter itself wrote to ffmpeg's standard error
// ("[silencedetect @ 0x…] silence_start: 1.5", "… silence_end: 2.5 | silence_duration: 1"),
// one per line. Everything else ffmpeg prints (tags, file names, statistics) is dropped, so
// text in a recording's metadata can never cut its speech.
std::string silencedetectReport(std::string_view standardError);

}  // namespace talvian::VevazAvezud
