// The end of the controller's work: when the application quits, and when the controller goes.

#include "AbandonedWork.h"
#include "AuditionSession.h"
#include "ExportFacts.h"
#include "PreviewSession.h"
#include "SessionBackupKeeper.h"
#include "Support/FileSystem.h"
#include "WorkPool.h"
#include "WorkspaceInternals.h"

namespace talvian {

Workspace::~Workspace() {
    // Nothing is published any more: the views are going too.
    d_->stopPublishing();
    d_->cancelAllWork();
    const QDeadlineTimer deadline = d_->work_->finish();
    // A player's own end can block as long as its stream does (a preview of a file on a stalled
    // mount): the players end within the same bound, or are left to the end of the process.
    std::vector<std::unique_ptr<QObject>> players;
    if (d_->audition_ && d_->audition_->player) players.push_back(d_->audition_->player->release());
    players.push_back(d_->preview_->release());
    AbandonedWork::destroyWithin(std::move(players), deadline);
    // Their cores, and those of the players that went before, end on threads of their own; what
    // still ends at the bound is left to the end of the process.
    if (!Player::waitForEnds(deadline)) AbandonedWork::leftRunning();
}

void Workspace::Internals::cancelAllWork() {
    job_.token()->cancel();
    detectionLoader_.cancel();
    waveformLoader_.cancel();
    exportFacts_->stopReads();
    preview_->stopLoadTimer();
    if (audition_) {
        audition_->timeout.stop();
        audition_->preparation->cancel();
    }
}

bool Workspace::shutdown(std::chrono::milliseconds bound) {
    const Operation operation(*this);
    d_->work_->beginShutdown(bound);
    d_->cancelAllWork();
    cancelExportFacts();
    return d_->work_->waitStoppingChildren(bound);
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
        [folders = std::move(folders), listed = d_->backup_->handoffWorkRegister()](const MainThreadPost&) {
            for (const auto& folder : folders) removeStaleWork(folder);
            if (listed) listed->sweep();
        });
}

DesktopServices& Workspace::desktopServices() {
    return d_->desktop_ ? *d_->desktop_ : d_->systemDesktop_;
}

}  // namespace talvian
