// The end of the controller's work: when the application quits, and when the controller goes.

#include <QDeadlineTimer>
#include <QElapsedTimer>

#include "AbandonedWork.h"
#include "Process/Runner.h"
#include "Support/FileSystem.h"
#include "WorkspaceInternals.h"

namespace talvian {

namespace {

// How often the quit path looks at the pool while it waits; children started in between
// (a job's next step that had already begun) are stopped on the next look.
constexpr std::chrono::milliseconds kShutdownPollInterval{50};

}  // namespace

Workspace::~Workspace() {
    // Nothing is published any more: the views are going too.
    d_->tearingDown_ = true;
    d_->cancelAllWork();
    // After the quit's teardown only what is left of its bound: the end of the process waits
    // for the work once, not once per step of the way out.
    const QDeadlineTimer deadline =
        d_->teardownDeadline_ ? *d_->teardownDeadline_ : QDeadlineTimer(d_->teardownBound_.count());
    if (!d_->pool_->waitForDone(static_cast<int>(std::max<qint64>(0, deadline.remainingTime()))))
        // Work that outlives the bound holds no reference to this object and finds it gone when it
        // reports back; nothing waits for it any more.
        AbandonedWork::adopt(std::move(d_->pool_));
    // A player's own end can block as long as its stream does (a preview of a file on a stalled
    // mount): the players end within the same bound, or are left to the end of the process.
    std::vector<std::unique_ptr<QObject>> players;
    if (d_->audition_ && d_->audition_->player) players.push_back(d_->audition_->player->release());
    if (d_->preview_) players.push_back(d_->preview_->release());
    AbandonedWork::destroyWithin(std::move(players), deadline);
    // Their cores, and those of the players that went before, end on threads of their own; what
    // still ends at the bound is left to the end of the process.
    if (!Player::waitForEnds(deadline)) AbandonedWork::leftRunning();
}

void Workspace::Internals::cancelAllWork() {
    job_.token()->cancel();
    detectionLoader_.cancel();
    waveformLoader_.cancel();
    exportAudioLoader_.cancel();
    exportCodecLoader_.cancel();
    previewTimeout_.stop();
    if (audition_) {
        audition_->timeout.stop();
        audition_->preparation->cancel();
    }
}

bool Workspace::shutdown(std::chrono::milliseconds bound) {
    const Operation operation(*this);
    d_->teardownDeadline_ = QDeadlineTimer(bound.count());
    d_->cancelAllWork();
    cancelExportFacts();
    QElapsedTimer clock;
    clock.start();
    while (true) {
        // Work that cannot poll a token (the diagnostics probe) is stopped through its child.
        Runner::stopAllChildren();
        const auto left = bound - std::chrono::milliseconds(clock.elapsed());
        if (left <= std::chrono::milliseconds::zero()) return d_->pool_->waitForDone(0);
        if (d_->pool_->waitForDone(static_cast<int>(std::min(left, kShutdownPollInterval).count())))
            return true;
    }
}

void Workspace::removeStaleWorkInBackground() {
    std::vector<std::filesystem::path> folders;
    std::error_code error;
    auto temporary = std::filesystem::temp_directory_path(error);
    if (!error) folders.push_back(std::move(temporary));
    folders.push_back(exports().outputFolder);
    // Without a token: each entry is judged and removed on its own, and quitting waits for the
    // pool with a bound. Hand-off work made elsewhere is found through its list.
    d_->runInBackground(
        [folders = std::move(folders), listed = d_->handoffWorkRegister()](const MainThreadPost&) {
            for (const auto& folder : folders) removeStaleWork(folder);
            if (listed) listed->sweep();
        });
}

DesktopServices& Workspace::desktopServices() {
    return d_->desktop_ ? *d_->desktop_ : d_->systemDesktop_;
}

}  // namespace talvian
