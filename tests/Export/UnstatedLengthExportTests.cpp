// Recordings whose container states less than they hold: two Ogg recordings joined end to end
// (chained streams, which state only the last one's length), and files that state no length at
// all (WebM as browsers record it, Matroska from a live or crashed recorder, FLAC written
// through a pipe). The analysis measures them, the review covers all of them, and the export
// delivers every sentence, picture and sound together.

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "Analysis/PauseAnalysis.h"
#include "Export/CutExport.h"
#include "ExportMedia.h"
#include "Media/LinkedMediaEntries.h"
#include "MediaTestSupport.h"
#include "Process/MediaProbe.h"
#include "TestSupport.h"

namespace talvian {
namespace {

using test::makeMedia;
using test::TempDir;

// 8 s of a talk, timed from `from`: noise until 2 s, a pause until 4 s, noise until 5.6 s, a
// breath, a 1 kHz sync marker from 6 to 6.3 s (a white picture at the same time in a video),
// quiet noise, and a 2 kHz marker from 7.5 to 7.8 s: the last sentence, 0.2 s before the end.
constexpr double kLength = 8.0;
constexpr double kSyncMarker = 6.0;
constexpr double kEndMarkerEnd = 7.8;

std::string talk(double from, double to) {
    const std::string t = "(t+" + std::to_string(from) + ")";
    return "aevalsrc='0.3*(2*random(0)-1)*(lt(" + t + ",2)+between(" + t + ",4,5.6))" +
           "+0.1*(2*random(0)-1)*between(" + t + ",6.3,7.5)" + "+0.5*sin(2*PI*1000*" + t + ")*between(" + t +
           ",6,6.3)" + "+0.5*sin(2*PI*2000*" + t + ")*between(" + t +
           ",7.5,7.8)':d=" + std::to_string(to - from) + ":s=48000";
}

std::string soundInput(double from = 0, double to = kLength) {
    return "-f lavfi -i \"" + talk(from, to) + "\"";
}

// A picture that turns white while the sync marker sounds.
std::string pictureInput() {
    return "-f lavfi -i \"color=c=black:s=160x120:r=25:d=" + std::to_string(kLength) +
           ",drawbox=c=white:t=fill:enable='between(t," + std::to_string(kSyncMarker) + "," +
           std::to_string(kSyncMarker + 0.3) + ")'\"";
}

struct Kind {
    const char* file;
    bool video;
    double audioFrame;  // seconds of one coded sound frame
};

void make(const Kind& kind, const TempDir& dir) {
    const std::string name = kind.file;
    const auto file = dir / name;
    // Two recordings made apart and joined as `cat` joins them: the second is shorter, so the
    // length the last one states falls well short of the whole.
    const auto chained = [&](const std::string& codec, const std::string& extension) {
        makeMedia(soundInput(0, 4.5) + " " + codec, dir / ("first" + extension));
        makeMedia(soundInput(4.5, kLength) + " " + codec, dir / ("second" + extension));
        test::writeFile(
            file, test::readFile(dir / ("first" + extension)) + test::readFile(dir / ("second" + extension)));
    };
    // Written to a pipe, the muxer cannot go back to write the length.
    const auto piped = [&](const std::string& arguments, const std::string& format) {
        ASSERT_EQ(test::shell("ffmpeg -nostdin -v error " + arguments + " -f " + format + " - > " +
                              test::shellQuote(file.string())),
                  0);
    };
    if (name == "chained.ogg")
        chained("-c:a libvorbis", ".ogg");
    else if (name == "chained.opus")
        chained("-c:a libopus", ".opus");
    else if (name == "browser.webm")
        piped(soundInput() + " -c:a libopus", "webm");
    else if (name == "browser-video.webm")
        piped(pictureInput() + " " + soundInput() +
                  " -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -c:a libopus",
              "webm");
    else if (name == "recorder.mkv")
        piped(pictureInput() + " " + soundInput() + " -c:v libx264 -preset ultrafast -c:a aac", "matroska");
    else if (name == "piped.flac")
        piped(soundInput() + " -c:a flac", "flac");
}

double rms(const std::vector<float>& samples, double from, double to, double rate) {
    const auto first = static_cast<std::size_t>(std::max(from, 0.0) * rate);
    const auto last = std::min(static_cast<std::size_t>(to * rate), samples.size());
    double sum = 0;
    for (std::size_t i = first; i < last; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    return std::sqrt(sum / static_cast<double>(std::max<std::size_t>(last - first, 1)));
}

// Where a removed-pause project puts source time `seconds` in the cut file.
double cutTime(const CutProject& project, double seconds) {
    double removed = 0;
    for (const auto& cut : project.cuts)
        if (cut.remove && cut.end <= seconds) removed += cut.end - cut.start;
    return seconds - removed;
}

// The first time at or after `from` where the mono sound rises above half the marker's level.
double soundOnset(const std::vector<float>& samples, double rate, double from) {
    for (auto i = static_cast<std::size_t>(from * rate); i < samples.size(); ++i)
        if (std::fabs(samples[i]) > 0.25) return static_cast<double>(i) / rate;
    return -1;
}

// The time of the first picture at or after `from` that is mostly white.
double flashTime(const std::filesystem::path& file, double from) {
    const auto answer = nlohmann::json::parse(test::commandOutput(
        "ffprobe -v error -f lavfi -i " + test::shellQuote("movie=" + file.string() + ",signalstats") +
        " -show_entries frame=pts_time:frame_tags=lavfi.signalstats.YAVG -of json"));
    for (const auto& frame : answer.at("frames")) {
        const double time = std::stod(frame.at("pts_time").get<std::string>());
        const double luma = std::stod(frame.at("tags").at("lavfi.signalstats.YAVG").get<std::string>());
        if (time >= from && luma > 128) return time;
    }
    return -1;
}

TEST(UnstatedLength, TheReviewAndTheExportCoverTheWholeRecording) {
    TempDir dir;
    const Kind kinds[] = {
        {"chained.ogg", false, 1024.0 / 48000}, {"chained.opus", false, 0.02},
        {"browser.webm", false, 0.02},          {"piped.flac", false, 4608.0 / 48000},
        {"browser-video.webm", true, 0.02},     {"recorder.mkv", true, 1024.0 / 48000},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.file);
        make(kind, dir);
        const auto source = dir / kind.file;
        const double decodedSeconds = static_cast<double>(test::samplesOf(source).size()) / 48000.0;

        const CutOptions options(-35, 0.8, 0.3, DetectionMode::fixed);
        const auto project = VevazAvezud::analyze(source, options, makeCancellation()).project;
        // A sound alone lasts as long as its decode; a video as long as its longest stream.
        EXPECT_NEAR(project.info.duration, kind.video ? kLength : decodedSeconds, kind.audioFrame);
        ASSERT_FALSE(project.cuts.empty());
        EXPECT_NEAR(project.cuts.front().start, 2.3, 0.1);
        EXPECT_NEAR(project.cuts.front().end, 3.7, 0.1);
        // The waveform is the recording's own: the pause sits where it was spoken.
        const auto& bins = project.waveform;
        const auto binAt = [&](double seconds) {
            return bins[static_cast<std::size_t>(seconds / project.info.duration *
                                                 static_cast<double>(bins.size()))];
        };
        EXPECT_LT(binAt(3.0), 0.1);
        EXPECT_GT(binAt(1.0), 0.3);
        EXPECT_GT(binAt(4.8), 0.3);

        const auto delivered =
            VevazAvezud::exportCut(linkedMediaEntries(), project, dir / (std::string("out-") + kind.file),
                                   AudioOutputFormat::m4a, makeCancellation(), {})
                .file;
        const auto samples = test::samplesOf(delivered);
        const double rate = std::stod(test::audioStreamOf(delivered)["sample_rate"].get<std::string>());
        const int channels = test::audioStreamOf(delivered)["channels"].get<int>();
        std::vector<float> mono;
        for (std::size_t i = 0; i + static_cast<std::size_t>(channels) <= samples.size(); i += channels)
            mono.push_back(samples[i]);
        const double end = static_cast<double>(mono.size()) / rate;
        EXPECT_NEAR(end, project.info.duration - project.removedDuration(), 0.05);
        // The last sentence is there, up to 0.2 s before the end.
        const double endMarker = cutTime(project, kEndMarkerEnd);
        EXPECT_GT(rms(mono, endMarker - 0.25, endMarker - 0.05, rate), 0.2);

        const double marker = cutTime(project, kSyncMarker);
        const double heard = soundOnset(mono, rate, marker - 0.3);
        // Within one coded frame: AAC in Matroska carries no note of its encoder's delay.
        EXPECT_NEAR(heard, marker, kind.audioFrame + 0.002);
        if (kind.video) {
            // Picture and sound together, within one frame.
            const double seen = flashTime(delivered, marker - 0.5);
            EXPECT_NEAR(seen, heard, 1.0 / 25 + 0.001);
        }
    }
}

}  // namespace
}  // namespace talvian
