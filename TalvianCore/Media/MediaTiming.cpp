/*
 * Turns cut times in seconds into whole sample indices on an audio track's grid, and checks that
 * the track's sample rate can serve as an integral timescale. range rounds both ends to samples
 * and rejects spans that collapse or invert.
 */
#include "MediaTiming.h"

#include <cmath>

#include "Model/CoreTypes.h"
#include "Support/IntegerBounds.h"
#include "Support/Localization.h"
#include "Support/UserError.h"

namespace talvian::MediaTiming {

namespace {

// For example, 1.5 s at 48000 Hz rounds to sample 72000.
std::int64_t sampleIndex(double seconds, std::int32_t sampleRate) {
    // std::round rounds half away from zero; a start a hair before zero is sample 0.
    const auto index = checkedInteger<std::int64_t>(std::round(seconds * sampleRate));
    if (!index || *index < 0) throw MediaError(L("剪辑时间超出可处理范围。"));
    return *index;
}

}  // namespace

std::int32_t sampleTimescale(std::optional<double> sampleRate) {
    if (!sampleRate) throw MediaError(L("无法读取视频音轨的采样率。"));
    double rate = *sampleRate;
    if (!std::isfinite(rate) || rate < 1 || rate > kMaximumSampleRate ||
        !(std::fabs(rate - std::round(rate)) < kIntegralTolerance))
        throw MediaError(L("视频音轨的采样率暂不支持精确剪辑。"));
    return static_cast<std::int32_t>(std::round(rate));
}

MediaTimeRange range(double start, double end, std::int32_t sampleRate) {
    if (sampleRate < 1) throw MediaError(L("音频采样率无效。"));
    if (!(start < end)) throw MediaError(L("剪辑区间必须保留有效时长。"));
    MediaTime from(sampleIndex(start, sampleRate), sampleRate);
    MediaTime to(sampleIndex(end, sampleRate), sampleRate);
    // For example, 0.1 s to 0.10001 s at 48000 Hz gives 4800 and 4800 (from 4800.48), so the span
    // is refused.
    if (!(to > from)) throw MediaError(L("剪辑区间太短，无法导出。"));
    return {from, to};
}

}  // namespace talvian::MediaTiming
