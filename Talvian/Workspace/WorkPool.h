#pragma once
// The pool the controller's background work runs on, and the bound its teardown waits for it.
// Runner calls block a pool thread for a child's whole life, so the pool takes many threads;
// work still running when the bound passes is abandoned (AbandonedWork.h) and finds the
// controller gone when it reports back. Main thread; the work itself on the pool's threads.

#include <QDeadlineTimer>
#include <QThreadPool>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace talvian {

class WorkPool {
  public:
    WorkPool();

    // Runs `work` on a pool thread, below the window's priority.
    void start(std::function<void()> work);

    // ==== Teardown
    // Destruction's wait (3 s); tests shorten it.
    void setTeardownBound(std::chrono::milliseconds bound) { teardownBound_ = bound; }
    // Quitting: gives the work `bound` from now on, which the controller's destruction then
    // waits no longer than.
    void beginShutdown(std::chrono::milliseconds bound);
    // Stops every running child (work that cannot poll a token is stopped through its child) until
    // the pool is done or `bound`, counted from the call, has passed. True when nothing runs any more.
    bool waitStoppingChildren(std::chrono::milliseconds bound);
    // The controller's end: waits for the work within what is left of the quit's bound (else the
    // teardown bound) and abandons what still runs then. The deadline it waited for, which the
    // players' ends keep too.
    QDeadlineTimer finish();

  private:
    std::unique_ptr<QThreadPool> pool_ = std::make_unique<QThreadPool>();
    std::chrono::milliseconds teardownBound_{3000};
    // The end of the bound that shutdown gave the work, once it ran; destruction waits no longer.
    std::optional<QDeadlineTimer> teardownDeadline_;
};

}  // namespace talvian
