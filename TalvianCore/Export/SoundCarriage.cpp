#include "SoundCarriage.h"

#include <algorithm>
#include <array>
#include <iterator>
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

// FFmpeg's description of a layout it has no name for: "4 channels (FL+FR+LFE+BC)". The speakers
// in brackets when each is one of its abbreviations (upper-case letters and digits), else none.
std::optional<std::string_view> speakersOfUnnamed(std::string_view whole) {
    const auto open = whole.find(" (");
    if (open == std::string_view::npos || whole.back() != ')') return std::nullopt;
    const std::string_view count = whole.substr(0, open);
    const bool countsChannels = count.ends_with(" channels") || count.ends_with(" channel");
    const std::string_view speakers = whole.substr(open + 2, whole.size() - open - 3);
    if (!countsChannels || speakers.empty() || speakers.front() == '+' || speakers.back() == '+' ||
        speakers.find("++") != std::string_view::npos)
        return std::nullopt;
    const bool abbreviations = std::all_of(speakers.begin(), speakers.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+';
    });
    if (!abbreviations || !(speakers.front() >= 'A' && speakers.front() <= 'Z')) return std::nullopt;
    return speakers;
}

}  // namespace

std::optional<std::string> encodedLayout(const RenderStreamFormat& sound, AudioOutputFormat format) {
    if (usesAlac(sound, format)) return alacLayout(sound);
    if (sound.layoutKnown()) return sound.channelLayout;
    return std::nullopt;
}

std::string layoutLabel(const std::string& name) {
    const auto isCount = [](std::string_view text) {
        return !text.empty() && text.find_first_not_of("0123456789.") == std::string_view::npos &&
               text.front() != '.' && text.back() != '.';
    };
    // FFmpeg's words for a layout it cannot name stay off the screen: only its speakers' abbreviations,
    // which other programs show too.
    const auto unnamed = [&] {
        if (const auto speakers = speakersOfUnnamed(name))
            return L("自定义布局（%@）", std::string(*speakers));
        return L("自定义布局");
    };
    const std::string_view whole(name);
    const auto open = whole.find('(');
    const std::string_view base = whole.substr(0, open);
    std::string_view variant;
    if (open != std::string_view::npos) {
        if (whole.back() != ')') return unnamed();
        variant = whole.substr(open + 1, whole.size() - open - 2);
    }
    if (isCount(base) && variant.empty()) return name;

    static constexpr std::pair<std::string_view, TextKey> kWords[] = {
        {"mono", TextKey("单声道")},          {"stereo", TextKey("立体声")},
        {"quad", TextKey("四声道")},          {"hexagonal", TextKey("六声道环绕")},
        {"octagonal", TextKey("八声道环绕")}, {"hexadecagonal", TextKey("十六声道环绕")},
        {"cube", TextKey("立方体环绕")},      {"downmix", TextKey("缩混立体声")},
        {"binaural", TextKey("双耳立体声")},
    };
    static constexpr std::pair<std::string_view, TextKey> kVariants[] = {
        {"side", TextKey("侧置")},
        {"back", TextKey("后置")},
        {"front", TextKey("前置")},
        {"wide", TextKey("宽声场")},
        {"wide-side", TextKey("宽声场侧置")},
        {"top", TextKey("顶置")},
    };
    // The table's words for `word`, or nothing when the table has none.
    const auto wordsFor = [](const auto& table, std::string_view word) -> std::optional<std::string> {
        const auto known = std::find_if(std::begin(table), std::end(table),
                                        [&](const auto& entry) { return entry.first == word; });
        if (known == std::end(table)) return std::nullopt;
        return L(known->second);
    };
    const std::optional<std::string> described =
        isCount(base) ? std::optional<std::string>(std::string(base) + " ") : wordsFor(kWords, base);
    const std::optional<std::string> varied =
        variant.empty() ? std::optional<std::string>("") : wordsFor(kVariants, variant);
    if (!described || !varied) return unnamed();
    return L("%@（%@）", *described + *varied, name);
}

std::optional<std::string> refusal(const RenderStreamFormat& sound, AudioOutputFormat format, bool hasVideo) {
    if (!usesAlac(sound, format) || alacLayout(sound)) return std::nullopt;
    const auto channels = static_cast<long long>(sound.channels);
    // The way out a video gets is the channels handled elsewhere: the hand-off to another editor
    // would carry every channel, but it takes mono or stereo only. More channels than ALAC stores
    // are said as that, whatever their layout: no layout of them could be kept. (A sound of at
    // most 8 channels without a layout is carried under ALAC's layout of its count.)
    if (sound.channels > kMostAlacChannels) {
        if (hasVideo)
            return L(
                "无法导出剪后的 MP4：MP4 最多保留 8 个声道，原片的声音有 %@ 个声道。请先在剪辑软件中将"
                "声道处理为 5.1 或双声道，再重新导入。",
                channels);
        return L("M4A 最多保留 8 个声道，原片有 %@ 个声道。请改用 WAV 导出，WAV 会保留每个声道。", channels);
    }
    const std::string layout = layoutLabel(*sound.channelLayout);
    if (hasVideo)
        return L(
            "无法导出剪后的 MP4：MP4 无法原样保留声道布局“%@”（%@ 声道）。请先在剪辑软件中将声道处理为 "
            "5.1 或双声道，再重新导入。",
            layout, channels);
    return L("M4A 无法原样保留声道布局“%@”（%@ 声道）。请改用 WAV 导出，WAV 会保留每个声道。", layout,
             channels);
}

void require(const RenderStreamFormat& sound, AudioOutputFormat format, bool hasVideo) {
    if (auto sentence = refusal(sound, format, hasVideo)) throw MediaError(std::move(*sentence));
}

}  // namespace SoundCarriage
}  // namespace talvian
