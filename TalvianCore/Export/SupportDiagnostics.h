#pragma once
// The plain-text diagnostics report a user can send to support. Nothing private (paths,
// file names, free-form error texts) ever reaches the report.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Model/CoreTypes.h"

namespace talvian {

// Media facts of the current source as the report shows them.
struct DiagnosticMedia {
    double duration = 0;  // seconds
    std::int64_t width = 0;
    std::int64_t height = 0;
    double frameRate = 0;             // frames per second
    std::vector<std::string> codecs;  // ffprobe codec names, stream order
    std::optional<std::int64_t> channels;

    DiagnosticMedia() = default;
    DiagnosticMedia(const MediaInfo& info, std::vector<std::string> codecs,
                    std::optional<std::int64_t> channels);
    bool operator==(const DiagnosticMedia&) const = default;
};

// What ffprobe says of the source's streams for the report.
struct DiagnosticStreams {
    std::vector<std::string> codecs;       // codec names of the audio and video streams, in order
    std::optional<std::int64_t> channels;  // the first audio stream's channel count, if stated
    bool operator==(const DiagnosticStreams&) const = default;
};

// Operating-system version as three numbers (the Linux kernel's major.minor.patch).
struct OperatingSystemVersion {
    std::int64_t major = 0;
    std::int64_t minor = 0;
    std::int64_t patch = 0;
    bool operator==(const OperatingSystemVersion&) const = default;
};

namespace SupportDiagnostics {

// ffprobe's time limit for the report's media facts (seconds).
inline constexpr double kProbeTimeLimitSeconds = 12.0;

// The report, one "Label: value" line each, ending with a line feed; six lines, plus five
// media lines when `media` is given. Values that do not qualify show as "—". "Last error: " is
// privateError(lastError); when the error's diagnostics pass privateDetail, an "Error detail: "
// line follows it (a damaged project's sentence is general; the member that failed is told
// here). Pure.
std::string text(std::string_view version, std::string_view build, const OperatingSystemVersion& system,
                 std::string_view chip, std::string_view language, const std::exception_ptr& lastError,
                 const std::optional<DiagnosticMedia>& media);

// What the report shows of a failure: "—" for none; the sentence of a user error thrown as
// reportable (UserError::isReportable); the general sentence for a failure that is no user
// error (what describeError showed); "发生错误。为保护隐私，详细错误文案已省略。" for any other.
// Decided by the error, never by its text. Any thread.
std::string privateError(const std::exception_ptr& error);
// An error's diagnostics as the report may show them: only the strict JSON reader's fault
// details ("wrong type: info.duration"), which name the format's members and nothing of the
// user's; nullopt for anything else (a child's standard error may name files). Pure.
std::optional<std::string> privateDetail(std::string_view diagnostics);

// "6.1.0-18-amd64" → 6.1.0: only the leading numbers of a kernel release, missing ones 0,
// so no local version suffix (which may name the machine) reaches the report.
OperatingSystemVersion kernelVersion(std::string_view release);
// The first "model name" of a /proc/cpuinfo text, white space collapsed; empty when absent.
std::string modelName(std::string_view cpuinfo);

// The codecs and the first audio stream's channels of `source` (ffprobe, 12 s limit); any
// failure leaves the facts empty, so the report shows "—". Blocking; a background thread.
DiagnosticStreams probeStreams(const std::filesystem::path& source);

// The running kernel's version (uname). Any thread.
OperatingSystemVersion systemVersion();
// The processor's model name from /proc/cpuinfo, else the machine name uname reports
// ("x86_64", "aarch64"). Any thread.
std::string processorName();

}  // namespace SupportDiagnostics

}  // namespace talvian
