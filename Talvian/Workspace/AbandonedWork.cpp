#include "AbandonedWork.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

namespace talvian::AbandonedWork {

namespace {

// Never destroyed, like the pools and threads it holds: exit() must not wait for (or free under)
// their threads. Reachable from here, so the leak check does not count them as lost.
std::vector<std::unique_ptr<QObject>>& adopted() {
    static auto& kept = *new std::vector<std::unique_ptr<QObject>>();
    return kept;
}

}  // namespace

void adopt(std::unique_ptr<QThreadPool> pool) {
    // Not a child of the application object either, whose destructor would delete it.
    pool->setParent(nullptr);
    adopted().push_back(std::move(pool));
}

void destroyWithin(std::vector<std::unique_ptr<QObject>> objects, QDeadlineTimer deadline) {
    std::erase_if(objects, [](const auto& object) { return !object; });
    if (objects.empty()) return;
    auto doomed = std::make_shared<std::vector<std::unique_ptr<QObject>>>(std::move(objects));
    // What was posted to the objects runs there first: a move takes an object's timers along by
    // a posted call, whose list of timers is freed only when that call runs.
    std::unique_ptr<QThread> thread(QThread::create([doomed] {
        QCoreApplication::sendPostedEvents();
        doomed->clear();
    }));
    for (const auto& object : *doomed) object->moveToThread(thread.get());
    thread->start();
    if (thread->wait(deadline)) return;
    adopted().push_back(std::move(thread));
}

namespace {
bool runningLeft = false;
}  // namespace

void leftRunning() {
    runningLeft = true;
}

bool any() {
    return runningLeft || !adopted().empty();
}

}  // namespace talvian::AbandonedWork
