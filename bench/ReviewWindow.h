#pragma once
// What the window benchmarks share: the window as the application builds it, with the real
// player (pictures drawn, ao=null), opening one source after another as a project with a pause
// every 2 s, and the keys a user presses while reviewing it; and this process's resident memory.

#include <QApplication>
#include <QKeyEvent>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "AllocatorChoice.h"
#include "BenchProject.h"
#include "Player/MpvPlayer.h"
#include "Shell/EditorView.h"
#include "Shell/MainWindow.h"
#include "Shell/WorkspaceView.h"
#include "StallWatch.h"
#include "Views/PauseListPanel.h"
#include "Views/PauseListView.h"
#include "Workspace/Workspace.h"

namespace talvian::bench {

// One press of ↓ every 0.7 s, each of which starts the next pause's audition while the last one
// plays.
constexpr double kPressSeconds = 0.7;

// This process's resident memory now, or its peak since the last resetPeak(), in MB.
inline double statusMegabytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::atof(line.c_str() + std::strlen(field)) / 1024.0;
    return 0;
}
inline double residentMegabytes() {
    return statusMegabytes("VmRSS:");
}
inline double peakMegabytes() {
    return statusMegabytes("VmHWM:");
}
inline void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The application object of a window benchmark, made as the application makes its own: the
// allocator set before anything else, the offscreen platform unless another is asked for, and
// numbers written the C way, which libmpv needs.
class BenchApplication {
  public:
    BenchApplication(int& argc, char** argv) : application_(prepared(argc), argv) {
        std::setlocale(LC_NUMERIC, "C");
    }

  private:
    static int& prepared(int& argc) {
        setAllocator();
        qputenv("QT_QPA_PLATFORM",
                qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
        return argc;
    }

    QApplication application_;
};

// A project of `source` with a pause every 2 s, 0.6 s long, all of them cut.
inline CutProject reviewProject(const std::filesystem::path& source, double duration) {
    CutProject project = benchProject(source, duration);
    for (double at = 1; at + 0.6 < duration; at += 2) project.cuts.emplace_back(at, at + 0.6, true);
    return project;
}

class ReviewWindow {
  public:
    // `arguments`: the launch arguments ("--output <folder>").
    explicit ReviewWindow(std::vector<std::string> arguments = {})
        : players_(settings()),
          workspace_(players_, std::nullopt, std::move(arguments),
                     [this](const std::filesystem::path&, const CutOptions&, const CancellationToken&,
                            const ProgressCallback&) {
                         return VevazAvezud::AnalysisResult{*next_, std::nullopt, {}};
                     }),
          window_(workspace_, {}) {
        window_.resize(1280, 820);
        window_.show();
    }

    Workspace& workspace() { return workspace_; }
    MainWindow& window() { return window_; }
    PauseListView& list() { return window_.view().editor().pauseList().list(); }

    // Opens `project` as the analysis of its source and waits until its preview is ready, then a
    // second more; exits the benchmark when it does not open.
    void open(const CutProject& project) {
        next_ = project;
        workspace_.loadSource(project.source, true);
        if (!runUntil([&] { return !workspace_.job().busy && workspace_.playback().previewReady; }, 120) ||
            !workspace_.document().project) {
            std::fprintf(stderr, "the window did not open %s: %s\n", project.source.c_str(),
                         workspace_.job().status.c_str());
            std::exit(1);
        }
        runUntil([] { return false; }, 1);
        list().setFocus(Qt::OtherFocusReason);
    }

    // Presses and releases `key` where a user's press would land, then runs the event loop for
    // `seconds`. Space goes where a click on an empty spot of the window leaves the focus: the
    // list would take it as its own.
    void press(Qt::Key key, double seconds = kPressSeconds) {
        const QString text = key == Qt::Key_Space ? QStringLiteral(" ") : QString();
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QWidget* focus = key == Qt::Key_Space          ? &window_.view()
                         : QApplication::focusWidget() ? QApplication::focusWidget()
                                                       : &list();
        QApplication::sendEvent(focus, &down);
        QApplication::sendEvent(focus, &up);
        runUntil([] { return false; }, seconds);
    }

    // `presses` of ↓, then a moment for the last audition to play to its end.
    void review(int presses) {
        for (int step = 0; step < presses; ++step) press(Qt::Key_Down);
        idle();
    }
    // Leaves the window alone, as a user who has pressed ↓ for the last time does: until the last
    // audition has played to its end (its line says "已结束"), and a moment for the players' own
    // ends.
    void leave() {
        runUntil(
            [&] {
                const auto& audition = workspace_.playback().audition;
                return !audition || (audition->phase != AuditionState::Phase::preparing &&
                                     audition->phase != AuditionState::Phase::playing);
            },
            60);
        idle();
    }
    static void idle() {
        runUntil([] { return false; }, 2);
    }

  private:
    static MpvSettings settings() {
        MpvSettings settings;
        settings.audioOutput = "null";
        settings.videoFrames = true;
        return settings;
    }

    MpvMediaBackend players_;
    std::optional<CutProject> next_;
    Workspace workspace_;
    MainWindow window_;
};

}  // namespace talvian::bench
