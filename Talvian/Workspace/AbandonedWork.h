#pragma once
// Background work that outlived the controller's teardown bound. Its pool is kept for the rest of
// the process and never waited for nor destroyed: a pool's destructor waits for every runnable,
// and work stuck in a file system or in its own loop may never end. The process that adopted
// such work ends without running destructors that could meet it (QuitTeardown.h). Main thread.

#include <memory>

class QThreadPool;

namespace talvian::AbandonedWork {

// Keeps `pool`, with whatever still runs on it, until the process ends.
void adopt(std::unique_ptr<QThreadPool> pool);

// True once a pool was adopted: from then on its threads may run at any moment.
bool any();

}  // namespace talvian::AbandonedWork
