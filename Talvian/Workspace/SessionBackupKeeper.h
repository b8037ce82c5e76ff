#pragma once
// The session backup the controller keeps of the edit on screen: its file and writer, the
// history of replaced sessions, the retry while another window holds the backup, and the
// project last saved or read from a file, which tells whether an edit not backed up may still
// be replaced. It publishes what the start page and the footer say of the backup (the backup's
// fields of the document slice). Main thread.

#include <QTimer>

#include <chrono>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>

#include "Model/CutProject.h"
#include "StatePublisher.h"
#include "Support/Uuid.h"
#include "Support/WorkRegister.h"

namespace talvian {

class AnalysedSource;
class SessionBackup;

class SessionBackupKeeper {
  public:
    // `location`: the last-session file; none disables the backup. `analysed` gives the
    // digest a backup records. Starts no writer (open does).
    SessionBackupKeeper(StatePublisher& publisher, const AnalysedSource& analysed,
                        std::optional<std::filesystem::path> location);
    ~SessionBackupKeeper();
    SessionBackupKeeper(const SessionBackupKeeper&) = delete;
    SessionBackupKeeper& operator=(const SessionBackupKeeper&) = delete;

    // Once, at start: starts the writer and says what the start page knows of the backup (the
    // last session, the recent ones, what of them cannot be read, why nothing will be written).
    void open();
    // Whether the session is backed up at all, and the last-session file.
    bool enabled() const { return location_.has_value(); }
    const std::optional<std::filesystem::path>& location() const { return location_; }

    // ==== Writing
    // Rewrites the backup with the current project (after every assignment of it); while another
    // window holds the lock, tries again at its own pace, and after a failure of the folder that
    // may pass by itself (no space, a quota, a read-only folder or file system, an input/output
    // error, a folder gone that may come back) tries again on a slower timer until it succeeds,
    // writing the cause once to standard error. An operation of its own.
    void backUp();
    // The first wait after a failure that may pass (2 s); each further one doubles, up to 15
    // times the first. Tests shorten it.
    void setPassingFailureRetry(std::chrono::milliseconds first);
    // The next backup starts a new edit: the one it replaces goes into the recent sessions.
    void beginNewEdit() { needsArchive_ = true; }
    // Before a re-analysis replaces the edit on screen: backs it up and writes `analysed` (the
    // re-analysed project) in its place, keeping the edit among the recent sessions. False, with
    // the reason published as the backup's issue, when that could not be done.
    bool archiveBeforeReanalysis(const CutProject& analysed);
    // Backs the edit on screen up before something replaces it; false when it is then neither
    // backed up nor saved.
    bool backUpBeforeReplacing();
    // The same when the window closes, which leaves an edit already saved as it is.
    bool backUpForClosing();

    // ==== The saved file
    // The project as Save wrote it or as it was read from a file (not a backup file).
    void noteSaved(const CutProject& project) { savedProject_ = project; }
    // The project no longer matches a saved file (another source, a new place).
    void forgetSaved() { savedProject_.reset(); }
    // An edit that cannot be backed up may still be replaced when it equals the project last
    // written by Save or read from a file: nothing of it would be lost.
    bool editIsSafeToReplace() const;

    // ==== The backup's folder
    // A file in the backup's own folder (the last session, a selected recent one).
    bool isBackupFile(const std::filesystem::path& selection) const;
    // The file of the recent session `id`, to open; none without a writer. Throws when it
    // cannot be selected.
    std::optional<std::filesystem::path> selectRecent(const Uuid& id);
    // The list of work made where no start looks, beside the backup (none without a backup
    // folder): a hand-off package assembled outside the output folder, an export's output folder
    // and a folder of channel stems while their jobs run; the next start sweeps them from there.
    // Nothing is listed in a backup folder that is refused (not a folder of this account): none then.
    std::optional<WorkRegister> workRegister() const;

  private:
    // The publisher the fields were claimed from, which this part also reads.
    StatePublisher& publisher() const { return writes_.publisher(); }

    // What this part alone writes of the slices it shares.
    using Writes =
        StatePublisher::FieldWriter<&DocumentState::sessionBackupName, &DocumentState::sessionBackupIssue,
                                    &DocumentState::sessionBackupSaved, &DocumentState::recentSessions>;
    Writes writes_;
    const AnalysedSource& analysed_;
    std::optional<std::filesystem::path> location_;
    std::unique_ptr<SessionBackup> writer_;
    // The next write archives the session it replaces (a new source was opened).
    bool needsArchive_ = false;
    // While another window holds the backup's lock, an edit not yet backed up is tried again at
    // this pace, so that it is backed up as soon as that window goes, without another edit.
    QTimer retry_;
    // After a failure that may pass by itself, single-shot: the next try waits twice as long as
    // the one before, so that a disk left full costs next to nothing.
    QTimer passingRetry_;
    std::chrono::milliseconds passingRetryFirst_{};
    std::chrono::milliseconds passingWait_{};
    // The errno of the failure last written to standard error, until a backup succeeds: a cause
    // is said once, however often it is tried again.
    std::optional<int> loggedCause_;
    std::optional<CutProject> savedProject_;

    // After a failed backup: the retry its cause calls for, if any.
    void scheduleRetry(const std::exception_ptr& failure);
};

}  // namespace talvian
