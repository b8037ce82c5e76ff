// The end of the controller's work: when the application quits, and when the controller goes.

#include "AbandonedWork.h"
#include "AuditionSession.h"
#include "Export/ChannelStems.h"
#include "ExportFacts.h"
#include "PreviewSession.h"
#include "SessionBackupKeeper.h"
#include "Support/FileSystem.h"
#include "Support/Localization.h"
#include "Support/UserError.h"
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
    if (auto audition = d_->audition_->release()) players.push_back(std::move(audition));
    players.push_back(d_->preview_->release());
    AbandonedWork::destroyWithin(std::move(players), deadline);
    // Their cores, and those of the players that went before, end on threads of their own; what
    // still ends at the bound is left to the end of the process.
    if (!Player::waitForEnds(deadline)) AbandonedWork::leftRunning();
}

void Workspace::Internals::cancelAllWork() {
    job_.stopWork();
    detectionLoader_.cancel();
    waveformLoader_.cancel();
    exportFacts_->stopReads();
    preview_->stopLoadTimer();
    audition_->stopPreparation();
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
    // pool with a bound. Work made elsewhere (a hand-off's, an export's into a folder that is no
    // longer the output folder, a split's) is found through its list. Work in a folder renamed
    // during the job is removed by the job itself, through the folder's descriptor. After a kill
    // in that window, a folder that existed when its job began (an export's output folder) is
    // still found when it was renamed within its parent: by its device and inode, among a
    // bounded number of the parent's entries. Only such a folder moved to another parent (the
    // trash included) or beyond that bound, and a kill, leave its work where no list leads.
    d_->runInBackground(
        [folders = std::move(folders), listed = d_->backup_->workRegister()](const MainThreadPost& post) {
            for (const auto& folder : folders) removeStaleWork(folder);
            if (!listed) return;
            // A split killed on the way leaves its folder with the marker and stems cut short. They
            // are the user's files under the user's names, in a place the user chose: named once
            // (the sweep takes the folder off the list) with what to do, never removed.
            std::vector<std::filesystem::path> unfinished;
            for (const auto& place : listed->sweep())
                if (ChannelStems::leftUnfinished(place)) unfinished.push_back(place);
            if (!unfinished.empty())
                post([unfinished](Internals& in) { in.owner.announceUnfinishedStems(unfinished); });
        });
}

void Workspace::announceUnfinishedStems(const std::vector<std::filesystem::path>& folders) {
    const Operation operation(*this);
    std::string list;
    for (const auto& folder : folders) list += (list.empty() ? "" : "\n") + pathForMessage(folder.string());
    setNotice(L("上次分离声道时程序意外退出，以下文件夹中的声道文件不完整，请勿使用：\n%@"
                "\n可删除这些文件夹，再重新生成各声道 WAV。",
                list),
              folders.front());
}

DesktopServices& Workspace::Internals::desktopServices() {
    return desktop_ ? *desktop_ : systemDesktop_;
}

void Workspace::openLink(const std::string& address) {
    d_->desktopServices().openLink(address);
}

}  // namespace talvian
