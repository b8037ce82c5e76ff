#include "WorkPool.h"

#include <QElapsedTimer>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

#include "AbandonedWork.h"
#include "Process/Runner.h"

namespace talvian {

namespace {

// Runner calls block a pool thread for a child's whole life.
constexpr int kMaxBackgroundThreads = 64;

// The work threads' niceness. An export's encoder and decoder (and an analysis's ffmpeg) start
// a thread or a process per core from the work thread, and inherit its niceness: beside them the
// window's thread, at the usual 0, still gets the processor at once, and on an otherwise idle
// machine the work runs as fast as before.
constexpr int kBackgroundNiceness = 10;

// Work that ran this long (an export, an analysis, a channel split) leaves much freed memory in
// the allocator's arenas, which it keeps unless told to give it back.
constexpr std::chrono::seconds kLongWork{1};

// How often the quit path looks at the pool while it waits; children started in between
// (a job's next step that had already begun) are stopped on the next look.
constexpr std::chrono::milliseconds kShutdownPollInterval{50};

// Lowers the calling work thread's priority, once: the pool reuses its threads, and a thread
// cannot raise it again.
void yieldToTheWindow() {
    thread_local bool lowered = false;
    if (lowered) return;
    lowered = true;
    // Linux keeps the niceness per thread; 0 names the calling one.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kBackgroundNiceness);
}

}  // namespace

WorkPool::WorkPool() {
    pool_->setMaxThreadCount(kMaxBackgroundThreads);
}

void WorkPool::start(std::function<void()> work) {
    pool_->start([work = std::move(work)] {
        yieldToTheWindow();
        QElapsedTimer clock;
        clock.start();
        work();
        if (std::chrono::milliseconds(clock.elapsed()) >= kLongWork) ::malloc_trim(0);
    });
}

// ---- Teardown

void WorkPool::beginShutdown(std::chrono::milliseconds bound) {
    teardownDeadline_ = QDeadlineTimer(bound.count());
}

bool WorkPool::waitStoppingChildren(std::chrono::milliseconds bound) {
    QElapsedTimer clock;
    clock.start();
    while (true) {
        // Work that cannot poll a token (the diagnostics probe) is stopped through its child.
        Runner::stopAllChildren();
        const auto left = bound - std::chrono::milliseconds(clock.elapsed());
        if (left <= std::chrono::milliseconds::zero()) return pool_->waitForDone(0);
        if (pool_->waitForDone(static_cast<int>(std::min(left, kShutdownPollInterval).count()))) return true;
    }
}

QDeadlineTimer WorkPool::finish() {
    // After the quit's teardown only what is left of its bound: the end of the process waits
    // for the work once, not once per step of the way out.
    const QDeadlineTimer deadline =
        teardownDeadline_ ? *teardownDeadline_ : QDeadlineTimer(teardownBound_.count());
    if (!pool_->waitForDone(static_cast<int>(std::max<qint64>(0, deadline.remainingTime()))))
        // Work that outlives the bound holds no reference to the controller and finds it gone when
        // it reports back; nothing waits for it any more.
        AbandonedWork::adopt(std::move(pool_));
    return deadline;
}

}  // namespace talvian
