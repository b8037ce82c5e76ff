// Sound files whose container only guesses its length (an MP3 without a frame count, two MP3s
// joined, ADTS AAC, a raw AMR voice memo): the analysis measures them by their decode, and the
// export delivers all of it, down to the last sentence.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "AmrMemos.h"
#include "Analysis/PauseAnalysis.h"
#include "Export/CutExport.h"
#include "ExportMedia.h"
#include "Media/LinkedMediaEntries.h"
#include "MediaTestSupport.h"
#include "ProjectFixtures.h"
#include "TestSupport.h"
#include "UserTextSupport.h"

namespace talvian {
namespace {

using test::makeMedia;
using test::messageOf;
using test::TempDir;

const std::string kMismatch = "项目时长或音视频信息与原片不一致。请重新分析。";

// 10.5 s: noise (loud, so a variable bit rate starts high) until 3 s, a pause until 6 s,
// noise until 9 s, a short breath, and a 1 kHz marker from 9.5 to 10.3 s: the last sentence.
std::string recording(double from = 0, double to = 10.5) {
    const std::string t = "(t+" + std::to_string(from) + ")";
    return "-f lavfi -i \"aevalsrc='0.3*(2*random(0)-1)*(lt(" + t + ",3)+between(" + t + ",6,9))" +
           "+0.5*sin(2*PI*1000*" + t + ")*between(" + t + ",9.5,10.3)':d=" + std::to_string(to - from) +
           ":s=44100\"";
}

struct Kind {
    const char* file;
    int rate;           // of the decoded sound
    double frame;       // seconds of one coded frame
    bool guessIsShort;  // the container's guess falls short of the sound by more than 0.5 s
};

void make(const Kind& kind, const TempDir& dir) {
    const std::string name = kind.file;
    const auto file = dir / name;
    if (name == "no-header.mp3") {
        makeMedia(recording() + " -c:a libmp3lame -q:a 4 -write_xing 0", file);
    } else if (name == "joined.mp3") {
        // Two halves, each with its own frame count, put end to end as `cat` does.
        makeMedia(recording(0, 5) + " -c:a libmp3lame -q:a 4", dir / "a.mp3");
        makeMedia(recording(5, 10.5) + " -c:a libmp3lame -q:a 4 -id3v2_version 0", dir / "b.mp3");
        test::writeFile(file, test::readFile(dir / "a.mp3") + test::readFile(dir / "b.mp3"));
    } else if (name == "adts.aac") {
        makeMedia(recording() + " -c:a aac -f adts", file);
    } else {
        test::makeAmrMemo(recording(), file);
    }
}

std::vector<Kind> kinds() {
    std::vector<Kind> all = {
        {"no-header.mp3", 44100, 1152.0 / 44100, true},
        {"joined.mp3", 44100, 1152.0 / 44100, true},
        {"adts.aac", 44100, 1024.0 / 44100, false},
    };
    if (test::canMakeAmrMemos()) all.push_back({"memo.amr", 8000, 0.02, false});
    return all;
}

double rms(const std::vector<float>& samples, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    return std::sqrt(sum / static_cast<double>(std::max<std::size_t>(to - from, 1)));
}

TEST(GuessedLength, TheReviewAndTheExportCoverTheWholeDecodedSound) {
    TempDir dir;
    for (const auto& kind : kinds()) {
        SCOPED_TRACE(kind.file);
        make(kind, dir);
        const auto source = dir / kind.file;
        const double decodedSeconds =
            static_cast<double>(test::samplesOf(source).size()) / static_cast<double>(kind.rate);

        for (const auto mode : {DetectionMode::fixed, DetectionMode::adaptive}) {
            SCOPED_TRACE(rawValue(mode));
            const CutOptions options(-35, 0.8, 0.3, mode);
            const auto project = VevazAvezud::analyze(source, options, makeCancellation()).project;
            EXPECT_NEAR(project.info.duration, decodedSeconds, kind.frame);
            ASSERT_FALSE(project.cuts.empty());
            EXPECT_NEAR(project.cuts.front().start, 3.3, 0.1);
            EXPECT_NEAR(project.cuts.front().end, 5.7, 0.1);
            if (mode == DetectionMode::adaptive) continue;

            for (const auto format : {AudioOutputFormat::m4a, AudioOutputFormat::wav}) {
                SCOPED_TRACE(rawValue(format));
                const auto delivered = VevazAvezud::exportCut(linkedMediaEntries(), project,
                                                              dir / ("out-" + std::string(rawValue(format))),
                                                              format, makeCancellation(), {})
                                           .file;
                const double expected = decodedSeconds - project.removedDuration();
                EXPECT_NEAR(test::durationOf(delivered), expected, 2 * kind.frame + 1024.0 / 48000);
                // The marker ends 0.2 s before the sound does.
                const auto samples = test::samplesOf(delivered);
                const double rate =
                    std::stod(test::audioStreamOf(delivered)["sample_rate"].get<std::string>());
                const double end = static_cast<double>(samples.size()) / rate;
                EXPECT_GT(rms(samples, static_cast<std::size_t>((end - 0.9) * rate),
                              static_cast<std::size_t>((end - 0.3) * rate)),
                          0.1);
            }
        }

        // A project measured on the container's guess, as one was before: where the guess falls
        // short, its export would drop the rest, and is refused.
        if (kind.guessIsShort) {
            const auto guessed = test::projectOf(source, {CutRegion(3.3, 5.7, true)});
            ASSERT_LT(guessed.info.duration, decodedSeconds - 0.5);
            EXPECT_EQ(messageOf([&] {
                          VevazAvezud::exportCut(linkedMediaEntries(), guessed, dir / "old",
                                                 AudioOutputFormat::wav, makeCancellation(), {});
                      }),
                      kMismatch);
            EXPECT_TRUE(test::entriesOf(dir / "old").empty());
        }
    }
}

}  // namespace
}  // namespace talvian
