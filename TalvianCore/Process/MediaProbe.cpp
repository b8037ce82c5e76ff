/*
 * Asks ffprobe about a media file and turns its JSON or compact answer into stream facts, codec
 * names, stated timing, packet ends and a MediaInfo summary. Every query goes through
 * MediaProbe::run, which builds the argument line from a ProbeQuery and runs the located ffprobe
 * under a cancellation token and an optional time limit. Broken JSON never throws here: parse
 * yields a discarded value, and each lookup goes through member, so bad answers fall to nullopt or
 * to the caller's refusal. When no length is stated, a packet-level query measures one and marks
 * it in the answer's format.
 */
#include "MediaProbe.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "Dependencies.h"
#include "Runner.h"
#include "Support/FileIdentity.h"
#include "Support/Localization.h"
#include "Support/NumberText.h"

namespace talvian {

namespace {

using nlohmann::json;

// The frame rate when a file's own cannot be read (no video, "0/0", garbage).
constexpr double kFallbackFrameRate = 30.0;

// Null when `object` is no object or lacks `key`; the pointer points into `object` and lives as
// long as it does.
const json* member(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

bool textEquals(const json& object, const char* key, std::string_view expected) {
    const json* value = member(object, key);
    return value && value->is_string() && value->get_ref<const std::string&>() == expected;
}

// ffprobe prints times and durations as JSON strings, so a JSON number here gives nullopt: "12.5"
// gives 12.5, but 12.5 gives nothing. Text that parseDecimal refuses also gives nothing.
std::optional<double> numberText(const json& object, const char* key) {
    const json* value = member(object, key);
    if (!value || !value->is_string()) return std::nullopt;
    return parseDecimal(value->get_ref<const std::string&>());
}

std::optional<std::int64_t> integer(const json* value) {
    if (!value) return std::nullopt;
    // is_number_integer is also true for unsigned values, so those are left to the branch below.
    // Floats, strings and booleans end in nullopt.
    if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<std::int64_t>();
    if (value->is_number_unsigned()) {
        auto unsignedValue = value->get<std::uint64_t>();
        // An unsigned value above INT64_MAX has no int64 form and counts as absent rather than
        // wrapping to a negative.
        if (unsignedValue > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(unsignedValue);
    }
    return std::nullopt;
}

// A cover picture is a "video" stream whose disposition marks it as attached.
bool isAttachedPicture(const json& stream) {
    // A missing or non-integer attached_pic counts as no cover, and so does 0.
    const json* disposition = member(stream, "disposition");
    if (!disposition || !disposition->is_object()) return false;
    auto attached = integer(member(*disposition, "attached_pic"));
    return attached && *attached != 0;
}

std::optional<std::string> text(const json& object, const char* key) {
    const json* value = member(object, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

// A single non-object element empties the whole list. MediaProbe::streams instead skips such
// elements and keeps the rest.
std::vector<const json*> streamsOf(const json& top) {
    std::vector<const json*> streams;
    const json* list = member(top, "streams");
    if (!list || !list->is_array()) return streams;
    for (const auto& stream : *list) {
        if (!stream.is_object()) return {};  // only a list made entirely of objects counts
        streams.push_back(&stream);
    }
    return streams;
}

// The file's first real picture stream (not a cover), if any.
const json* pictureStream(const std::vector<const json*>& streams) {
    for (const json* stream : streams)
        if (textEquals(*stream, "codec_type", "video") && !isAttachedPicture(*stream)) return stream;
    return nullptr;
}

// The length an answer states, 0 when it states none. A video file lasts until the end of its
// longest stream measured from 0, start offsets included; an audio-only file keeps the
// container's duration.
double statedDuration(const json& top, const std::vector<const json*>& streams) {
    // The format's duration is used first, else the picture stream's own. With a picture stream,
    // each video or audio stream's start_time + duration can raise it: format 60, audio starting
    // at 0.5 and lasting 60 gives 60.5. An audio-only file never enters that loop.
    static const json kEmptyObject = json::object();
    const json* video = pictureStream(streams);
    const json* formatEntry = member(top, "format");
    const json& format = formatEntry && formatEntry->is_object() ? *formatEntry : kEmptyObject;

    double duration = 0;
    if (auto value = numberText(format, "duration"))
        duration = *value;
    else if (auto streamValue = video ? numberText(*video, "duration") : std::nullopt)
        duration = *streamValue;

    if (video) {
        for (const json* stream : streams) {
            if (!textEquals(*stream, "codec_type", "video") && !textEquals(*stream, "codec_type", "audio"))
                continue;
            auto start = numberText(*stream, "start_time");
            auto length = numberText(*stream, "duration");
            if (!start || !length || !std::isfinite(*start) || !std::isfinite(*length) || *length <= 0)
                continue;
            const double end = *start + *length;
            if (std::isfinite(end)) duration = std::max(duration, end);
        }
    }
    // NaN, infinite, zero or negative all give 0. mediaInfoFromProbeAnswer refuses that, and
    // measureUnstatedLength takes it as "nothing stated".
    return std::isfinite(duration) && duration > 0 ? duration : 0;
}

// The streams whose packets measure a file that states no length: its sound and its real
// pictures, never a cover.
std::vector<std::int64_t> timedStreams(const std::vector<const json*>& streams) {
    std::vector<std::int64_t> indices;
    for (const json* stream : streams) {
        const bool timed = textEquals(*stream, "codec_type", "audio") ||
                           (textEquals(*stream, "codec_type", "video") && !isAttachedPicture(*stream));
        // A stream without an integer "index" cannot be matched to packets and is left out.
        if (auto index = integer(member(*stream, "index")); timed && index) indices.push_back(*index);
    }
    return indices;
}

// Calls `piece` with each part of `text` between two `separator`s, in order.
template <typename Piece>
void forEachPiece(std::string_view text, char separator, Piece&& piece) {
    // Empty text calls nothing, and a trailing separator adds no empty last piece: "a|b|" gives
    // "a", "b". Inner empty pieces are passed on: "a||b" gives "a", "", "b".
    std::size_t position = 0;
    while (position < text.size()) {
        std::size_t pieceEnd = text.find(separator, position);
        if (pieceEnd == std::string_view::npos) pieceEnd = text.size();
        piece(text.substr(position, pieceEnd - position));
        position = pieceEnd + 1;
    }
}

}  // namespace

AudioStreamInfo AudioStreamProbe::read(const std::filesystem::path& file,
                                       const CancellationToken& cancellation) {
    // Only the first audio stream is selected, and only its rate and channel count are asked for.
    return fromProbeOutput(
        MediaProbe::run(ProbeQuery::firstAudio("stream=sample_rate,channels"), file, cancellation));
}

AudioStreamInfo AudioStreamProbe::fromProbeOutput(std::string_view text) {
    return fromStream(MediaProbe::firstStream(MediaProbe::parse(text)));
}

AudioStreamInfo AudioStreamProbe::fromWholeAnswer(std::string_view text) {
    return fromStream(MediaProbe::firstStream(MediaProbe::firstAudioAnswer(MediaProbe::parse(text))));
}

AudioStreamInfo AudioStreamProbe::fromStream(const std::optional<ProbedStream>& stream) {
    // Both the rate and the channel count must be present and parsed; either one missing gives the
    // unreadable refusal.
    if (!stream || !stream->sampleRate || !stream->channels) throw AudioStreamInfo::unreadable();
    return AudioStreamInfo(*stream->sampleRate, *stream->channels);
}

ProbeQuery ProbeQuery::firstAudio(std::string entries) {
    // "a:0" selects the first audio stream, so the answer's stream list holds at most that one.
    return ProbeQuery{.streams = "a:0", .show = {"-show_entries", std::move(entries)}};
}

ProbedStream::ProbedStream(const json& stream)
    : codecType(text(stream, "codec_type")),
      codecName(text(stream, "codec_name")),
      channels(integer(member(stream, "channels"))),
      channelLayout(text(stream, "channel_layout")),
      timeBase(text(stream, "time_base")),
      startTime(text(stream, "start_time")),
      durationTicks(integer(member(stream, "duration_ts"))),
      pixelFormat(text(stream, "pix_fmt")),
      colorTransfer(text(stream, "color_transfer")) {
    // ffprobe's JSON gives these two as strings, unlike channels or duration_ts, hence
    // parseInteger. Text that does not parse leaves the field as it was.
    if (auto rate = text(stream, "sample_rate")) sampleRate = parseInteger(*rate);
    if (auto bits = text(stream, "bits_per_raw_sample")) bitsPerRawSample = parseInteger(*bits);
}

namespace MediaProbe {

std::vector<std::string> arguments(const ProbeQuery& query, const std::filesystem::path& file) {
    // For firstAudio("stream=sample_rate,channels") on a.wav the line is: -v error -select_streams
    // a:0 -show_entries stream=sample_rate,channels -of <outputFormat> a.wav. The file always
    // comes last.
    std::vector<std::string> line{"-v", "error"};
    if (query.streams) line.insert(line.end(), {"-select_streams", *query.streams});
    line.insert(line.end(), query.show.begin(), query.show.end());
    line.insert(line.end(), {"-of", query.outputFormat, file.string()});
    return line;
}

std::string run(const ProbeQuery& query, const std::filesystem::path& file,
                const CancellationToken& cancellation, const std::function<std::filesystem::path()>& locate) {
    // A supplied `locate` replaces the search. Without one, a missing ffprobe throws require's
    // MediaError before anything runs.
    const std::filesystem::path ffprobe = locate ? locate() : Dependencies::require("ffprobe");
    // Only standard output is kept; the runner decides what a failed or timed-out run throws.
    return Runner::run(ffprobe, arguments(query, file), cancellation, query.timeLimitSeconds).stdout;
}

json runJson(const ProbeQuery& query, const std::filesystem::path& file,
             const CancellationToken& cancellation) {
    return parse(run(query, file, cancellation));
}

// ffprobe's answers are small; a non-JSON answer is judged by the caller, never shown.
json parse(std::string_view answer) {
    // With exceptions off, text that is not JSON gives a discarded value. Callers test
    // is_discarded or is_object and choose their own refusal.
    return json::parse(answer.begin(), answer.end(), nullptr, false);
}

std::optional<ProbedStream> firstStream(const json& answer) {
    const json* list = member(answer, "streams");
    // Only the first element is read. A list that starts with a non-object gives nullopt, even
    // when an object follows.
    if (!list || !list->is_array() || list->empty() || !list->front().is_object()) return std::nullopt;
    return ProbedStream(list->front());
}

std::vector<ProbedStream> streams(const json& answer) {
    std::vector<ProbedStream> result;
    const json* list = member(answer, "streams");
    if (!list || !list->is_array()) return result;
    for (const auto& stream : *list)
        if (stream.is_object()) result.emplace_back(stream);
    return result;
}

// The result is shaped like an answer to a first-audio query: at most the first audio stream, plus
// the format when there is one. It lets firstStream read a whole answer. A non-object answer gives
// an empty object, which firstStream turns into nullopt and fromStream into the unreadable
// refusal.
json firstAudioAnswer(const json& answer) {
    if (!answer.is_object()) return json::object();
    json selected = json::object();
    selected["streams"] = json::array();
    for (const json* stream : streamsOf(answer))
        if (textEquals(*stream, "codec_type", "audio")) {
            selected["streams"].push_back(*stream);
            break;
        }
    if (const json* format = member(answer, "format")) selected["format"] = *format;
    return selected;
}

}  // namespace MediaProbe

namespace AudioReach {

StatedTiming statedTimingFromProbeOutput(std::string_view text) {
    return statedTiming(MediaProbe::parse(text));
}

StatedTiming statedTiming(const json& answer) {
    // Only the first audio stream counts. Each value is nullopt when missing or unparsable, and
    // both are when no audio stream exists.
    for (const json* stream : streamsOf(answer))
        if (textEquals(*stream, "codec_type", "audio"))
            return {numberText(*stream, "start_time"), numberText(*stream, "duration")};
    return {};
}

std::optional<double> dataEndSeconds(const std::filesystem::path& file, double fromSeconds,
                                     const CancellationToken& cancellation) {
    ProbeQuery query{.streams = "a:0"};
    // Microseconds are ffprobe's own resolution; no exponent, which its time parser refuses.
    if (fromSeconds > 0) query.show = {"-read_intervals", fixedDecimal(fromSeconds, 6) + "%"};
    query.show.insert(query.show.end(), {"-show_entries", "packet=pts_time,duration_time"});
    const json answer = MediaProbe::runJson(query, file, cancellation);
    const json* packets = member(answer, "packets");
    // A missing packets list, broken JSON included, is refused. An empty list returns nullopt
    // instead.
    if (!packets || !packets->is_array()) throw MediaError(L("无法读取媒体信息。"));
    std::optional<double> end;
    // Each packet ends at pts + duration, and a missing, non-finite or non-positive duration
    // counts as 0. Packets (10.00, 0.02) and (10.02, none) both end at 10.02.
    for (const auto& packet : *packets) {
        const auto start = numberText(packet, "pts_time");
        if (!start || !std::isfinite(*start)) continue;
        const double length = numberText(packet, "duration_time").value_or(0);
        const double packetEnd = *start + (std::isfinite(length) && length > 0 ? length : 0);
        if (!end || packetEnd > *end) end = packetEnd;
    }
    return end;
}

}  // namespace AudioReach

namespace CodecProbe {

ProbeQuery query() {
    // No stream selection: every stream is listed, and the run is bounded by kTimeLimitSeconds.
    return ProbeQuery{
        .show = {"-show_entries", "stream=codec_type,codec_name,pix_fmt,bits_per_raw_sample,color_transfer"},
        .timeLimitSeconds = kTimeLimitSeconds};
}

CodecStreams read(const std::filesystem::path& file, const CancellationToken& cancellation,
                  const std::function<std::filesystem::path()>& locate) {
    return fromProbeOutput(MediaProbe::run(query(), file, cancellation, locate));
}

CodecStreams fromProbeOutput(std::string_view text) {
    const json answer = MediaProbe::parse(text);
    // ffprobe answers with an object; a lone number or text is as unreadable as broken JSON.
    if (answer.is_discarded() || !(answer.is_object() || answer.is_array()))
        throw MediaError(L("无法读取媒体信息。"));
    CodecStreams found;
    for (const json* stream : streamsOf(answer)) {
        // The first stream of each kind wins. The video test checks only codec_type, so a cover
        // picture listed first is taken.
        if (!found.video && textEquals(*stream, "codec_type", "video")) found.video = ProbedStream(*stream);
        if (!found.audio && textEquals(*stream, "codec_type", "audio")) found.audio = ProbedStream(*stream);
    }
    return found;
}

// A whole answer carries every field of a stream. Keeping only the five that CodecProbe::query
// asks for makes the result equal to one read from that query's own answer.
CodecStreams fromWholeAnswer(std::string_view text) {
    CodecStreams found = fromProbeOutput(text);
    for (auto* stream : {&found.video, &found.audio}) {
        if (!*stream) continue;
        ProbedStream asked;
        asked.codecType = (*stream)->codecType;
        asked.codecName = (*stream)->codecName;
        asked.pixelFormat = (*stream)->pixelFormat;
        asked.bitsPerRawSample = (*stream)->bitsPerRawSample;
        asked.colorTransfer = (*stream)->colorTransfer;
        *stream = asked;
    }
    return found;
}

}  // namespace CodecProbe

namespace MediaProbe {

namespace {

// The question both forms of the whole answer ask.
const ProbeQuery kWholeAnswer{.show = {"-show_format", "-show_streams"}};

// Gives `answer` the length its packets measure when nothing in it states one; true when it did.
// A file without a single timed packet keeps its answer, and is refused as having no length where
// it is judged.
bool measureUnstatedLength(const std::filesystem::path& file, json& answer,
                           const CancellationToken& cancellation) {
    // A non-object answer, a discarded parse included, is left alone.
    if (!answer.is_object()) return false;
    const auto streams = streamsOf(answer);
    if (statedDuration(answer, streams) > 0) return false;
    // A second ffprobe run, over every packet of the file's sound and real pictures.
    const auto end = packetEndSeconds(file, timedStreams(streams), cancellation);
    if (!end || !std::isfinite(*end) || !(*end > 0)) return false;
    // operator[] creates "format" when the answer had none.
    json& format = answer["format"];
    if (!format.is_object()) format = json::object();
    // Microseconds, ffprobe's own resolution for the times it prints.
    format["duration"] = fixedDecimal(*end, 6);
    // The marker lets durationIsMeasured tell this length from one that ffprobe stated.
    format[kMeasuredDurationKey] = true;
    return true;
}

}  // namespace

std::string probeOutput(const std::filesystem::path& file, const CancellationToken& cancellation) {
    std::string text = MediaProbe::run(kWholeAnswer, file, cancellation);
    json answer = parse(text);
    // The raw text is returned as it came unless a length was added. Then the answer is serialized
    // again, so its layout differs from ffprobe's.
    return measureUnstatedLength(file, answer, cancellation) ? answer.dump() : text;
}

ProbedFile probeFile(const std::filesystem::path& file, const CancellationToken& cancellation) {
    std::optional<SourceMetadata> before;
    try {
        before = SourceMetadata::read(file);
    } catch (const std::system_error&) {
        // Unknown: the answer stays unbound to a version.
    }
    ProbedFile probed{std::nullopt, MediaProbe::run(kWholeAnswer, file, cancellation)};
    try {
        // The version is kept only when both reads succeed and agree, binding the answer to a file
        // that did not change around the run. Any failure leaves it unbound. No length is measured
        // here.
        if (before && SourceMetadata::read(file) == *before) probed.version = before;
    } catch (const std::system_error&) {
    }
    return probed;
}

json completedAnswer(const std::filesystem::path& file, std::string_view text,
                     const CancellationToken& cancellation) {
    // Stored text gets the same completion. Measuring still runs ffprobe on `file`, and does so
    // only when no length is stated.
    json answer = parse(text);
    measureUnstatedLength(file, answer, cancellation);
    return answer;
}

json probeAnswer(const std::filesystem::path& file, const CancellationToken& cancellation) {
    json answer = runJson(kWholeAnswer, file, cancellation);
    measureUnstatedLength(file, answer, cancellation);
    return answer;
}

bool durationIsMeasured(const json& answer) {
    const json* format = member(answer, "format");
    const json* measured = format ? member(*format, kMeasuredDurationKey) : nullptr;
    // Only a boolean true counts; a string "true" or the number 1 does not.
    return measured && measured->is_boolean() && measured->get<bool>();
}

std::optional<double> packetEndSeconds(const std::filesystem::path& file,
                                       const std::vector<std::int64_t>& streamIndices,
                                       const CancellationToken& cancellation) {
    // One line per packet in ffprobe's compact form: a whole file's packets as JSON would be tens
    // of megabytes for an hour of video.
    const ProbeQuery query{.show = {"-show_entries", "packet=stream_index,pts_time,duration_time"},
                           .outputFormat = "compact=p=0",
                           .timeLimitSeconds = kMeasureTimeLimitSeconds};
    return packetEndFromCompact(MediaProbe::run(query, file, cancellation), streamIndices);
}

std::optional<double> packetEndFromCompact(std::string_view lines,
                                           const std::vector<std::int64_t>& streamIndices) {
    // The line "stream_index=1|pts_time=3.5|duration_time=0.02" gives 3.52 when 1 is among
    // `streamIndices`. An empty index list always gives nullopt.
    std::optional<double> end;
    forEachPiece(lines, '\n', [&](std::string_view line) {
        std::optional<std::int64_t> index;
        std::optional<double> start;
        double length = 0;
        forEachPiece(line, '|', [&](std::string_view pair) {
            const std::size_t equals = pair.find('=');
            // A piece without "=" is skipped; the key is everything before the first "=".
            if (equals == std::string_view::npos) return;
            const std::string_view key = pair.substr(0, equals);
            const std::string_view value = pair.substr(equals + 1);
            if (key == "stream_index")
                index = parseInteger(value);
            else if (key == "pts_time")
                start = parseDecimal(value);
            else if (key == "duration_time")
                length = parseDecimal(value).value_or(0);
        });
        // A line lacking an index or a finite start, or belonging to another stream, is ignored.
        if (!index || !start || !std::isfinite(*start) ||
            std::find(streamIndices.begin(), streamIndices.end(), *index) == streamIndices.end())
            return;
        const double packetEnd = *start + (std::isfinite(length) && length > 0 ? length : 0);
        if (!end || packetEnd > *end) end = packetEnd;
    });
    return end;
}

MediaInfo probe(const std::filesystem::path& file, const CancellationToken& cancellation) {
    // The byte count is read by a separate call after the probe.
    return mediaInfoFromProbeAnswer(probeAnswer(file, cancellation), fileBytes(file));
}

MediaInfo mediaInfoFromProbeOutput(std::string_view text, std::int64_t bytes) {
    return mediaInfoFromProbeAnswer(MediaProbe::parse(text), bytes);
}

MediaInfo mediaInfoFromProbeAnswer(const json& top, std::int64_t bytes) {
    if (!top.is_object()) throw MediaError(L("无法读取媒体信息。"));
    const auto streams = streamsOf(top);
    const json* video = pictureStream(streams);
    // Every audio stream is counted, while hasVideo below is true only for a real picture stream,
    // not a cover.
    std::int64_t audioTracks = 0;
    for (const json* stream : streams)
        if (textEquals(*stream, "codec_type", "audio")) ++audioTracks;

    const double duration = statedDuration(top, streams);
    // A file with no stated or measured length is refused here; the other fields are never built.
    if (!(duration > 0)) throw MediaError(L("文件没有可读取的时长，可能已损坏或不是音视频。"));

    MediaInfo info;
    info.duration = duration;
    info.hasVideo = video != nullptr;
    info.audioTracks = audioTracks;
    info.hasAudio = audioTracks > 0;
    info.bytes = bytes;
    const json* rate = video ? member(*video, "avg_frame_rate") : nullptr;
    // A missing or non-string rate falls back to 30 fps.
    info.frameRate = rate && rate->is_string() ? frameRateFromText(rate->get_ref<const std::string&>())
                                               : kFallbackFrameRate;
    if (video) {
        // Missing or wrongly typed sizes are 0.
        info.width = integer(member(*video, "width")).value_or(0);
        info.height = integer(member(*video, "height")).value_or(0);
    }
    return info;
}

double frameRateFromText(std::string_view text) {
    std::vector<double> numbers;
    std::size_t begin = 0;
    // The test uses <= so the piece after the last "/" is read. Empty pieces are skipped: "30/"
    // holds one number, "/25" also holds one.
    while (begin <= text.size()) {
        std::size_t end = text.find('/', begin);
        if (end == std::string_view::npos) end = text.size();
        auto piece = text.substr(begin, end - begin);
        if (!piece.empty())
            if (auto value = parseDecimal(piece)) numbers.push_back(*value);
        begin = end + 1;
    }
    // Exactly two numbers with a positive divisor are needed. "30000/1001" gives about 29.97,
    // while "0/0", "25" and "30/1/2" give 30.
    if (numbers.size() != 2 || !(numbers[1] > 0)) return kFallbackFrameRate;
    const double rate = numbers[0] / numbers[1];
    // A rate of 0, a negative or an infinite one would break every frame computation after.
    return std::isfinite(rate) && rate > 0 ? rate : kFallbackFrameRate;
}

}  // namespace MediaProbe
}  // namespace talvian
