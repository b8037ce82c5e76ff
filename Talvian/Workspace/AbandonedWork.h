#pragma once
// Background work that outlived the controller's teardown bound. Its pool is kept for the rest of
// the process and never waited for nor destroyed: a pool's destructor waits for every runnable,
// and work stuck in a file system or in its own loop may never end. The process that adopted
// such work ends without running destructors that could meet it (QuitTeardown.h). Main thread.

#include <QDeadlineTimer>

#include <memory>
#include <vector>

class QObject;
class QThreadPool;

namespace talvian::AbandonedWork {

// Keeps `pool`, with whatever still runs on it, until the process ends.
void adopt(std::unique_ptr<QThreadPool> pool);

// Destroys `objects` (the calling thread's, without a parent) on a thread of their own, and
// waits for that until `deadline`: an end that blocks (a player whose stream stalled) is kept
// like a pool, and the process ends without it.
void destroyWithin(std::vector<std::unique_ptr<QObject>> objects, QDeadlineTimer deadline);

// Records work still running that nothing here holds: a player's core ending on a thread of its
// own (Player::endElsewhere) past the bound.
void leftRunning();

// True once a pool or a destruction was adopted, or work was left running: from then on its
// threads may run at any moment.
bool any();

}  // namespace talvian::AbandonedWork
