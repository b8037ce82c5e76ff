#include "AbandonedWork.h"

#include <QThreadPool>

#include <vector>

namespace talvian::AbandonedWork {

namespace {

// Never destroyed, like the pools it holds: exit() must not wait for (or free under) their
// threads. Reachable from here, so the leak check does not count them as lost.
std::vector<std::unique_ptr<QThreadPool>>& adopted() {
    static auto& kept = *new std::vector<std::unique_ptr<QThreadPool>>();
    return kept;
}

}  // namespace

void adopt(std::unique_ptr<QThreadPool> pool) {
    // Not a child of the application object either, whose destructor would delete it.
    pool->setParent(nullptr);
    adopted().push_back(std::move(pool));
}

bool any() {
    return !adopted().empty();
}

}  // namespace talvian::AbandonedWork
