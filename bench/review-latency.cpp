// What a user feels pressing ↓ through the pauses of a video project, against the same presses
// on a sound-only project with the same sound, in the same run: the window as the application
// builds it, the real player (pictures drawn, ao=null), one press every 0.7 s, each of which
// starts the next pause's audition while the last one plays. For each press: how long until the
// list repaints, and the longest stall of the window's thread (a 2 ms timer on that thread, late
// by as much as the thread was kept from its events: what a window manager's ping would see).
//
// review-latency <video file> <sound-only file> <duration seconds> [presses]
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "BenchProject.h"
#include "Player/MpvPlayer.h"
#include "Shell/EditorView.h"
#include "Shell/MainWindow.h"
#include "Shell/WorkspaceView.h"
#include "StallWatch.h"
#include "Views/PauseListPanel.h"
#include "Views/PauseListView.h"
#include "Workspace/Workspace.h"

using namespace talvian;

namespace {

constexpr int kPressMilliseconds = 700;
// The first paint of a widget after a moment.
class PaintWatch : public QObject {
  public:
    explicit PaintWatch(QWidget& widget) { widget.installEventFilter(this); }
    void arm() {
        clock_.start();
        painted_ = -1;
    }
    double painted() const { return painted_; }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && painted_ < 0 && clock_.isValid())
            painted_ = static_cast<double>(clock_.nsecsElapsed()) / 1e6;
        return false;
    }

  private:
    QElapsedTimer clock_;
    double painted_ = -1;
};

struct Series {
    std::vector<double> repaint;     // ms from the press of ↓ to the list's repaint
    std::vector<double> stall;       // the longest stall during the press's 0.7 s, ms
    std::vector<double> spaceStall;  // the same for Space, which stops and starts the replay
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double longest(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

Series measure(const std::filesystem::path& source, double duration, int presses) {
    CutProject project = bench::benchProject(source, duration);
    // A pause every 2 s, 0.6 s long.
    for (double at = 1; at + 0.6 < duration; at += 2) project.cuts.emplace_back(at, at + 0.6, true);
    MpvSettings settings;
    settings.audioOutput = "null";
    settings.videoFrames = true;
    MpvMediaBackend players(settings);
    Workspace workspace(players, std::nullopt, {},
                        [project](const std::filesystem::path&, const CutOptions&, const CancellationToken&,
                                  const ProgressCallback&) {
                            return VevazAvezud::AnalysisResult{project, std::nullopt, {}};
                        });
    MainWindow window(workspace, {});
    window.resize(1280, 820);
    window.show();
    workspace.loadSource(source, true);
    if (!bench::runUntil([&] { return !workspace.job().busy && workspace.playback().previewReady; }, 60) ||
        !workspace.document().project) {
        std::fprintf(stderr, "the controller did not load %s\n", source.c_str());
        std::exit(1);
    }
    bench::runUntil([] { return false; }, 1);
    PauseListView& list = window.view().editor().pauseList().list();
    list.setFocus(Qt::OtherFocusReason);
    PaintWatch paints(*list.viewport());
    bench::StallWatch stalls;
    stalls.start();
    Series series;
    const auto press = [&](Qt::Key key) {
        stalls.start();
        paints.arm();
        const QString text = key == Qt::Key_Space ? QStringLiteral(" ") : QString();
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
        // Space goes where a click on an empty spot of the window leaves the focus: the list
        // would take it as its own.
        QWidget* focus = key == Qt::Key_Space          ? &window.view()
                         : QApplication::focusWidget() ? QApplication::focusWidget()
                                                       : &list;
        QApplication::sendEvent(focus, &down);
        QApplication::sendEvent(focus, &up);
        bench::runUntil([] { return false; }, kPressMilliseconds / 1000.0);
    };
    for (int step = 0; step < presses; ++step) {
        press(Qt::Key_Down);
        series.repaint.push_back(paints.painted() < 0 ? kPressMilliseconds : paints.painted());
        series.stall.push_back(stalls.longest());
    }
    for (int step = 0; step < presses; ++step) {
        press(Qt::Key_Space);
        series.spaceStall.push_back(stalls.longest());
    }
    workspace.stopAudition(false);
    return series;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <video file> <sound-only file> <duration seconds> [presses]\n",
                     argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const double duration = std::atof(argv[3]);
    const int presses = argc > 4 ? std::max(1, std::atoi(argv[4])) : 16;

    const Series sound = measure(argv[2], duration, presses);
    const Series video = measure(argv[1], duration, presses);
    std::printf("%d presses of ↓, one every %.1f s\n", presses, kPressMilliseconds / 1000.0);
    std::printf(
        "sound only: repaint median %.1f ms, longest %.1f ms; stall median %.1f ms, longest %.1f ms\n",
        median(sound.repaint), longest(sound.repaint), median(sound.stall), longest(sound.stall));
    std::printf(
        "video:      repaint median %.1f ms, longest %.1f ms; stall median %.1f ms, longest %.1f ms\n",
        median(video.repaint), longest(video.repaint), median(video.stall), longest(video.stall));
    std::printf(
        "Space:      stall median sound only %.1f ms, video %.1f ms; longest sound only %.1f ms, video %.1f "
        "ms\n",
        median(sound.spaceStall), median(video.spaceStall), longest(sound.spaceStall),
        longest(video.spaceStall));
    std::printf(
        "ratio video / sound only: repaint median %.2f, stall median %.2f (goal: at most 1.5, no stall over "
        "50 ms)\n",
        median(video.repaint) / std::max(median(sound.repaint), 1.0),
        median(video.stall) / std::max(median(sound.stall), 1.0));
    return 0;
}
