#include "SoundCarriage.h"

#include <array>
#include <string_view>
#include <utility>

#include "Support/Localization.h"
#include "Support/UserError.h"

namespace talvian {

bool RenderStreamFormat::layoutKnown() const {
    return channelLayout && !channelLayout->empty() && *channelLayout != "unknown";
}

namespace SoundCarriage {

namespace {

// ALAC's layout for each channel count from 1 on, as FFmpeg 5.1 names them.
constexpr std::array<std::string_view, kMostAlacChannels> kAlacLayouts{
    "mono", "stereo", "3.0", "4.0", "5.0", "5.1", "6.1(back)", "7.1(wide)"};

// Layouts whose channels are ALAC's, position for position, except that they name the side
// pair where ALAC names the back pair. Their samples go to the encoder as they are.
constexpr std::array<std::pair<std::string_view, std::string_view>, 2> kSideTwins{{
    {"5.0(side)", "5.0"},
    {"5.1(side)", "5.1"},
}};

bool usesAlac(const RenderStreamFormat& sound, AudioOutputFormat format) {
    return format == AudioOutputFormat::m4a && sound.channels > kMostAacChannels;
}

// ALAC's name for the sound's layout; none when ALAC has none.
std::optional<std::string> alacLayout(const RenderStreamFormat& sound) {
    if (sound.channels < 1 || sound.channels > kMostAlacChannels) return std::nullopt;
    const std::string_view ofCount = kAlacLayouts[static_cast<std::size_t>(sound.channels - 1)];
    if (!sound.layoutKnown() || *sound.channelLayout == ofCount) return std::string(ofCount);
    for (const auto& [side, back] : kSideTwins)
        if (*sound.channelLayout == side && back == ofCount) return std::string(back);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> encodedLayout(const RenderStreamFormat& sound, AudioOutputFormat format) {
    if (usesAlac(sound, format)) return alacLayout(sound);
    if (sound.layoutKnown()) return sound.channelLayout;
    return std::nullopt;
}

std::optional<std::string> refusal(const RenderStreamFormat& sound, AudioOutputFormat format, bool hasVideo) {
    if (!usesAlac(sound, format) || alacLayout(sound)) return std::nullopt;
    const auto channels = static_cast<long long>(sound.channels);
    if (!sound.layoutKnown()) {
        if (hasVideo)
            return L(
                "MP4 导出最多保留 8 个声道，此视频的声音有 %@ 个声道，无法导出。可先在剪辑软件中将声道处理为 "
                "5.1 或双声道，再重新导入。",
                channels);
        return L("M4A 最多保留 8 个声道，此录音有 %@ 个声道。请改用 WAV 导出，WAV 会保留每个声道。",
                 channels);
    }
    if (hasVideo)
        return L(
            "MP4 无法原样保留声道布局“%@”（%@ 声道），此视频无法导出。可先在剪辑软件中将声道处理为 5.1 "
            "或双声道，再重新导入。",
            *sound.channelLayout, channels);
    return L("M4A 无法原样保留声道布局“%@”（%@ 声道）。请改用 WAV 导出，WAV 会保留每个声道。",
             *sound.channelLayout, channels);
}

void require(const RenderStreamFormat& sound, AudioOutputFormat format, bool hasVideo) {
    if (auto sentence = refusal(sound, format, hasVideo)) throw MediaError(std::move(*sentence));
}

}  // namespace SoundCarriage
}  // namespace talvian
