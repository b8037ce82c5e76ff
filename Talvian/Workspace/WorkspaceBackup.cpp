// The session backup's commands: the footer's retry (the writing is SessionBackupKeeper's).

#include "SessionBackupKeeper.h"
#include "WorkspaceInternals.h"

namespace talvian {

void Workspace::retrySessionBackup() {
    const Operation operation(*this);
    d_->backup_->backUp();
    // The footer only offers the retry; a failure again would otherwise go unexplained.
    if (document().project && d_->backup_->enabled() && document().sessionBackupIssue)
        setNotice(*document().sessionBackupIssue);
}

}  // namespace talvian
