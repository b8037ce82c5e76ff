#include "SessionBackupFolder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "Support/Localization.h"

namespace fs = std::filesystem;

namespace talvian {

namespace {

// The home folder the password database gives this account; empty when it gives none.
fs::path passwdHome() {
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    int code = 0;
    while ((code = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (code != 0 || !found || !found->pw_dir || found->pw_dir[0] != '/') return {};
    return found->pw_dir;
}

// What stands where the backup's folder or one of the folders above it should be: the first
// entry on the way that is no folder (the folders above followed through links, as the system
// does; the backup's own folder not, so it alone may be found to be a link), or nothing when
// every entry there is a folder or missing.
struct NonFolder {
    fs::path path;
    bool isLink = false;
};
std::optional<NonFolder> firstNonFolder(const fs::path& folder) {
    fs::path reached;
    for (auto part = folder.begin(); part != folder.end(); ++part) {
        reached /= *part;
        struct stat facts {};
        const bool last = std::next(part) == folder.end();
        if ((last ? ::lstat(reached.c_str(), &facts) : ::stat(reached.c_str(), &facts)) != 0)
            return std::nullopt;
        if (!S_ISDIR(facts.st_mode)) return NonFolder{reached, S_ISLNK(facts.st_mode)};
    }
    return std::nullopt;
}

// The sentence for a lock file that cannot be opened (`code`, the errno) or is no regular file
// of this user: what stands at `lock` (`facts`, not following a link, when it could be looked at)
// says what is wrong before the errno does.
std::string lockProblem(const fs::path& lock, int code, const std::optional<struct stat>& facts) {
    std::string what;
    if (facts && S_ISDIR(facts->st_mode))
        what = L("是一个文件夹");
    else if (facts && S_ISLNK(facts->st_mode))
        what = L("是一个链接");
    else if (facts && !S_ISREG(facts->st_mode))
        what = L("不是普通文件");
    else if (facts && facts->st_uid != ::geteuid())
        what = L("属于其他用户");
    else
        what = L("无法打开：%@", systemErrorText(code));
    return L("本机备份的锁定文件%@%@，这个窗口中的剪辑不会自动备份。请移走它，或在剪辑时自行保存剪辑项目。",
             pathLabel(lock), what);
}

}  // namespace

SessionBackupLockError::SessionBackupLockError(Reason reason, std::string problem)
    : MediaError(reason == Reason::unopenable ? L("无法打开本机备份锁，请先保存项目。")
                                              : L("另一应用实例正在使用本机备份，请先保存当前项目。")),
      reason_(reason),
      problem_(std::move(problem)) {}

namespace SessionBackupFolder {

fs::path dataHome() {
    if (const char* dataHome = std::getenv("XDG_DATA_HOME"); dataHome && dataHome[0] == '/') return dataHome;
    // A relative or missing $HOME names no folder of this account; the shared temporary
    // folder is never one: whoever made a folder there first could read every edit.
    const char* home = std::getenv("HOME");
    const fs::path account = home && home[0] == '/' ? fs::path(home) : passwdHome();
    if (account.empty()) return {};
    return account / ".local" / "share";
}

OwnFolder openOwn(const fs::path& folder) {
    OwnFolder opened{
        UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK))};
    if (!opened.fd) {
        opened.error = errno != 0 ? errno : EIO;
        return opened;
    }
    struct stat facts {};
    if (::fstat(opened.fd.get(), &facts) != 0) {
        opened.error = errno != 0 ? errno : EIO;
    } else if (facts.st_uid != ::geteuid()) {
        opened.error = EPERM;
        opened.foreign = true;
    } else {
        opened.mode = facts.st_mode;
    }
    if (opened.error != 0) opened.fd.reset();
    return opened;
}

SessionBackupFolderError refusal(const fs::path& folder, const std::string& action, int code, bool foreign) {
    if (foreign)
        return SessionBackupFolderError(
            L("本机备份文件夹%@属于其他用户，为安全起见不再使用，剪辑无法自动备份。"
              "请移走这个文件夹，或自行保存剪辑项目。",
              pathLabel(folder)));
    if (code == ENOTDIR || code == ELOOP || code == EEXIST)
        if (const auto standing = firstNonFolder(folder)) {
            // A link is named as the lock's sentence names one: it may well lead to a folder.
            if (standing->isLink)
                return SessionBackupFolderError(
                    L("本机备份位置%@是一个链接，为安全起见不再使用，剪辑无法自动备份。"
                      "请移走它，或自行保存剪辑项目。",
                      pathLabel(standing->path)));
            return SessionBackupFolderError(
                L("本机备份位置%@不是文件夹，为安全起见不再使用，剪辑无法自动备份。"
                  "请移走它，或自行保存剪辑项目。",
                  pathLabel(standing->path)));
        }
    const FileError failed = pathError(action, folder, code);
    return SessionBackupFolderError(L("%@剪辑无法自动备份，请自行保存剪辑项目。", failed.message()),
                                    failed.diagnostics(), code);
}

UniqueFd makeOwn(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder.parent_path(), error);
    if (error) throw refusal(folder.parent_path(), L("创建"), error.value());
    if (::mkdir(folder.c_str(), kFolderMode) != 0 && errno != EEXIST) throw refusal(folder, L("创建"), errno);
    // Opened once, without following a link: what another user put at its name (a link to a
    // folder of theirs, a folder of theirs) is never written into or read from.
    OwnFolder opened = openOwn(folder);
    if (opened.error != 0) throw refusal(folder, L("读取"), opened.error, opened.foreign);
    if ((opened.mode & 07777) != kFolderMode && ::fchmod(opened.fd.get(), kFolderMode) != 0)
        throw refusal(folder, L("创建"), errno);
    return std::move(opened.fd);
}

UniqueFd takeLock(int folder, const std::string& name, const fs::path& shown) {
    UniqueFd lock(::openat(folder, name.c_str(),
                           O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, kFileMode));
    struct stat lockFacts {};
    if (!lock || ::fstat(lock.get(), &lockFacts) != 0 || !S_ISREG(lockFacts.st_mode) ||
        lockFacts.st_uid != ::geteuid()) {
        const int code = errno;
        std::optional<struct stat> standing;
        if (struct stat seen{}; ::fstatat(folder, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) == 0)
            standing = seen;
        throw SessionBackupLockError(SessionBackupLockError::Reason::unopenable,
                                     lockProblem(shown, code, standing));
    }
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0)
        throw SessionBackupLockError(SessionBackupLockError::Reason::heldElsewhere);
    return lock;
}

std::optional<std::string> readOwnEntry(int folder, const std::string& name, const fs::path& shown,
                                        std::size_t limitBytes, const std::string& invalid) {
    UniqueFd fd(::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW));
    if (!fd) {
        if (errno == ENOENT) return std::nullopt;
        if (errno == ELOOP) throw MediaError(invalid);
        throw readError(shown, errno);
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) throw fileError(L("读取"), shown, errno);
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) throw MediaError(invalid);
    return readDescriptorLimited(fd.get(), shown, limitBytes, invalid);
}

}  // namespace SessionBackupFolder

}  // namespace talvian
