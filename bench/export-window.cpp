// The window while it exports a video, against the same export by the export tool alone beside a
// bare event loop, in the same run. Reference first: talvian-export on the project as a child,
// while this process (no window yet) ticks a 2 ms timer and notes how late each tick comes. Then
// the window as the application builds it exports the same project: the same lateness of its
// thread, the export's time, and the window's memory (resident) idle before (after a review of
// the project's pauses, as a real export follows one), at its peak during and idle after the
// export, against the tool's own peak.
//
// export-window <talvian-export> <project.quenlo.json> <scratch folder>
#include <QElapsedTimer>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Model/ProjectFiles.h"
#include "ReviewWindow.h"
#include "StallWatch.h"
#include "Support/Cancellation.h"

using namespace talvian;

namespace {

// The presses of ↓ that review the project before it is exported.
constexpr int kReviewPresses = 26;

struct Tool {
    double seconds = 0;
    double peakMegabytes = 0;
};

// The export tool on `project`, while the event loop ticks.
Tool runTool(const std::string& tool, const std::string& project, const std::filesystem::path& out) {
    std::filesystem::create_directories(out);
    QElapsedTimer clock;
    clock.start();
    const pid_t child = fork();
    if (child == 0) {
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, 1);
        ::dup2(quiet, 2);
        ::execl(tool.c_str(), tool.c_str(), project.c_str(), out.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    bench::runUntil([&] { return ::wait4(child, &status, WNOHANG, &usage) == child; }, 3600);
    Tool result;
    result.seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    result.peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the export tool failed\n");
        std::exit(1);
    }
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <talvian-export> <project.quenlo.json> <scratch folder>\n", argv[0]);
        return 2;
    }
    bench::BenchApplication application(argc, argv);
    const std::filesystem::path scratch = argv[3];

    // The reference: the tool beside a bare event loop.
    bench::StallWatch stalls;
    stalls.start();
    const Tool tool = runTool(argv[1], argv[2], scratch / "tool");
    stalls.stop();
    const double referenceLongest = stalls.longest();
    const double referencePercentile = stalls.percentile99();

    // The window over the same project, exporting into a folder of its own, after the review
    // that precedes a real export: ↓ through its first pauses, each auditioned.
    const CutProject project = VevazAvezud::load(argv[2], Cancellation()).project;
    std::filesystem::create_directories(scratch / "window");
    bench::ReviewWindow review({"Talvian", "--output", (scratch / "window").string()});
    Workspace& workspace = review.workspace();
    review.open(project);
    review.review(kReviewPresses);
    const double before = bench::residentMegabytes();
    bench::resetPeak();
    stalls.start();
    QElapsedTimer clock;
    clock.start();
    workspace.exportCut();
    if (!bench::runUntil([&] { return !workspace.job().busy && workspace.document().cutOutput; }, 3600)) {
        std::fprintf(stderr, "the window's export did not finish: %s\n", workspace.job().status.c_str());
        return 1;
    }
    const double exportSeconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    stalls.stop();
    const double peak = bench::peakMegabytes();
    bench::runUntil([] { return false; }, 3);
    const double after = bench::residentMegabytes();

    std::printf("export: tool alone %.2f s, from the window %.2f s, ratio %.3f\n", tool.seconds,
                exportSeconds, exportSeconds / tool.seconds);
    std::printf("thread lateness, bare loop beside the tool: longest %.1f ms, 99th percentile %.1f ms\n",
                referenceLongest, referencePercentile);
    std::printf(
        "thread lateness, window exporting:          longest %.1f ms, 99th percentile %.1f ms, over 100 ms: "
        "%d\n",
        stalls.longest(), stalls.percentile99(), stalls.over(100));
    std::printf(
        "ratio window / bare loop: longest %.2f, 99th percentile %.2f (goal: at most 1.5, none over 100 "
        "ms)\n",
        stalls.longest() / std::max(referenceLongest, 1.0),
        stalls.percentile99() / std::max(referencePercentile, 1.0));
    std::printf(
        "memory: window idle before %.0f MB, peak during %.0f MB, idle after %.0f MB; tool's peak %.0f MB\n",
        before, peak, after, tool.peakMegabytes);
    std::printf("goals: peak %.0f <= before + tool %.0f MB; after %.0f <= before + 100 = %.0f MB\n", peak,
                before + tool.peakMegabytes, after, before + 100);
    return 0;
}
