#include "PauseAnalysis.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <nlohmann/json.hpp>
#include <regex>
#include <span>

#include "AdaptiveDetector.h"
#include "DetailWaveform.h"
#include "Model/CutMath.h"
#include "PcmReader.h"
#include "Process/Dependencies.h"
#include "Process/MediaProbe.h"
#include "Process/Runner.h"
#include "Process/SoundLength.h"
#include "QuietRecordingGuard.h"
#include "Support/FileSystem.h"
#include "Support/FileVersion.h"
#include "Support/Localization.h"
#include "Support/NumberText.h"
#include "Support/Uuid.h"

namespace talvian::VevazAvezud {

namespace {

constexpr std::size_t kWaveformReadBytes = 262144;
// Peaks at or below this count as silence when the overview is scaled.
constexpr double kWaveformScaleFloor = 0.0001;
// The main decode's own progress stops here; the last tenth is detection and the overview.
constexpr double kDecodeProgressLimit = 0.9;
// Versions of a new project (plus the right-padding offset when paddingRight is set).
constexpr std::int64_t kFixedVersion = CutProject::kBaseFixedPath;
constexpr std::int64_t kAdaptiveVersion = CutProject::kBaseAnyModePath;
// ffmpeg's name for its standard output as an output file.
constexpr std::string_view kStandardOutput = "pipe:1";

// The most channels the decode names with "-ac" (ffmpeg's default layouts reach 7.1).
constexpr int kLargestRemixedChannelCount = 8;

// How far before the point that matters the check of a video's sound starts reading: a seek
// lands near the time asked, not on it, and a few seconds of packets cost next to nothing.
constexpr double kSoundTailReadSeconds = 5.0;

// ffprobe refuses what is no media at all (a text file, an empty file): that is said about the
// recording, not with the general advice about the output folder. An interrupted probe keeps
// its own sentence.
nlohmann::json probeSource(const std::filesystem::path& source, const CancellationToken& token) {
    try {
        return MediaProbe::probeAnswer(source, token);
    } catch (const ProcessFailure& failure) {
        if (failure.kind() != ProcessFailure::Kind::incomplete) throw;
        throw MediaError(L("无法识别原片，可能已损坏或不是音视频。请选择视频或音频文件。"),
                         failure.diagnostics());
    }
}

// The probed facts of a source an analysis can read: one sound track to judge and cut.
MediaInfo analysableInfo(const nlohmann::json& probed, const std::filesystem::path& source) {
    const MediaInfo info = MediaProbe::mediaInfoFromProbeAnswer(probed, fileBytes(source));
    if (!info.hasAudio) throw MediaError(L("此文件没有音轨，无法判断口播停顿。"));
    if (info.audioTracks != 1)
        throw MediaError(
            L("此文件包含多条音轨，暂无法分析，以免切掉其他音轨里的内容。"
              "请先在剪辑软件中导出包含所需声音的单条音轨副本，试听确认后再导入。"));
    return info;
}

MediaError changedDuringAnalysis() {
    return MediaError(L("分析期间原片发生了变化，本次结果已丢弃。请等文件保存完毕后重新分析。"));
}

MediaError incompleteSource() {
    return MediaError(L("原片不完整或已损坏，声音比文件标明的时长短，请换用完整的文件。"));
}

// The frames are in the file but the decoder here cannot read all of them (AMR's comfort-noise
// frames, for one): the file is not to blame, and another copy would fail the same way.
MediaError unreadableCoding() {
    return MediaError(
        L("原片的声音编码有一部分无法在本机读取，文件本身可能是完好的。"
          "请先用其他软件把它转换为常见格式（如 WAV 或 M4A），再导入转换后的文件。"));
}

// AMR decoders of this build drop the frames of its silence coding.
bool isAmr(const std::optional<ProbedStream>& stream) {
    return stream && stream->codecName && (*stream->codecName == "amr_nb" || *stream->codecName == "amr_wb");
}

// What a sound alone's file says of its length: the length its decode must reach, if any (a
// WAV header's, a raw AMR file's frames, any stated length that is not a guess), and whether
// its container only guesses, so that the decode measures it.
struct SoundAloneLength {
    std::optional<double> wholeSeconds;
    bool guessed = false;
};
SoundAloneLength soundAloneLength(const std::filesystem::path& source, const nlohmann::json& probed,
                                  const AudioReach::StatedTiming& stated, double probedDuration,
                                  const Cancellation& cancellation) {
    if (auto header = SoundLength::wavStatedSeconds(source)) return {header, false};
    if (auto frames = SoundLength::amrFramedSeconds(source, cancellation)) return {frames, true};
    if (SoundLength::isEstimated(probed, source)) return {std::nullopt, true};
    return {stated.durationSeconds.value_or(probedDuration), false};
}

// A video's sound is padded to the picture's length by the decode itself, so its data is
// measured at the source, before any padding: the packets of its last seconds must reach the
// end the file states for the stream. A stream that states no end, or a file that cannot be
// sought, is not judged.
void requireWholeVideoSound(const std::filesystem::path& source, const AudioReach::StatedTiming& stated,
                            const CancellationToken& token) {
    if (!stated.startSeconds || !stated.durationSeconds) return;
    const double statedEnd = *stated.startSeconds + *stated.durationSeconds;
    const double from = std::max(statedEnd - kMissingSoundToleranceSeconds - kSoundTailReadSeconds, 0.0);
    std::optional<double> reached;
    try {
        reached = AudioReach::dataEndSeconds(source, from, token);
    } catch (const OperationCancelled&) {
        throw;
    } catch (const UserError&) {
        return;
    }
    // No packet from `from` on: the data ends before it.
    if (soundIsCutShort(reached.value_or(from), statedEnd)) throw incompleteSource();
}

void reportProgress(const ProgressCallback& progress, double fraction, const std::string& step) {
    if (progress) progress(fraction, step);
}

// What the one probe of an analysis gives: the media facts, the sound's format and the length
// the file states for its sound, which its data must reach.
struct ProbedSource {
    nlohmann::json probed;
    MediaInfo info;
    // The first audio stream alone, as "-select_streams a:0" would give it.
    nlohmann::json audioAnswer;
    AudioStreamInfo stream;
    AudioReach::StatedTiming stated;
};

// Probes the source held open with `before`'s facts and refuses what an analysis cannot read:
// no sound, several sound tracks, a file rewritten since it was opened, a video whose sound
// stops short of what it states.
ProbedSource probedSource(const std::filesystem::path& source, const SourceMetadata& before,
                          const CancellationToken& token) {
    nlohmann::json probed = probeSource(source, token);
    const MediaInfo info = analysableInfo(probed, source);
    if (info.bytes != before.bytes) throw changedDuringAnalysis();
    nlohmann::json audioAnswer = MediaProbe::firstAudioAnswer(probed);
    const AudioStreamInfo stream = AudioStreamProbe::fromStream(MediaProbe::firstStream(audioAnswer));
    const AudioReach::StatedTiming stated = AudioReach::statedTiming(audioAnswer);
    if (info.hasVideo) requireWholeVideoSound(source, stated, token);
    return {std::move(probed), info, std::move(audioAnswer), stream, stated};
}

// What the main decode left besides its PCM file: ffmpeg's standard error (which holds the
// silencedetect report in fixed mode), and the threshold the quiet-recording guard chose when
// it applies.
struct DecodedSound {
    ProcessResult result;
    std::optional<double> effectiveThresholdDB;
};

// Decodes the sound into `waveformPath` (`channels` channels at `rate`), with the
// quiet-recording guard's measurement and, for a quiet recording, a second decode at the
// lowered threshold.
DecodedSound decodeSound(const std::filesystem::path& source, const ProbedSource& facts,
                         const CutOptions& options, int channels, int rate,
                         const std::filesystem::path& waveformPath, const CancellationToken& token,
                         const ProgressCallback& progress) {
    // Only a guess for a raw stream of sound frames: the progress stops short of its end anyway.
    const double expectedBytes = facts.info.duration * rate * channels * 4;
    const std::string decodeStep = L("分析音量与停顿");
    // The decode's progress never goes back, not even when a quiet recording is decoded again.
    double decodeProgress = 0;
    auto decodeTick = [&] {
        decodeProgress = std::max(
            decodeProgress,
            std::min(static_cast<double>(fileBytes(waveformPath)) / expectedBytes, kDecodeProgressLimit));
        reportProgress(progress, decodeProgress, decodeStep);
    };
    const auto decode = [&](const std::vector<std::string>& arguments,
                            const Runner::OutputCallback& onOutput = {}) {
        return Runner::runWriting(waveformPath, Dependencies::require("ffmpeg"), arguments, token,
                                  std::nullopt, {}, decodeTick, onOutput);
    };

    if (!QuietRecordingGuard::applies(options))
        return {
            decode(decodeArguments(source, facts.info, options, options.thresholdDB, channels, waveformPath)),
            std::nullopt};
    reportProgress(progress, 0, L("正在测量录音响度"));
    // The guard needs the whole recording's loudness before the threshold is known. One decode
    // serves both: its full-rate stream reaches the meter through a pipe (only the window levels
    // are kept, nothing goes to disk), while the main chain runs beside it at the threshold the
    // guard keeps for every recording that is not quiet.
    QuietRecordingGuard::LoudnessMeter meter(static_cast<int>(facts.stream.sampleRate),
                                             static_cast<int>(facts.stream.channels));
    DecodedSound decoded{decode(guardedDecodeArguments(source, facts.info, options, channels, waveformPath),
                                [&meter](std::span<const std::byte> bytes) { meter.add(bytes); }),
                         std::nullopt};
    const double threshold = QuietRecordingGuard::effectiveThreshold(options, meter.referenceDB());
    decoded.effectiveThresholdDB = threshold;
    if (threshold != options.thresholdDB) {
        // A quiet recording: the main decode runs again at the lowered threshold.
        decoded.result = {};
        std::error_code ignored;
        std::filesystem::remove(waveformPath, ignored);
        decoded.result =
            decode(decodeArguments(source, facts.info, options, threshold, channels, waveformPath));
    }
    return decoded;
}

// How long the analysed sound lasts: the project's duration, and where a sound alone's decoded
// sound ends when that is before it.
struct SoundLengths {
    double duration = 0;
    std::optional<double> soundEnd;
};

// An audio file's sound is decoded unpadded: what came out is what its data holds. A video's is
// padded to the probed duration, so it falls short only when a write failed. Refuses a sound
// cut short (or names the full disk that cut it).
SoundLengths decodedLengths(const std::filesystem::path& source, const ProbedSource& facts, int channels,
                            int rate, const std::filesystem::path& waveformPath,
                            const Cancellation& cancellation) {
    SoundLengths lengths{facts.info.duration, std::nullopt};
    const auto frameBytes = static_cast<std::int64_t>(channels) * 4;
    const double decodedSeconds = static_cast<double>(fileBytes(waveformPath) / frameBytes) / rate;
    const SoundAloneLength length = facts.info.hasVideo ? SoundAloneLength{lengths.duration, false}
                                                        : soundAloneLength(source, facts.probed, facts.stated,
                                                                           lengths.duration, cancellation);
    if (length.wholeSeconds && soundIsCutShort(decodedSeconds, *length.wholeSeconds)) {
        // ffmpeg ends with status 0 when only the last writes of its output fail (it says so in
        // its log alone): on a volume that is full, the disk is to blame, not the source.
        if (volumeNearlyFull(waveformPath.parent_path()))
            throw MediaError(fileError(L("写入"), waveformPath, ENOSPC).message());
        if (!facts.info.hasVideo)
            throw isAmr(MediaProbe::firstStream(facts.audioAnswer)) ? unreadableCoding() : incompleteSource();
    }
    // A sound alone lasts as long as its decode where its container only guesses or states no
    // length, and where a container whose stated length can fall short decodes past it (two
    // recordings joined into one file: MP3s, or chained Ogg streams, whose header or last page
    // speaks only for one): the review, the player and the export then cover all of it. A
    // container that states its length exactly (MP4, WAV, FLAC) keeps it: its decode may end with
    // the codec's padding (a frame of AAC, 0.13 s at 8 kHz), which the export drops, and its
    // export and reopening hold the project to that length.
    const bool mayFallShort =
        SoundLength::mayEstimate(facts.probed) || SoundLength::mayUnderstate(facts.probed);
    if (!facts.info.hasVideo && decodedSeconds > 0 &&
        (length.guessed || (mayFallShort && decodedSeconds > lengths.duration + kSourceDurationTolerance)))
        lengths.duration = decodedSeconds;
    if (!facts.info.hasVideo && decodedSeconds > 0 && decodedSeconds < lengths.duration)
        lengths.soundEnd = decodedSeconds;
    return lengths;
}

// The pauses of the decoded sound over `duration` seconds: the adaptive detector's over the
// PCM file's levels, or the fixed road's from silencedetect's report in `standardError`.
// Refuses more than a project can keep.
CutProject detectedPauses(const std::filesystem::path& waveformPath, const std::string& standardError,
                          double duration, int channels, const CutOptions& options,
                          const CancellationToken& token) {
    CutProject project;
    if (options.mode == DetectionMode::adaptive) {
        auto detection = AdaptiveDetector::detect(AdaptiveDetector::levels(waveformPath, *token, channels),
                                                  duration, options);
        project.cuts = std::move(detection.cuts);
        project.diagnostics = std::move(detection.diagnostics);
    } else {
        // The minimum pause length was applied by the filter's "d=".
        project.cuts = CutMath::parseSilences(silencedetectReport(standardError), duration, options.padding,
                                              options.paddingRight);
    }
    return project;
}

void requireKeepableCount(const CutProject& project) {
    if (project.cuts.size() > CutProject::kMaximumCuts)
        throw MediaError(
            L("检测到 %lld 处停顿，超过一个剪辑项目最多能保存的 9999 处。请加长最短停顿后重新分析。",
              static_cast<long long>(project.cuts.size())));
}

// Completes the analysed project with what identifies its source and how it was analysed, and
// the stream's facts a zoom into it reads.
AnalysisResult finishedAnalysis(CutProject project, const std::filesystem::path& source,
                                const ProbedSource& facts, const SourceMetadata& before,
                                const SoundLengths& lengths, const CutOptions& options,
                                std::optional<double> effectiveThresholdDB) {
    project.source = source.string();
    project.sourceBytes = facts.info.bytes;
    project.modifiedAt = before.modifiedAt;
    project.info = facts.info;
    project.info.duration = lengths.duration;
    project.options = options;
    project.effectiveThresholdDB = effectiveThresholdDB;
    project.version =
        project.versionForBase(options.mode == DetectionMode::adaptive ? kAdaptiveVersion : kFixedVersion);
    // A zoom into the new project reads the stream's facts from this probe, not from another.
    std::optional<DetailWaveform::SourceFacts> streamFacts;
    try {
        streamFacts =
            DetailWaveform::SourceFacts::of(project, DetailWaveform::sourceAudio(facts.audioAnswer));
    } catch (const UserError&) {
        // The detail loader probes for itself and reports what it finds.
    }
    return AnalysisResult{std::move(project), std::move(streamFacts), before, lengths.soundEnd};
}

}  // namespace

// The rate the sound is decoded at for `mode`'s detection.
int decodeRate(DetectionMode mode) {
    return mode == DetectionMode::adaptive ? kAdaptiveSampleRate : kFixedSampleRate;
}

bool soundIsCutShort(double reachedSeconds, double statedSeconds) {
    return std::isfinite(reachedSeconds) && std::isfinite(statedSeconds) &&
           statedSeconds - reachedSeconds > kMissingSoundToleranceSeconds;
}

std::vector<std::string> decodeArguments(const std::filesystem::path& source, const MediaInfo& info,
                                         const CutOptions& options, double thresholdDB, int channels,
                                         const std::filesystem::path& output) {
    const bool adaptive = options.mode == DetectionMode::adaptive;
    const int rate = decodeRate(options.mode);
    std::vector<std::string> arguments{"-hide_banner", "-nostdin", "-y"};
    if (info.hasVideo) arguments.push_back("-copyts");
    arguments.insert(arguments.end(), {"-i", source.string(), "-map", "0:a:0", "-vn"});

    std::vector<std::string> chain;
    if (info.hasVideo) {
        // With -copyts the audio keeps the container's times: resample onto a timeline that
        // starts at 0 and pad or trim it to exactly the probed duration, so that pause times
        // and waveform bins are media times.
        chain.push_back("aresample=async=1:first_pts=0");
        chain.push_back("apad=whole_dur=" + shortestDecimal(info.duration));
        chain.push_back("atrim=duration=" + shortestDecimal(info.duration));
    }
    if (!adaptive)
        chain.push_back("silencedetect=noise=" + shortestDecimal(thresholdDB) +
                        "dB:d=" + shortestDecimal(options.minimumSilence));
    if (info.hasVideo) chain.push_back("aresample=" + std::to_string(rate));
    if (!chain.empty()) {
        std::string joined;
        for (const auto& filter : chain) joined += (joined.empty() ? "" : ",") + filter;
        arguments.insert(arguments.end(), {"-af", joined});
    }
    // Past eight channels C is the source's own count, and ffmpeg has no layout of its own to
    // give it: asked for C channels it would try to remix a named layout (amerge's FL+FR+…+SL)
    // onto an unnamed one, which it refuses. The sound then keeps its channels as they are.
    if (channels <= kLargestRemixedChannelCount)
        arguments.insert(arguments.end(), {"-ac", std::to_string(channels)});
    arguments.insert(arguments.end(),
                     {"-ar", std::to_string(rate), "-c:a", "pcm_f32le", "-f", "f32le", output.string()});
    return arguments;
}

std::vector<std::string> guardedDecodeArguments(const std::filesystem::path& source, const MediaInfo& info,
                                                const CutOptions& options, int channels,
                                                const std::filesystem::path& output) {
    std::vector<std::string> arguments =
        decodeArguments(source, info, options, options.thresholdDB, channels, output);
    // The guard's output first: the decoded stream as it is, to standard output. ffmpeg would
    // flush a pipe after every packet of a few kilobytes; letting it fill its buffer first
    // halves the cost of moving gigabytes through the pipe and changes no byte.
    const auto input = std::find(arguments.begin(), arguments.end(), "-i");
    arguments.insert(input + 2, {"-map", "0:a:0", "-vn", "-c:a", "pcm_f32le", "-flush_packets", "0", "-f",
                                 "f32le", std::string(kStandardOutput)});
    return arguments;
}

std::string silencedetectReport(std::string_view standardError) {
    static const std::regex kReportLine(
        R"(\[silencedetect @ 0x[0-9a-fA-F]+\] silence_(start: [-+0-9.eE]+|end: [-+0-9.eE]+ \| silence_duration: [-+0-9.eE]+))");
    static constexpr std::string_view kPrefix = "[silencedetect @ ";
    std::string report;
    // ffmpeg ends its statistics line with a carriage return; a report line can follow it.
    std::size_t position = 0;
    while (position < standardError.size()) {
        std::size_t end = standardError.find_first_of("\r\n", position);
        if (end == std::string_view::npos) end = standardError.size();
        std::string_view line = standardError.substr(position, end - position);
        if (line.starts_with(kPrefix) && std::regex_match(line.begin(), line.end(), kReportLine)) {
            report += line;
            report += '\n';
        }
        position = end + 1;
    }
    return report;
}

std::vector<double> waveform(const std::filesystem::path& pcm, int bins, int channels,
                             const Cancellation& cancellation) {
    if (bins < 1) return {};
    if (channels < 1) throw MediaError(L("波形数据不完整，请重新分析。"));
    const auto frameBytes = static_cast<std::size_t>(channels) * 4;
    const auto binCount = static_cast<std::uint64_t>(bins);
    const std::uint64_t frames = std::max<std::uint64_t>(
        static_cast<std::uint64_t>(std::max<std::int64_t>(fileBytes(pcm), 0)) / frameBytes, 1);
    std::vector<double> peaks(static_cast<std::size_t>(bins), 0.0);

    PcmChunkReader reader(pcm, std::max(kWaveformReadBytes / frameBytes * frameBytes, frameBytes),
                          cancellation);
    std::uint64_t frame = 0;
    for (auto chunk = reader.next(); !chunk.empty(); chunk = reader.next()) {
        if (chunk.size() % frameBytes != 0) throw MediaError(L("波形数据不完整，请重新分析。"));
        for (std::size_t offset = 0; offset < chunk.size(); offset += frameBytes, ++frame) {
            auto bin = static_cast<std::size_t>(std::min(frame * binCount / frames, binCount - 1));
            double& peak = peaks[bin];
            for (std::size_t sample = 0; sample < frameBytes; sample += 4) {
                double value = std::fabs(pcmSample(chunk.data() + offset + sample));
                if (std::isfinite(value) && value > peak) peak = value;
            }
        }
    }

    double top = *std::max_element(peaks.begin(), peaks.end());
    double scale = top <= kWaveformScaleFloor ? kWaveformScaleFloor : top;
    for (double& value : peaks) value = std::min(std::sqrt(value / scale), 1.0);
    return peaks;
}

MediaInfo recognisedRecording(const std::filesystem::path& source, const CancellationToken& cancellation) {
    const auto token = cancellation ? cancellation : makeCancellation();
    requireReadable(source);
    return analysableInfo(probeSource(source, token), source);
}

AnalysisResult analyze(const std::filesystem::path& sourcePath, const CutOptions& options,
                       const CancellationToken& cancellation, const ProgressCallback& progress) {
    const CancellationToken token = cancellation ? cancellation : makeCancellation();
    options.validate();
    reportProgress(progress, 0, L("正在读取媒体信息"));

    std::error_code pathError;
    const std::filesystem::path source = std::filesystem::absolute(sourcePath, pathError);
    if (pathError) throw fileError(L("读取"), sourcePath, pathError.value());
    // The identity is taken from the file held open before anything reads the content and
    // compared at the end: a project must never pair the pauses of one version of the file
    // with another's identity. ffprobe turns a refusal into the same failure as a damaged file:
    // the open gives the system's own answer first, so that a recording the user may not read
    // is not called damaged.
    const FileVersion opened = FileVersion::open(source);
    const SourceMetadata& before = opened.metadata();

    const ProbedSource facts = probedSource(source, before, token);
    const int channels = static_cast<int>(std::max<std::int64_t>(facts.stream.channels, 2));
    const int rate = decodeRate(options.mode);

    // The analysis's private folder, removed with its contents whatever the outcome.
    const WorkPath folder = makeTemporaryWorkFolder("TalvianAnalysis");
    const auto waveformPath = folder / "waveform.f32";
    DecodedSound decoded = decodeSound(source, facts, options, channels, rate, waveformPath, token, progress);
    const SoundLengths lengths = decodedLengths(source, facts, channels, rate, waveformPath, *token);
    CutProject project =
        detectedPauses(waveformPath, decoded.result.stderr, lengths.duration, channels, options, token);
    decoded.result = {};
    requireKeepableCount(project);

    project.waveform = waveform(waveformPath, kWaveformBins, channels, *token);
    if (!opened.unchanged()) throw changedDuringAnalysis();
    reportProgress(progress, 1.0, L("分析完成"));
    return finishedAnalysis(std::move(project), source, facts, before, lengths, options,
                            decoded.effectiveThresholdDB);
}

std::optional<double> soundEnd(const CutProject& project, const CancellationToken& cancellation) {
    if (project.info.hasVideo) return std::nullopt;
    const int rate = decodeRate(project.options.mode);
    // One channel of the source's own: ffmpeg mixes no layout it does not name (past 7.1) into
    // mono, and the frames are what counts.
    std::vector<std::string> arguments{"-hide_banner", "-nostdin", "-i", project.source,
                                       "-map",         "0:a:0",    "-vn"};
    arguments.insert(arguments.end(),
                     {"-af", "pan=mono|c0=c0", "-ar", std::to_string(rate), "-c:a", "pcm_f32le"});
    arguments.insert(arguments.end(), {"-f", "f32le", std::string(kStandardOutput)});
    std::uint64_t bytes = 0;
    try {
        Runner::run(Dependencies::require("ffmpeg"), arguments, cancellation, std::nullopt, {}, {},
                    [&bytes](std::span<const std::byte> piece) { bytes += piece.size(); });
    } catch (const OperationCancelled&) {
        throw;
    } catch (const UserError&) {
        // The length the project states stands; the export says what it finds when it decodes.
        if (cancellation) cancellation->check();
        return std::nullopt;
    }
    constexpr std::uint64_t kFrameBytes = 4;
    const double decodedSeconds = static_cast<double>(bytes / kFrameBytes) / rate;
    if (decodedSeconds > 0 && decodedSeconds < project.info.duration) return decodedSeconds;
    return std::nullopt;
}

}  // namespace talvian::VevazAvezud
