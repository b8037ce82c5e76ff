#pragma once
// Where the session backup lives on disk and how it is reached: the account's data folder, the
// Recovery folder made and opened as a folder of this user without following a link, the lock
// that lets one running instance write there, and reads of its entries that follow no link and
// wait on no FIFO. Every refusal carries the sentence that names the place by its whole path and
// says what the user can do. Synchronous file work on the calling thread.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "Support/FileSystem.h"
#include "Support/UserError.h"

namespace talvian {

// The lock that lets one running instance write the backup could not be taken; message() is
// the sentence for an open edit, reason() lets the start page say it in its own words, and
// problem() is that sentence for a lock file that cannot be opened: its whole path and what is
// wrong with it.
class SessionBackupLockError : public MediaError {
  public:
    enum class Reason { unopenable, heldElsewhere };
    explicit SessionBackupLockError(Reason reason, std::string problem = {});
    Reason reason() const { return reason_; }
    const std::string& problem() const { return problem_; }

  private:
    Reason reason_;
    std::string problem_;
};

// The backup's folder cannot be used: something else stands at its place or on its path (a file,
// a link), it is another user's, or it cannot be opened. message() names the place by its whole
// path, says what is wrong and what the user can do; nothing about a last session is known then.
// code() is the errno the system gave, 0 when something of the wrong kind or owner is in the way.
class SessionBackupFolderError : public MediaError {
  public:
    explicit SessionBackupFolderError(std::string message, std::string diagnostics = {}, int code = 0)
        : MediaError(std::move(message), std::move(diagnostics)), code_(code) {}
    int code() const { return code_; }

  private:
    int code_;
};

namespace SessionBackupFolder {

// The folder and its files hold the user's edits: nobody else may list or read them.
inline constexpr mode_t kFolderMode = 0700;
inline constexpr mode_t kFileMode = 0600;

// The folder the backup's own folder goes in: $XDG_DATA_HOME when absolute, else
// "<home>/.local/share" with the home from $HOME when absolute, else from the password database.
// Never the shared temporary folder: empty when no home is known.
std::filesystem::path dataHome();

// `folder` opened without following a link, when it is a folder of this user; else no descriptor
// and why: the open's errno, or `foreign` for a folder of another user. `mode` is the opened
// folder's, from the one fstat that proved its owner. Never throws.
struct OwnFolder {
    UniqueFd fd;
    int error = 0;
    bool foreign = false;
    mode_t mode = 0;
};
OwnFolder openOwn(const std::filesystem::path& folder);

// The refusal of a backup folder that cannot be made, opened or used (`code`: the errno of the
// step that failed, `action` that step in words, `foreign` for a folder of another user): what
// stands in the way (a link, something that is no folder) before the errno.
SessionBackupFolderError refusal(const std::filesystem::path& folder, const std::string& action, int code,
                                 bool foreign = false);

// Makes `folder` (kFolderMode; the folders above it as needed) unless it exists, opens it as
// openOwn does and narrows a wider mode to kFolderMode. Throws its refusal.
UniqueFd makeOwn(const std::filesystem::path& folder);

// Opens (creating it, kFileMode) the regular file `name` of this user in the open `folder`, never
// through a link, and locks it (flock, exclusive, without waiting); `shown` is its whole path.
// Throws SessionBackupLockError: unopenable, with the problem naming what stands there, or
// heldElsewhere.
UniqueFd takeLock(int folder, const std::string& name, const std::filesystem::path& shown);

// Reads the regular file `name` of the open `folder`, never through a link and never waiting on
// a FIFO, up to `limitBytes`; nullopt when there is none. Anything but a regular file of this
// user throws `invalid` unread; `shown` names the file in other errors.
std::optional<std::string> readOwnEntry(int folder, const std::string& name,
                                        const std::filesystem::path& shown, std::size_t limitBytes,
                                        const std::string& invalid);

}  // namespace SessionBackupFolder

}  // namespace talvian
