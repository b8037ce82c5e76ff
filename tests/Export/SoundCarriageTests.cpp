#include "Export/SoundCarriage.h"

#include <gtest/gtest.h>

#include "MediaTestSupport.h"

namespace talvian {
namespace {

RenderStreamFormat sound(std::int64_t channels, const char* layout) {
    RenderStreamFormat format{48000, channels, std::nullopt};
    if (layout) format.channelLayout = layout;
    return format;
}

TEST(SoundCarriage, EachContainerNamesTheLayoutItKeepsOrRefusesTheSound) {
    const auto m4a = AudioOutputFormat::m4a;
    const auto wav = AudioOutputFormat::wav;
    struct Case {
        const char* name;
        std::int64_t channels;
        const char* layout;  // nullptr: none stated
        AudioOutputFormat format;
        const char* encoded;  // nullptr: none named
        bool refused;
    };
    const Case cases[] = {
        // AAC and WAV take the source's layout as it is, or none.
        {"mono AAC", 1, "mono", m4a, "mono", false},
        {"stereo AAC without a layout", 2, nullptr, m4a, nullptr, false},
        {"7.1 WAV", 8, "7.1", wav, "7.1", false},
        {"quad WAV", 4, "quad", wav, "quad", false},
        {"16 channels WAV", 16, "hexadecagonal", wav, "hexadecagonal", false},
        {"unknown WAV", 8, "unknown", wav, nullptr, false},
        // ALAC's own layouts, and the twins that name the side pair the back pair.
        {"3.0", 3, "3.0", m4a, "3.0", false},
        {"4.0", 4, "4.0", m4a, "4.0", false},
        {"5.0(side)", 5, "5.0(side)", m4a, "5.0", false},
        {"5.1", 6, "5.1", m4a, "5.1", false},
        {"5.1(side)", 6, "5.1(side)", m4a, "5.1", false},
        {"6.1(back)", 7, "6.1(back)", m4a, "6.1(back)", false},
        {"7.1(wide)", 8, "7.1(wide)", m4a, "7.1(wide)", false},
        // Channels without positions keep their order under ALAC's layout of their count.
        {"3 unknown", 3, "unknown", m4a, "3.0", false},
        {"8 without a layout", 8, nullptr, m4a, "7.1(wide)", false},
        {"7 with an empty layout", 7, "", m4a, "6.1(back)", false},
        // Speakers ALAC has no name for: it would remix them.
        {"2.1", 3, "2.1", m4a, nullptr, true},
        {"quad", 4, "quad", m4a, nullptr, true},
        {"6.1 (its back centre comes before the side pair)", 7, "6.1", m4a, nullptr, true},
        {"7.1", 8, "7.1", m4a, nullptr, true},
        {"7.1(wide-side)", 8, "7.1(wide-side)", m4a, nullptr, true},
        {"a layout that does not fit the count", 6, "5.0", m4a, nullptr, true},
        {"more channels than ALAC stores", 10, nullptr, m4a, nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto format = sound(c.channels, c.layout);
        const auto encoded = SoundCarriage::encodedLayout(format, c.format);
        EXPECT_EQ(encoded, c.encoded ? std::optional<std::string>(c.encoded) : std::nullopt);
        for (bool hasVideo : {false, true}) {
            const auto refusal = SoundCarriage::refusal(format, c.format, hasVideo);
            EXPECT_EQ(refusal.has_value(), c.refused);
            EXPECT_EQ(test::messageOf([&] { SoundCarriage::require(format, c.format, hasVideo); }),
                      refusal.value_or("(no error)"));
        }
    }
}

TEST(SoundCarriage, TheRefusalNamesTheLayoutAndWhatToDoInstead) {
    struct Case {
        RenderStreamFormat sound;
        bool hasVideo;
        std::string sentence;
    };
    const Case cases[] = {
        {sound(4, "quad"), false,
         "M4A 无法原样保留声道布局“四声道（quad）”（4 声道）。请改用 WAV 导出，WAV 会保留每个声道。"},
        {sound(8, "7.1"), true,
         "无法导出剪后的 MP4：MP4 无法原样保留声道布局“7.1”（8 声道）。请先在剪辑软件中将声道处理为 5.1 "
         "或双声道，再重新导入。"},
        {sound(4, "quad(side)"), true,
         "无法导出剪后的 MP4：MP4 无法原样保留声道布局“四声道侧置（quad(side)）”（4 "
         "声道）。请先在剪辑软件中将"
         "声道处理为 5.1 或双声道，再重新导入。"},
        {sound(4, "4 channels (FL+FR+LFE+BC)"), false,
         "M4A 无法原样保留声道布局“自定义布局（FL+FR+LFE+BC）”（4 声道）。请改用 WAV 导出，WAV "
         "会保留每个声道。"},
        // More than 8 channels is said as the limit, whether or not a layout is known.
        {sound(12, nullptr), false,
         "M4A 最多保留 8 个声道，原片有 12 个声道。请改用 WAV 导出，WAV 会保留每个声道。"},
        {sound(10, "10 channels (FL+FR+FC+LFE+BL+BR+FLC+FRC+BC+SL)"), false,
         "M4A 最多保留 8 个声道，原片有 10 个声道。请改用 WAV 导出，WAV 会保留每个声道。"},
        {sound(12, "unknown"), true,
         "无法导出剪后的 MP4：MP4 最多保留 8 个声道，原片的声音有 12 个声道。请先在剪辑软件中将声道处理为 "
         "5.1 "
         "或双声道，再重新导入。"},
        {sound(16, "hexadecagonal"), true,
         "无法导出剪后的 MP4：MP4 最多保留 8 个声道，原片的声音有 16 个声道。请先在剪辑软件中将声道处理为 "
         "5.1 "
         "或双声道，再重新导入。"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SoundCarriage::refusal(c.sound, AudioOutputFormat::m4a, c.hasVideo), c.sentence);
}

// FFmpeg's layout names in words a reader knows; its own name stays beside them, as other
// programs show it.
TEST(SoundCarriage, LayoutNamesThatAreNotPlainCountsAreSaidInWords) {
    const std::pair<std::string, std::string> cases[] = {
        {"5.1", "5.1"},
        {"7.1.4", "7.1.4"},
        {"22.2", "22.2"},
        {"mono", "单声道（mono）"},
        {"stereo", "立体声（stereo）"},
        {"quad", "四声道（quad）"},
        {"quad(side)", "四声道侧置（quad(side)）"},
        {"5.1(side)", "5.1 侧置（5.1(side)）"},
        {"6.1(back)", "6.1 后置（6.1(back)）"},
        {"7.0(front)", "7.0 前置（7.0(front)）"},
        {"7.1(wide-side)", "7.1 宽声场侧置（7.1(wide-side)）"},
        {"hexagonal", "六声道环绕（hexagonal）"},
        {"octagonal", "八声道环绕（octagonal）"},
        {"hexadecagonal", "十六声道环绕（hexadecagonal）"},
        {"cube", "立方体环绕（cube）"},
        {"downmix", "缩混立体声（downmix）"},
        // Layouts FFmpeg has no name for are said as custom, with no English word: their speakers'
        // abbreviations at most.
        {"4 channels (FL+FR+LFE+BC)", "自定义布局（FL+FR+LFE+BC）"},
        {"10 channels (FL+FR+FC+LFE+BL+BR+FLC+FRC+BC+SL)", "自定义布局（FL+FR+FC+LFE+BL+BR+FLC+FRC+BC+SL）"},
        {"2 channels (FL+LFE)", "自定义布局（FL+LFE）"},
        {"3 channels (FL+USR63+FR)", "自定义布局（FL+USR63+FR）"},
        {"5.1(sky)", "自定义布局"},
        {"ambisonic 1", "自定义布局"},
        {"ambisonic 1+stereo", "自定义布局"},
        {"4 channels (FL+FR+bad word)", "自定义布局"},
        {"4 channels (FL++FR)", "自定义布局"},
        {"4 channels", "自定义布局"},
    };
    for (const auto& [name, label] : cases) {
        EXPECT_EQ(SoundCarriage::layoutLabel(name), label) << name;
        // No Latin word reaches the screen but FFmpeg's name in brackets after its Chinese words.
        if (label.find("（") == std::string::npos || label.starts_with("自定义布局")) {
            EXPECT_EQ(label.find_first_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos) << label;
        }
    }
}

}  // namespace
}  // namespace talvian
