// Surround sources through the whole cut export, sound alone (M4A) and with a picture (MP4):
// every source channel carries its own marker tone, and each exported channel must still carry
// its source channel's tone alone, in order; a layout no container keeps is refused before
// anything is rendered, with the sentence that names it.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "Export/CutExport.h"
#include "Export/HandoffPlan.h"
#include "Export/SoundCarriage.h"
#include "ExportMedia.h"
#include "Media/LinkedMediaEntries.h"
#include "MediaTestSupport.h"
#include "TestSupport.h"

namespace talvian {
namespace {

using test::audioStreamOf;
using test::makeMedia;
using test::messageOf;
using test::projectOf;
using test::samplesOf;
using test::shellQuote;
using test::TempDir;

constexpr int kRate = 48000;
constexpr double kSeconds = 3;
// One tone per source channel; the fourth is low enough for an AC-3 LFE channel to pass it.
constexpr double kTones[] = {500, 700, 900, 80, 1100, 1300, 1500, 1700};

std::string toneExpressions(int channels) {
    std::string text;
    for (int c = 0; c < channels; ++c) {
        if (c > 0) text += "|";
        text += "sin(2*PI*" + std::to_string(static_cast<int>(kTones[c])) + "*t)/2";
    }
    return text;
}

// Power of one frequency in frames [first, first + count) of one channel (Goertzel).
double tonePower(const std::vector<float>& samples, int channels, int channel, std::size_t first,
                 std::size_t count, double frequency) {
    const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / kRate);
    double s1 = 0, s2 = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double s0 =
            samples[(first + i) * static_cast<std::size_t>(channels) + static_cast<std::size_t>(channel)] +
            coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

struct Source {
    const char* name;
    int channels;
    const char* layout;  // as ffmpeg names it; nullptr: a WAV without a channel mask
    const char* codec;
    const char* delivered;  // the layout the result states; nullptr: refused
};

// The sound of `source` in its own codec, made from the marker tones.
std::filesystem::path makeSound(const TempDir& dir, const Source& source) {
    const std::string tones = "aevalsrc=exprs='" + toneExpressions(source.channels) +
                              "':s=" + std::to_string(kRate) + ":d=" + std::to_string(kSeconds);
    if (source.layout) {
        const auto file = dir / (std::string(source.name) + ".mka");
        makeMedia("-f lavfi -i \"" + tones + ":c=" + source.layout + "\" -c:a " + source.codec, file);
        return file;
    }
    // ffmpeg names a layout for every sound it generates: raw samples read without a guess
    // give a WAV whose channel mask is 0.
    const auto raw = dir / (std::string(source.name) + ".f32");
    makeMedia("-f lavfi -i \"" + tones + "\" -f f32le", raw);
    const auto file = dir / (std::string(source.name) + ".wav");
    makeMedia("-f f32le -ar " + std::to_string(kRate) + " -ac " + std::to_string(source.channels) +
                  " -guess_layout_max 0 -i " + shellQuote(raw.string()) + " -c:a " + source.codec,
              file);
    return file;
}

// The same sound beside a small picture, its samples copied as they are.
std::filesystem::path makeClip(const TempDir& dir, const Source& source, const std::filesystem::path& sound) {
    const auto file = dir / (std::string(source.name) + ".mkv");
    makeMedia("-f lavfi -i testsrc=size=96x64:rate=10:d=" + std::to_string(kSeconds) + " -i " +
                  shellQuote(sound.string()) +
                  " -map 0:v -map 1:a -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a copy",
              file);
    return file;
}

std::string refusalOf(const Source& source, bool hasVideo) {
    const std::string layout =
        "“" + SoundCarriage::layoutLabel(source.layout) + "”（" + std::to_string(source.channels) + " 声道）";
    if (hasVideo)
        return "无法导出剪后的 MP4：MP4 无法原样保留声道布局" + layout +
               "。请先在剪辑软件中将声道处理为 5.1 或双声道，再重新导入。";
    return "M4A 无法原样保留声道布局" + layout + "。请改用 WAV 导出，WAV 会保留每个声道。";
}

TEST(CutExportSurround, EachChannelKeepsItsOwnSoundInOrderOrTheLayoutIsRefusedBeforeAnyRender) {
    const Source sources[] = {
        {"5.1(side) AC-3", 6, "5.1(side)", "ac3", "5.1"},
        {"7.1", 8, "7.1", "flac", nullptr},
        {"quad", 4, "quad", "flac", nullptr},
        {"8 channels without a mask", 8, nullptr, "pcm_f32le", "7.1(wide)"},
        {"5.1", 6, "5.1", "flac", "5.1"},
    };
    TempDir dir;
    for (const auto& source : sources) {
        const auto sound = makeSound(dir, source);
        const auto clip = makeClip(dir, source, sound);
        for (const bool hasVideo : {false, true}) {
            SCOPED_TRACE(std::string(source.name) + (hasVideo ? " in MP4" : " in M4A"));
            auto project = projectOf(hasVideo ? clip : sound, {CutRegion(1, 1.5, true)});
            ASSERT_EQ(project.info.hasVideo, hasVideo);
            const auto out = dir / (std::string(source.name) + (hasVideo ? " mp4" : " m4a"));
            std::vector<std::string> steps;
            std::filesystem::path delivered;
            const auto message = messageOf([&] {
                delivered =
                    VevazAvezud::exportCut(linkedMediaEntries(), project, out, AudioOutputFormat::m4a,
                                           makeCancellation(),
                                           [&](double, const std::string& step) { steps.push_back(step); })
                        .file;
            });

            if (!source.delivered) {
                EXPECT_EQ(message, refusalOf(source, hasVideo));
                EXPECT_EQ(steps, std::vector<std::string>{}) << "nothing was rendered";
                EXPECT_FALSE(std::filesystem::exists(out));
                continue;
            }
            ASSERT_EQ(message, "(no error)");
            const auto stream = audioStreamOf(delivered);
            EXPECT_EQ(stream.value("codec_name", ""), "alac");
            EXPECT_EQ(stream.value("channels", 0), source.channels);
            EXPECT_EQ(stream.value("channel_layout", ""), source.delivered);

            // 0.2…0.8 s lies inside the first kept range, away from its fades.
            const auto samples = samplesOf(delivered);
            const std::size_t first = kRate / 5, count = kRate * 3 / 5;
            ASSERT_GE(samples.size(), (first + count) * static_cast<std::size_t>(source.channels));
            for (int channel = 0; channel < source.channels; ++channel) {
                double own = 0, loudestOther = 0;
                for (int tone = 0; tone < source.channels; ++tone) {
                    const double power =
                        tonePower(samples, source.channels, channel, first, count, kTones[tone]);
                    if (tone == channel)
                        own = power;
                    else
                        loudestOther = std::max(loudestOther, power);
                }
                // A remix spreads a channel's tone over its neighbours; 20 dB apart is no remix.
                EXPECT_GT(own, 100 * loudestOther) << "channel " << channel;
            }
        }
    }
}

// Each refusal names a way out, and that way works for the same recording: WAV for a sound alone;
// for a video, its channels handled first (here by ffmpeg, as an editing program would) to 5.1 or
// stereo, whose cut MP4 is made. The hand-off to another editor, which would refuse the video's
// sound too, is not named.
TEST(CutExportSurround, EveryRefusalNamesAWayOutThatWorksOnTheSameRecording) {
    struct Case {
        const char* name;
        int channels;
        const char* layout;  // what the generator is told; nullptr: raw samples without a mask
        bool hasVideo;
    };
    const Case cases[] = {
        {"7.1 video", 8, "7.1", true},
        {"10-channel video", 10, "FL+FR+FC+LFE+BL+BR+FLC+FRC+BC+SL", true},
        {"quad sound", 4, "quad", false},
        {"10-channel sound", 10, nullptr, false},
    };
    TempDir dir;
    const auto exportOf = [&](const std::filesystem::path& source, AudioOutputFormat format,
                              const std::string& name) {
        std::filesystem::path delivered;
        const auto message = messageOf([&] {
            delivered = VevazAvezud::exportCut(linkedMediaEntries(),
                                               projectOf(source, {CutRegion(1, 1.5, true)}), dir / name,
                                               format, makeCancellation(), [](double, const std::string&) {})
                            .file;
        });
        return std::make_pair(message, delivered);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string tones;
        for (int channel = 0; channel < c.channels; ++channel)
            tones += (channel ? "|" : "") + std::string("sin(2*PI*") + std::to_string(300 + 100 * channel) +
                     "*t)/4";
        const std::string sound = "aevalsrc=exprs='" + tones + "':s=48000:d=3" +
                                  (c.layout ? std::string(":c=") + c.layout : std::string());
        const auto source = dir / (std::string(c.name) + (c.hasVideo ? ".mkv" : ".wav"));
        if (c.hasVideo)
            makeMedia("-f lavfi -i testsrc=size=96x64:rate=10:d=3 -f lavfi -i \"" + sound +
                          "\" -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a " +
                          // FLAC keeps the layout in Matroska; it stops at 8 channels.
                          (c.channels > 8 ? "pcm_s16le" : "flac"),
                      source);
        else if (c.layout)
            makeMedia("-f lavfi -i \"" + sound + "\" -c:a pcm_s16le", source);
        else {
            const auto raw = dir / (std::string(c.name) + ".f32");
            makeMedia("-f lavfi -i \"" + sound + "\" -f f32le", raw);
            makeMedia("-f f32le -ar 48000 -ac " + std::to_string(c.channels) + " -guess_layout_max 0 -i " +
                          shellQuote(raw.string()) + " -c:a pcm_s16le",
                      source);
        }

        const std::string refusal = exportOf(source, AudioOutputFormat::m4a, "refused").first;
        ASSERT_NE(refusal, "(no error)");
        EXPECT_EQ(refusal.find("导出到其他剪辑软件"), std::string::npos) << refusal;
        if (c.channels > SoundCarriage::kMostAlacChannels) {
            EXPECT_NE(refusal.find("最多保留 8 个声道"), std::string::npos) << refusal;
        }

        if (!c.hasVideo) {
            ASSERT_NE(refusal.find("请改用 WAV 导出"), std::string::npos) << refusal;
            const auto [message, delivered] = exportOf(source, AudioOutputFormat::wav, "as WAV");
            ASSERT_EQ(message, "(no error)");
            EXPECT_EQ(audioStreamOf(delivered).value("channels", 0), c.channels);
            continue;
        }
        // The hand-off is no way out for this sound: it takes mono or stereo only.
        EXPECT_TRUE(EditorHandoff::channelRefusal(c.channels).has_value());
        ASSERT_NE(refusal.find("将声道处理为 5.1 或双声道，再重新导入"), std::string::npos) << refusal;
        // The first channels placed as the editor's user would place them.
        const std::pair<int, const char*> handlings[] = {
            {6, "pan=5.1|FL=c0|FR=c1|FC=c2|LFE=c3|BL=c4|BR=c5"},
            {2, "pan=stereo|FL=c0|FR=c1"},
        };
        for (const auto& [channels, pan] : handlings) {
            const auto handled = dir / (std::string(c.name) + " as " + std::to_string(channels) + ".mkv");
            makeMedia("-i " + shellQuote(source.string()) + " -c:v copy -af \"" + pan + "\" -c:a flac",
                      handled);
            const auto [message, delivered] =
                exportOf(handled, AudioOutputFormat::m4a, std::to_string(channels) + " channels");
            ASSERT_EQ(message, "(no error)") << channels;
            EXPECT_EQ(audioStreamOf(delivered).value("channels", 0), channels);
        }
    }
}

}  // namespace
}  // namespace talvian
