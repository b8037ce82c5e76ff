// The window's memory (resident) through a review of videos, against the same review of a
// sound-only project, in one run of one window as the application builds it: the sound-only
// project opened and reviewed with ↓; then for each video, the video opened, reviewed with the
// same presses, and the sound-only project opened again (which closes the video). Each figure is
// taken as a user leaves the window: the last audition played to its end and still on screen
// ("已结束"), and the window idle for a moment.
//
// review-memory <presses> <sound-only file> <seconds> <video> <seconds> [<video> <seconds>…]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "ReviewWindow.h"

using namespace talvian;

int main(int argc, char** argv) {
    if (argc < 6 || argc % 2 != 0) {
        std::fprintf(
            stderr,
            "usage: %s <presses> <sound-only file> <seconds> <video> <seconds> [<video> <seconds>…]\n",
            argv[0]);
        return 2;
    }
    bench::BenchApplication application(argc, argv);
    const int presses = std::max(1, std::atoi(argv[1]));
    const CutProject sound = bench::reviewProject(argv[2], std::atof(argv[3]));

    bench::ReviewWindow review;
    review.open(sound);
    const double soundOpen = bench::residentMegabytes();
    review.review(presses);
    review.leave();
    const double soundReviewed = bench::residentMegabytes();
    std::printf("%d presses of ↓, one every %.1f s; resident memory once idle\n", presses,
                bench::kPressSeconds);
    std::printf("sound only: open %.0f MB, after the review %.0f MB\n", soundOpen, soundReviewed);

    bool held = true;
    for (int video = 4; video + 1 < argc; video += 2) {
        review.open(bench::reviewProject(argv[video], std::atof(argv[video + 1])));
        const double shown = bench::residentMegabytes();
        review.review(presses);
        review.leave();
        const double reviewed = bench::residentMegabytes();
        review.open(sound);
        review.leave();
        const double back = bench::residentMegabytes();
        const auto name = std::filesystem::path(argv[video]).filename().string();
        std::printf(
            "%s: shown %.0f MB, after the review with its last audition on screen %.0f MB (%+.0f MB, goal at "
            "most +150), back on the sound-only project %.0f MB (%+.0f MB against its review, goal at most "
            "+100)\n",
            name.c_str(), shown, reviewed, reviewed - shown, back, back - soundReviewed);
        std::printf("%s: ratio to the sound-only review: reviewed %.2f, back %.2f\n", name.c_str(),
                    reviewed / soundReviewed, back / soundReviewed);
        held = held && reviewed - shown <= 150 && back - soundReviewed <= 100;
    }
    std::printf("goals %s\n", held ? "held" : "missed");
    return 0;
}
