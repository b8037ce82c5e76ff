/*
 * Checks that a stored cut project is well formed and that its source on disk is still the file
 * that was analysed, and derives its durations and the quiet-recording hint. validateStructure
 * splits the version into a base identity mechanism plus an optional right-padding offset, then
 * checks every field against that base before handing off to the options and packaged-source
 * checks. validateSource must run after it: it reads the source's metadata once and turns each
 * failure into a user-facing error through the shared throwing helpers.
 */
#include "CutProject.h"

#include <cerrno>
#include <cmath>
#include <string_view>
#include <system_error>

#include "CutMath.h"
#include "Support/FileSystem.h"
#include "Support/Localization.h"
#include "Support/NumberText.h"

namespace talvian {

namespace {

constexpr std::size_t kDigestLength = 64;

// Exactly 64 characters of digits and lowercase a–f; an uppercase digest fails, so stored digests
// can be compared as plain strings.
bool isLowercaseDigest(std::string_view text) {
    if (text.size() != kDigestLength) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

[[noreturn]] void invalidFormat() {
    throw InvalidProjectFile(L("项目文件格式无效。"));
}

// "%.1f" with a point, then every "-" as the minus sign U+2212.
std::string thresholdText(double value) {
    std::string result;
    for (char c : fixedDecimal(value, 1)) {
        if (c == '-')
            result += "\u2212";
        else
            result += c;
    }
    return result;
}

}  // namespace

void PackagedSource::validate() const {
    std::string_view path = relativePath;
    auto slash = path.find('/');
    // Exactly one slash: "media/a.wav" passes, while "a.wav" and "media/sub/a.wav" fail before the
    // folder and name are even inspected.
    bool valid = slash != std::string_view::npos && path.find('/', slash + 1) == std::string_view::npos;
    if (valid) {
        std::string_view folder = path.substr(0, slash);
        std::string_view name = path.substr(slash + 1);
        valid = folder == "media" && !name.empty() && name != "." && name != ".." &&
                path.find('\0') == std::string_view::npos && isLowercaseDigest(sha256);
    }
    if (!valid) throw MediaError(L("交接包的素材引用无效。请保留完整的 media 文件夹。"));
}

std::int64_t CutProject::versionForBase(std::int64_t base) const {
    // Example: base 4 with paddingRight present gives version 8; without it, version 4.
    return options.paddingRight ? base + kRightPaddingVersionOffset : base;
}

double CutProject::removedDuration() const {
    return CutMath::removedSeconds(cuts, info.duration);
}

double CutProject::keptDuration() const {
    return std::max(0.0, info.duration - removedDuration());
}

// The negated comparison also yields no hint when either threshold is NaN; only a strictly lowered
// threshold counts.
std::optional<std::string> CutProject::quietRecordingHint() const {
    if (options.mode != DetectionMode::fixed || !effectiveThresholdDB ||
        !(options.thresholdDB > *effectiveThresholdDB))
        return std::nullopt;
    return L("这段录音音量较轻，静音阈值已降至 %@ dB。", thresholdText(*effectiveThresholdDB));
}

void CutProject::validateStructure() const {
    if (version < kMinimumVersion || version > kMaximumVersion) invalidFormat();
    const bool hasRightPadding = options.paddingRight.has_value();
    // Versions 5 … 8 require paddingRight and 1 … 4 forbid it; version 6 without paddingRight
    // fails here.
    if ((version > kRightPaddingVersionOffset) != hasRightPadding) invalidFormat();
    const std::int64_t base =
        version > kRightPaddingVersionOffset ? version - kRightPaddingVersionOffset : version;
    if (base == kBaseFixedPath && options.mode != DetectionMode::fixed) invalidFormat();
    // The packaged reference exists exactly when the base is 3, in both directions.
    if (packagedSource.has_value() != (base == kBasePackaged)) invalidFormat();
    if (!source.starts_with('/') || !isNamablePath(source)) invalidFormat();
    if (!std::isfinite(info.duration) || !(info.duration > 0)) invalidFormat();
    if (sourceSHA256) {
        if (base != kBaseDigest || !isLowercaseDigest(*sourceSHA256)) invalidFormat();
    } else if (base == kBaseDigest) {
        invalidFormat();
    }
    // The lowered threshold must be finite and not above the configured one; NaN fails through the
    // negated comparison.
    if (effectiveThresholdDB &&
        (!std::isfinite(*effectiveThresholdDB) || !(*effectiveThresholdDB <= options.thresholdDB)))
        invalidFormat();
    if (cuts.size() > kMaximumCuts || waveform.size() > kMaximumWaveformValues) invalidFormat();
    for (const auto& cut : cuts) {
        // Example with duration 10: a cut of 2 … 10.005 passes, while 2 … 10.02, 5 … 5 and 6 … 4
        // fail.
        bool valid = std::isfinite(cut.start) && cut.start >= 0 && std::isfinite(cut.end) &&
                     cut.end <= info.duration + kCutEndTolerance && cut.start < cut.end;
        if (!valid) invalidFormat();
    }
    for (double value : waveform)
        if (!std::isfinite(value) || value < 0 || value > 1) invalidFormat();
    options.validate();
    if (packagedSource) packagedSource->validate();
}

void CutProject::validateSource() const {
    validateStructure();
    SourceMetadata metadata;
    try {
        metadata = SourceMetadata::read(source);
    } catch (const std::system_error& error) {
        throwSourceError(error.code().value());
    }
    if (!metadata.isRegularFile) throw notAFile();
    // The size must match exactly, and the modification time only to within 0.01 s.
    if (!isRecordedVersion(metadata)) throwChangedSource();
    // The analysed file, still there: one that may not be read would otherwise fail later, as
    // a player or a probe that cannot tell a refusal from a damaged file.
    requireReadable(source);
}

bool CutProject::isRecordedVersion(const SourceMetadata& facts) const {
    return facts.bytes == sourceBytes && std::fabs(facts.modifiedAt - modifiedAt) < kModifiedAtTolerance;
}

void CutProject::throwSourceError(int code) const {
    // A vanished path or parent becomes a missing-source error that offers relocation only when a
    // digest or package can identify the file.
    if (code == ENOENT || code == ENOTDIR) throw MissingProjectSource(source, canRelocateSource(), false);
    // Any other errno reaches the user as a Chinese sentence, never as system text.
    throw readError(source, code);
}

MediaError CutProject::notAFile() const {
    return MediaError(
        L("剪辑项目记录的原片%@"
          "不是普通文件（可能是文件夹、设备或管道），不能用于剪辑。请重新选择原片，或导入其他音视频。",
          fileLabel(source)));
}

void CutProject::throwChangedSource() const {
    if (sourceSHA256) throw ChangedProjectSource(source);
    throw MediaError(L("源文件已变化，请重新导入并分析，避免用旧时间点剪错内容。"));
}

}  // namespace talvian
