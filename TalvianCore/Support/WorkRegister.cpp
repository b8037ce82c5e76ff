#include "WorkRegister.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "FileSystem.h"

namespace talvian {

namespace {

using Entries = std::vector<std::filesystem::path>;

// The list, open and locked: our own regular file (never through a link, never a FIFO or a
// device that would block), held exclusively while it is read and rewritten.
UniqueFd openLocked(const std::filesystem::path& file, bool create) {
    const int flags = (create ? O_RDWR | O_CREAT : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    UniqueFd fd(::open(file.c_str(), flags, 0600));
    struct stat status {};
    if (!fd || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid())
        return {};
    while (::flock(fd.get(), create ? LOCK_EX : LOCK_SH) != 0)
        if (errno != EINTR) return {};
    return fd;
}

std::optional<Entries> readEntries(int fd) {
    std::string bytes;
    char buffer[4096];
    for (off_t offset = 0;;) {
        const ssize_t count = ::pread(fd, buffer, sizeof buffer, offset);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return std::nullopt;
        if (count == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(count));
        offset += count;
    }
    Entries entries;
    // A last path without its NUL was cut short by a kill while the list was written: dropped.
    for (std::size_t start = 0, end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
        if (end > start) entries.emplace_back(bytes.substr(start, end - start));
    return entries;
}

bool writeEntries(int fd, const Entries& entries) {
    std::string bytes;
    for (const auto& entry : entries) {
        bytes += entry.native();
        bytes.push_back('\0');
    }
    if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) return false;
    return writeAll(fd, bytes) == 0 && ::fsync(fd) == 0;
}

// Reads the list, lets `change` edit it, and writes it back when `change` says it changed.
bool changeList(const std::filesystem::path& file, const std::function<bool(Entries&)>& change) {
    const UniqueFd fd = openLocked(file, true);
    if (!fd) return false;
    auto entries = readEntries(fd.get());
    if (!entries) return false;
    if (!change(*entries)) return true;
    return writeEntries(fd.get(), *entries);
}

// A path that names nothing at all (a link is something).
bool absent(const std::filesystem::path& entry) {
    struct stat status {};
    return ::lstat(entry.c_str(), &status) != 0 && errno == ENOENT;
}

// A folder of this user, not reached through a link at its own name.
bool isOwnFolder(const std::filesystem::path& entry) {
    struct stat status {};
    return entry.is_absolute() && ::lstat(entry.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_uid == ::geteuid();
}

}  // namespace

bool WorkRegister::remember(const std::filesystem::path& entry) const {
    if (!entry.is_absolute() || entry.native().find('\0') != std::string::npos) return false;
    return changeList(file_, [&](Entries& entries) {
        if (std::find(entries.begin(), entries.end(), entry) != entries.end()) return false;
        entries.push_back(entry);
        return true;
    });
}

void WorkRegister::forget(const std::filesystem::path& entry) const {
    changeList(file_, [&](Entries& entries) { return std::erase(entries, entry) > 0; });
}

std::vector<std::filesystem::path> WorkRegister::entries() const {
    const UniqueFd fd = openLocked(file_, false);
    if (!fd) return {};
    return readEntries(fd.get()).value_or(Entries{});
}

std::vector<std::filesystem::path> WorkRegister::sweep() const {
    Entries places;
    // Under the list's lock throughout: a hand-off starting meanwhile lists its entry only after
    // the sweep, and the sweep never drops an entry listed after it read the list.
    changeList(file_, [&places](Entries& entries) {
        if (entries.empty()) return false;
        for (const auto& entry : entries) {
            if (isWorkName(entry)) {
                removeStaleWorkEntry(entry);
            } else if (isOwnFolder(entry)) {
                removeStaleWork(entry);
                places.push_back(entry);
            }
        }
        // A folder is listed only for its job's life; a name that is none of ours was never
        // listed by us: both are dropped, the latter untouched.
        return std::erase_if(entries, [](const auto& entry) { return !isWorkName(entry) || absent(entry); }) >
               0;
    });
    return places;
}

ListedWork::ListedWork(const WorkRegister* workRegister, std::filesystem::path entry)
    : register_(workRegister), entry_(std::move(entry)) {
    if (register_) register_->remember(entry_);
}

ListedWork::~ListedWork() {
    if (register_) register_->forget(entry_);
}

}  // namespace talvian
