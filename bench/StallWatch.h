#pragma once
// What the window benchmarks share: running the event loop for a while, how long the thread was
// kept from its events (what a window manager's ping to the window would see), and when a widget
// repainted.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <vector>

namespace talvian::bench {

// Runs the event loop until `done` or `seconds` have passed; false on the latter.
inline bool runUntil(const std::function<bool()>& done, double seconds) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > seconds * 1000) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// How late each tick of a 2 ms timer on this thread comes, from start() on.
class StallWatch : public QObject {
  public:
    static constexpr int kTickMilliseconds = 2;

    StallWatch() {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            const double gap = static_cast<double>(clock_.nsecsElapsed()) / 1e6;
            clock_.restart();
            late_.push_back(std::max(0.0, gap - kTickMilliseconds));
        });
    }
    // Forgets what it saw and watches from now on.
    void start() {
        late_.clear();
        clock_.start();
        timer_.start(kTickMilliseconds);
    }
    void stop() { timer_.stop(); }
    // Milliseconds.
    double longest() const { return late_.empty() ? 0 : *std::max_element(late_.begin(), late_.end()); }
    double percentile99() const {
        if (late_.empty()) return 0;
        std::vector<double> sorted = late_;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() * 99 / 100];
    }
    int over(double milliseconds) const {
        return static_cast<int>(
            std::count_if(late_.begin(), late_.end(), [&](double late) { return late > milliseconds; }));
    }

  private:
    QTimer timer_;
    QElapsedTimer clock_;
    std::vector<double> late_;
};

// How long after arm() a widget first paints (ms; negative until it does).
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

}  // namespace talvian::bench
