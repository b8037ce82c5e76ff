// What the allocator's way of giving memory back costs the window while a user presses ↓ through
// the pauses of a project: one round of presses on a long sound-only project, then one on a video,
// in the window as the application builds it with the real player (pictures drawn, ao=null), one
// press every 0.7 s. For each round: the list's repaint after each press (median and longest),
// the longest stall of the window's thread during each press, and what the window's thread itself
// paid for the round: its page faults and its processor time. allocator-review.sh runs it in turn
// with the allocator as the application sets it and as the reference (bench/ReviewWindow.h),
// and compares the runs pair by pair.
//
// allocator-review <sound-only file> <seconds> <pauses> <video file> <seconds> <presses>
// Prints one line per round: "<round> repaint-median <ms> repaint-longest <ms> stall-median <ms>
// stall-longest <ms> minor-faults <n> major-faults <n> cpu <s>".

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ReviewWindow.h"
#include "StallWatch.h"

using namespace talvian;

namespace {

constexpr double kPressMilliseconds = bench::kPressSeconds * 1000;

// What the calling thread has used so far: the kernel's count of its own page faults and its
// own processor time, apart from every other thread of the process.
struct ThreadUse {
    long minorFaults = 0;
    long majorFaults = 0;
    double cpuSeconds = 0;

    static ThreadUse now() {
        rusage usage{};
        ::getrusage(RUSAGE_THREAD, &usage);
        const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
        return {usage.ru_minflt, usage.ru_majflt, seconds(usage.ru_utime) + seconds(usage.ru_stime)};
    }
};

// Presses and releases ↓ where a user's press lands, then lets the event loop run for the press's
// 0.7 s. The loop sleeps while it has nothing to do, as the application's does: the processor time
// the window's thread takes is then the review's own (bench::runUntil polls, and never sleeps).
void pressDown(bench::ReviewWindow& review) {
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
    QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : &review.list();
    QApplication::sendEvent(focus, &down);
    QApplication::sendEvent(focus, &up);
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(kPressMilliseconds), &loop, &QEventLoop::quit);
    loop.exec();
}

double longest(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// `presses` of ↓ through `project`, on the window's thread (this one), then as many again while a
// 2 ms timer watches the thread's stalls: the watch's own ticks cost the thread processor time and
// would hide what the review costs, so the first presses count the repaint, the page faults and
// the processor time, and the next ones the stalls.
void round(const char* name, const CutProject& project, int presses) {
    bench::ReviewWindow review;
    review.open(project);
    bench::PaintWatch paints(*review.list().viewport());
    std::vector<double> repaint;
    const ThreadUse before = ThreadUse::now();
    for (int step = 0; step < presses; ++step) {
        paints.arm();
        pressDown(review);
        repaint.push_back(paints.painted() < 0 ? kPressMilliseconds : paints.painted());
    }
    const ThreadUse after = ThreadUse::now();
    bench::StallWatch stalls;
    std::vector<double> stall;
    for (int step = 0; step < presses; ++step) {
        stalls.start();
        pressDown(review);
        stall.push_back(stalls.longest());
    }
    stalls.stop();
    review.workspace().stopAudition(false);
    std::printf(
        "%s repaint-median %.1f repaint-longest %.1f stall-median %.1f stall-longest %.1f minor-faults %ld "
        "major-faults %ld cpu %.2f\n",
        name, bench::median(repaint), longest(repaint), bench::median(stall), longest(stall),
        after.minorFaults - before.minorFaults, after.majorFaults - before.majorFaults,
        after.cpuSeconds - before.cpuSeconds);
    std::fflush(stdout);
}

// A project of `source` with `pauses` pauses of 0.6 s spread evenly over it, all of them cut.
CutProject spreadProject(const std::filesystem::path& source, double duration, int pauses) {
    CutProject project = bench::benchProject(source, duration);
    const double every = duration / pauses;
    for (int pause = 0; pause < pauses; ++pause) {
        const double at = every * pause + (every - 0.6) / 2;
        project.cuts.emplace_back(at, at + 0.6, true);
    }
    return project;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr,
                     "usage: %s <sound-only file> <seconds> <pauses> <video file> <seconds> <presses>\n",
                     argv[0]);
        return 2;
    }
    bench::BenchApplication application(argc, argv);
    const int presses = std::max(1, std::atoi(argv[6]));
    round("sound", spreadProject(argv[1], std::atof(argv[2]), std::max(1, std::atoi(argv[3]))), presses);
    round("video", bench::reviewProject(argv[4], std::atof(argv[5])), presses);
    return 0;
}
