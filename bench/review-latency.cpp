// What a user feels pressing ↓ through the pauses of a video project, against the same presses
// on a sound-only project with the same sound, in the same run: the window as the application
// builds it, the real player (pictures drawn, ao=null), one press every 0.7 s, each of which
// starts the next pause's audition while the last one plays. For each press: how long until the
// list repaints, and the longest stall of the window's thread (a 2 ms timer on that thread, late
// by as much as the thread was kept from its events: what a window manager's ping would see).
// A user feels each stall, not a median of them: for each source it also counts the stalls over
// 100 ms and over 50 ms during the presses of ↓, and the presses that did not move the review
// (a key taken by something else, such as a modal window, measures nothing).
//
// review-latency <video file> <sound-only file> <duration seconds> [presses]
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ReviewWindow.h"
#include "StallWatch.h"

using namespace talvian;

namespace {

constexpr double kPressMilliseconds = bench::kPressSeconds * 1000;

// Stalls a user notices; the window manager's own patience is far longer.
constexpr double kStallMilliseconds = 100;
constexpr double kHitchMilliseconds = 50;

struct Series {
    std::vector<double> repaint;     // ms from the press of ↓ to the list's repaint
    std::vector<double> stall;       // the longest stall during the press's 0.7 s, ms
    std::vector<double> spaceStall;  // the same for Space, which stops and starts the replay
    int stallsOver100 = 0;           // stalls during the presses of ↓
    int stallsOver50 = 0;
    int unmoved = 0;  // presses of ↓ after which the review was on the same pause
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double longest(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

Series measure(const std::filesystem::path& source, double duration, int presses, bool video) {
    bench::ReviewWindow review;
    CutProject project = bench::reviewProject(source, duration);
    // The window shows a video's pictures only for a project that says it has some; without
    // this the preview stays hidden and no picture is ever converted.
    project.info.hasVideo = video;
    review.open(project);
    bench::PaintWatch paints(*review.list().viewport());
    bench::StallWatch stalls;
    Series series;
    const auto press = [&](Qt::Key key) {
        stalls.start();
        paints.arm();
        review.press(key);
    };
    for (int step = 0; step < presses; ++step) {
        const auto before = review.workspace().review().reviewID;
        press(Qt::Key_Down);
        if (review.workspace().review().reviewID == before) ++series.unmoved;
        series.repaint.push_back(paints.painted() < 0 ? kPressMilliseconds : paints.painted());
        series.stall.push_back(stalls.longest());
        series.stallsOver100 += stalls.over(kStallMilliseconds);
        series.stallsOver50 += stalls.over(kHitchMilliseconds);
    }
    for (int step = 0; step < presses; ++step) {
        press(Qt::Key_Space);
        series.spaceStall.push_back(stalls.longest());
    }
    review.workspace().stopAudition(false);
    return series;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <video file> <sound-only file> <duration seconds> [presses]\n",
                     argv[0]);
        return 2;
    }
    bench::BenchApplication application(argc, argv);
    const double duration = std::atof(argv[3]);
    const int presses = argc > 4 ? std::max(1, std::atoi(argv[4])) : 16;

    const Series sound = measure(argv[2], duration, presses, false);
    const Series video = measure(argv[1], duration, presses, true);
    std::printf("%d presses of ↓, one every %.1f s\n", presses, kPressMilliseconds / 1000.0);
    const auto report = [](const char* name, const Series& series) {
        std::printf(
            "%s repaint median %.1f ms, longest %.1f ms; stall median %.1f ms, longest %.1f ms; stalls over "
            "100 ms: %d, over 50 ms: %d; presses that did not move the review: %d\n",
            name, median(series.repaint), longest(series.repaint), median(series.stall),
            longest(series.stall), series.stallsOver100, series.stallsOver50, series.unmoved);
    };
    report("sound only:", sound);
    report("video:     ", video);
    std::printf(
        "Space:      stall median sound only %.1f ms, video %.1f ms; longest sound only %.1f ms, video %.1f "
        "ms\n",
        median(sound.spaceStall), median(video.spaceStall), longest(sound.spaceStall),
        longest(video.spaceStall));
    std::printf(
        "ratio video / sound only: repaint median %.2f, stall median %.2f; video stalls over 100 ms: %d, "
        "over 50 ms: %d, longest %.1f ms (goal: at most 1.5; no stall over 50 ms on the machine as it is, "
        "over 100 ms beside a busy thread per core)\n",
        median(video.repaint) / std::max(median(sound.repaint), 1.0),
        median(video.stall) / std::max(median(sound.stall), 1.0), video.stallsOver100, video.stallsOver50,
        longest(video.stall));
    if (sound.unmoved + video.unmoved > 0)
        std::printf("warning: %d presses of ↓ did not move the review; their figures measure nothing\n",
                    sound.unmoved + video.unmoved);
    return 0;
}
