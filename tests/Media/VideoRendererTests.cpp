/*
 * Exercises the video export path end to end on small generated media: a picture-only cut from
 * LinearVideoWriter::render is joined with a separately made sound by VideoRenderer::mux. The
 * result is probed for codecs, start times, durations, timescales and box order. The full
 * VideoRenderer::render is checked on MKV and WebM sources whose picture starts after the sound.
 * Other tests pin mux's refusals, its cleanup on cancellation and its progress range, along with
 * the WorkFolder's naming and removal and how soundProgress rescales a sound step's fractions.
 */
#include "Media/VideoRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Export/AudioRenderer.h"
#include "Media/LinearVideoWriter.h"
#include "Media/VideoRenderStep.h"
#include "MediaTestSupport.h"
#include "Model/CoreTypes.h"
#include "TestSupport.h"

namespace talvian {
namespace {

using test::TempDir;

// Counts only the folder's direct entries, so a leftover work folder counts as one entry whatever
// it holds.
std::size_t entriesIn(const std::filesystem::path& folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
    return count;
}

// A cut picture (the writer's output) and a cut sound 0.3 s longer than it.
struct CutHalves {
    std::filesystem::path picture;
    std::filesystem::path sound;
    MediaTime duration;
};

CutHalves makeHalves(const TempDir& dir, const std::string& sourceArguments = "") {
    test::makeVideo(dir / "source.mp4", "25", 4, 48000, sourceArguments);
    MediaInfo info;
    info.frameRate = 25;
    info.duration = 4;
    std::vector<CutRegion> kept{CutRegion(0.05, 1.0, false), CutRegion(2.0, 3.0, false)};
    // The writer's stderr output is captured only to keep the test log quiet; GetCapturedStderr
    // ends the capture and its text is thrown away.
    testing::internal::CaptureStderr();
    MediaTime duration = LinearVideoWriter::render(dir / "source.mp4", info, kept, dir / "picture.mp4",
                                                   makeCancellation(), {});
    testing::internal::GetCapturedStderr();
    test::makeSound(dir / "sound.m4a", duration.seconds() + 0.3);
    return {dir / "picture.mp4", dir / "sound.m4a", duration};
}

std::vector<std::string> packetSizes(const std::filesystem::path& file) {
    std::vector<std::string> sizes;
    for (const auto& packet : test::probePackets(file, "v")) sizes.push_back(packet.value("size", ""));
    return sizes;
}

TEST(VideoRendererMux, JoinsBothTracksOverExactlyThePictureDurationWithoutReencoding) {
    TempDir dir;
    CutHalves halves = makeHalves(dir);
    // 93600 samples at 48 kHz is 1.95 s, the sum of the two kept ranges, expressed exactly in the
    // sound's timescale.
    ASSERT_EQ(halves.duration, MediaTime(93600, 48000));  // 0.95 s + 1 s
    VideoRenderer::mux(halves.picture, halves.sound, halves.duration, dir / "joined.mp4", makeCancellation(),
                       {});

    auto probe = test::probeStreams(dir / "joined.mp4");
    ASSERT_EQ(probe.at("streams").size(), 2u);
    auto video = test::firstStreamOf(probe, "video");
    auto audio = test::firstStreamOf(probe, "audio");
    EXPECT_EQ(video.value("codec_name", ""), "h264");
    EXPECT_EQ(audio.value("codec_name", ""), "aac");
    EXPECT_EQ(video.value("start_time", ""), "0.000000");
    EXPECT_EQ(audio.value("start_time", ""), "0.000000");
    EXPECT_EQ(video.value("duration", ""), "1.950000");
    EXPECT_EQ(audio.value("duration", ""), "1.950000");  // the 0.3 s of extra sound is cut
    EXPECT_EQ(test::timescaleOf(audio), 48000);
    // duration_ts of 93600 at timescale 48000 shows the sound was cut on an exact sample count,
    // not just rounded to the printed microseconds.
    EXPECT_EQ(audio.value("duration_ts", 0), 93600);
    // Equal per-packet sizes in the same order show that the picture packets passed through
    // unchanged.
    EXPECT_EQ(packetSizes(dir / "joined.mp4"), packetSizes(halves.picture));  // copied, not re-encoded

    // The index comes first; the movie timescale is the picture track's, so edits stay exact.
    auto boxes = test::topLevelBoxes(dir / "joined.mp4");
    auto moov = std::find(boxes.begin(), boxes.end(), "moov");
    auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
    ASSERT_NE(moov, boxes.end());
    ASSERT_NE(mdat, boxes.end());
    EXPECT_LT(moov, mdat);
    EXPECT_EQ(test::movieTimescale(dir / "joined.mp4"), static_cast<std::uint32_t>(test::timescaleOf(video)));
}

// The source is 10-bit HEVC tagged hvc1 with BT.709 colour fields, then remuxed with a 90°
// rotation. mux must keep the sample-entry tag, the profile, the colour fields and the rotation
// side data.
TEST(VideoRendererMux, KeepsTheHevcSampleEntryColourTagsAndRotation) {
    TempDir dir;
    test::makeVideo(dir / "deep.mp4", "25", 2, 48000,
                    "-c:v libx265 -x265-params log-level=error -tag:v hvc1 -pix_fmt yuv420p10le "
                    "-color_primaries bt709 -color_trc bt709 -colorspace bt709");
    test::makeMedia(
        "-i " + test::shellQuote((dir / "deep.mp4").string()) + " -c copy -metadata:s:v:0 rotate=90",
        dir / "source.mp4");
    MediaInfo info;
    info.frameRate = 25;
    info.duration = 2;
    testing::internal::CaptureStderr();
    MediaTime duration = LinearVideoWriter::render(dir / "source.mp4", info, {CutRegion(0.5, 1.5, false)},
                                                   dir / "picture.mp4", makeCancellation(), {});
    testing::internal::GetCapturedStderr();
    test::makeSound(dir / "sound.m4a", 1.2);
    VideoRenderer::mux(dir / "picture.mp4", dir / "sound.m4a", duration, dir / "joined.mp4",
                       makeCancellation(), {});

    auto video = test::firstStreamOf(test::probeStreams(dir / "joined.mp4"), "video");
    EXPECT_EQ(video.value("codec_name", ""), "hevc");
    EXPECT_EQ(video.value("profile", ""), "Main 10");
    EXPECT_EQ(video.value("codec_tag_string", ""), "hvc1");
    EXPECT_EQ(video.value("color_primaries", ""), "bt709");
    EXPECT_EQ(video.value("color_transfer", ""), "bt709");
    EXPECT_EQ(video.value("color_space", ""), "bt709");
    int rotation = 0;
    // Rotation is taken from whichever side-data entry carries it; if none does, it stays 0 and
    // the check fails.
    for (const auto& data : video.value("side_data_list", nlohmann::json::array()))
        if (data.contains("rotation")) rotation = data.at("rotation").get<int>();
    EXPECT_EQ(rotation, 90);
}

// The picture writer's output for a source and kept ranges, and a sound of `soundSeconds`.
CutHalves halvesOf(const TempDir& dir, const std::filesystem::path& source, double sourceSeconds,
                   std::vector<CutRegion> kept, double soundSeconds) {
    MediaInfo info;
    info.frameRate = 25;
    info.duration = sourceSeconds;
    testing::internal::CaptureStderr();
    // Unlike makeHalves, the caller supplies the source and its length, and the sound length is
    // given directly instead of being derived from the picture.
    MediaTime duration =
        LinearVideoWriter::render(source, info, kept, dir / "picture.mp4", makeCancellation(), {});
    testing::internal::GetCapturedStderr();
    test::makeSound(dir / "sound.m4a", soundSeconds);
    return {dir / "picture.mp4", dir / "sound.m4a", duration};
}

TEST(VideoRendererMux, APictureStartingLateKeepsItsPlaceOnTheCutTimeline) {
    TempDir dir;
    // The source's picture starts 0.033 s in, and keeping 0–1 s must leave that offset in place
    // rather than shifting the picture to zero.
    test::makeLateVideo(dir / "source.mp4", 0.033, 2);
    CutHalves halves = halvesOf(dir, dir / "source.mp4", 2.035, {CutRegion(0, 1, false)}, 1.3);
    VideoRenderer::mux(halves.picture, halves.sound, halves.duration, dir / "joined.mp4", makeCancellation(),
                       {});
    auto probe = test::probeStreams(dir / "joined.mp4");
    auto video = test::firstStreamOf(probe, "video");
    EXPECT_EQ(video.value("start_time", ""), "0.033000");
    // start_pts plus duration_ts equal to one second of ticks means the picture still ends exactly
    // at 1 s, so only its start is late. The 1.3 s sound is cut to 1.000000.
    EXPECT_EQ(video.value("start_pts", 0) + video.value("duration_ts", 0), test::timescaleOf(video));
    EXPECT_EQ(test::firstStreamOf(probe, "audio").value("duration", ""), "1.000000");
}

TEST(VideoRendererMux, BothTracksEndAtTheKeptDurationWhenThePictureStartsAfterTheSound) {
    // ffmpeg's MKV and WebM put the picture a few milliseconds after the sound's priming; the
    // speech runs to the very end, so the last kept range ends with the file.
    struct Case {
        const char* name;
        std::string encode;
        const char* container;
    };
    const Case cases[] = {
        {"H.264 and AAC in MKV", "-c:v libx264 -c:a aac", "mkv"},
        {"VP9 and Opus in WebM", "-c:v libvpx-vp9 -deadline realtime -c:a libopus", "webm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto source = dir / (std::string("source.") + c.container);
        test::makeMedia(
            "-f lavfi -i testsrc2=s=160x120:r=25:d=3 -f lavfi -i sine=r=48000:d=3 " + c.encode + " -shortest",
            source);
        auto probe = test::probeStreams(source);
        const double videoStart = std::stod(test::firstStreamOf(probe, "video").value("start_time", "0"));
        // Without a picture that starts after the sound this case would test nothing, so it stops
        // here.
        ASSERT_GT(videoStart, 0.001) << "the picture starts after the sound";
        MediaInfo info;
        info.frameRate = 25;
        // The length comes from the probe rather than the requested 3 s, so the last kept range
        // ends exactly with the file.
        info.duration = std::stod(probe.at("format").value("duration", "0"));
        info.hasVideo = info.hasAudio = true;
        // Kept from the start, so the cut's picture starts late too.
        const std::vector<CutRegion> kept{CutRegion(0, 1.5, false), CutRegion(2.0, info.duration, false)};
        // For a source probed at 3 s the kept length is 1.5 + 1.0 = 2.5 s, and both tracks must
        // end there within a millisecond.
        const double keptSeconds = 1.5 + (info.duration - 2.0);

        // The destination already exists as an empty file; render is still expected to leave a
        // probeable cut there.
        test::writeFile(dir / "cut.mp4", "");
        testing::internal::CaptureStderr();
        VideoRenderer::render(source, info, AudioRenderer::readStreamFormat(source, makeCancellation()), kept,
                              dir / "cut.mp4", makeCancellation(), {});
        testing::internal::GetCapturedStderr();
        auto cut = test::probeStreams(dir / "cut.mp4");
        // End time in seconds is the stream's last tick over its timescale, so a late start is
        // counted in.
        auto ends = [](const nlohmann::json& stream) {
            return (stream.value("start_pts", 0) + stream.value("duration_ts", 0)) /
                   static_cast<double>(test::timescaleOf(stream));
        };
        EXPECT_NEAR(ends(test::firstStreamOf(cut, "video")), keptSeconds, 0.001);
        EXPECT_NEAR(ends(test::firstStreamOf(cut, "audio")), keptSeconds, 0.001);
    }
}

TEST(VideoRendererMux, SoundRunsOnWhereThePictureEndedEarly) {
    TempDir dir;
    // Picture 2 s, sound 3 s: keeping 1–3 s leaves 1 s of picture and 2 s of sound, and the file
    // lasts as long as the sound.
    test::makeVideoWithLongerSound(dir / "source.mp4", 2, 3);
    CutHalves halves = halvesOf(dir, dir / "source.mp4", 3, {CutRegion(1, 3, false)}, 2.3);
    VideoRenderer::mux(halves.picture, halves.sound, halves.duration, dir / "joined.mp4", makeCancellation(),
                       {});
    auto probe = test::probeStreams(dir / "joined.mp4");
    EXPECT_EQ(test::firstStreamOf(probe, "video").value("duration", ""), "1.000000");
    EXPECT_EQ(test::firstStreamOf(probe, "audio").value("duration", ""), "2.000000");
    EXPECT_EQ(probe.at("format").value("duration", ""), "2.000000");
}

TEST(VideoRendererMux, ProgressStartsAtTheMuxShareAndNeverReachesOne) {
    TempDir dir;
    CutHalves halves = makeHalves(dir);
    std::vector<std::pair<double, std::string>> reports;
    VideoRenderer::mux(
        halves.picture, halves.sound, halves.duration, dir / "joined.mp4", makeCancellation(),
        [&](double fraction, const std::string& step) { reports.emplace_back(fraction, step); });
    ASSERT_GE(reports.size(), 2u);
    // mux's share of the whole export starts at exactly 0.96. Later reports rise strictly, never
    // pass 0.99, and all carry the same step label.
    EXPECT_EQ(reports.front().first, 0.96);
    for (std::size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].second, "合并音画");
        EXPECT_LE(reports[i].first, 0.99 + 1e-12);
        if (i > 0) {
            EXPECT_GT(reports[i].first, reports[i - 1].first);
        }
    }
}

TEST(VideoRendererMux, Refusals) {
    TempDir dir;
    CutHalves halves = makeHalves(dir);
    // A video with no sound track, used below as the sound input.
    test::makeSilentVideo(dir / "silent.mp4", 2);
    test::writeFile(dir / "taken.mp4", "keep me");
    struct Case {
        std::filesystem::path picture, sound;
        MediaTime duration;
        const char* destination;
        const char* message;
    };
    // In order, the inputs are: a file with no picture track given as the picture, a file with no
    // sound track given as the sound, a missing picture, a zero duration, and a destination that
    // already exists. Each must throw its own message and leave out.mp4 absent.
    const Case cases[] = {
        {halves.sound, halves.sound, halves.duration, "out.mp4", "无法读取导出画面或音轨。"},
        {halves.picture, dir / "silent.mp4", halves.duration, "out.mp4", "无法读取导出画面或音轨。"},
        {dir / "missing.mp4", halves.sound, halves.duration, "out.mp4",
         "无法打开“missing.mp4”：文件或文件夹不存在。"},
        {halves.picture, halves.sound, MediaTime(0, 48000), "out.mp4", "音画合并未完成，未交付此结果。"},
        {halves.picture, halves.sound, halves.duration, "taken.mp4", "无法创建“taken.mp4”：同名文件已存在。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(test::messageOf([&] {
                      VideoRenderer::mux(c.picture, c.sound, c.duration, dir / c.destination,
                                         makeCancellation(), {});
                  }),
                  c.message);
        EXPECT_FALSE(std::filesystem::exists(dir / "out.mp4"));
    }
    // The refused destination keeps its original content.
    EXPECT_EQ(test::readFile(dir / "taken.mp4"), "keep me");
}

TEST(VideoRendererMux, CancellationLeavesNothingBehind) {
    TempDir dir;
    CutHalves halves = makeHalves(dir);
    // Snapshot taken after the halves exist, so any work folder or partial output left by either
    // cancelled mux would change the count.
    const std::size_t before = entriesIn(dir.path());

    auto early = makeCancellation();
    // Cancelled before the call, so mux must refuse before doing any work.
    early->cancel();
    EXPECT_EQ(test::messageOf([&] {
                  VideoRenderer::mux(halves.picture, halves.sound, halves.duration, dir / "a.mp4", early, {});
              }),
              "任务已取消，原文件未改动。");

    // Set while copying (at the first progress report).
    auto during = makeCancellation();
    // Cancelling inside the progress callback stops mux part way through; both outcomes throw the
    // same message.
    EXPECT_EQ(test::messageOf([&] {
                  VideoRenderer::mux(halves.picture, halves.sound, halves.duration, dir / "b.mp4", during,
                                     [&](double, const std::string&) { during->cancel(); });
              }),
              "任务已取消，原文件未改动。");
    EXPECT_EQ(entriesIn(dir.path()), before);
}

TEST(VideoRendererPieces, WorkFolderIsHiddenAndGoesWithItsContents) {
    TempDir dir;
    std::filesystem::path path;
    {
        // The folder sits directly in the given parent. Its name is a fixed hidden prefix plus 36
        // characters, the length of a UUID string.
        VideoRenderer::WorkFolder folder(dir.path());
        path = folder.path();
        EXPECT_EQ(path.parent_path(), dir.path());
        EXPECT_EQ(path.filename().string().rfind(".TalvianVideo-", 0), 0u);
        EXPECT_EQ(path.filename().string().size(), std::string(".TalvianVideo-").size() + 36);
        EXPECT_EQ(folder.picture(), path / "picture.mp4");
        EXPECT_EQ(folder.sound(), path / "sound.m4a");
        // A file and a nested non-empty folder make the destructor remove the contents
        // recursively.
        test::writeFile(folder.picture(), "x");
        std::filesystem::create_directory(path / "inner");
        test::writeFile(path / "inner" / "y", "y");
    }
    EXPECT_FALSE(std::filesystem::exists(path));

    // Constructing in a folder that does not exist throws at once.
    std::string message = test::messageOf([&] { VideoRenderer::WorkFolder folder(dir / "absent"); });
    // The hidden folder means nothing to the user: the message names the folder it was made in.
    EXPECT_EQ(message, "无法创建“absent”中的临时文件：文件或文件夹不存在。");
}

TEST(VideoRendererPieces, SoundProgressSitsBetweenPictureAndMux) {
    std::vector<std::pair<double, std::string>> reports;
    // The expected values follow 0.68 + 0.27 × fraction, so 0 gives 0.68, 0.5 gives 0.815 and 1
    // gives 0.95. All of these stay below mux's start at 0.96, and the step labels pass through
    // unchanged.
    auto mapped = VideoRenderer::soundProgress(
        [&](double fraction, const std::string& step) { reports.emplace_back(fraction, step); });
    mapped(0, "解码原始音频");
    mapped(0.5, "写入音频");
    mapped(1, "写入音频");
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_DOUBLE_EQ(reports[0].first, 0.68);
    EXPECT_DOUBLE_EQ(reports[1].first, 0.815);
    EXPECT_DOUBLE_EQ(reports[2].first, 0.95);
    EXPECT_EQ(reports[0].second, "解码原始音频");
    EXPECT_EQ(reports[2].second, "写入音频");
}

}  // namespace
}  // namespace talvian
