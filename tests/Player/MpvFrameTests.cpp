// Pictures come out of libmpv's software renderer into the caller's image, through the
// abstract player the preview paints from.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Media/AuditionComposer.h"
#include "MediaTestSupport.h"
#include "Player/MpvPlayer.h"
#include "PlayerTestSupport.h"
#include "TestSupport.h"

namespace talvian {
namespace {

using test::TempDir;

MpvSettings frameSettings() {
    MpvSettings settings;
    settings.audioOutput = "null";
    settings.videoFrames = true;
    return settings;
}

// Red for the first second, blue after it; 64×36.
void makePicture(const std::filesystem::path& file) {
    test::makeMedia(
        "-f lavfi -i sine=d=2 -f lavfi -i color=c=red:s=64x36:d=1 -f lavfi -i color=c=blue:s=64x36:d=1 "
        "-filter_complex [1:v][2:v]concat=n=2:v=1:a=0[v] -map [v] -map 0:a -c:v libx264 -pix_fmt yuv420p "
        "-shortest",
        file);
}

// Waits for the item and its first picture, then draws it into `target`.
bool firstFrame(Player& player, QImage& target) {
    bool ready = false;
    // Tied to a context object that ends with this call: later frames must not reach `ready`.
    QObject scope;
    QObject::connect(&player, &Player::frameReady, &scope, [&] { ready = true; });
    EXPECT_TRUE(test::waitUntil([&] { return player.status() == PlayerItemStatus::readyToPlay && ready; }));
    // The first report may come before the first picture is drawn: ask until one is.
    bool drawn = false;
    EXPECT_TRUE(test::waitUntil([&] { return (drawn = player.renderFrame(target)); }));
    return drawn;
}

TEST(MpvFrames, DrawsThePictureIntoTheCallersImage) {
    TempDir folder;
    makePicture(folder / "picture.mp4");
    for (const auto format : {QImage::Format_RGBX8888, QImage::Format_RGB32}) {
        SCOPED_TRACE(format);
        MpvPlayer player(folder / "picture.mp4", frameSettings());
        QImage image(64, 36, format);
        ASSERT_TRUE(firstFrame(player, image));
        const QColor centre = image.pixelColor(32, 18);
        EXPECT_GT(centre.red(), 200);
        EXPECT_LT(centre.blue(), 60);
        EXPECT_EQ(centre.alpha(), 255);
    }

    // A square target: the picture keeps its shape between black bars.
    MpvPlayer player(folder / "picture.mp4", frameSettings());
    QImage square(64, 64, QImage::Format_RGBX8888);
    square.fill(Qt::green);
    ASSERT_TRUE(firstFrame(player, square));
    EXPECT_EQ(square.pixelColor(32, 2), QColor(Qt::black));  // opaque: the padding byte is 0xff
    EXPECT_EQ(square.pixelColor(32, 61), QColor(Qt::black));
    EXPECT_GT(square.pixelColor(32, 32).red(), 200);

    // An audition of the second half shows blue from its start.
    AuditionPlan plan = AuditionPlan::forCut(CutRegion(1.2, 1.5, true), {}, 2, AuditionMode::edited, 0.1);
    AuditionTimeline timeline = AuditionComposer::timeline(folder / "picture.mp4", plan);
    ASSERT_TRUE(timeline.hasVideo);
    MpvPlayer audition(timeline, frameSettings());
    QImage auditionImage(64, 36, QImage::Format_RGBX8888);
    ASSERT_TRUE(firstFrame(audition, auditionImage));
    const QColor centre = auditionImage.pixelColor(32, 18);
    EXPECT_GT(centre.blue(), 200);
    EXPECT_LT(centre.red(), 60);
}

// The player converts its pictures on its own thread, at the size and format the caller last
// asked for; the caller only takes finished ones. A picture asked for at a new size or format is
// reported when it is ready, and until then none is given: never the last one, stretched.
TEST(MpvFrames, APictureIsConvertedElsewhereAndHandedOverOnlyAtTheSizeAsked) {
    TempDir folder;
    makePicture(folder / "picture.mp4");
    MpvPlayer player(folder / "picture.mp4", frameSettings());
    QImage first(64, 36, QImage::Format_RGB32);
    ASSERT_TRUE(firstFrame(player, first));

    struct Case {
        const char* name;
        QSize size;
        QImage::Format format;
    };
    for (const Case c : {Case{"wider", {128, 36}, QImage::Format_RGB32},
                         Case{"another format", {128, 36}, QImage::Format_RGBX8888},
                         Case{"smaller", {32, 18}, QImage::Format_RGBX8888},
                         Case{"the first again", {64, 36}, QImage::Format_RGB32}}) {
        SCOPED_TRACE(c.name);
        int reports = 0;
        QObject scope;
        QObject::connect(&player, &Player::frameReady, &scope, [&] { ++reports; });
        QImage target(c.size, c.format);
        target.fill(Qt::green);
        EXPECT_FALSE(player.renderFrame(target)) << "converted on the caller's thread";
        EXPECT_EQ(target.pixelColor(c.size.width() / 2, c.size.height() / 2), QColor(Qt::green));
        // Asked again at each report only (one queued before the ask may come first): a report
        // brings the picture at this size.
        bool given = false;
        ASSERT_TRUE(test::waitUntil([&] {
            if (reports > 0) {
                reports = 0;
                given = player.renderFrame(target);
            }
            return given;
        })) << "the picture is reported once ready";
        EXPECT_EQ(target.size(), c.size);
        EXPECT_EQ(target.format(), c.format);
        const QColor centre = target.pixelColor(c.size.width() / 2, c.size.height() / 2);
        EXPECT_GT(centre.red(), 200);
        EXPECT_LT(centre.blue(), 60);
        EXPECT_EQ(centre.alpha(), 255);
    }
}

// A player that draws pictures ends its renderer and its core on a thread of their own: the
// renderer waits for the core to take the video down, and the core for its threads, a fifth of a
// second that the window would otherwise spend frozen. The player is gone at once; its end still
// runs, and finishes.
TEST(MpvFrames, APlayerThatDrewPicturesEndsItsCoreOffTheCallersThread) {
    TempDir folder;
    makePicture(folder / "picture.mp4");
    ASSERT_TRUE(Player::waitForEnds(QDeadlineTimer(10000)));
    for (const bool playing : {false, true}) {
        SCOPED_TRACE(playing ? "playing" : "paused");
        auto player = std::make_unique<MpvPlayer>(folder / "picture.mp4", frameSettings());
        QImage image(64, 36, QImage::Format_RGB32);
        ASSERT_TRUE(firstFrame(*player, image));
        if (playing) {
            // Gone while its thread converts pictures: a larger one is asked for, and the
            // player goes as the first of them is reported.
            bool reported = false;
            QObject::connect(player.get(), &Player::frameReady, [&] { reported = true; });
            QImage large(1280, 720, QImage::Format_RGB32);
            EXPECT_FALSE(player->renderFrame(large));
            player->play();
            ASSERT_TRUE(test::waitUntil([&] { return reported; }));
        }
        player.reset();
        EXPECT_FALSE(Player::waitForEnds(QDeadlineTimer(0))) << "the core ended on the caller's thread";
        EXPECT_TRUE(Player::waitForEnds(QDeadlineTimer(10000)));
    }
}

// The colour of `image` at the point that lies at the same share of its width and height as
// (x, y) does in `frame`.
std::array<int, 3> sameSpot(const QImage& image, const test::RgbFrame& frame, int x, int y) {
    const QColor c = image.pixelColor(x * image.width() / frame.width, y * image.height() / frame.height);
    return {c.red(), c.green(), c.blue()};
}

TEST(MpvFrames, RotatedRecordingsAreDrawnUprightAsFfmpegShowsThem) {
    TempDir folder;
    struct Case {
        int degrees;
        bool portrait;
    };
    for (const Case c : {Case{0, false}, Case{90, true}, Case{180, false}, Case{270, true}}) {
        SCOPED_TRACE(c.degrees);
        const auto file = folder / ("turned-" + std::to_string(c.degrees) + ".mp4");
        test::makeRotatedVideo(file, c.degrees);
        const test::RgbFrame upright = test::decodedFrame(file);
        ASSERT_EQ(upright.width < upright.height, c.portrait) << "ffmpeg's own orientation";

        // Twice the upright size: the picture fills the target, each quarter as ffmpeg shows it.
        MpvPlayer player(file, frameSettings());
        QImage image(2 * upright.width, 2 * upright.height, QImage::Format_RGB32);
        ASSERT_TRUE(firstFrame(player, image));
        const int w = upright.width, h = upright.height;
        const std::pair<int, int> quarters[] = {
            {w / 4, h / 4}, {3 * w / 4, h / 4}, {w / 4, 3 * h / 4}, {3 * w / 4, 3 * h / 4}};
        for (const auto& [x, y] : quarters)
            EXPECT_LE(test::colourDistance(sameSpot(image, upright, x, y), upright.at(x, y)), 40)
                << "at " << x << "," << y;

        // An audition of the same recording is turned the same way.
        AuditionPlan plan = AuditionPlan::forCut(CutRegion(0.5, 0.8, true), {}, 2, AuditionMode::edited, 0.1);
        MpvPlayer audition(AuditionComposer::timeline(file, plan), frameSettings());
        QImage auditionImage(w, h, QImage::Format_RGBX8888);
        ASSERT_TRUE(firstFrame(audition, auditionImage));
        for (const auto& [x, y] : quarters)
            EXPECT_LE(test::colourDistance(sameSpot(auditionImage, upright, x, y), upright.at(x, y)), 40)
                << "audition at " << x << "," << y;
    }

    // A portrait picture in a landscape target stands between black bars at its sides.
    const auto portrait = folder / "turned-90.mp4";
    MpvPlayer player(portrait, frameSettings());
    QImage wide(128, 64, QImage::Format_RGB32);
    ASSERT_TRUE(firstFrame(player, wide));
    EXPECT_EQ(wide.pixelColor(4, 32), QColor(Qt::black));
    EXPECT_EQ(wide.pixelColor(123, 32), QColor(Qt::black));
    const QColor middle = wide.pixelColor(64, 16);
    EXPECT_GT(std::max(middle.red(), middle.blue()), 200);
}

TEST(MpvFrames, NothingIsDrawnWithoutAPictureOrIntoAnUnusableImage) {
    TempDir folder;
    makePicture(folder / "picture.mp4");
    test::makeMedia("-f lavfi -i sine=d=1", folder / "tone.wav");

    MpvSettings noFrames;
    noFrames.audioOutput = "null";
    MpvPlayer empty(noFrames);
    QImage image(16, 16, QImage::Format_RGBX8888);
    image.fill(Qt::green);
    EXPECT_FALSE(empty.renderFrame(image));
    MpvPlayer withoutFrames(folder / "picture.mp4", noFrames);
    ASSERT_TRUE(test::waitUntil([&] { return withoutFrames.status() == PlayerItemStatus::readyToPlay; }));
    EXPECT_FALSE(withoutFrames.renderFrame(image));

    // An item without pictures never has one to draw: not once it is ready, nor once a seek has
    // landed (after which an item with pictures has one).
    MpvPlayer tone(folder / "tone.wav", frameSettings());
    ASSERT_TRUE(test::waitUntil([&] { return tone.status() == PlayerItemStatus::readyToPlay; }));
    std::optional<bool> landed;
    tone.seek(0.5, [&](bool finished) { landed = finished; });
    ASSERT_TRUE(test::waitUntil([&] { return landed.has_value(); }));
    EXPECT_TRUE(*landed);
    EXPECT_FALSE(tone.renderFrame(image));
    EXPECT_EQ(image.pixelColor(8, 8), QColor(Qt::green));

    MpvPlayer picture(folder / "picture.mp4", frameSettings());
    QImage drawn(16, 16, QImage::Format_RGBX8888);
    ASSERT_TRUE(firstFrame(picture, drawn));
    QImage alpha(16, 16, QImage::Format_ARGB32);
    alpha.fill(Qt::green);
    QImage null;
    EXPECT_FALSE(picture.renderFrame(alpha));
    EXPECT_EQ(alpha.pixelColor(8, 8), QColor(Qt::green));
    EXPECT_FALSE(picture.renderFrame(null));
}

// A black-to-white ramp across a 256×64 picture, one second with a sine, encoded with
// `encoder` ("-c:v …" and its colour tags) from pictures in `pixelFormat`.
void makeRamp(const std::filesystem::path& file, const std::string& pixelFormat, const std::string& encoder) {
    const std::string ramp =
        "gradients=s=256x64:c0=black:c1=white:x0=0:y0=0:x1=255:y1=0:d=1,format=gray,format=" + pixelFormat;
    test::makeMedia(
        "-f lavfi -i " + test::shellQuote(ramp) + " -f lavfi -i sine=d=1 " + encoder + " -c:a aac -shortest",
        file);
}

// The grey levels along the middle row (the green channel, which every format stores alike).
std::vector<int> middleRow(const QImage& image) {
    std::vector<int> row;
    for (int x = 0; x < image.width(); ++x) row.push_back(image.pixelColor(x, image.height() / 2).green());
    return row;
}

TEST(MpvFrames, HdrRecordingsShowTheirTonesInOrder) {
    TempDir folder;
    // 10-bit HEVC as phones record it, tagged with BT.2020 and an HDR transfer.
    for (const std::string transfer : {"arib-std-b67", "smpte2084"}) {
        SCOPED_TRACE(transfer);
        const auto file = folder / ("ramp-" + transfer + ".mov");
        makeRamp(file, "yuv420p10le",
                 "-c:v libx265 -x265-params log-level=error:colorprim=bt2020:transfer=" + transfer +
                     ":colormatrix=bt2020nc -color_primaries bt2020 -color_trc " + transfer +
                     " -colorspace bt2020nc -tag:v hvc1");

        // The preview of the file and an audition over it, each made when it is waited for
        // (firstFrame must see its first picture arrive).
        const AuditionPlan plan =
            AuditionPlan::forCut(CutRegion(0.4, 0.6, true), {}, 1, AuditionMode::edited, 0.1);
        for (const bool isAudition : {false, true}) {
            SCOPED_TRACE(isAudition ? "audition" : "preview");
            const auto shown = isAudition ? std::make_unique<MpvPlayer>(
                                                AuditionComposer::timeline(file, plan), frameSettings())
                                          : std::make_unique<MpvPlayer>(file, frameSettings());
            QImage image(256, 64, QImage::Format_RGB32);
            ASSERT_TRUE(firstFrame(*shown, image));
            const std::vector<int> row = middleRow(image);
            // Rising left to right (a code or two of noise aside) over most of the range, and
            // nowhere near white in the darker half of the signal.
            int highest = 0;
            for (std::size_t x = 0; x < row.size(); ++x) {
                EXPECT_GE(row[x], highest - 2) << "at " << x;
                highest = std::max(highest, row[x]);
            }
            EXPECT_GT(row.back() - row.front(), 150);
            EXPECT_LT(*std::max_element(row.begin(), row.begin() + row.size() / 2), 200);
        }
    }
}

TEST(MpvFrames, SdrRampsDrawAsFfmpegConvertsThem) {
    TempDir folder;
    struct Case {
        const char* name;
        const char* pixelFormat;
        const char* encoder;
    };
    for (const Case c :
         {Case{"8-bit", "yuv420p", "-c:v libx264"},
          Case{"10-bit", "yuv420p10le", "-c:v libx265 -x265-params log-level=error -tag:v hvc1"},
          Case{"full-range", "yuvj420p", "-c:v libx264 -color_range pc"}}) {
        SCOPED_TRACE(c.name);
        const auto file = folder / (std::string(c.name) + ".mp4");
        makeRamp(file, c.pixelFormat, c.encoder);
        const test::RgbFrame reference = test::decodedFrame(file);
        ASSERT_EQ(reference.width, 256);
        MpvPlayer player(file, frameSettings());
        QImage image(256, 64, QImage::Format_RGBX8888);
        ASSERT_TRUE(firstFrame(player, image));
        int worst = 0;
        for (int y = 0; y < 64; y += 9)
            for (int x = 0; x < 256; ++x)
                worst = std::max(worst,
                                 test::colourDistance(sameSpot(image, reference, x, y), reference.at(x, y)));
        EXPECT_LE(worst, 1);
    }
}

// Grey pictures 64×36 at 10 per second for 6 seconds, each 3.5 luma codes lighter than the one
// before, so that every picture tells its number; then the ordinary lossless trim of its first
// 2 seconds. Without a key picture at 2 s the trimmed file keeps the pictures from 0 s on,
// and its edit list starts the presentation at the one of 2 s.
void makeTrimmedGreys(const std::filesystem::path& folder, const std::filesystem::path& trimmed) {
    const auto whole = folder / "greys.mp4";
    test::makeMedia("-f lavfi -i " +
                        test::shellQuote("color=c=black:s=64x36:r=10:d=6,format=yuv420p,"
                                         "geq=lum='16+3.5*N':cb=128:cr=128") +
                        " -f lavfi -i sine=d=6 -c:v libx264 -c:a aac -shortest",
                    whole);
    test::makeMedia("-ss 2 -i " + test::shellQuote(whole.string()) + " -c copy", trimmed);
}

// The centre colour of every picture ffmpeg presents from `file`, in order.
std::vector<std::array<int, 3>> centreColours(const std::filesystem::path& file) {
    const std::string raw = test::commandOutput(
        "ffmpeg -nostdin -v error -i " + test::shellQuote(file.string()) +
        " -vf scale=flags=accurate_rnd+full_chroma_int,format=rgb24 -f rawvideo -pix_fmt rgb24 -");
    constexpr std::size_t kPicture = 64 * 36 * 3;
    constexpr std::size_t kCentre = (18 * 64 + 32) * 3;
    std::vector<std::array<int, 3>> colours;
    for (std::size_t at = 0; at + kPicture <= raw.size(); at += kPicture)
        colours.push_back({static_cast<unsigned char>(raw[at + kCentre]),
                           static_cast<unsigned char>(raw[at + kCentre + 1]),
                           static_cast<unsigned char>(raw[at + kCentre + 2])});
    return colours;
}

std::array<int, 3> centre(const QImage& image) {
    const QColor c = image.pixelColor(image.width() / 2, image.height() / 2);
    return {c.red(), c.green(), c.blue()};
}

TEST(MpvFrames, ATrimmedRecordingStartsAtItsFirstPicture) {
    TempDir folder;
    const auto file = folder / "trimmed.mp4";
    makeTrimmedGreys(folder.path(), file);
    // The fixture holds what the trim left before its start, and ffprobe (like the analysis)
    // starts the file at 0.
    const auto packets = test::probePackets(file, "v");
    ASSERT_FALSE(packets.empty());
    ASSERT_LT(packets[0].value("pts", 0), 0);
    ASSERT_EQ(test::probeStreams(file)["format"].value("start_time", ""), "0.000000");
    const auto colours = centreColours(file);
    ASSERT_EQ(colours.size(), 40u);

    MpvPlayer player(file, frameSettings());
    QImage image(64, 36, QImage::Format_RGBX8888);
    ASSERT_TRUE(firstFrame(player, image));
    EXPECT_EQ(player.currentTime(), 0);
    ASSERT_TRUE(player.duration().has_value());
    EXPECT_NEAR(*player.duration(), 4, 0.05);
    // Neighbouring pictures differ by about 4 codes: this is ffmpeg's first one.
    EXPECT_LE(test::colourDistance(centre(image), colours[0]), 1);

    // Playing shows no picture from before the trim, and the clock runs with the pictures.
    int darkest = 255;
    const auto watching = QObject::connect(&player, &Player::frameReady, [&] {
        if (player.renderFrame(image)) darkest = std::min(darkest, centre(image)[1]);
    });
    player.play();
    ASSERT_TRUE(test::waitUntil([&] { return player.currentTime() > 0.6; }));
    player.pause();
    QObject::disconnect(watching);
    EXPECT_GE(darkest, colours[0][1] - 1);
    // Once paused, the picture shown is the one of the time the player gives.
    std::size_t shown = 0;
    EXPECT_TRUE(test::waitUntil([&] {
        shown = static_cast<std::size_t>(std::floor(player.currentTime() * 10 + 1e-6));
        return shown < colours.size() && player.renderFrame(image) &&
               test::colourDistance(centre(image), colours[shown]) <= 1;
    })) << "at picture "
        << shown;
    EXPECT_GE(shown, 6u);
}

}  // namespace
}  // namespace talvian
