#include "FileNaming.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "Support/Cancellation.h"
#include "Support/FileIdentity.h"
#include "Support/FileSystem.h"
#include "Support/IntegerBounds.h"
#include "Support/Localization.h"
#include "Support/UnicodeText.h"

namespace talvian {

static std::string lowercased(std::string text) {
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string nameFromSource(std::string_view sourceName) {
    return withControlsAsSpaces(sourceName);
}

std::string sourceStem(const std::filesystem::path& source) {
    return nameFromSource(source.stem().string());
}

std::string nameWithin(std::string_view stem, std::string_view suffix, std::size_t reservedBytes) {
    const std::size_t taken = suffix.size() + reservedBytes;
    const std::size_t room = taken < NAME_MAX ? NAME_MAX - taken : 0;
    return leadingCharacters(stem, room) + std::string(suffix);
}

std::filesystem::path exportProjectURL(const std::filesystem::path& media) {
    auto extension = media.extension().string();
    if (lowercased(extension) == ".wav") return media.string() + ".quenlo.json";
    auto withoutExtension = media;
    withoutExtension.replace_extension();
    return withoutExtension.string() + ".quenlo.json";
}

// Any directory entry counts, a dangling symbolic link included: the final move never
// replaces anything, so a name that merely looks free would fail only after a whole render.
static bool pathExists(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

std::filesystem::path uniqueOutput(const std::filesystem::path& folder, const std::string& stem,
                                   const std::string& ext, const Cancellation& cancellation) {
    auto candidateFor = [&](const std::string& name) { return folder / (name + "." + ext); };
    auto bareProject = [](const std::filesystem::path& candidate) {
        auto bare = candidate;
        bare.replace_extension();
        return std::filesystem::path(bare.string() + ".quenlo.json");
    };
    auto isReserved = [&](const std::filesystem::path& candidate) {
        const auto project = exportProjectURL(candidate);
        // A NUL would cut every look-up short at the same existing name, and a name too long
        // would look free and fail only after the whole render. The advice follows the part that
        // cannot be named: another output folder cannot shorten a name of its own.
        for (const auto& name : {candidate, project, atomicTemporaryPath(project)}) {
            if (isNamablePath(name.native())) continue;
            if (!isNamablePath(name.filename().native()))
                throw MediaError(L("导出文件名过长或无效，请重命名原片后再导出。"));
            throw MediaError(L("输出文件夹的路径过长或无效，请换一个输出文件夹。"));
        }
        return pathExists(candidate) || pathExists(project) || pathExists(bareProject(candidate));
    };
    for (long long counter = 1; counter <= kMaximumOutputCandidates; ++counter) {
        cancellation.check();
        auto candidate = candidateFor(counter == 1 ? stem : stem + "-" + std::to_string(counter));
        if (!isReserved(candidate)) return candidate;
    }
    throw MediaError(L("输出文件夹里同名的导出文件太多，请换一个输出文件夹。"));
}

std::string timeLabel(double seconds) {
    return timeLabel(seconds, 1);
}

std::string timeLabel(double seconds, int fractionDigits) {
    const int digits = std::clamp(fractionDigits, 1, kLongestTimeFraction);
    const std::string nothing = "00:00." + std::string(static_cast<std::size_t>(digits), '0');
    if (!std::isfinite(seconds)) return nothing;
    if (seconds < 0) seconds = 0;
    // Past 2^63 seconds no whole count exists; such a time is as meaningless as infinity.
    const auto counted = checkedInteger<long long>(seconds);
    if (!counted) return nothing;
    const long long whole = *counted;
    double remainder = std::fmod(seconds, 60.0);
    // The seconds are two digits, the point and the fraction wide: "%04.1f" for tenths.
    const int width = 3 + digits;
    char buffer[64];
    if (seconds < 3600) {
        std::snprintf(buffer, sizeof buffer, "%02lld:%0*.*f", whole / 60, width, digits, remainder);
    } else {
        long long hours = whole / 3600;
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%0*.*f", hours, whole / 60 - hours * 60, width,
                      digits, remainder);
    }
    return buffer;
}

}  // namespace talvian
