/*
 * Decides whether a source can be handed off and turns its kept regions into whole-frame ranges.
 * prepare drives everything in a fixed order: it checks the source, runs ffprobe for a JSON stream
 * and format report and passes it to checkStreams, then runs a second ffprobe listing video packet
 * times for checkFrameTimes, then matches the report to the project with checkMedia and snaps
 * CutMath's kept regions to frames. Every refusal is a MediaError carrying a localized sentence.
 * The anonymous helpers read the ffprobe JSON leniently: a missing key or a value of the wrong
 * type gives a fallback or nullopt, and the caller decides whether that is a refusal.
 */
#include "HandoffPlan.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>
#include <optional>

#include "Model/CutMath.h"
#include "Process/MediaProbe.h"
#include "SoundCarriage.h"
#include "Support/IntegerBounds.h"
#include "Support/Localization.h"
#include "Support/NumberText.h"
#include "Support/UnicodeText.h"

namespace talvian {

namespace {

constexpr std::int64_t kRatePartLimit = 1'000'000'000;
constexpr double kMinimumFramesPerSecond = 1;
constexpr double kMaximumFramesPerSecond = 120;
// Products of a rate and a time that land within this of a whole frame count as on it.
constexpr double kFrameEpsilon = 1e-8;
// ffprobe rounds start times to microseconds; anything from 10 µs on is a real offset.
constexpr double kStartTolerance = 0.00001;
// Lower bound of the cadence tolerance. For a 1/90000 time base, twice a tick is about 0.0000222 s
// and is used as is; only a finer time base falls back to this bound.
constexpr double kMinimumCadenceTolerance = 0.000002;
constexpr std::int64_t kCadenceCancellationStride = 4096;

// Always returns at least one piece. Empty text gives one empty piece, and "a//b" gives "a", "",
// "b". The pieces view into `text`, so it must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t from = 0;
    while (true) {
        auto at = text.find(separator, from);
        pieces.push_back(
            text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
        if (at == std::string_view::npos) return pieces;
        from = at + 1;
    }
}

// Null for a non-object or a missing key; otherwise a pointer into `object`.
const nlohmann::json* member(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A text value, or `fallback` when the key is missing or holds another type.
std::string text(const nlohmann::json& object, const char* key, std::string_view fallback) {
    const auto* value = member(object, key);
    if (value && value->is_string()) return value->get<std::string>();
    return std::string(fallback);
}

// Unlike text, this keeps an absent key apart from an empty string.
std::optional<std::string> presentText(const nlohmann::json& object, const char* key) {
    const auto* value = member(object, key);
    if (value && value->is_string()) return value->get<std::string>();
    return std::nullopt;
}

// An unsigned value above INT64_MAX and any floating value (JSON 1920.0) give nullopt rather than
// a wrapped or truncated number.
std::optional<std::int64_t> jsonInteger(const nlohmann::json& object, const char* key) {
    const auto* value = member(object, key);
    if (!value) return std::nullopt;
    if (value->is_number_unsigned()) {
        auto unsignedValue = value->get<std::uint64_t>();
        if (unsignedValue > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(unsignedValue);
    }
    if (value->is_number_integer()) return value->get<std::int64_t>();
    return std::nullopt;
}

// Lines of valid UTF-8 text split at any line break, empty lines dropped.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> result;
    std::size_t start = 0;
    auto flush = [&](std::size_t end) {
        if (end > start) result.push_back(text.substr(start, end - start));
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto scalar = scalarAt(text, i);
        i += scalar.length;
        if (!isLineBreak(scalar.value)) continue;
        flush(i - scalar.length);
        start = i;
    }
    flush(text.size());
    return result;
}

[[noreturn]] void refuse(std::string message) {
    throw MediaError(std::move(message));
}

// Whether the cut file, which several refusals offer instead, can be made of a video whose first
// sound is `audio`: its MP4 must carry that sound's channels. A refusal that offered it anyway
// would send the user from one refusal to the next.
bool cutCanBeMade(const nlohmann::json* audio) {
    // Without audio the cut's MP4 has no sound to carry, so nothing stands in the way. A missing
    // channel count becomes 0 and is left to SoundCarriage::refusal.
    if (!audio) return true;
    RenderStreamFormat sound;
    sound.channels = jsonInteger(*audio, "channels").value_or(0);
    sound.channelLayout = presentText(*audio, "channel_layout");
    return !SoundCarriage::refusal(sound, AudioOutputFormat::m4a, true);
}

}  // namespace

// "30000/1001" stays reduced as it is (29.97 fps), while "60/2" becomes 30/1. Anything other than
// exactly two non-empty integer parts, such as "30/1/1", is refused. fail never returns, so the
// later lines only see values that passed.
HandoffFrameRate::HandoffFrameRate(std::string_view rateText) {
    auto fail = [] { refuse(L("这份素材的帧率暂不支持工程交接。")); };
    auto pieces = split(rateText, '/');
    if (pieces.size() != 2 || pieces[0].empty() || pieces[1].empty()) fail();
    auto top = parseInteger(pieces[0]);
    auto bottom = parseInteger(pieces[1]);
    if (!top || !bottom) fail();
    if (*top < 1 || *top > kRatePartLimit || *bottom < 1 || *bottom > kRatePartLimit) fail();
    double rate = static_cast<double>(*top) / static_cast<double>(*bottom);
    if (rate < kMinimumFramesPerSecond || rate > kMaximumFramesPerSecond) fail();
    auto divisor = std::gcd(*top, *bottom);
    numerator = *top / divisor;
    denominator = *bottom / divisor;
}

// The time is frames × denominator over numerator, reduced. At 30000/1001, one frame gives
// 1001/30000 → "1001/30000s"; at 30/1, 60 frames give 60/30, gcd 30 → "2/1s".
std::string HandoffFrameRate::time(std::int64_t frames) const {
    if (frames < 0) refuse(L("时间线包含无效帧位置。"));
    if (frames == 0) return "0s";
    std::int64_t seconds = 0;
    // GCC/Clang builtin: it reports signed overflow of the product instead of wrapping.
    if (__builtin_mul_overflow(frames, denominator, &seconds)) refuse(L("素材时长超出可交接范围。"));
    auto divisor = std::gcd(seconds, numerator);
    return std::to_string(seconds / divisor) + "/" + std::to_string(numerator / divisor) + "s";
}

std::int64_t EditorHandoffPlan::outputFrames() const {
    std::int64_t total = 0;
    for (const auto& range : ranges) total += range.count();
    return total;
}

// Depends on the ranges being disjoint, as snap makes them, so that outputFrames counts each frame
// once.
double EditorHandoffPlan::duration() const {
    return static_cast<double>(outputFrames()) / frameRate.value();
}

namespace EditorHandoff {

// At 30 fps, region 1.0–2.5 s gives start floor(30 + ε) = 30 and end ceil(75 − ε) = 75, so frames
// [30, 75). The epsilon keeps 29.9999999999 from falling to frame 29 and 75.0000000001 from rising
// to 76.
std::vector<HandoffFrameRange> snap(const std::vector<CutRegion>& kept, const HandoffFrameRate& fps,
                                    std::int64_t sourceFrames) {
    const double rate = fps.value();
    const auto lastFrame = static_cast<double>(sourceFrames);
    std::vector<HandoffFrameRange> ranges;
    for (const auto& region : kept) {
        double startFrame = std::floor(rate * region.start + kFrameEpsilon);
        double endTime = rate * region.end;
        double endFrame = std::ceil(endTime - kFrameEpsilon);
        // The audio of a file often runs a fraction of a frame past its last picture.
        if (endTime <= lastFrame + 1 && endFrame > lastFrame) endFrame = lastFrame;
        const auto first = checkedInteger<std::int64_t>(startFrame);
        const auto last = checkedInteger<std::int64_t>(endFrame);
        // Refuses non-integral or negative starts, empty ranges, and ends past the last frame.
        if (!first || *first < 0 || !last || !(startFrame < endFrame) || endFrame > lastFrame)
            refuse(
                L("保留内容超出视频尾帧。当前工程交接暂不支持这份素材的音视频尾部差异，可先导出剪后文件。"));
        HandoffFrameRange range{*first, *last};
        // Depends on `kept` being ascending. Touching ranges [0, 30) and [30, 45) merge into [0,
        // 45), so the stored ranges never touch.
        if (!ranges.empty() && ranges.back().end >= range.start)
            ranges.back().end = std::max(ranges.back().end, range.end);
        else
            ranges.push_back(range);
    }
    if (ranges.empty()) refuse(L("没有保留内容，请先恢复一段再导出。"));
    return ranges;
}

EditorHandoffPlan prepare(const CutProject& project, const CancellationToken& cancellation) {
    // A null token is replaced by a fresh one, so the checks below can always poll.
    const auto token = cancellation ? cancellation : makeCancellation();
    token->check();
    project.validateSource();

    // No time limit: listing every video packet of a long recording reads the whole file;
    // the token stops either question.
    const ProbeQuery streamsQuery{.show = {"-show_streams", "-show_format"},
                                  .timeLimitSeconds = std::nullopt};
    auto report = MediaProbe::runJson(streamsQuery, project.source, token);
    // A discarded JSON value is treated as an unreadable report.
    if (report.is_discarded()) refuse(L("无法读取工程交接所需的媒体信息。"));
    auto streams = checkStreams(report);

    const ProbeQuery packetsQuery{.streams = "v:0",
                                  .show = {"-show_entries", "packet=pts_time"},
                                  .outputFormat = "csv=p=0",
                                  .timeLimitSeconds = std::nullopt};
    auto sourceFrames =
        checkFrameTimes(MediaProbe::run(packetsQuery, project.source, token), streams, *token);
    auto media = checkMedia(report, streams, project.info.duration);

    auto kept = CutMath::kept(project.cuts, project.info.duration);
    auto ranges = snap(kept, streams.frameRate, sourceFrames);
    // The source is checked before the probes and again after all of the planning.
    project.validateSource();
    token->check();

    EditorHandoffPlan plan;
    plan.frameRate = streams.frameRate;
    plan.sourceFrames = sourceFrames;
    plan.ranges = std::move(ranges);
    // The sum of unrounded region lengths, kept apart from duration(), which counts whole frames.
    for (const auto& region : kept) plan.requestedDuration += region.duration();
    plan.width = media.width;
    plan.height = media.height;
    plan.channels = media.channels;
    plan.sampleRate = media.sampleRate;
    return plan;
}

HandoffStreams checkStreams(const nlohmann::json& report) {
    const auto* streams = member(report, "streams");
    if (!report.is_object() || report.empty() || !streams || !streams->is_array() ||
        !std::all_of(streams->begin(), streams->end(), [](const auto& s) { return s.is_object(); }))
        refuse(L("无法读取工程交接所需的媒体信息。"));

    std::vector<const nlohmann::json*> videos, audios;
    for (const auto& stream : *streams) {
        auto type = presentText(stream, "codec_type");
        if (type == "video") videos.push_back(&stream);
        if (type == "audio") audios.push_back(&stream);
    }
    // Worked out before the stream-count check, from the first audio stream if there is one, so
    // that the count refusal can also offer the cut file.
    const bool offersCut = cutCanBeMade(audios.empty() ? nullptr : audios.front());
    if (videos.size() != 1 || audios.size() != 1)
        refuse(offersCut ? L("工程交接目前支持一条视频流和一条音轨。纯音频或多轨素材请先导出剪后文件。")
                         : L("工程交接目前支持一条视频流和一条音轨。"));
    const auto& video = *videos.front();
    const auto& audio = *audios.front();

    // All four tags must be present with exactly these values; a missing tag counts as not Rec.
    // 709.
    bool rec709 =
        presentText(video, "color_space") == "bt709" && presentText(video, "color_transfer") == "bt709" &&
        presentText(video, "color_primaries") == "bt709" && presentText(video, "color_range") == "tv";
    if (!rec709)
        refuse(offersCut ? L("素材缺少完整的标准 SDR（Rec.709）色彩标记，或使用了其他色彩空间。为避免偏色，"
                             "暂不导出此工程；原片未改动，可继续导出剪后文件。")
                         : L("素材缺少完整的标准 SDR（Rec.709）色彩标记，或使用了其他色彩空间。为避免偏色，"
                             "暂不导出此工程；原片未改动。"));

    bool rotated = false;
    // Rotation is found either as non-zero rotation side data or as a "rotate" tag. A tag value
    // that is not a number also counts as rotated. Tags are read only when every one is a string;
    // otherwise "0" is assumed.
    if (const auto* sideData = member(video, "side_data_list");
        sideData && sideData->is_array() &&
        std::all_of(sideData->begin(), sideData->end(), [](const auto& e) { return e.is_object(); })) {
        for (const auto& entry : *sideData) {
            const auto* rotation = member(entry, "rotation");
            if (rotation && rotation->is_number() && rotation->template get<double>() != 0) rotated = true;
        }
    }
    std::string rotate = "0";
    if (const auto* tags = member(video, "tags");
        tags && tags->is_object() &&
        std::all_of(tags->begin(), tags->end(), [](const auto& v) { return v.is_string(); }))
        rotate = text(*tags, "rotate", "0");
    if (auto angle = parseDecimal(rotate); !angle || *angle != 0) rotated = true;
    if (rotated)
        refuse(offersCut ? L("带旋转标记的素材尚未验证工程交接。可先导出剪后文件。")
                         : L("带旋转标记的素材尚未验证工程交接。"));

    // A missing field order counts as progressive; "unknown" is accepted too.
    auto fieldOrder = text(video, "field_order", "progressive");
    if (text(video, "sample_aspect_ratio", "1:1") != "1:1" ||
        (fieldOrder != "progressive" && fieldOrder != "unknown"))
        refuse(L("非方形像素或隔行视频尚未验证工程交接。"));

    // A missing start time is taken as 0. Unparsable, infinite, or 10 µs and larger offsets are
    // refused.
    for (const auto* stream : {&video, &audio}) {
        auto start = parseDecimal(text(*stream, "start_time", "0"));
        if (!start || !std::isfinite(*start) || !(std::fabs(*start) < kStartTolerance))
            refuse(L("音视频起始时间不为零，尚未验证工程交接。"));
    }

    // The rates are compared after reduction, so "60/2" equals "30/1". A missing rate parses as ""
    // and throws the frame-rate refusal.
    HandoffFrameRate average(text(video, "avg_frame_rate", ""));
    HandoffFrameRate base(text(video, "r_frame_rate", ""));
    if (average != base) refuse(L("可变帧率素材尚未验证工程交接。"));

    std::vector<double> tickParts;
    // Named: the pieces view into it, and a temporary in the loop's range would be gone before them.
    const std::string timeBase = text(video, "time_base", "");
    // Empty pieces are skipped, so "1//90000" still yields two parts; "1/90000" gives 1/90000 s
    // per tick.
    for (auto piece : split(timeBase, '/')) {
        if (piece.empty()) continue;
        if (auto number = parseDecimal(piece)) tickParts.push_back(*number);
    }
    if (tickParts.size() != 2 ||
        !std::all_of(tickParts.begin(), tickParts.end(), [](double v) { return std::isfinite(v) && v > 0; }))
        refuse(L("视频时间基准无效。"));

    return HandoffStreams{video, audio, average, tickParts[0] / tickParts[1]};
}

// Packets are listed in decode order, so the times are sorted first. With streams known to start
// at zero, frame j must sit at j / fps within the tolerance. A gap, a duplicate, or a drift moves
// every later frame off its slot and is refused.
std::int64_t checkFrameTimes(std::string_view packetTimes, const HandoffStreams& streams,
                             const Cancellation& cancellation) {
    if (!isValidUtf8(packetTimes)) refuse(L("无法读取视频帧时间。"));
    std::vector<double> times;
    for (auto line : lines(packetTimes)) {
        cancellation.check();
        auto time = parseDecimal(line);
        if (!time || !std::isfinite(*time)) refuse(L("视频帧时间不完整，尚不能交接。"));
        times.push_back(*time);
    }
    std::sort(times.begin(), times.end());
    if (times.empty()) refuse(L("视频中没有可用帧。"));

    const double fps = streams.frameRate.value();
    const double tolerance = std::max(2 * streams.secondsPerTick, kMinimumCadenceTolerance);
    for (std::size_t j = 0; j < times.size(); ++j) {
        if (j % kCadenceCancellationStride == 0) cancellation.check();
        if (std::fabs(times[j] - static_cast<double>(j) / fps) > tolerance)
            refuse(L("视频含可变帧率或时间戳间隙，暂不导出工程。"));
    }
    return static_cast<std::int64_t>(times.size());
}

std::optional<std::string> channelRefusal(std::int64_t channels) {
    // Counts below 1 also pass here; checkMedia refuses those separately.
    if (channels < 3) return std::nullopt;
    return L(
        "工程交接目前支持单声道或立体声音轨；环绕声尚未验证，不能静默混为双声道。"
        "请先在剪辑软件中将声道处理为双声道，再重新导入。");
}

HandoffMedia checkMedia(const nlohmann::json& report, const HandoffStreams& streams, double projectDuration) {
    // A missing format object reads as empty, so its absent duration leads to the refusal below.
    static const nlohmann::json kEmpty = nlohmann::json::object();
    const auto* format = member(report, "format");
    const auto& formatObject = format && format->is_object() ? *format : kEmpty;

    auto duration = parseDecimal(text(formatObject, "duration", ""));
    auto width = jsonInteger(streams.video, "width");
    auto height = jsonInteger(streams.video, "height");
    auto channels = jsonInteger(streams.audio, "channels");
    auto sampleRateText = presentText(streams.audio, "sample_rate");
    // ffprobe prints the sample rate as text; text that is not a number becomes 0 and is refused.
    std::int64_t sampleRate = sampleRateText ? parseInteger(*sampleRateText).value_or(0) : 0;
    if (!duration || !std::isfinite(*duration) ||
        !(std::fabs(*duration - projectDuration) <= kSourceDurationTolerance) || !width || *width < 1 ||
        !height || *height < 1 || !channels || *channels < 1 || sampleRate < 1)
        refuse(L("项目时长或音视频信息与原片不一致。请重新分析。"));
    if (auto refusal = channelRefusal(*channels)) refuse(std::move(*refusal));
    return HandoffMedia{*width, *height, *channels, sampleRate};
}

}  // namespace EditorHandoff

}  // namespace talvian
