/*
 * Tests LinearVideoWriter, which reads a source's frames in order and re-encodes those that fall
 * in the kept ranges into a new MP4, returning the total kept duration. The rule tests call its
 * static helpers for bit rate, key-frame interval, track timescale and picture settings directly.
 * The render tests make real sources with ffmpeg, render them through the local render wrapper and
 * read the result back with ffprobe and decoded frames; the wrapper captures standard error so
 * linearReadLines can check the writer's summary line of frames read and appended. Refusals and
 * cancellations are checked by message and by the destination not existing afterwards.
 */
#include "Media/LinearVideoWriter.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <vector>

#include "MediaTestSupport.h"
#include "Model/CoreTypes.h"
#include "ProcessTestSupport.h"
#include "Support/Cancellation.h"
#include "Support/FileSystem.h"
#include "TestSupport.h"

namespace talvian {
namespace {

using test::TempDir;

// Ranges are in seconds; each region gets false as its third argument.
std::vector<CutRegion> keptRanges(std::initializer_list<std::pair<double, double>> ranges) {
    std::vector<CutRegion> kept;
    for (auto [start, end] : ranges) kept.emplace_back(start, end, false);
    return kept;
}

// Only frame rate and duration vary; the duration is the project length that progress is reported
// against, as ReportsProgressByTheReadPosition shows.
MediaInfo infoAt(double frameRate, double duration) {
    MediaInfo info;
    info.frameRate = frameRate;
    info.duration = duration;
    info.hasVideo = info.hasAudio = true;
    return info;
}

// ---- The settings rule -------------------------------------------------------------

TEST(LinearVideoWriterRules, BitRateAndKeyFrameInterval) {
    struct Case {
        std::int32_t width, height;
        double frameRate;
        double bitRate;
        std::int64_t keyInterval;
    };
    // The bit rate is a quarter bit per pixel per frame, clamped between 1,000,000 and 40,000,000:
    // 1920 × 1080 × 29.97 / 4 gives 15,536,448, while 3840 × 2160 × 60 / 4 exceeds the cap. The
    // key interval is twice the rate rounded (29.97 gives 60, 23.976 gives 48), and 2 when the
    // rate is 0 or NaN.
    const Case cases[] = {
        {1920, 1080, 29.97, 15'536'448, 60}, {3840, 2160, 60, 40'000'000, 120},
        {320, 240, 15, 1'000'000, 30},       {1920, 1080, 23.976, 12'429'158.4, 48},
        {1920, 1080, 0, 1'000'000, 2},       {1920, 1080, std::nan(""), 1'000'000, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "@" +
                     std::to_string(c.frameRate));
        EXPECT_NEAR(LinearVideoWriter::averageBitRate(c.width, c.height, c.frameRate), c.bitRate, 1e-6);
        EXPECT_EQ(LinearVideoWriter::maxKeyFrameInterval(c.frameRate), c.keyInterval);
    }
}

TEST(LinearVideoWriterRules, TrackTimescaleIsTheLeastCommonMultiple) {
    // 48000 is already a multiple of 600, so it stands; 30000 and 48000 meet at 240000.
    EXPECT_EQ(LinearVideoWriter::trackTimescale(600, 48000), 48000);
    EXPECT_EQ(LinearVideoWriter::trackTimescale(30000, 48000), 240000);
    EXPECT_EQ(LinearVideoWriter::trackTimescale(90000, 44100), 4410000);
    EXPECT_EQ(LinearVideoWriter::trackTimescale(10'000'000, 44100), 60'000'000);
    // With no picture timescale the audio rate is used alone.
    EXPECT_EQ(LinearVideoWriter::trackTimescale(0, 44100), 44100);
}

TEST(LinearVideoWriterRules, CodecColourAndPixelAspect) {
    constexpr int bt709 = 1, bt2020 = 9, bt2020nc = 9, pq = 16, hlg = 18;
    struct Case {
        const char* name;
        PictureFormat format;
        VideoCodec codec;
        std::optional<std::array<int, 3>> colour;
    };
    auto format = [](int bits, std::optional<int> primaries, std::optional<int> transfer,
                     std::optional<int> matrix) {
        PictureFormat f;
        f.width = 160;
        f.height = 120;
        f.bitsPerComponent = bits;
        f.colourPrimaries = primaries;
        f.transferCharacteristics = transfer;
        f.matrixCoefficients = matrix;
        return f;
    };
    // Eight-bit sources without a PQ or HLG transfer go to H.264, the rest to HEVC; colour tags
    // are kept only when all three are present, so a partial set leaves the output untagged.
    const Case cases[] = {
        {"8-bit BT.709", format(8, bt709, bt709, bt709), VideoCodec::h264, std::array{bt709, bt709, bt709}},
        {"8-bit untagged", format(8, {}, {}, {}), VideoCodec::h264, std::nullopt},
        {"10-bit BT.709", format(10, bt709, bt709, bt709), VideoCodec::hevc, std::array{bt709, bt709, bt709}},
        {"8-bit PQ", format(8, bt2020, pq, bt2020nc), VideoCodec::hevc, std::array{bt2020, pq, bt2020nc}},
        {"8-bit HLG", format(8, bt2020, hlg, bt2020nc), VideoCodec::hevc, std::array{bt2020, hlg, bt2020nc}},
        {"no transfer tag", format(8, bt709, {}, bt709), VideoCodec::h264, std::nullopt},
        {"only a transfer tag", format(8, {}, bt709, {}), VideoCodec::h264, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PictureSettings settings = LinearVideoWriter::settings(c.format, 25);
        EXPECT_EQ(settings.codec, c.codec);
        EXPECT_EQ(settings.colour, c.colour);
        EXPECT_EQ(settings.width, 160);
        EXPECT_EQ(settings.height, 120);
    }

    PictureFormat anamorphic = format(8, {}, {}, {});
    anamorphic.pixelAspectRatio = std::array{4, 3};
    EXPECT_EQ(LinearVideoWriter::settings(anamorphic, 25).pixelAspectRatio, (std::array{4, 3}));
    // A ratio with a zero or negative term is refused with a user sentence rather than written.
    for (auto broken : {std::array{4, 0}, std::array{-1, 1}, std::array{0, 3}}) {
        anamorphic.pixelAspectRatio = broken;
        EXPECT_EQ(test::messageOf([&] { LinearVideoWriter::settings(anamorphic, 25); }),
                  "像素比例信息无效。");
    }
}

TEST(LinearVideoWriterRules, OddSidesAreWrittenEvenAtTheSourcesDisplayAspect) {
    struct Case {
        std::int32_t width, height;
        std::optional<std::array<int, 2>> storedRatio;
        std::int32_t writtenWidth, writtenHeight;
        std::optional<std::array<int, 2>> writtenRatio;  // none: the source's own (or none)
    };
    // Odd sides are rounded up to even; a stored ratio is kept only when the size is unchanged,
    // and otherwise a new one keeps the display aspect. For 641 × 360 at 4:3 the written ratio
    // must make 642 × h / (360 × v) equal 641 × 4 / (360 × 3).
    const Case cases[] = {
        {640, 360, std::nullopt, 640, 360, std::nullopt},
        {640, 360, std::array{4, 3}, 640, 360, std::array{4, 3}},
        {641, 361, std::nullopt, 642, 362, std::nullopt},
        {640, 361, std::nullopt, 640, 362, std::nullopt},
        {2, 121, std::nullopt, 2, 122, std::nullopt},
        {641, 360, std::array{4, 3}, 642, 360, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        PictureFormat format;
        format.width = c.width;
        format.height = c.height;
        format.pixelAspectRatio = c.storedRatio;
        const PictureSettings settings = LinearVideoWriter::settings(format, 30);
        EXPECT_EQ(settings.width, c.writtenWidth);
        EXPECT_EQ(settings.height, c.writtenHeight);
        // The bit rate follows the source's own pixels, as the disk preflight estimates it.
        EXPECT_EQ(settings.averageBitRate, LinearVideoWriter::averageBitRate(c.width, c.height, 30));
        if (c.writtenWidth == c.width && c.writtenHeight == c.height) {
            EXPECT_EQ(settings.pixelAspectRatio, c.storedRatio);
            continue;
        }
        // A written ratio within the 4096 the encoders keep, showing the source's display aspect.
        ASSERT_TRUE(settings.pixelAspectRatio.has_value());
        const auto [h, v] = *settings.pixelAspectRatio;
        EXPECT_LE(std::max(h, v), 4096);
        const auto [sh, sv] = c.storedRatio.value_or(std::array{1, 1});
        const double sourceAspect = double(c.width) * sh / (double(c.height) * sv);
        const double writtenAspect = double(settings.width) * h / (double(settings.height) * v);
        EXPECT_NEAR(writtenAspect / sourceAspect, 1.0, 1e-6);
    }
}

// ---- Rendering generated sources ---------------------------------------------------

struct Render {
    MediaTime total;
    std::string standardError;
    std::vector<std::pair<double, std::string>> progress;
};

// The writer's own line among whatever the codec libraries log.
std::vector<std::string> linearReadLines(const std::string& standardError) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < standardError.size()) {
        std::size_t end = standardError.find('\n', start);
        std::string line =
            standardError.substr(start, end == std::string::npos ? std::string::npos : end - start + 1);
        if (line.rfind("linear-read", 0) == 0) lines.push_back(line);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

Render render(const std::filesystem::path& source, const MediaInfo& info, const std::vector<CutRegion>& kept,
              const std::filesystem::path& destination, CancellationToken token = makeCancellation()) {
    Render result;
    // The capture is ended on the throwing path too, so a failed render does not leave stderr
    // captured for later tests.
    testing::internal::CaptureStderr();
    try {
        result.total = LinearVideoWriter::render(
            source, info, kept, destination, token,
            [&](double fraction, const std::string& step) { result.progress.emplace_back(fraction, step); });
    } catch (...) {
        result.standardError = testing::internal::GetCapturedStderr();
        throw;
    }
    result.standardError = testing::internal::GetCapturedStderr();
    return result;
}

// Packet times of the picture track as exact fractions of its timescale.
struct PacketTime {
    std::int64_t pts, duration;
};

std::vector<PacketTime> packetTimes(const std::filesystem::path& file) {
    std::vector<PacketTime> times;
    for (const auto& packet : test::probePackets(file, "v"))
        times.push_back({packet.at("pts").get<std::int64_t>(), packet.value("duration", std::int64_t{-1})});
    return times;
}

// Within the track every frame lasts until the next one starts.
void expectNoGaps(const std::vector<PacketTime>& times) {
    // Each packet must start exactly where the previous one ended, in ticks of the track's
    // timescale.
    for (std::size_t i = 1; i < times.size(); ++i)
        EXPECT_EQ(times[i].pts, times[i - 1].pts + times[i - 1].duration) << "packet " << i;
}

std::int64_t totalDuration(const std::vector<PacketTime>& times) {
    std::int64_t sum = 0;
    for (const auto& time : times) sum += time.duration;
    return sum;
}

TEST(LinearVideoWriter, AFrameStartingBeforeTheSegmentIsShortenedAndTheFrameAtItsEndIsLeftOut) {
    TempDir dir;
    test::makeVideo(dir / "source.mp4", "25", 4, 48000);
    // 0.05 to 1.0 s keeps 0.95 s, 45600/48000. At 25 frames a second the frame from 0.04 is cut to
    // 0.03 s, the frame starting at 1.00 lies outside, and the 24 frames from 0.04 to 0.96 remain.
    Render r = render(dir / "source.mp4", infoAt(25, 4), keptRanges({{0.05, 1.0}}), dir / "picture.mp4");

    EXPECT_EQ(r.total, MediaTime(45600, 48000));
    EXPECT_EQ(r.total.timescale, 48000);
    // All 100 frames of the 4 s source are read, since the writer reads through the file, and 24
    // are appended.
    EXPECT_EQ(linearReadLines(r.standardError), std::vector<std::string>{"linear-read 100 appended 24\n"});
    auto stream = test::firstStreamOf(test::probeStreams(dir / "picture.mp4"), "video");
    const std::int64_t T = test::timescaleOf(stream);
    // A 25-frame source carries a 12800 timescale, and 48000 comes from the sound; their least
    // common multiple holds both grids.
    EXPECT_EQ(T, 192000);  // lcm(12 800, 48 000)
    EXPECT_EQ(test::movieTimescale(dir / "picture.mp4"), 192000u);
    EXPECT_EQ(stream.value("codec_name", ""), "h264");
    EXPECT_EQ(stream.value("has_b_frames", -1), 0);

    auto times = packetTimes(dir / "picture.mp4");
    ASSERT_EQ(times.size(), 24u);
    EXPECT_EQ(times[0].pts, 0);
    // Durations are compared multiplied by 100 to stay in integers: 0.03 s at 192000 is 5760
    // ticks.
    EXPECT_EQ(times[0].duration * 100, 3 * T);  // [0.04, 0.08) kept from 0.05: 0.03 s
    EXPECT_EQ(times[1].pts * 100, 3 * T);
    EXPECT_EQ(times[1].duration * 100, 4 * T);
    EXPECT_EQ(times.back().pts * 100, 91 * T);  // [0.96, 1.00) at 0.91 s
    EXPECT_EQ(times.back().duration * 100, 4 * T);
    expectNoGaps(times);
    EXPECT_EQ(totalDuration(times) * 48000, 45600 * T);
}

TEST(LinearVideoWriter, AFrameOverlappingTwoSegmentsIsAppendedTwice) {
    TempDir dir;
    test::makeVideo(dir / "source.mp4", "25", 4, 48000);
    Render r =
        render(dir / "source.mp4", infoAt(25, 4), keptRanges({{0, 1.01}, {1.03, 2.0}}), dir / "picture.mp4");

    // Frames 0.00 to 1.00 fill the first segment (26), and frames 1.00 to 1.96 the second (25), so
    // the frame from 1.00 appears in both for 51 in all.
    EXPECT_EQ(r.total, MediaTime(95040, 48000));  // 1.01 s + 0.97 s
    EXPECT_EQ(linearReadLines(r.standardError), std::vector<std::string>{"linear-read 100 appended 51\n"});
    const std::int64_t T =
        test::timescaleOf(test::firstStreamOf(test::probeStreams(dir / "picture.mp4"), "video"));
    auto times = packetTimes(dir / "picture.mp4");
    ASSERT_EQ(times.size(), 51u);
    // The frame [1.00, 1.04) at 1.00 s for 0.01 s (segment 0), at 1.01 s for 0.01 s (segment 1).
    EXPECT_EQ(times[25].pts * 100, 100 * T);
    EXPECT_EQ(times[25].duration * 100, 1 * T);
    EXPECT_EQ(times[26].pts * 100, 101 * T);
    EXPECT_EQ(times[26].duration * 100, 1 * T);
    EXPECT_EQ(times[27].pts * 100, 102 * T);  // [1.04, 1.08) follows at 1.02 s
    EXPECT_EQ(times[27].duration * 100, 4 * T);
    expectNoGaps(times);
    EXPECT_EQ(totalDuration(times) * 48000, 95040 * T);
}

TEST(LinearVideoWriter, NtscFramesOn44100HzAreCutOnTheSampleGrid) {
    TempDir dir;
    test::makeVideo(dir / "source.mp4", "30000/1001", 3, 44100);
    // Frames last 1001/30000 s. Frame 14 runs 0.4671 to 0.5005 and frame 44 starts at 1.4681, so
    // the first range takes 31 frames; frame 59 ends at 2.002 and frame 67 starts at 2.2356, so
    // the second takes 9. All 90 frames of 3 s are read.
    Render r = render(dir / "source.mp4", infoAt(29.97, 3), keptRanges({{0.5, 1.5}, {2.0, 2.25}}),
                      dir / "picture.mp4");

    EXPECT_EQ(r.total, MediaTime(55125, 44100));  // 1.25 s
    auto stream = test::firstStreamOf(test::probeStreams(dir / "picture.mp4"), "video");
    const std::int64_t T = test::timescaleOf(stream);
    EXPECT_EQ(T, 4410000);  // lcm(30 000, 44 100)
    auto times = packetTimes(dir / "picture.mp4");
    // [0.5, 1.5): frames 14 … 44; [2.0, 2.25): frames 59 … 67.
    ASSERT_EQ(times.size(), 31u + 9u);
    EXPECT_EQ(linearReadLines(r.standardError), std::vector<std::string>{"linear-read 90 appended 40\n"});
    // 0.0005 s at 4410000 ticks is 2205.
    EXPECT_EQ(times[0].duration, 2205);  // frame 14 ends at 0.5005 s: 0.0005 s kept
    expectNoGaps(times);
    EXPECT_EQ(totalDuration(times), T * 5 / 4);
    EXPECT_EQ(stream.value("duration", ""), "1.250000");
}

TEST(LinearVideoWriter, TotalsOfKeptRanges) {
    TempDir dir;
    test::makeVideo(dir / "source.mp4", "25", 4, 48000);
    Render r =
        render(dir / "source.mp4", infoAt(25, 4), keptRanges({{0, 1.5}, {2.0, 3.25}}), dir / "picture.mp4");
    // 1.5 s plus 1.25 s is 2.75 s, 132000 at 48000.
    EXPECT_EQ(r.total, MediaTime(132000, 48000));
    EXPECT_EQ(r.total.timescale, 48000);
    auto stream = test::firstStreamOf(test::probeStreams(dir / "picture.mp4"), "video");
    EXPECT_EQ(stream.value("duration", ""), "2.750000");
}

TEST(LinearVideoWriter, AFirstFrameAfterTheSegmentStartKeepsItsDistance) {
    TempDir dir;
    // makeLateVideo writes a source whose first picture comes 0.033 s after the start; the ASSERT
    // confirms it before the render.
    test::makeLateVideo(dir / "source.mp4", 0.033, 2);
    auto source = test::firstStreamOf(test::probeStreams(dir / "source.mp4"), "video");
    ASSERT_EQ(source.value("start_time", ""), "0.033000");

    Render r = render(dir / "source.mp4", infoAt(29.97, 2.035), keptRanges({{0, 1.0}}), dir / "picture.mp4");
    // The total counts the whole second of the range even though the picture starts late.
    EXPECT_EQ(r.total, MediaTime(48000, 48000));
    auto stream = test::firstStreamOf(test::probeStreams(dir / "picture.mp4"), "video");
    const std::int64_t T = test::timescaleOf(stream);
    EXPECT_EQ(stream.value("start_time", ""), "0.033000");
    auto times = packetTimes(dir / "picture.mp4");
    ASSERT_FALSE(times.empty());
    EXPECT_EQ(times[0].pts * 1000, 33 * T);
    expectNoGaps(times);
    // The track ends at the segment's end (ffprobe gives no duration for the last packet
    // behind an edit list, so read the track's own extent).
    EXPECT_EQ(stream.value("start_pts", 0) + stream.value("duration_ts", 0), T);
}

TEST(LinearVideoWriter, APictureEndingBeforeTheSegmentEndsStillCountsTheWholeSegment) {
    TempDir dir;
    // The picture lasts 2 s and the sound 3 s.
    test::makeVideoWithLongerSound(dir / "source.mp4", 2, 3);
    Render r = render(dir / "source.mp4", infoAt(25, 3), keptRanges({{1.0, 3.0}}), dir / "picture.mp4");
    // The range 1 to 3 s counts 2 s in the total, though only 1 s of picture exists within it, so
    // only the 25 frames from 1 s to 2 s are appended.
    EXPECT_EQ(r.total, MediaTime(96000, 48000));
    EXPECT_EQ(linearReadLines(r.standardError), std::vector<std::string>{"linear-read 50 appended 25\n"});
    auto stream = test::firstStreamOf(test::probeStreams(dir / "picture.mp4"), "video");
    EXPECT_EQ(stream.value("duration", ""), "1.000000");  // no picture after the source's picture ended

    EXPECT_EQ(test::messageOf([&] {
                  // A range lying wholly after the picture ends has no frame to write; the writer
                  // refuses it and creates no file.
                  render(dir / "source.mp4", infoAt(25, 3), keptRanges({{2.5, 3.0}}), dir / "late.mp4");
              }),
              "保留区间中没有可导出的画面。");
    EXPECT_FALSE(std::filesystem::exists(dir / "late.mp4"));
}

TEST(LinearVideoWriter, CodecProfileAndColourTagsReadBack) {
    struct Case {
        const char* name;
        std::string encode;
        const char* codec;
        const char* profile;
        const char* tag;
        const char* pixelFormat;
        const char* primaries;  // "" when the result must carry no colour tags
        const char* transfer;
        const char* matrix;
    };
    const std::string x265 = "-c:v libx265 -x265-params log-level=error -tag:v hvc1 ";
    // The 8-bit PQ source is encoded with ffmpeg's default codec, yet its output is 10-bit HEVC;
    // the untagged transfer case must come out with no colour tags at all.
    const Case cases[] = {
        {"10-bit HEVC, BT.709",
         x265 + "-pix_fmt yuv420p10le -color_primaries bt709 -color_trc bt709 -colorspace bt709", "hevc",
         "Main 10", "hvc1", "yuv420p10le", "bt709", "bt709", "bt709"},
        {"8-bit H.264, BT.709", "-color_primaries bt709 -color_trc bt709 -colorspace bt709", "h264", "High",
         "avc1", "yuv420p", "bt709", "bt709", "bt709"},
        {"8-bit PQ", "-color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc", "hevc", "Main 10",
         "hvc1", "yuv420p10le", "bt2020", "smpte2084", "bt2020nc"},
        {"no transfer tag", "-color_primaries bt709 -colorspace bt709", "h264", "High", "avc1", "yuv420p", "",
         "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        test::makeVideo(dir / "source.mp4", "25", 2, 48000, c.encode);
        render(dir / "source.mp4", infoAt(25, 2), keptRanges({{0.2, 1.2}}), dir / "picture.mp4");
        auto stream = test::firstStreamOf(test::probeStreams(dir / "picture.mp4"), "video");
        EXPECT_EQ(stream.value("codec_name", ""), c.codec);
        EXPECT_EQ(stream.value("profile", ""), c.profile);
        EXPECT_EQ(stream.value("codec_tag_string", ""), c.tag);
        EXPECT_EQ(stream.value("pix_fmt", ""), c.pixelFormat);
        EXPECT_EQ(stream.value("color_primaries", ""), c.primaries);
        EXPECT_EQ(stream.value("color_transfer", ""), c.transfer);
        EXPECT_EQ(stream.value("color_space", ""), c.matrix);
        EXPECT_EQ(stream.value("duration", ""), "1.000000");
    }
}

TEST(LinearVideoWriter, KeepsTheRotationOfAPortraitRecording) {
    TempDir dir;
    test::makeVideo(dir / "upright.mp4", "25", 2, 48000);
    test::makeMedia(
        "-i " + test::shellQuote((dir / "upright.mp4").string()) + " -c copy -metadata:s:v:0 rotate=90",
        dir / "source.mp4");
    render(dir / "source.mp4", infoAt(25, 2), keptRanges({{0, 1}}), dir / "picture.mp4");
    auto rotation = [](const nlohmann::json& stream) {
        for (const auto& data : stream.value("side_data_list", nlohmann::json::array()))
            if (data.contains("rotation")) return data.at("rotation").get<int>();
        return 0;
    };
    int source = rotation(test::firstStreamOf(test::probeStreams(dir / "source.mp4"), "video"));
    // Asserting that the source carries a rotation keeps the comparison below from passing with 0
    // on both sides.
    ASSERT_NE(source, 0);
    EXPECT_EQ(rotation(test::firstStreamOf(test::probeStreams(dir / "picture.mp4"), "video")), source);
}

// A picture of flat patches: grey 64 over most of it, a near-black and a near-white block in the
// middle, and the last 24 columns and rows (or all of a narrow picture's width) in colours of their
// own, so that the last column and row can be told from the rest.
std::string patches(const std::string& size) {
    return "color=c=0x404040:s=" + size + ":r=10:d=2,format=rgb24," +
           "drawbox=x=iw/4:y=ih/4:w=iw/4:h=ih/2:c=0x0A0A0A:t=fill," +
           "drawbox=x=iw/2:y=ih/4:w=iw/4:h=ih/2:c=0xF5F5F5:t=fill," +
           "drawbox=x=iw-24:y=0:w=24:h=ih:c=0x20C040:t=fill,drawbox=x=0:y=ih-24:w=iw:h=24:c=0x2040C0:t=fill";
}

// Where the patches of a `width` × `height` picture are, with the colour ffmpeg decodes there.
std::vector<std::pair<int, int>> patchCentres(int width, int height) {
    // A picture narrower than 48 has no room for the central blocks, so it is probed in the grey,
    // at the bottom-right corner and at the top-right corner of the green column.
    if (width < 48) return {{width / 2, height / 4}, {width - 1, height - 1}, {width - 1, 0}};
    return {{width / 8, height / 8},  {3 * width / 8, height / 2}, {5 * width / 8, height / 2},
            {width - 12, height / 2}, {width - 1, height / 2},     {width / 2, height - 12},
            {width / 2, height - 1},  {width - 1, height - 1}};
}

TEST(LinearVideoWriter, OddSizedPicturesKeepEveryPixelAndTheirDisplayAspect) {
    struct Case {
        const char* name;
        std::string size;
        std::string encode;
        int writtenWidth, writtenHeight;
    };
    const std::string vp9 = " -c:v libvpx-vp9 -deadline realtime -pix_fmt yuv420p -c:a libopus ";
    const Case cases[] = {
        {"641x361 VP9 in WebM", "641x361", vp9, 642, 362},
        {"641x361 H.264 4:4:4", "641x361", " -c:v libx264 -pix_fmt yuv444p -c:a aac ", 642, 362},
        {"640x361 VP9", "640x361", vp9, 640, 362},
        {"2x121 VP9", "2x121", vp9, 2, 122},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // VP9 goes into WebM; the H.264 4:4:4 case uses Matroska.
        const auto source = dir / (std::string("source") + (c.encode == vp9 ? ".webm" : ".mkv"));
        test::makeMedia("-f lavfi -i " + test::shellQuote(patches(c.size)) + " -f lavfi -i sine=r=48000:d=2" +
                            c.encode + "-shortest",
                        source);
        render(source, infoAt(10, 2), keptRanges({{0, 1}}), dir / "picture.mp4");

        // The file decodes without a complaint.
        EXPECT_EQ(test::commandOutput("ffmpeg -nostdin -v error -i " +
                                      test::shellQuote((dir / "picture.mp4").string()) + " -f null - 2>&1"),
                  "");
        auto stream = test::firstStreamOf(test::probeStreams(dir / "picture.mp4"), "video");
        EXPECT_EQ(stream.value("width", 0), c.writtenWidth);
        EXPECT_EQ(stream.value("height", 0), c.writtenHeight);
        // Its pixel aspect shows it at the source's display aspect.
        int horizontal = 0, vertical = 0;
        ASSERT_EQ(
            std::sscanf(stream.value("sample_aspect_ratio", "").c_str(), "%d:%d", &horizontal, &vertical), 2);
        const auto stored = test::firstStreamOf(test::probeStreams(source), "video");
        EXPECT_NEAR(double(c.writtenWidth) * horizontal / (double(c.writtenHeight) * vertical) /
                        (stored.value("width", 0.0) / stored.value("height", 1.0)),
                    1.0, 1e-5);

        // Shown at the source's display size, the picture is the source's; stored, its last
        // column and row are repeated, never a new edge.
        const test::RgbFrame original = test::decodedFrame(source);
        // Scaled back to the source's size with square pixels, the cut must show the source's
        // colour at every probe point, within 6.
        const test::RgbFrame shown = test::decodedFrame(
            dir / "picture.mp4", 0,
            "scale=" + std::to_string(original.width) + ":" + std::to_string(original.height) + ",setsar=1");
        ASSERT_EQ(shown.width, original.width);
        for (const auto& [x, y] : patchCentres(original.width, original.height))
            EXPECT_LE(test::colourDistance(shown.at(x, y), original.at(x, y)), 6) << "at " << x << "," << y;
        // Scaled to its stored size, the added last column and row must carry the source's last
        // column and row, not black or a new colour.
        const test::RgbFrame written = test::decodedFrame(dir / "picture.mp4", 0, "scale=iw:ih,setsar=1");
        ASSERT_EQ(written.width, c.writtenWidth);
        const int w = original.width, h = original.height;
        EXPECT_LE(test::colourDistance(written.at(c.writtenWidth - 1, h / 2), original.at(w - 1, h / 2)), 6);
        EXPECT_LE(test::colourDistance(written.at(w / 2, c.writtenHeight - 1), original.at(w / 2, h - 1)), 6);
    }
}

TEST(LinearVideoWriter, FullRangeSourcesKeepTheirShadowsAndHighlights) {
    struct Case {
        const char* name;
        std::string encode;
    };
    // The scale filter converts the patches to full-range YUV and the source is tagged full range.
    const std::string full = " -color_range pc -vf scale=out_range=full,";
    const Case cases[] = {
        {"10-bit HEVC, full range",
         full + "format=yuv420p10le -c:v libx265 -x265-params log-level=error -tag:v hvc1 -c:a aac"},
        {"VP9, full range", full + "format=yuv420p -c:v libvpx-vp9 -deadline realtime -c:a libopus"},
        {"H.264 yuvj420p", " -vf format=yuvj420p -c:v libx264 -c:a aac"},
        {"H.264, video range", " -vf format=yuv420p -c:v libx264 -c:a aac"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto source = dir / "source.mkv";
        test::makeMedia("-f lavfi -i " + test::shellQuote(patches("320x180")) +
                            " -f lavfi -i sine=r=48000:d=2" + c.encode + " -shortest",
                        source);
        render(source, infoAt(10, 2), keptRanges({{0, 1}}), dir / "picture.mp4");
        auto stream = test::firstStreamOf(test::probeStreams(dir / "picture.mp4"), "video");
        // The output must not be tagged full range, so the render converts it rather than copying
        // the values.
        EXPECT_NE(stream.value("color_range", ""), "pc");

        // Flat grey, near black, near white and the two colours: the same RGB as the source's.
        const test::RgbFrame original = test::decodedFrame(source);
        const test::RgbFrame cut = test::decodedFrame(dir / "picture.mp4");
        ASSERT_EQ(cut.width, original.width);
        for (const auto& [x, y] : patchCentres(320, 180)) {
            // The last column and row are skipped, leaving the patch centres inside the picture.
            if (x == 319 || y == 179) continue;  // edges: the encoder's own rounding
            EXPECT_LE(test::colourDistance(cut.at(x, y), original.at(x, y)), 2) << "at " << x << "," << y;
        }
    }
}

// ---- Interlaced and RGB sources ------------------------------------------------------

// A 320×240 source with 2 s of sound whose `pictures` (a lavfi source at 50 pictures a second)
// are turned into `pixelFormat`, then woven two by two into interlaced frames, the earlier picture
// into the field shown first (`order` "tff" or "bff"; "" keeps them progressive), and encoded
// with `encode`.
void makeWoven(const std::filesystem::path& file, const std::string& pictures, const std::string& pixelFormat,
               const std::string& order, const std::string& encode) {
    // Converted while still progressive, so each field's chroma is its own, and never again
    // (tinterlace flags the frames with the order it weaves them in); woven on the way to the
    // encoder, since frames out of a lavfi input lose their field flags.
    const std::string weave = order == "tff"   ? ",tinterlace=interleave_top"
                              : order == "bff" ? ",tinterlace=interleave_bottom"
                                               : "";
    // The conversion and the weave go through one -vf chain, in that order, before the encoder.
    test::makeMedia("-f lavfi -i " + test::shellQuote(pictures) +
                        " -f lavfi -i sine=r=48000:d=2 -vf format=" + pixelFormat + weave + " " + encode +
                        " -shortest",
                    file);
}

// Pictures alternately orange-red and blue: woven, one field is all one colour and the other all
// the other, so a field that takes on the other's lines (or its chroma) shows it.
const std::string kAlternatingColours =
    "color=c=black:s=320x240:r=50:d=2,format=rgb24,"
    "drawbox=c=0xC83C14:t=fill:enable='eq(mod(n,2),0)',drawbox=c=0x1450C8:t=fill:enable='eq(mod(n,2),1)'";

// A white bar 40 pixels wide on black whose left edge moves 8 pixels right with every picture
// (from x = 20, wrapping after 240).
const std::string kMovingBar =
    "color=c=black:s=320x240:r=50:d=2,format=yuv420p,"
    "geq=lum='if(between(X,20+mod(8*N,240),59+mod(8*N,240)),235,16)':cb=128:cr=128";

// What ffmpeg's idet filter finds in a file's frames, over several frames at a time.
struct FieldDetection {
    // The values stay -1 when the idet summary is not found, which no check treats as a pass.
    int topFirst = -1, bottomFirst = -1, progressive = -1;
};

FieldDetection detectedFields(const std::filesystem::path& file) {
    const std::string log =
        test::commandOutput("ffmpeg -nostdin -v info -i " + test::shellQuote(file.string()) +
                            " -map 0:v -vf idet -f null - 2>&1");
    FieldDetection found;
    // idet prints a single-frame and a multi-frame summary; only the multi-frame line is parsed,
    // in its fixed order of TFF, BFF, Progressive.
    const std::size_t at = log.find("Multi frame detection:");
    EXPECT_NE(at, std::string::npos) << log;
    if (at != std::string::npos)
        std::sscanf(log.c_str() + at, "Multi frame detection: TFF: %d BFF: %d Progressive: %d",
                    &found.topFirst, &found.bottomFirst, &found.progressive);
    return found;
}

// The first column of a row where a picture is brighter than mid-grey; -1 where none is.
int firstBrightColumn(const test::RgbFrame& frame, int row) {
    for (int x = 0; x < frame.width; ++x)
        if (frame.at(x, row)[0] > 128) return x;
    return -1;
}

TEST(LinearVideoWriter, InterlacedH264KeepsItsFieldsApartAndInTheirOrder) {
    struct Case {
        const char* name;
        const char* pixelFormat;
        const char* order;
        std::string encode;
        const char* extension;
        const char* fieldOrder;  // the cut's, as ffprobe reads it
    };
    const std::string x264 = "-c:a aac -c:v libx264 -flags +ildct+ilme ";
    // Every case comes out as H.264, keeping its field order; the MPEG-2 case marks bottom field
    // first with -top 0, and the 4:2:2 and full-range cases must be converted one field at a time.
    const Case cases[] = {
        {"TFF 4:2:0 H.264", "yuv420p", "tff", x264 + "-x264opts tff=1", "mp4", "tt"},
        {"BFF 4:2:0 H.264", "yuv420p", "bff", x264 + "-x264opts bff=1", "mp4", "bb"},
        {"TFF 4:2:2 H.264, converted field by field", "yuv422p", "tff", x264 + "-x264opts tff=1", "mp4",
         "tt"},
        {"BFF full-range 4:2:0 H.264, converted field by field", "yuvj420p", "bff", x264 + "-x264opts bff=1",
         "mp4", "bb"},
        {"BFF 4:2:2 MPEG-2 in MPEG-TS", "yuv422p", "bff",
         "-c:a aac -c:v mpeg2video -q:v 2 -flags +ildct+ilme -top 0", "ts", "bb"},
        {"progressive H.264", "yuv420p", "", "-c:a aac -c:v libx264", "mp4", "progressive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto source = dir / (std::string("source.") + c.extension);
        makeWoven(source, kAlternatingColours, c.pixelFormat, c.order, c.encode);
        render(source, infoAt(25, 2), keptRanges({{0, 2}}), dir / "picture.mp4");

        auto stream = test::firstStreamOf(test::probeStreams(dir / "picture.mp4"), "video");
        EXPECT_EQ(stream.value("codec_name", ""), "h264");
        EXPECT_EQ(stream.value("field_order", ""), c.fieldOrder);
        // Each field of the cut holds the colour of the same field of the source: neither its
        // lines nor its chroma took anything from the other field.
        std::array<int, 3> sourceFields[2];
        for (int field = 0; field < 2; ++field) {
            const std::string filter = field == 0 ? "field=top" : "field=bottom";
            // Split into fields at 0.5 s, each field is sampled at (160, 60) in the source and in
            // the cut, and the two must match within 8.
            sourceFields[field] = test::decodedFrame(source, 0.5, filter).at(160, 60);
            const auto cut = test::decodedFrame(dir / "picture.mp4", 0.5, filter).at(160, 60);
            EXPECT_LE(test::colourDistance(cut, sourceFields[field]), 8) << filter;
        }
        if (*c.order) {
            // In woven sources the two fields hold the two colours, over 100 apart, which proves
            // the check can tell mixed fields from clean ones.
            EXPECT_GT(test::colourDistance(sourceFields[0], sourceFields[1]), 100);
        }
    }
}

TEST(LinearVideoWriter, InterlacedDeepSourcesAreDeinterlacedAtTheirFirstFieldsTime) {
    for (const std::string order : {"tff", "bff"}) {
        SCOPED_TRACE(order);
        TempDir dir;
        makeWoven(dir / "source.mp4", kMovingBar, "yuv420p10le", order,
                  "-c:a aac -c:v libx264 -flags +ildct+ilme -x264opts " + order + "=1");
        const FieldDetection woven = detectedFields(dir / "source.mp4");
        // More than 40 frames detected in the asked order confirm the source really is interlaced
        // before the render.
        EXPECT_GT(order == "tff" ? woven.topFirst : woven.bottomFirst, 40);

        Render r = render(dir / "source.mp4", infoAt(25, 2), keptRanges({{0, 2}}), dir / "picture.mp4");
        // One frame out for every frame in, on the same times.
        EXPECT_EQ(linearReadLines(r.standardError), std::vector<std::string>{"linear-read 50 appended 50\n"});
        auto stream = test::firstStreamOf(test::probeStreams(dir / "picture.mp4"), "video");
        // A 10-bit interlaced source is written as HEVC, deinterlaced to whole frames.
        EXPECT_EQ(stream.value("codec_name", ""), "hevc");
        // The track says its frames are whole pictures, and idet finds every frame progressive.
        EXPECT_EQ(stream.value("field_order", ""), "progressive");
        const FieldDetection cut = detectedFields(dir / "picture.mp4");
        EXPECT_EQ(cut.topFirst + cut.bottomFirst, 0);
        EXPECT_GT(cut.progressive, 40);

        // Frame 10 shows the bar where the first field has it (picture 20: x = 180) on the lines
        // of both fields; the second field's place would be 188.
        const test::RgbFrame frame = test::decodedFrame(dir / "picture.mp4", 0.4);
        // At 0.4 s, frame 10 wove pictures 20 and 21 at 50 a second, so the first field's bar
        // starts at 20 + 8 × 20 = 180 and the second's at 188. Rows 120 and 121 come from the two
        // fields, and both must show 180.
        for (int row : {120, 121}) EXPECT_NEAR(firstBrightColumn(frame, row), 180, 2) << "row " << row;
    }
}

TEST(LinearVideoWriter, RgbSourcesAreTaggedWithTheMatrixTheyAreConvertedWith) {
    struct Case {
        const char* name;
        std::string encode;
        const char* extension;
        const char* codec;
        const char* primaries;  // "" for no tag
        const char* transfer;
        const char* matrix;
    };
    // gbrp keeps the source in RGB, and -qp 0 makes it lossless, so any colour shift comes from
    // the render.
    const std::string x264rgb = "-c:a aac -c:v libx264rgb -pix_fmt gbrp -qp 0 ";
    // Eight-bit RGB is converted with BT.709 and tagged so, and 10-bit RGB with BT.2020
    // non-constant, going to HEVC; primaries and transfer are copied only when the source has
    // them, and YUV input keeps its own tags.
    const Case cases[] = {
        {"libx264rgb, matrix tag only", x264rgb, "mp4", "h264", "", "", "bt709"},
        {"libx264rgb, BT.709 primaries and sRGB transfer",
         x264rgb + "-color_primaries bt709 -color_trc iec61966-2-1 -colorspace rgb", "mp4", "h264", "bt709",
         "iec61966-2-1", "bt709"},
        {"10-bit RGB FFV1, BT.2020 PQ",
         "-c:a flac -c:v ffv1 -pix_fmt gbrp10le -color_primaries bt2020 -color_trc smpte2084 -colorspace rgb",
         "mkv", "hevc", "bt2020", "smpte2084", "bt2020nc"},
        {"BT.709 YUV keeps its tags",
         "-c:a aac -c:v libx264 -qp 0 -vf scale=out_color_matrix=bt709,format=yuv444p "
         "-color_primaries bt709 -color_trc bt709 -colorspace bt709",
         "mp4", "h264", "bt709", "bt709", "bt709"},
    };
    // Flat patches of the `patches` picture and their colours.
    struct Patch {
        int x, y;
        std::array<int, 3> rgb;
    };
    const Patch known[] = {{40, 30, {0x40, 0x40, 0x40}},
                           {120, 120, {0x0A, 0x0A, 0x0A}},
                           {200, 120, {0xF5, 0xF5, 0xF5}},
                           {308, 100, {0x20, 0xC0, 0x40}},
                           {160, 228, {0x20, 0x40, 0xC0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto source = dir / (std::string("source.") + c.extension);
        test::makeMedia("-f lavfi -i " + test::shellQuote(patches("320x240")) +
                            " -f lavfi -i sine=r=48000:d=2 " + c.encode + " -shortest",
                        source);
        render(source, infoAt(10, 2), keptRanges({{0, 1}}), dir / "picture.mp4");

        auto stream = test::firstStreamOf(test::probeStreams(dir / "picture.mp4"), "video");
        EXPECT_EQ(stream.value("codec_name", ""), c.codec);
        EXPECT_EQ(stream.value("color_primaries", ""), c.primaries);
        EXPECT_EQ(stream.value("color_transfer", ""), c.transfer);
        EXPECT_EQ(stream.value("color_space", ""), c.matrix);
        // RGB is turned into video-range YUV in every case, including the source that was already
        // YUV.
        EXPECT_EQ(stream.value("color_range", ""), "tv");
        // Decoded by the tags it carries, every patch has the colour it was drawn in.
        const test::RgbFrame cut = test::decodedFrame(dir / "picture.mp4");
        for (const Patch& patch : known)
            EXPECT_LE(test::colourDistance(cut.at(patch.x, patch.y), patch.rgb), 3)
                << "at " << patch.x << "," << patch.y;
    }
}

TEST(LinearVideoWriter, ReportsProgressByTheReadPositionAndEndsAtTheWritersShare) {
    TempDir dir;
    test::makeVideo(dir / "source.mp4", "25", 6, 48000);
    // Reported against the project's duration: 100 s here, so 128 frames (5.12 s) give 0.034816.
    Render r = render(dir / "source.mp4", infoAt(25, 100), keptRanges({{0, 6}}), dir / "picture.mp4");
    ASSERT_EQ(r.progress.size(), 2u);
    EXPECT_NEAR(r.progress[0].first, 0.034816, 1e-12);
    EXPECT_EQ(r.progress[1].first, 0.68);
    for (const auto& [fraction, step] : r.progress) EXPECT_EQ(step, "渲染剪后画面");
}

TEST(LinearVideoWriter, CancellationLeavesNothingBehind) {
    TempDir dir;
    test::makeVideo(dir / "source.mp4", "25", 6, 48000);

    auto before = makeCancellation();
    // A token cancelled before the call stops the render before any file is created.
    before->cancel();
    EXPECT_EQ(test::messageOf([&] {
                  render(dir / "source.mp4", infoAt(25, 6), keptRanges({{0, 6}}), dir / "a.mp4", before);
              }),
              "任务已取消，原文件未改动。");
    EXPECT_FALSE(std::filesystem::exists(dir / "a.mp4"));

    // Cancelled in the middle of the frame loop (at the first progress report).
    auto during = makeCancellation();
    std::string standardError;
    testing::internal::CaptureStderr();
    std::string message = test::messageOf([&] {
        LinearVideoWriter::render(dir / "source.mp4", infoAt(25, 6), keptRanges({{0, 6}}), dir / "b.mp4",
                                  during, [&](double, const std::string&) { during->cancel(); });
    });
    standardError = testing::internal::GetCapturedStderr();
    EXPECT_EQ(message, "任务已取消，原文件未改动。");
    EXPECT_TRUE(linearReadLines(standardError).empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "b.mp4"));
    // At least one entry must remain, so the count below looks at a real directory listing.
    EXPECT_EQ(std::filesystem::directory_iterator(dir.path()) != std::filesystem::directory_iterator(), true);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 1u);  // only the source
}

TEST(LinearVideoWriter, ACancelledRenderDoesNotWaitForALoadStuckInTheSystem) {
    TempDir dir;
    // A FIFO with a writer that never writes nor closes: a load that never returns by itself.
    const std::filesystem::path stuck = dir / "stuck.mp4";
    // The FIFO takes the source's name, so the render opens it like any file and its read blocks.
    ASSERT_EQ(::mkfifo(stuck.c_str(), 0600), 0);
    auto token = makeCancellation();
    auto result = std::async(std::launch::async, [&] {
        return test::messageOf([&] {
            LinearVideoWriter::render(stuck, infoAt(25, 2), keptRanges({{0, 1}}), dir / "out.mp4", token, {});
        });
    });
    // A writer's open that does not wait succeeds only once a reader has the FIFO open: then the
    // render's load holds it, and from then on it waits for bytes that never come. The writer is
    // closed first on every way out, a failed check's too: end of file lets the abandoned load
    // finish, so its thread ends.
    UniqueFd writer;
    ASSERT_TRUE(test::pollUntil([&] {
        writer = UniqueFd(::open(stuck.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
        return bool(writer);
    })) << std::strerror(errno);
    // Before the cancel, the render must still be waiting on the load.
    EXPECT_EQ(result.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    token->cancel();
    // The load is still stuck (the writer stays open): the render returned without it.
    ASSERT_EQ(result.wait_for(test::kProcessDeadline), std::future_status::ready);
    EXPECT_EQ(result.get(), "任务已取消，原文件未改动。");
    EXPECT_FALSE(std::filesystem::exists(dir / "out.mp4"));
}

TEST(LinearVideoWriter, Refusals) {
    TempDir dir;
    test::makeVideo(dir / "source.mp4", "25", 2, 48000);
    test::makeSilentVideo(dir / "silent.mp4", 2);
    test::makeSound(dir / "sound.m4a", 2);
    test::writeFile(dir / "taken.mp4", "keep me");
    test::writeFile(dir / "notes.mp4", "not a recording");
    // A stream whose picture grows half-way: its later pictures do not fit the track's size.
    const std::string second = " -f lavfi -i sine=r=48000:d=1 -c:v libx264 -c:a aac";
    test::makeMedia("-f lavfi -i testsrc=size=160x120:rate=25:d=1" + second, dir / "small.ts");
    test::makeMedia("-f lavfi -i testsrc=size=320x240:rate=25:d=1" + second + " -output_ts_offset 1",
                    dir / "large.ts");
    // Two transport streams joined byte for byte: the second starts 1 s later at twice the size,
    // so the picture changes size partway through the file.
    test::writeFile(dir / "resized.ts", test::readFile(dir / "small.ts") + test::readFile(dir / "large.ts"));
    struct Case {
        const char* source;
        std::vector<CutRegion> kept;
        const char* destination;
        const char* message;
    };
    // Missing tracks, unreadable sources, empty, too short or out-of-range regions, no regions, an
    // existing destination and a size that changes midway are each refused with their own
    // sentence.
    const Case cases[] = {
        {"silent.mp4", keptRanges({{0, 1}}), "out.mp4", "无法读取画面或音轨。"},
        {"sound.m4a", keptRanges({{0, 1}}), "out.mp4", "无法读取画面或音轨。"},
        {"missing.mp4", keptRanges({{0, 1}}), "out.mp4", "无法打开“missing.mp4”：文件或文件夹不存在。"},
        {"notes.mp4", keptRanges({{0, 1}}), "out.mp4", "无法打开“notes.mp4”：文件数据无效或已损坏。"},
        {"source.mp4", keptRanges({{2, 2}}), "out.mp4", "剪辑区间必须保留有效时长。"},
        {"source.mp4", keptRanges({{0, 1}, {1.0, 1.00001}}), "out.mp4", "剪辑区间太短，无法导出。"},
        {"source.mp4", keptRanges({{-0.001, 1}}), "out.mp4", "剪辑时间超出可处理范围。"},
        {"source.mp4", {}, "out.mp4", "保留区间中没有可导出的画面。"},
        {"source.mp4", keptRanges({{0, 1}}), "taken.mp4", "无法创建“taken.mp4”：同名文件已存在。"},
        {"resized.ts", keptRanges({{0, 1.9}}), "out.mp4", "画面裁边信息无效。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(
            test::messageOf([&] { render(dir / c.source, infoAt(25, 2), c.kept, dir / c.destination); }),
            c.message);
        // No refusal may leave out.mp4 behind, including refusals that come only after reading has
        // started.
        EXPECT_FALSE(std::filesystem::exists(dir / "out.mp4"));
    }
    // A refusal caused by an existing destination must leave that file's contents untouched.
    EXPECT_EQ(test::readFile(dir / "taken.mp4"), "keep me");
}

}  // namespace
}  // namespace talvian
