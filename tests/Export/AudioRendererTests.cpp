/*
 * Checks AudioRenderer by cutting kept ranges out of an indexed source, where the test helpers
 * know every sample, and comparing the output with a join computed here. The expected join
 * includes linear fades at the edges of each range. renderQuietly reads the stream format first
 * and then renders, the same two calls in the same order that a caller makes. Other tests compare
 * the ffmpeg argument lists for decoding and encoding, and check how ffprobe answers are parsed
 * and refused. The rest cover the refusal messages, that failures and cancellation leave the
 * temporary folder exactly as it was, and that progress fractions never fall.
 */
#include "Export/AudioRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "ExportMedia.h"
#include "ProjectFixtures.h"
#include "TestSupport.h"

namespace talvian {
namespace {

using test::audioStreamOf;
using test::entriesOf;
using test::indexedSample;
using test::makeIndexedSource;
using test::makeMedia;
using test::messageOf;
using test::samplesOf;
using test::TempDir;

// Expected whenever the token is cancelled partway through a render.
const std::string kCancelled = "任务已取消，原文件未改动。";
// Expected when a kept range runs past the decoded sound by more than the slack allows and does
// not end at the stated source end.
const std::string kPastDecoded =
    "原片的音频在文件标明的结尾之前就已结束，部分保留片段没有可导出的声音，未交付此结果。"
    "可先用其他软件重新保存原片，再导入新文件。";
// Expected when every kept range lies in the undecoded tail, so nothing is left to join.
const std::string kNothingJoined =
    "保留片段中没有可导出的声音，未交付此结果。请在列表中多保留一些内容后再导出。";

// Builds one CutRegion per pair, always with false as the third argument; no test here uses any
// other value.
std::vector<CutRegion> ranges(std::initializer_list<std::pair<double, double>> list) {
    std::vector<CutRegion> result;
    for (auto [start, end] : list) result.emplace_back(start, end, false);
    return result;
}

// Probes the source's stream format and passes it to render, returning the seconds of sound
// delivered. By default it uses a fresh token and no progress callback.
double renderQuietly(const std::filesystem::path& source, const std::vector<CutRegion>& kept,
                     const std::filesystem::path& destination, AudioOutputFormat format,
                     std::optional<double> presentation = std::nullopt,
                     const CancellationToken& token = makeCancellation(),
                     const ProgressCallback& progress = {}, std::optional<double> sourceEnd = std::nullopt) {
    const RenderStreamFormat sound = AudioRenderer::readStreamFormat(source, token);
    return AudioRenderer::render(source, sound, kept, destination, format, token, progress, presentation,
                                 sourceEnd)
        .seconds;
}

// The joined sound as the renderer must produce it: every kept frame of the indexed source,
// with the linear ramps j / F and (n − j) / F over the first and last F frames of each range.
struct Mismatch {
    // Number of output samples that differ from the expected join, counting missing samples as
    // well.
    std::size_t count = 0;
    // Text describing only the first mismatch, so one failure message stays readable.
    std::string first;
};
// Walks the kept ranges in order, with k as the output frame index running across all of them. A
// range's start frame is the rounded start time times the rate, and its length is the rounded end
// minus that start, not a rounded duration. The fade F is max(round(min(duration / 4, 8 ms) ×
// rate), 1); a 20 ms range at 48 kHz gives min(0.005, 0.008) × 48000 = 240. *frames receives the
// expected total even when samples is shorter.
Mismatch compareWithJoin(const std::vector<float>& samples, const std::vector<CutRegion>& kept,
                         std::int64_t rate, int channels, std::int64_t* frames) {
    Mismatch result;
    std::int64_t k = 0;
    for (const auto& range : kept) {
        std::int64_t s = std::llround(range.start * static_cast<double>(rate));
        std::int64_t n = std::llround(range.end * static_cast<double>(rate)) - s;
        // A range whose ends round to the same frame adds nothing, for example 1.6 s plus a
        // quarter frame.
        if (n <= 0) continue;
        std::int64_t fade = std::max<std::int64_t>(
            std::llround(std::min(0.25 * (range.end - range.start), 0.008) * static_cast<double>(rate)), 1);
        for (std::int64_t j = 0; j < n; ++j, ++k) {
            for (int c = 0; c < channels; ++c) {
                float expected = indexedSample(s + j, c);
                // When n < 2F a frame lies in both ramps and both factors apply. A one-frame range
                // has n = 1 and F = 1, so j / F = 0 and the frame is silent.
                if (j < fade)
                    expected *= static_cast<float>(static_cast<double>(j) / static_cast<double>(fade));
                if (j >= n - fade)
                    expected *= static_cast<float>(static_cast<double>(n - j) / static_cast<double>(fade));
                auto index = static_cast<std::size_t>(k * channels + c);
                if (index >= samples.size() || samples[index] != expected) {
                    // The post-increment stores the text only on the first mismatch, while later
                    // mismatches still raise the count.
                    if (result.count++ == 0)
                        result.first = "frame " + std::to_string(k) + " channel " + std::to_string(c) +
                                       ": expected " + std::to_string(expected) + ", got " +
                                       (index < samples.size() ? std::to_string(samples[index]) : "nothing");
                }
            }
        }
    }
    *frames = k;
    return result;
}

// ---- Joins -----------------------------------------------------------------------------

TEST(AudioRenderer, JoinsKeptRangesSampleExactlyWithEdgeFades) {
    struct Case {
        const char* name;
        std::int64_t rate;
        int channels;
        const char* layout;
    };
    const Case cases[] = {
        {"mono 44.1 kHz", 44100, 1, "mono"},
        {"stereo 48 kHz", 48000, 2, "stereo"},
        {"5.1 48 kHz", 48000, 6, "5.1"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto source = dir / (std::string(c.name) + ".wav");
        makeIndexedSource(source, c.rate, c.channels, c.layout, 3.2);
        // Duration of one frame in seconds, used to build ranges one frame long or shorter.
        const double frame = 1.0 / static_cast<double>(c.rate);
        // Whole seconds, one frame (silent), 20 ms (fades of a quarter each), a range that rounds
        // to no frame at all (skipped), and one more second.
        const auto kept = ranges({{0, 1}, {1.2, 1.2 + frame}, {1.5, 1.52}, {1.6, 1.6 + frame / 4}, {2, 3}});
        const auto output = dir / (std::string(c.name) + " cut.wav");
        renderQuietly(source, kept, output, AudioOutputFormat::wav);

        const auto samples = samplesOf(output);
        std::int64_t frames = 0;
        auto mismatch = compareWithJoin(samples, kept, c.rate, c.channels, &frames);
        EXPECT_EQ(mismatch.count, 0u) << mismatch.first;
        EXPECT_EQ(samples.size(), static_cast<std::size_t>(frames * c.channels));
        // Two one-second ranges give 2 × rate, the one-frame range gives 1, the 20 ms range gives
        // rate / 50, and the quarter-frame range gives 0. At 44.1 kHz the 20 ms range spans 66150
        // to 67032, which is 882 frames.
        EXPECT_EQ(frames, 2 * c.rate + 1 + c.rate / 50);
        // After the case at index i, the folder should hold exactly i + 1 sources and i + 1
        // outputs, that is 2(i + 1) entries; any extra entry is a leftover work folder.
        EXPECT_EQ(entriesOf(dir.path()).size(), 2 * (&c - cases + 1)) << "work folder left behind";
    }
}

TEST(AudioRenderer, FadesHaveTheLengthsOfTheWorkedExample) {
    // Stereo 48 kHz, kept [0, 1) and [2, 3): 96000 frames, F = 384 (8 ms) per edge.
    TempDir dir;
    makeIndexedSource(dir / "s.wav", 48000, 2, "stereo", 3.2);
    renderQuietly(dir / "s.wav", ranges({{0, 1}, {2, 3}}), dir / "cut.wav", AudioOutputFormat::wav);
    const auto samples = samplesOf(dir / "cut.wav");
    // Two ranges of 48000 frames in two channels.
    ASSERT_EQ(samples.size(), 2u * 96000);
    auto at = [&](std::size_t frame, int channel) {
        return samples[frame * 2 + static_cast<std::size_t>(channel)];
    };
    for (int channel : {0, 1}) {
        EXPECT_EQ(at(0, channel), 0.0f);
        // F = min(0.25, 0.008) × 48000 = 384, so frame 383 is the last up-ramp frame at 383/384.
        // It is far from the down-ramp, which starts at 47616.
        EXPECT_EQ(at(383, channel), indexedSample(383, channel) * static_cast<float>(383.0 / 384));
        EXPECT_EQ(at(384, channel), indexedSample(384, channel));
        // The last frame of the range has n − j = 1, so it is scaled by 1/384.
        EXPECT_EQ(at(47999, channel), indexedSample(47999, channel) * static_cast<float>(1.0 / 384));
        // The second range starts at source frame 96000, silent, and ramps up again.
        EXPECT_EQ(at(48000, channel), 0.0f);
        // Output frame 48001 is frame j = 1 of the second range, which is source frame 96001.
        EXPECT_EQ(at(48001, channel), indexedSample(96001, channel) * static_cast<float>(1.0 / 384));
        EXPECT_EQ(at(48000 + 500, channel), indexedSample(96500, channel));
    }
    // A 1 s range at 44.1 kHz reaches the 8 ms cap: 352.8, rounded to 353. A negative length makes
    // the minimum negative, which clamps to one frame.
    EXPECT_EQ(AudioRenderer::fadeFrames(0.02, 48000), 240);  // a quarter of a 20 ms range
    EXPECT_EQ(AudioRenderer::fadeFrames(1.0 / 48000, 48000), 1);
    EXPECT_EQ(AudioRenderer::fadeFrames(-1, 48000), 1);
    EXPECT_EQ(AudioRenderer::fadeFrames(1, 44100), 353);
}

// The two-second mono source decodes to 96000 frames. A kept range from 1.5 s that is accepted is
// cut at that end, giving 24000 frames, which is 0.5 s. A stated end of 2.4 with a range ending at
// 2.3 leaves 0.2 s past the decoded sound, more than the slack and not at the stated end. A range
// inside the undecoded tail adds nothing, and on its own it is refused.
TEST(AudioRenderer, RangesEndingPastTheDecodedEndAreShortenedOnlyWithinTheSlackOrAtTheSourceEnd) {
    TempDir dir;
    makeIndexedSource(dir / "s.wav", 48000, 1, "mono", 2);
    struct Case {
        const char* name;
        std::vector<CutRegion> kept;
        std::optional<double> sourceEnd;
        std::optional<std::size_t> frames;  // absent: refused with `message`
        std::string message;
    };
    const Case cases[] = {
        // Up to a tenth of a second past the 96000 decoded frames is accepted and cut at the end.
        {"within the slack", ranges({{1.5, 2.09}}), std::nullopt, 24000, ""},
        {"past the slack", ranges({{1.5, 2.11}}), std::nullopt, std::nullopt, kPastDecoded},
        // The stated length counts what decodes to nothing (an encoder's delay and padding).
        {"reaching the stated end", ranges({{1.5, 2.3}}), 2.3, 24000, ""},
        {"short of the stated end", ranges({{0, 0.5}, {1.5, 2.3}}), 2.4, std::nullopt, kPastDecoded},
        {"in the undecoded tail", ranges({{0, 0.5}, {2.05, 2.3}}), 2.3, 24000, ""},
        {"only the undecoded tail", ranges({{2.05, 2.3}}), 2.3, std::nullopt, kNothingJoined},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto output = dir / (std::string(c.name) + ".wav");
        const auto render = [&] {
            return renderQuietly(dir / "s.wav", c.kept, output, AudioOutputFormat::wav, std::nullopt,
                                 makeCancellation(), {}, c.sourceEnd);
        };
        if (!c.frames) {
            EXPECT_EQ(messageOf(render), c.message);
            continue;
        }
        // The renderer reports delivered seconds as frames / 48000.
        EXPECT_DOUBLE_EQ(render(), static_cast<double>(*c.frames) / 48000);
        EXPECT_EQ(samplesOf(output).size(), *c.frames);
    }
}

// With a presentation duration, the source is decoded onto a timeline that long: 2.5 s pads the 2
// s source to 120000 frames, and 1.5 s cuts it to 72000. Frames 384, 50000 and 71000 fall between
// the fades of the single kept range, so they must equal the source exactly.
TEST(AudioRenderer, PresentationDurationDecodesOnTheSourceTimelinePaddedOrCut) {
    TempDir dir;
    makeIndexedSource(dir / "s.wav", 48000, 2, "stereo", 2);
    struct Case {
        double presentation;
        std::int64_t frames;
    };
    for (const Case& c : {Case{2.5, 120000}, Case{1.5, 72000}}) {
        SCOPED_TRACE(c.presentation);
        const auto output = dir / ("cut " + std::to_string(c.frames) + ".wav");
        renderQuietly(dir / "s.wav", ranges({{0, c.presentation}}), output, AudioOutputFormat::wav,
                      c.presentation);
        const auto samples = samplesOf(output);
        ASSERT_EQ(samples.size(), static_cast<std::size_t>(2 * c.frames));
        // Aligned with time 0 of the source, silence after its end.
        for (std::size_t frame : {384u, 50000u, 71000u})
            EXPECT_EQ(samples[frame * 2], indexedSample(frame, 0));
        if (c.frames > 96000) {
            // Index 96000 × 2 − 2 is channel 0 of frame 95999, the last decoded frame, followed by
            // padding.
            EXPECT_EQ(samples[96000 * 2 - 2], indexedSample(95999, 0));
            EXPECT_EQ(samples[96000 * 2], 0.0f);
            // Channel 1 of a frame deep in the padding must also be silent.
            EXPECT_EQ(samples[110000 * 2 + 1], 0.0f);
        }
    }
}

// ---- Encoding --------------------------------------------------------------------------

TEST(AudioRenderer, EncodesM4aAsAacOrAlacAsTheChannelCountDecides) {
    struct Case {
        const char* name;
        std::int64_t rate;
        int channels;
        const char* layout;
        const char* codec;
        std::int64_t deliveredRate;
        const char* deliveredLayout;
    };
    // One and two channels go to AAC, always delivered at 48000 even from 44.1 kHz; six or more go
    // to ALAC at the source rate. Unknown or renamed layouts are delivered under ALAC's own layout
    // names.
    const Case cases[] = {
        {"mono 44.1 kHz", 44100, 1, "mono", "aac", 48000, "mono"},
        {"stereo 48 kHz", 48000, 2, "stereo", "aac", 48000, "stereo"},
        {"5.1 48 kHz", 48000, 6, "5.1", "alac", 48000, "5.1"},
        {"5.1 44.1 kHz", 44100, 6, "5.1", "alac", 44100, "5.1"},
        // The same speakers under ALAC's name, and channels without positions under ALAC's
        // layout of their count: each channel keeps its own samples (ffmpeg's guess of 2.1 or
        // 7.1 for them would remix them).
        {"5.1(side) 48 kHz", 48000, 6, "5.1(side)", "alac", 48000, "5.1"},
        {"3 channels without a layout", 48000, 3, "", "alac", 48000, "3.0"},
        {"8 channels without a layout", 44100, 8, "", "alac", 44100, "7.1(wide)"},
    };
    TempDir dir;
    const auto kept = ranges({{0.1, 0.9}, {1.3, 2.4}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto source = dir / (std::string(c.name) + ".wav");
        makeIndexedSource(source, c.rate, c.channels, c.layout, 2.5);
        const auto output = dir / (std::string(c.name) + ".m4a");
        renderQuietly(source, kept, output, AudioOutputFormat::m4a);
        auto stream = audioStreamOf(output);
        EXPECT_EQ(stream.value("codec_name", ""), c.codec);
        EXPECT_EQ(stream.value("sample_rate", ""), std::to_string(c.deliveredRate));
        EXPECT_EQ(stream.value("channels", 0), c.channels);
        EXPECT_EQ(stream.value("channel_layout", ""), c.deliveredLayout);
        // One AAC packet of 1024 frames at most; ALAC gives back every frame.
        EXPECT_NEAR(test::durationOf(output), 1.9, 1024.0 / 48000);
        if (std::string(c.codec) == "alac") {
            const auto samples = samplesOf(output);
            // ALAC must return exactly round(1.9 × rate) frames per channel.
            ASSERT_EQ(samples.size(),
                      static_cast<std::size_t>(c.channels) *
                          static_cast<std::size_t>(std::llround(1.9 * static_cast<double>(c.rate))));
            // Lossless at 24 bits: every sample between the fades within one step of 2^-23.
            double worst = 0;
            std::int64_t k = 0;
            for (const auto& range : kept) {
                std::int64_t s = std::llround(range.start * static_cast<double>(c.rate));
                std::int64_t n = std::llround(range.end * static_cast<double>(c.rate)) - s;
                // Skipping 400 frames at each edge keeps clear of the largest fade: 384 frames at
                // 48 kHz, 353 at 44.1 kHz.
                for (std::int64_t j = 400; j < n - 400; ++j)
                    for (int ch = 0; ch < c.channels; ++ch)
                        worst =
                            std::max(worst, std::fabs(static_cast<double>(
                                                samples[static_cast<std::size_t>((k + j) * c.channels + ch)] -
                                                indexedSample(s + j, ch))));
                // Advancing k by each range's n keeps k + j at the output frame that holds source
                // frame s + j.
                k += n;
            }
            EXPECT_LE(worst, 1.0 / 8388608);
        }
    }
}

// Compares whole argument vectors; joined and out are only strings here and are never created.
TEST(AudioRenderer, CommandLinesFollowTheOutputCase) {
    const std::filesystem::path joined = "/w/.TalvianAudio-X/joined.f32";
    const std::filesystem::path out = "/w/out.m4a";
    using Args = std::vector<std::string>;
    // Shared prefix: the raw little-endian float32 input, followed by its rate.
    const Args head = {"-hide_banner", "-nostdin", "-y", "-f", "f32le", "-ar"};
    struct Case {
        const char* name;
        std::int64_t rate;
        std::int64_t channels;
        const char* layout;  // nullptr: absent
        AudioOutputFormat output;
        Args expected;
    };
    auto join = [](Args a, const Args& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Mono AAC is encoded at 192000 b/s and stereo at 320000. An "unknown" layout on three
    // channels becomes 3.0, an absent or empty layout drops -channel_layout, and 5.1(side) is
    // written as 5.1. WAV output uses pcm_f32le with -rf64 auto.
    const Case cases[] = {
        {"mono AAC", 44100, 1, "mono", AudioOutputFormat::m4a,
         join(head, {"44100", "-ac", "1", "-channel_layout", "mono", "-i", joined, "-map", "0:a:0", "-c:a",
                     "aac", "-b:a", "192000", "-ar", "48000", "-movflags", "+faststart", out})},
        {"stereo AAC without layout", 48000, 2, nullptr, AudioOutputFormat::m4a,
         join(head, {"48000", "-ac", "2", "-i", joined, "-map", "0:a:0", "-c:a", "aac", "-b:a", "320000",
                     "-ar", "48000", "-movflags", "+faststart", out})},
        {"5.1 ALAC", 44100, 6, "5.1", AudioOutputFormat::m4a,
         join(head, {"44100", "-ac", "6", "-channel_layout", "5.1", "-i", joined, "-map", "0:a:0", "-c:a",
                     "alac", "-ar", "44100", "-movflags", "+faststart", out})},
        {"unknown layout", 48000, 3, "unknown", AudioOutputFormat::m4a,
         join(head, {"48000", "-ac", "3", "-channel_layout", "3.0", "-i", joined, "-map", "0:a:0", "-c:a",
                     "alac", "-ar", "48000", "-movflags", "+faststart", out})},
        {"5.1(side) ALAC", 48000, 6, "5.1(side)", AudioOutputFormat::m4a,
         join(head, {"48000", "-ac", "6", "-channel_layout", "5.1", "-i", joined, "-map", "0:a:0", "-c:a",
                     "alac", "-ar", "48000", "-movflags", "+faststart", out})},
        {"7.1 WAV", 48000, 8, "7.1", AudioOutputFormat::wav,
         join(head, {"48000", "-ac", "8", "-channel_layout", "7.1", "-i", joined, "-map", "0:a:0", "-c:a",
                     "pcm_f32le", "-ar", "48000", "-f", "wav", "-rf64", "auto", out})},
        {"empty layout WAV", 96000, 2, "", AudioOutputFormat::wav,
         join(head, {"96000", "-ac", "2", "-i", joined, "-map", "0:a:0", "-c:a", "pcm_f32le", "-ar", "96000",
                     "-f", "wav", "-rf64", "auto", out})},
    };
    for (const auto& c : cases) {
        RenderStreamFormat format{c.rate, c.channels, std::nullopt};
        // The layout is set only when non-null, so the null case tests an absent optional and ""
        // tests an empty string.
        if (c.layout) format.channelLayout = c.layout;
        EXPECT_EQ(AudioRenderer::encodeArguments(format, joined, out, c.output), c.expected) << c.name;
    }

    const std::filesystem::path source = "/s/talk.mp4", decoded = "/w/source.f32";
    // Without a presentation duration there is no -copyts and no filter chain.
    EXPECT_EQ(AudioRenderer::decodeArguments(source, decoded, 48000, std::nullopt),
              (Args{"-hide_banner", "-nostdin", "-y", "-i", source, "-map", "0:a:0", "-vn", "-c:a",
                    "pcm_f32le", "-f", "f32le", decoded}));
    struct Timeline {
        double seconds;
        const char* text;
    };
    // The seconds are written with at least one decimal, so 30 appears as "30.0".
    for (auto [seconds, text] : {Timeline{30, "30.0"}, Timeline{12.5, "12.5"}, Timeline{0.1, "0.1"}}) {
        std::string d = text;
        EXPECT_EQ(
            AudioRenderer::decodeArguments(source, decoded, 44100, seconds),
            (Args{"-hide_banner", "-nostdin", "-y", "-copyts", "-i", source, "-map", "0:a:0", "-vn", "-af",
                  "aresample=44100:async=1:first_pts=0,apad=whole_dur=" + d + ",atrim=duration=" + d, "-c:a",
                  "pcm_f32le", "-f", "f32le", decoded}));
    }
}

// With -rf64 auto, one second of stereo float stays a plain RIFF file.
TEST(AudioRenderer, WavStaysPlainRiffBelowFourGigabytes) {
    TempDir dir;
    makeIndexedSource(dir / "s.wav", 48000, 2, "stereo", 1);
    renderQuietly(dir / "s.wav", ranges({{0, 1}}), dir / "cut.wav", AudioOutputFormat::wav);
    EXPECT_EQ(test::readFile(dir / "cut.wav").substr(0, 4), "RIFF");
    auto stream = audioStreamOf(dir / "cut.wav");
    EXPECT_EQ(stream.value("codec_name", ""), "pcm_f32le");
}

// A leading "+" on the rate is accepted, and a missing layout becomes nullopt. Refused answers
// include empty text, non-JSON, no streams, a missing rate, a rate of 0 or above 768000, more than
// 64 channels, and a rate with trailing text.
TEST(AudioRenderer, ProbeAnswersWithoutRateOrChannelsAreRefused) {
    const std::string refused = "无法读取音频采样率或声道信息。";
    EXPECT_EQ(AudioRenderer::streamFormatFromProbeOutput(
                  R"({"streams":[{"sample_rate":"48000","channels":6,"channel_layout":"5.1"}]})"),
              (RenderStreamFormat{48000, 6, "5.1"}));
    EXPECT_EQ(
        AudioRenderer::streamFormatFromProbeOutput(R"({"streams":[{"sample_rate":"+8000","channels":1}]})"),
        (RenderStreamFormat{8000, 1, std::nullopt}));
    for (const char* answer : {"", "not json", R"({"streams":[]})", R"({"streams":[{"channels":2}]})",
                               R"({"streams":[{"sample_rate":"0","channels":2}]})",
                               R"({"streams":[{"sample_rate":"768001","channels":2}]})",
                               R"({"streams":[{"sample_rate":"48000","channels":65}]})",
                               R"({"streams":[{"sample_rate":"48k","channels":2}]})"})
        EXPECT_EQ(messageOf([&] { AudioRenderer::streamFormatFromProbeOutput(answer); }), refused) << answer;
    // Both "unknown" and an empty layout count as not known.
    EXPECT_FALSE((RenderStreamFormat{48000, 2, "unknown"}.layoutKnown()));
    EXPECT_FALSE((RenderStreamFormat{48000, 2, ""}.layoutKnown()));
    EXPECT_TRUE((RenderStreamFormat{48000, 2, "stereo"}.layoutKnown()));
}

// ---- Failures --------------------------------------------------------------------------

TEST(AudioRenderer, FailuresLeaveNoWorkFolder) {
    TempDir dir;
    makeIndexedSource(dir / "s.wav", 48000, 1, "mono", 2);
    makeMedia("-f lavfi -i testsrc=size=64x48:rate=10:duration=1 -c:v libx264 -preset ultrafast",
              dir / "picture.mp4");
    // A presentation duration that is zero, negative, NaN or infinite is refused as an invalid
    // timeline.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        const char* source;
        std::vector<CutRegion> kept;
        std::optional<double> presentation;
        std::string message;
    };
    const Case cases[] = {
        {"zero timeline", "s.wav", ranges({{0, 1}}), 0.0, "视频时间轴无效。"},
        {"negative timeline", "s.wav", ranges({{0, 1}}), -1.0, "视频时间轴无效。"},
        {"timeline not a number", "s.wav", ranges({{0, 1}}), nan, "视频时间轴无效。"},
        {"infinite timeline", "s.wav", ranges({{0, 1}}), infinity, "视频时间轴无效。"},
        {"range past the end", "s.wav", ranges({{0, 1}, {1.5, 2.2}}), std::nullopt, kPastDecoded},
        {"range starting at the end", "s.wav", ranges({{2, 2.05}}), std::nullopt, kPastDecoded},
        {"range starting before the sound", "s.wav", ranges({{-0.5, 1}}), std::nullopt,
         "剪辑范围超出可处理的音频长度。"},
        {"range out of reach", "s.wav", ranges({{0, 1e300}}), std::nullopt, "剪辑范围超出可处理的音频长度。"},
        {"range end not a number", "s.wav", ranges({{0, nan}}), std::nullopt,
         "剪辑范围超出可处理的音频长度。"},
        {"no sound", "picture.mp4", ranges({{0, 1}}), std::nullopt, "无法读取音频采样率或声道信息。"},
    };
    // Each failing case must leave the folder's entries exactly as before: no output and no work
    // folder.
    const auto before = entriesOf(dir.path());
    for (const auto& c : cases) {
        EXPECT_EQ(messageOf([&] {
                      renderQuietly(dir / c.source, c.kept, dir / "cut.wav", AudioOutputFormat::wav,
                                    c.presentation);
                  }),
                  c.message)
            << c.name;
        EXPECT_EQ(entriesOf(dir.path()), before) << c.name;
    }

    // The parent folder does not exist, so creating the temporary file fails, and the message
    // names that parent.
    const auto message = messageOf([&] {
        renderQuietly(dir / "s.wav", ranges({{0, 1}}), dir / "missing" / "cut.wav", AudioOutputFormat::wav);
    });
    // The hidden folder means nothing to the user: the message names the folder it was made in.
    EXPECT_EQ(message, "无法创建“missing”中的临时文件：文件或文件夹不存在。");
}

TEST(AudioRenderer, CancellingDuringTheJoinStopsBeforeTheNextChunk) {
    TempDir dir;
    // 3 s of stereo: 144000 frames, five chunks of at most 32768 frames.
    makeIndexedSource(dir / "s.wav", 48000, 2, "stereo", 3);
    const auto before = entriesOf(dir.path());
    struct Case {
        const char* step;
        int reportsAfterCancel;
    };
    // Cancels as soon as the join step is reported, and separately at the final checking step.
    // Zero reports after the cancel shows that no progress follows a cancellation.
    for (const Case& c : {Case{"拼接保留片段", 0}, Case{"检查导出音频", 0}}) {
        SCOPED_TRACE(c.step);
        auto token = makeCancellation();
        int after = 0;
        auto progress = [&](double, const std::string& step) {
            if (token->isCancelled()) ++after;
            if (step == c.step) token->cancel();
        };
        EXPECT_EQ(messageOf([&] {
                      renderQuietly(dir / "s.wav", ranges({{0, 3}}), dir / "cut.m4a", AudioOutputFormat::m4a,
                                    std::nullopt, token, progress);
                  }),
                  kCancelled);
        EXPECT_EQ(after, c.reportsAfterCancel);
        std::filesystem::remove(dir / "cut.m4a");  // the caller's to discard
        EXPECT_EQ(entriesOf(dir.path()), before);
    }
}

TEST(AudioRenderer, ProgressClimbsThroughItsStages) {
    TempDir dir;
    makeIndexedSource(dir / "s.wav", 48000, 2, "stereo", 3);
    std::vector<std::pair<double, std::string>> reports;
    renderQuietly(dir / "s.wav", ranges({{0, 1}, {2, 3}}), dir / "cut.m4a", AudioOutputFormat::m4a,
                  std::nullopt, makeCancellation(),
                  [&](double f, const std::string& step) { reports.emplace_back(f, step); });
    ASSERT_FALSE(reports.empty());
    // Fractions never go backwards across stages.
    for (std::size_t i = 1; i < reports.size(); ++i) EXPECT_GE(reports[i].first, reports[i - 1].first) << i;
    // The last report is the check step at 0.95.
    EXPECT_EQ(reports.back(), (std::pair<double, std::string>{0.95, "检查导出音频"}));
    std::set<std::string> steps;
    for (const auto& [fraction, step] : reports) steps.insert(step);
    EXPECT_TRUE(steps.count("拼接保留片段"));
    for (const auto& step : steps)
        EXPECT_TRUE(step == "解码原始音频" || step == "拼接保留片段" || step == "编码剪后音频" ||
                    step == "检查导出音频")
            << step;
    // The whole join reaches exactly the end of its share.
    auto lastJoin =
        std::find_if(reports.rbegin(), reports.rend(), [](auto& r) { return r.second == "拼接保留片段"; });
    // The last report of the join step lands exactly on 0.5.
    EXPECT_DOUBLE_EQ(lastJoin->first, 0.5);
}

}  // namespace
}  // namespace talvian
