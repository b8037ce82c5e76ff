#include "Export/ExportProgress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace talvian {
namespace {

// A report placed through a table, and the same report written out by hand with the step's
// numbers, as the operation computes it: the two must be the same double, not merely close.
struct Report {
    std::string step;
    double placed;
    double writtenOut;
};

void expectSameFractions(const std::vector<Report>& reports) {
    for (const auto& report : reports) EXPECT_EQ(report.placed, report.writtenOut) << report.step;
}

// A step's own fractions, its boundaries among them.
const std::vector<double> kFractions = {0.0, 0.001, 0.1, 0.25, 1.0 / 3, 0.5, 0.7, 0.999, 1.0};
// Amounts done of a total, up to and past the total (a file may outgrow its estimate).
const std::vector<std::pair<double, double>> kAmounts = {
    {0, 1},           {0, 1000},   {1, 3},       {2, 3},       {3, 3},
    {250, 1000},      {999, 1000}, {1000, 1000}, {1500, 1000}, {4096, 48000 * 4 * 2.5},
    {480000, 480000}, {7, 7},      {13, 7},      {1, 1e9}};

TEST(ExportProgress, TheAudioRenderReportsItsStepsAtTheWrittenOutFractions) {
    const auto& steps = kAudioRenderProgress;
    std::vector<Report> reports;
    for (const auto& [done, total] : kAmounts) {
        const std::string amount = std::to_string(done) + " of " + std::to_string(total);
        reports.push_back({"decoding " + amount, steps.decoding.atAmount(done, total),
                           std::min(done * 0.35 / total, 0.35)});
        reports.push_back({"joining " + amount, steps.joining.atAmount(done, total),
                           0.35 + std::min(done * 0.15 / total, 0.15)});
        reports.push_back({"encoding " + amount, steps.encoding.atAmount(done, total),
                           0.5 + std::min(done * 0.45 / total, 0.45)});
    }
    reports.push_back({"checking", steps.checking, 0.95});
    expectSameFractions(reports);
}

TEST(ExportProgress, TheChannelStemsReportTheirStepsAtTheWrittenOutFractions) {
    const auto& steps = kChannelStemsProgress;
    std::vector<Report> reports;
    for (double fraction : kFractions) {
        const std::string at = " at " + std::to_string(fraction);
        reports.push_back({"first hash" + at, steps.firstHash.at(fraction), 0.08 * fraction});
        reports.push_back({"second hash" + at, steps.secondHash.at(fraction), 0.8 + 0.08 * fraction});
    }
    for (const auto& [written, expected] : kAmounts) {
        reports.push_back({"split " + std::to_string(written) + " of " + std::to_string(expected),
                           steps.split.at(std::min(written / expected, 1.0)),
                           0.08 + 0.72 * std::min(written / expected, 1.0)});
    }
    // Every stem of files with 3 to 64 channels: 5, 10 and 37 of them are among the counts whose
    // last share, multiplied before it is divided, lies a rounding above the step's share.
    for (int stems = 3; stems <= 64; ++stems) {
        for (int checked = 1; checked <= stems; ++checked) {
            reports.push_back({"stem " + std::to_string(checked) + " of " + std::to_string(stems),
                               steps.stemChecks.atAmount(checked, stems),
                               0.88 + 0.11 * static_cast<double>(checked) / static_cast<double>(stems)});
        }
    }
    expectSameFractions(reports);
}

TEST(ExportProgress, TheHandoffReportsItsStepsAtTheWrittenOutFractions) {
    const auto& steps = kHandoffProgress;
    std::vector<Report> reports = {{"checking", steps.checking.at(0), 0.0}};
    for (const auto& [bytes, total] : kAmounts) {
        reports.push_back({"copying " + std::to_string(bytes) + " of " + std::to_string(total),
                           steps.copying.at(std::min(bytes / total, 1.0)),
                           0.1 + 0.5 * std::min(bytes / total, 1.0)});
    }
    for (double fraction : kFractions) {
        const std::string at = " at " + std::to_string(fraction);
        reports.push_back({"source check" + at, steps.sourceCheck.at(fraction), 0.6 + 0.18 * fraction});
        reports.push_back({"copy check" + at, steps.copyCheck.at(fraction), 0.78 + 0.18 * fraction});
    }
    expectSameFractions(reports);
}

TEST(ExportProgress, TheVideoRenderReportsItsStepsAtTheWrittenOutFractions) {
    const auto& steps = kVideoRenderProgress;
    std::vector<Report> reports;
    for (const auto& [seconds, duration] : kAmounts) {
        reports.push_back({"picture " + std::to_string(seconds) + " of " + std::to_string(duration),
                           steps.picture.atAmount(seconds, duration),
                           std::min(seconds * 0.68 / duration, 0.68)});
    }
    reports.push_back({"picture's end", steps.picture.at(1), 0.68});
    for (double fraction : kFractions) {
        const std::string at = " at " + std::to_string(fraction);
        reports.push_back({"sound" + at, steps.sound.at(fraction), 0.68 + 0.27 * fraction});
        reports.push_back({"mux" + at, steps.mux.at(fraction), 0.96 + 0.03 * fraction});
    }
    expectSameFractions(reports);
    // A picture without a duration reports no number, which the writer turns into 0.
    EXPECT_TRUE(std::isnan(steps.picture.atAmount(0, 0)));
}

TEST(ExportProgress, NoStepEndsPastTheNextStepsStart) {
    struct Boundary {
        std::string step;
        double end;
        double next;
    };
    const auto& audio = kAudioRenderProgress;
    const auto& stems = kChannelStemsProgress;
    const auto& handoff = kHandoffProgress;
    const auto& video = kVideoRenderProgress;
    // An end is start + share; 0.08 + 0.72 (the split's) is the double just below 0.8.
    const std::vector<Boundary> boundaries = {
        {"decoding", audio.decoding.at(1), audio.joining.start},
        {"joining", audio.joining.at(1), audio.encoding.start},
        {"encoding", audio.encoding.at(1), audio.checking},
        {"checking the audio", audio.checking, 1.0},
        {"first hash", stems.firstHash.at(1), stems.split.start},
        {"split", stems.split.at(1), stems.secondHash.start},
        {"second hash", stems.secondHash.at(1), stems.stemChecks.start},
        {"stem checks", stems.stemChecks.at(1), 1.0},
        {"checking the project", handoff.checking.at(1), handoff.copying.start},
        {"copying", handoff.copying.at(1), handoff.sourceCheck.start},
        {"source check", handoff.sourceCheck.at(1), handoff.copyCheck.start},
        {"copy check", handoff.copyCheck.at(1), 1.0},
        {"picture", video.picture.at(1), video.sound.start},
        {"sound", video.sound.at(1), video.mux.start},
        {"mux", video.mux.at(1), 1.0},
    };
    for (const auto& boundary : boundaries) EXPECT_LE(boundary.end, boundary.next) << boundary.step;
}

}  // namespace
}  // namespace talvian
