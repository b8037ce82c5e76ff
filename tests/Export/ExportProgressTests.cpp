// The progress a user watches during every kind of export, as the real operations report it:
// it never goes back, a step starts no lower than the one before it ended, and it ends at exactly
// 1. The step tables of the operations are read from the program, never copied here.
#include "Export/ExportProgress.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Export/ChannelStems.h"
#include "Export/CutExport.h"
#include "Export/HandoffPackage.h"
#include "ExportMedia.h"
#include "HandoffFixtures.h"
#include "Media/LinkedMediaEntries.h"
#include "TestSupport.h"

namespace talvian {
namespace {

namespace fs = std::filesystem;
using Reports = std::vector<std::pair<double, std::string>>;

// Every report of one export, as the progress bar and its step line would show them.
void expectForwardToExactlyOne(const Reports& reports) {
    ASSERT_FALSE(reports.empty());
    for (std::size_t i = 0; i < reports.size(); ++i) {
        const auto& [fraction, step] = reports[i];
        EXPECT_TRUE(std::isfinite(fraction) && fraction >= 0 && fraction <= 1) << fraction << " " << step;
        if (i == 0) continue;
        const auto& [before, beforeStep] = reports[i - 1];
        // Within a step and from one step to the next alike.
        EXPECT_GE(fraction, before) << "went back from “" << beforeStep << "” to “" << step << "”";
    }
    EXPECT_EQ(reports.back().first, 1.0) << reports.back().second;
}

TEST(ExportProgress, EveryKindOfExportOnlyMovesForwardAndEndsAtExactlyOne) {
    test::TempDir dir;
    const fs::path speech = dir / "talk.wav";
    const fs::path memo = dir / "memo.m4a";
    const fs::path video = dir / "clip.mp4";
    const fs::path sixChannels = dir / "room.wav";
    test::makeMedia("-f lavfi -i sine=f=440:r=48000:d=3 -c:a pcm_s16le", speech);
    test::makeMedia("-f lavfi -i sine=f=440:r=48000:d=3 -c:a aac", memo);
    test::makeRec709Video(video, "25");
    test::makeIndexedSource(sixChannels, 48000, 6, "5.1", 1.5);
    const std::vector<CutRegion> cuts = {CutRegion(0.5, 1.0, true), CutRegion(1.8, 2.1, true)};

    using Export = std::function<void(const fs::path& out, const ProgressCallback& progress)>;
    const auto cut = [&](const fs::path& source, AudioOutputFormat format, std::vector<CutRegion> regions) {
        return [&, source, format, regions](const fs::path& out, const ProgressCallback& progress) {
            VevazAvezud::exportCut(linkedMediaEntries(), test::projectOf(source, regions), out, format,
                                   makeCancellation(), progress);
        };
    };
    const std::pair<const char*, Export> kinds[] = {
        {"a sound cut to WAV", cut(speech, AudioOutputFormat::wav, cuts)},
        {"a sound cut to M4A", cut(speech, AudioOutputFormat::m4a, cuts)},
        {"an untouched copy", cut(memo, AudioOutputFormat::m4a, {CutRegion(0.5, 1.0, false)})},
        {"a video cut", cut(video, AudioOutputFormat::m4a, cuts)},
        {"the channel stems",
         [&](const fs::path& out, const ProgressCallback& progress) {
             ChannelStems::exportStems(sixChannels, out, makeCancellation(), progress);
         }},
        {"the hand-off package",
         [&](const fs::path& out, const ProgressCallback& progress) {
             EditorHandoff::exportPackage(test::probedProject(video, cuts), out, makeCancellation(),
                                          progress);
         }},
    };
    int index = 0;
    for (const auto& [kind, run] : kinds) {
        SCOPED_TRACE(kind);
        Reports reports;
        testing::internal::CaptureStderr();  // the media libraries' own log lines
        run(dir / ("out-" + std::to_string(++index)),
            [&](double fraction, const std::string& step) { reports.emplace_back(fraction, step); });
        testing::internal::GetCapturedStderr();
        expectForwardToExactlyOne(reports);
    }
}

// The operations' tables, in the order their steps run: no step ends past the start of the next,
// so that a step's last report never lies above the next step's first (a step may end short of
// the next one's start: a pause between the two, or a rounding: 0.08 + 0.72 lies just below 0.8).
TEST(ExportProgress, NoStepEndsPastTheNextStepsStart) {
    const auto& audio = kAudioRenderProgress;
    const auto& stems = kChannelStemsProgress;
    const auto& handoff = kHandoffProgress;
    const auto& video = kVideoRenderProgress;
    struct Operation {
        const char* name;
        std::vector<std::pair<const char*, ProgressStep>> steps;
        double last;  // where the operation's own last report before the end sits
    };
    const Operation operations[] = {
        {"audio render",
         {{"decoding", audio.decoding}, {"joining", audio.joining}, {"encoding", audio.encoding}},
         audio.checking},
        {"channel stems",
         {{"first hash", stems.firstHash},
          {"split", stems.split},
          {"second hash", stems.secondHash},
          {"stem checks", stems.stemChecks}},
         stems.stemChecks.at(1)},
        {"hand-off",
         {{"checking", handoff.checking},
          {"copying", handoff.copying},
          {"source check", handoff.sourceCheck},
          {"copy check", handoff.copyCheck}},
         handoff.copyCheck.at(1)},
        {"video render",
         {{"picture", video.picture}, {"sound", video.sound}, {"mux", video.mux}},
         video.mux.at(1)},
    };
    for (const auto& operation : operations) {
        SCOPED_TRACE(operation.name);
        EXPECT_EQ(operation.steps.front().second.start, 0.0);
        for (std::size_t i = 0; i + 1 < operation.steps.size(); ++i)
            EXPECT_LE(operation.steps[i].second.at(1), operation.steps[i + 1].second.start)
                << operation.steps[i].first;
        EXPECT_LE(operation.steps.back().second.at(1), operation.last) << operation.steps.back().first;
        EXPECT_LE(operation.last, 1.0);
    }
}

}  // namespace
}  // namespace talvian
