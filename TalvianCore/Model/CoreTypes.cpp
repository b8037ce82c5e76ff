/*
 * Maps the core's enums to the strings written to project files and to localised titles, supplies
 * each detection preset's pause and padding values, and checks pause settings against their
 * ranges. Every function here is a pure lookup or check with no shared state.
 */
#include "CoreTypes.h"

#include <cmath>

#include "Support/Localization.h"
#include "Support/UserError.h"

namespace talvian {

const char* rawValue(DetectionMode mode) {
    return mode == DetectionMode::adaptive ? "adaptive" : "fixed";
}

std::optional<DetectionMode> detectionModeFromRaw(std::string_view raw) {
    if (raw == "fixed") return DetectionMode::fixed;
    if (raw == "adaptive") return DetectionMode::adaptive;
    return std::nullopt;
}

void CutOptions::restoreDefaults() {
    *this = CutOptions();
}

void CutOptions::validate() const {
    auto within = [](double value, double low, double high) {
        return std::isfinite(value) && value >= low && value <= high;
    };
    // Accepted ranges are −80…−10 dB for the threshold, 0.15…10 s for the minimum pause, and 0…2 s
    // for padding and right padding. An absent right padding is not checked, and NaN or ±∞ fails
    // `within`.
    bool valid = within(thresholdDB, -80, -10) && within(minimumSilence, 0.15, 10) && within(padding, 0, 2) &&
                 (!paddingRight || within(*paddingRight, 0, 2));
    if (!valid) throw MediaError(L("停顿参数超出有效范围。"));
}

const char* rawValue(DetectionPreset preset) {
    switch (preset) {
        case DetectionPreset::gentle:
            return "gentle";
        case DetectionPreset::natural:
            return "natural";
        case DetectionPreset::tight:
            return "tight";
    }
    // Reached only by a value outside the enumerators, which falls back to natural, as do the two
    // switches below.
    return "natural";
}

std::string title(DetectionPreset preset) {
    switch (preset) {
        case DetectionPreset::gentle:
            return L("轻柔");
        case DetectionPreset::natural:
            return L("自然");
        case DetectionPreset::tight:
            return L("紧凑");
    }
    return L("自然");
}

double minimumSilence(DetectionPreset preset) {
    switch (preset) {
        case DetectionPreset::gentle:
            return 1.2;
        case DetectionPreset::natural:
            return 0.8;
        case DetectionPreset::tight:
            return 0.5;
    }
    return 0.8;
}

double padding(DetectionPreset preset) {
    // Gentle and natural share 0.3 s; only tight pads less.
    return preset == DetectionPreset::tight ? 0.16 : 0.3;
}

void apply(DetectionPreset preset, CutOptions& options) {
    options.minimumSilence = minimumSilence(preset);
    options.padding = padding(preset);
    options.paddingRight.reset();
}

bool matches(DetectionPreset preset, const CutOptions& options) {
    // Compares doubles exactly, so only the values the preset itself writes match.
    return options.minimumSilence == minimumSilence(preset) && options.padding == padding(preset) &&
           !options.paddingRight;
}

std::int64_t encodedPictureSide(std::int64_t side) {
    // For example, 1919 becomes 1920 and 1080 stays as it is.
    return side % 2 == 0 ? side : side + 1;
}

const char* rawValue(AudioOutputFormat format) {
    return format == AudioOutputFormat::wav ? "wav" : "m4a";
}

}  // namespace talvian
