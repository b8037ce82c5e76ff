#pragma once
// Quitting (the last window closed, or the session asking the process to end) never leaves work
// running: work that cleans up within the bound leaves nothing behind; work that does not is
// ended with the process, and what it left on disk is swept at the next start. Main thread.

#include <chrono>
#include <functional>

class QCoreApplication;

namespace talvian {

class Workspace;

// How long quitting waits for background work to clean up after it was cancelled.
inline constexpr std::chrono::milliseconds kQuitBound{3000};

// When the application quits, cancels every job and loader of `workspace` and waits at most
// `bound` for their clean-up (their ffmpeg children stopped, their work files removed); work
// still running after it is abandoned to endProcess. The connection ends with the controller.
void quitWithTeardown(QCoreApplication& application, Workspace& workspace, std::chrono::milliseconds bound);

// After the event loop and the controller are gone. Returns `status` normally, for main to
// return; only when work outlived the teardown's bound (AbandonedWork.h) it does not return but
// ends the process at once with `status`, standard streams flushed, so that neither the Qt
// application's destructor nor exit()'s handlers meet or wait for that work. Nothing is lost:
// the backup and the settings are written as they change. The work's children die with its
// threads; its work entries stay for the next start's sweep.
int endProcess(int status);

// SIGTERM, SIGHUP and SIGINT (a logout or shutdown, a closed terminal, Ctrl+C) end the
// application the way its own quit does: on the main thread, `close` runs (it closes the window),
// then the event loop ends with the status 128 + the signal's number, and the quit teardown
// above follows. The handler itself only writes a byte into a pipe that the event loop watches.
// A second signal, or one that comes once the teardown has begun, ends the process at once with
// 128 + its number: whoever sends it will not wait for the teardown. A signal ignored at start
// (nohup) stays ignored. Without the pipe (one line on standard error says why) the signals keep
// their default effect. Call once, from the main thread, after the application object exists.
void quitOnTerminationSignals(QCoreApplication& application, std::function<void()> close);

}  // namespace talvian
