/*
 * Assembles the plain-text support report and gathers the raw facts it shows. text() takes every
 * value as an argument and lets one through only when a strict check accepts it: a version
 * pattern, a plain ASCII processor name, an ISO language code known to ICU, a fixed codec list, or
 * a channel count of 1…64. Anything else becomes "—". privateError and privateDetail reduce an
 * exception to a sentence and a fault detail. kernelVersion, modelName, probeStreams,
 * systemVersion and processorName read uname, /proc/cpuinfo and ffprobe to produce those
 * arguments.
 */
#include "SupportDiagnostics.h"

#include <sys/utsname.h>
#include <unicode/uloc.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "Process/MediaProbe.h"
#include "Support/AsciiCharacters.h"
#include "Support/Localization.h"
#include "Support/NumberText.h"
#include "Support/StrictJson.h"
#include "Support/UnicodeText.h"
#include "Support/UserError.h"

namespace talvian {

namespace {

constexpr std::string_view kMissing = "—";  // U+2014 for every missing or refused value
// The first processor block of /proc/cpuinfo holds the model name; big machines list
// hundreds of blocks, which the report does not need.
constexpr std::streamsize kCpuinfoReadLimit = 64 * 1024;
// Keeps the processor line one readable line; real model names are well below this.
constexpr std::size_t kMaximumProcessorNameLength = 128;
// Channel counts outside 1…64 print as "—" on the Channels line.
constexpr std::int64_t kMaximumChannels = 64;

// One to four dot-separated groups of ASCII digits ("1", "1.2.3.4").
bool isVersionNumber(std::string_view text) {
    std::size_t groups = 0;
    for (std::size_t start = 0;; ++groups) {
        auto dot = text.find('.', start);
        auto group = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (group.empty() || !std::all_of(group.begin(), group.end(), isAsciiDigit)) return false;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return groups + 1 <= 4;
}

// A processor model name of plain ASCII words ("AMD Ryzen 7 5800X 8-Core Processor",
// "Intel(R) Core(TM) i7-8650U CPU @ 1.90GHz", "x86_64"): single spaces, no control or
// other characters, bounded length.
bool isProcessorName(std::string_view text) {
    if (text.empty() || text.size() > kMaximumProcessorNameLength) return false;
    // modelName's output already has single inner spaces, but uname's machine name reaches the
    // report through the same check.
    if (text.front() == ' ' || text.back() == ' ' || text.find("  ") != std::string_view::npos) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return isAsciiAlphanumeric(c) || std::string_view(" ()@.,:+/_-").find(c) != std::string_view::npos;
    });
}

// The ISO 639 language codes ICU knows (two letters where one exists, else three).
bool isLanguageCode(std::string_view text) {
    // Built once, on the first call, from ICU's null-terminated list. The transparent std::less<>
    // lets contains() look up a string_view without building a std::string.
    static const std::set<std::string, std::less<>> codes = [] {
        std::set<std::string, std::less<>> result;
        for (const char* const* code = uloc_getISOLanguages(); code && *code; ++code) result.emplace(*code);
        return result;
    }();
    return codes.contains(text);
}

// The codecs the report names; any other name (which a tool or a file could make up) is left out.
bool isReportedCodec(std::string_view name) {
    static constexpr std::string_view kCodecs[] = {
        "h264",       "hevc",      "av1",       "vp8",       "vp9",       "prores",    "mpeg4",
        "mpeg2video", "mjpeg",     "aac",       "alac",      "mp3",       "flac",      "opus",
        "vorbis",     "ac3",       "eac3",      "dts",       "pcm_s16le", "pcm_s24le", "pcm_s32le",
        "pcm_f32le",  "pcm_f64le", "pcm_s16be", "pcm_s24be", "pcm_s32be"};
    return std::find(std::begin(kCodecs), std::end(kCodecs), name) != std::end(kCodecs);
}

// Three decimals with a point, independent of the process locale; "—" for negative or
// non-finite values.
std::string decimal(double value) {
    // Negative values also cover fields that were never filled in. 29.97 prints as "29.970", and
    // −1 or NaN prints as "—".
    if (!std::isfinite(value) || value < 0) return std::string(kMissing);
    value += 0.0;  // −0 prints as 0.000
    auto text = fixedDecimal(value, 3);
    return text.empty() ? std::string(kMissing) : text;
}

std::string line(std::string_view label, std::string_view value) {
    std::string result(label);
    result += value;
    result += '\n';
    return result;
}

}  // namespace

// The media fields come from MediaInfo; the codec names and channel count come from the stream
// probe, since MediaInfo is not their source here.
DiagnosticMedia::DiagnosticMedia(const MediaInfo& info, std::vector<std::string> codecs,
                                 std::optional<std::int64_t> channels)
    : duration(info.duration),
      width(info.width),
      height(info.height),
      frameRate(info.frameRate),
      codecs(std::move(codecs)),
      channels(channels) {}

namespace SupportDiagnostics {

std::string text(std::string_view version, std::string_view build, const OperatingSystemVersion& system,
                 std::string_view chip, std::string_view language, const std::exception_ptr& lastError,
                 const std::optional<DiagnosticMedia>& media) {
    // Negative numbers clamp to 0, so a width of −1 prints "0" rather than a sign.
    auto nonNegative = [](std::int64_t value) { return std::to_string(std::max<std::int64_t>(value, 0)); };
    std::string report;
    report += line("Version: ", isVersionNumber(version) ? version : kMissing);
    report += line("Build: ", isVersionNumber(build) ? build : kMissing);
    report += line("Linux: ", nonNegative(system.major) + "." + nonNegative(system.minor) + "." +
                                  nonNegative(system.patch));
    report += line("Chip: ", isProcessorName(chip) ? chip : kMissing);
    report += line("Language: ", isLanguageCode(language) ? language : kMissing);
    report += line("Last error: ", privateError(lastError));
    // errorDiagnostics is only asked for a non-null error; without one, privateDetail decides on
    // an empty text.
    if (auto detail = privateDetail(lastError ? errorDiagnostics(lastError) : std::string()))
        report += line("Error detail: ", *detail);
    // Without media the report ends after the six system and error lines.
    if (!media) return report;

    report += line("Duration (s): ", decimal(media->duration));
    report += line("Resolution: ", nonNegative(media->width) + " × " + nonNegative(media->height));
    report += line("Frame rate: ", decimal(media->frameRate));
    std::string encoding;
    // Codecs off the list are skipped rather than shown as "—". {"h264", "xyz", "aac"} gives
    // "h264, aac", and an all-unknown list gives "—".
    for (const auto& codec : media->codecs) {
        if (!isReportedCodec(codec)) continue;
        if (!encoding.empty()) encoding += ", ";
        encoding += codec;
    }
    report += line("Encoding: ", encoding.empty() ? kMissing : std::string_view(encoding));
    auto channels = media->channels;
    // A missing count, 0 or 65 all print as "—".
    bool validChannels = channels && *channels >= 1 && *channels <= kMaximumChannels;
    report += line("Channels: ", validChannels ? std::to_string(*channels) : std::string(kMissing));
    return report;
}

std::string privateError(const std::exception_ptr& error) {
    if (!error) return std::string(kMissing);
    try {
        // The exception is rethrown only to learn its type. The UserError handler must stay ahead
        // of catch (...), or every user error would get the general sentence.
        std::rethrow_exception(error);
    } catch (const UserError& failure) {
        if (failure.message().empty()) return std::string(kMissing);
        // A UserError that is not reportable leaves the try and gets the fixed privacy sentence
        // below, whatever its message says.
        if (failure.isReportable()) return failure.message();
    } catch (...) {
        return generalFailureMessage();
    }
    return L("发生错误。为保护隐私，详细错误文案已省略。");
}

std::optional<std::string> privateDetail(std::string_view diagnostics) {
    // Only strings the strict JSON reader's fault-detail check accepts pass, and they pass
    // unchanged.
    if (!StrictJson::isFaultDetail(diagnostics)) return std::nullopt;
    return std::string(diagnostics);
}

OperatingSystemVersion kernelVersion(std::string_view release) {
    std::int64_t parts[3] = {0, 0, 0};
    const char* cursor = release.data();
    const char* end = release.data() + release.size();
    // Trace "6.1.0-18-amd64": 6 is read, then '.', 1, '.', 0, and the loop ends before
    // "-18-amd64". "6.1" stops at the end, leaving patch 0. std::from_chars accepts a leading
    // minus, so "-5" gives −5, which text() clamps to 0.
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (cursor == end || *cursor != '.') break;
            ++cursor;
        }
        auto [next, error] = std::from_chars(cursor, end, parts[i]);
        if (error != std::errc()) {
            // Once a group fails, it and every later group stay 0. "6.x.3" gives 6.0.0.
            parts[i] = 0;
            break;
        }
        cursor = next;
    }
    return {parts[0], parts[1], parts[2]};
}

std::string modelName(std::string_view cpuinfo) {
    constexpr std::string_view kKey = "model name";
    while (!cpuinfo.empty()) {
        auto newline = cpuinfo.find('\n');
        auto row = cpuinfo.substr(0, newline);
        cpuinfo = newline == std::string_view::npos ? std::string_view() : cpuinfo.substr(newline + 1);
        // The first matching row wins, so only the first processor block is used.
        if (!row.starts_with(kKey)) continue;
        auto rest = row.substr(kKey.size());
        auto colon = rest.find(':');
        // The key must be followed, after trimming, by nothing before the colon. "model name\t: X"
        // is taken; "model names: X" is skipped.
        if (colon == std::string_view::npos || !trimmed(rest.substr(0, colon)).empty()) continue;
        std::string name;
        for (char c : rest.substr(colon + 1)) {
            // Bytes of other characters are kept as they are; isProcessorName refuses them.
            const bool space =
                static_cast<unsigned char>(c) < 0x80 && isWhiteSpace(static_cast<unsigned char>(c));
            // Leading white space and runs of it are dropped, leaving one space between words. "
            // Intel \t Core " becomes "Intel Core" once the trailing space is popped below.
            if (space && (name.empty() || name.back() == ' ')) continue;
            name.push_back(space ? ' ' : c);
        }
        if (!name.empty() && name.back() == ' ') name.pop_back();
        return name;
    }
    return {};
}

DiagnosticStreams probeStreams(const std::filesystem::path& source) {
    DiagnosticStreams facts;
    try {
        const ProbeQuery query{.show = {"-show_entries", "stream=codec_type,codec_name,channels"},
                               .timeLimitSeconds = kProbeTimeLimitSeconds};
        bool firstAudio = true;
        // Cancellation comes from makeCancellation() rather than from a caller's token; only the
        // time limit bounds the run.
        for (const auto& stream :
             MediaProbe::streams(MediaProbe::runJson(query, source, makeCancellation()))) {
            if (stream.codecType != "audio" && stream.codecType != "video") continue;
            if (stream.codecName) facts.codecs.push_back(*stream.codecName);
            // The first audio stream fixes the count even when it states none; a later audio
            // stream's count is never used.
            if (stream.codecType == "audio" && firstAudio) {
                firstAudio = false;
                facts.channels = stream.channels;
            }
        }
    } catch (...) {
        // Returns empty facts, not `facts`, so codecs collected before a failure are dropped as
        // well.
        return {};
    }
    return facts;
}

OperatingSystemVersion systemVersion() {
    struct utsname names {};
    // A failed uname reports 0.0.0.
    if (::uname(&names) != 0) return {};
    return kernelVersion(names.release);
}

std::string processorName() {
    std::ifstream file("/proc/cpuinfo", std::ios::binary);
    // Reading stops at 64 KiB. gcount() gives the bytes actually read, which is 0 when the file
    // cannot be opened.
    std::string cpuinfo(static_cast<std::size_t>(kCpuinfoReadLimit), '\0');
    file.read(cpuinfo.data(), kCpuinfoReadLimit);
    cpuinfo.resize(static_cast<std::size_t>(std::max<std::streamsize>(file.gcount(), 0)));
    // With no model name (some ARM kernels list none), the machine name stands in. A failed uname
    // returns empty text, which text() shows as "—".
    if (auto name = modelName(cpuinfo); !name.empty()) return name;
    struct utsname names {};
    if (::uname(&names) != 0) return {};
    return names.machine;
}

}  // namespace SupportDiagnostics

}  // namespace talvian
