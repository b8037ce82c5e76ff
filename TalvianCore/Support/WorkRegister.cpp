#include "WorkRegister.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "FileSystem.h"

namespace talvian {

namespace {

// Where a listed folder was on its device when it was listed: still itself after a rename.
struct FolderIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FolderIdentity&) const = default;
};

struct Record {
    std::filesystem::path entry;
    std::optional<FolderIdentity> folder;  // a folder that existed when it was listed
};
using Records = std::vector<Record>;

// Opens a record with a folder's identity; a path never starts with it, since only absolute
// paths are listed.
constexpr char kIdentityMark = '@';

// "@<device>:<inode>:<path>", or the path alone. A record that does not read as the former is
// the path alone, as every record was read before folders were listed with their identity.
Record parseRecord(std::string_view bytes) {
    Record plain{std::filesystem::path(std::string(bytes)), std::nullopt};
    if (!bytes.starts_with(kIdentityMark)) return plain;
    const char* const end = bytes.data() + bytes.size();
    FolderIdentity identity;
    const auto device = std::from_chars(bytes.data() + 1, end, identity.device);
    if (device.ec != std::errc{} || device.ptr == end || *device.ptr != ':') return plain;
    const auto inode = std::from_chars(device.ptr + 1, end, identity.inode);
    if (inode.ec != std::errc{} || inode.ptr == end || *inode.ptr != ':') return plain;
    const std::string_view path(inode.ptr + 1, static_cast<std::size_t>(end - inode.ptr - 1));
    if (!path.starts_with('/')) return plain;
    return Record{std::filesystem::path(std::string(path)), identity};
}

std::string recordText(const Record& record) {
    if (!record.folder) return record.entry.native();
    return kIdentityMark + std::to_string(record.folder->device) + ":" +
           std::to_string(record.folder->inode) + ":" + record.entry.native();
}

FolderIdentity identityOf(const struct stat& facts) {
    return {static_cast<std::uint64_t>(facts.st_dev), static_cast<std::uint64_t>(facts.st_ino)};
}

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

std::optional<Records> readRecords(int fd) {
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
    Records records;
    // A last record without its NUL was cut short by a kill while the list was written: dropped.
    for (std::size_t start = 0, end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
        if (end > start) records.push_back(parseRecord(std::string_view(bytes).substr(start, end - start)));
    return records;
}

bool writeRecords(int fd, const Records& records) {
    std::string bytes;
    for (const auto& record : records) {
        bytes += recordText(record);
        bytes.push_back('\0');
    }
    if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) return false;
    return writeAll(fd, bytes) == 0 && ::fsync(fd) == 0;
}

// Reads the list, lets `change` edit it, and writes it back when `change` says it changed.
bool changeList(const std::filesystem::path& file, const std::function<bool(Records&)>& change) {
    const UniqueFd fd = openLocked(file, true);
    if (!fd) return false;
    auto records = readRecords(fd.get());
    if (!records) return false;
    if (!change(*records)) return true;
    return writeRecords(fd.get(), *records);
}

// A path that names nothing at all (a link is something).
bool absent(const std::filesystem::path& entry) {
    struct stat status {};
    return ::lstat(entry.c_str(), &status) != 0 && errno == ENOENT;
}

// The identity of a folder of this user, not reached through a link at its own name; none for
// anything else.
std::optional<FolderIdentity> ownFolder(const std::filesystem::path& entry) {
    struct stat status {};
    if (!entry.is_absolute() || ::lstat(entry.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != ::geteuid())
        return std::nullopt;
    return identityOf(status);
}

// The folder of this user with `identity` among the first entries of the folder that held
// `entry` when it was listed, as a path through that folder; never a link. A folder renamed
// within its folder keeps its identity; one moved elsewhere is beyond this bounded look.
std::optional<std::filesystem::path> renamedFolder(const std::filesystem::path& entry,
                                                   const FolderIdentity& identity) {
    std::filesystem::path listed = entry.lexically_normal();
    if (!listed.has_filename()) listed = listed.parent_path();  // written with a final "/"
    const std::filesystem::path parent = listed.parent_path();
    UniqueFd folder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return std::nullopt;
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(folder.get()), &::closedir);
    if (!listing) return std::nullopt;
    folder.release();  // closedir closes it
    std::size_t looked = 0;
    while (const dirent* found = ::readdir(listing.get())) {
        if (++looked > WorkRegister::kMaximumSearchedEntries) break;
        const std::string_view name = found->d_name;
        if (name == "." || name == ".." || (found->d_type != DT_DIR && found->d_type != DT_UNKNOWN)) continue;
        // Judged by the entry's own facts (readdir's inode can differ from them on a stacked
        // file system), never through a link.
        struct stat facts {};
        if (::fstatat(::dirfd(listing.get()), found->d_name, &facts, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(facts.st_mode) && facts.st_uid == ::geteuid() && identityOf(facts) == identity)
            return parent / std::string(name);
    }
    return std::nullopt;
}

}  // namespace

bool WorkRegister::remember(const std::filesystem::path& entry) const {
    if (!entry.is_absolute() || entry.native().find('\0') != std::string::npos) return false;
    // A work entry is listed before it exists and found by its name; a folder a job fills is
    // found by its identity too, should the user rename it while the job runs.
    const std::optional<FolderIdentity> folder = isWorkName(entry) ? std::nullopt : ownFolder(entry);
    return changeList(file_, [&](Records& records) {
        if (std::any_of(records.begin(), records.end(), [&](const Record& r) { return r.entry == entry; }))
            return false;
        records.push_back({entry, folder});
        return true;
    });
}

void WorkRegister::forget(const std::filesystem::path& entry) const {
    changeList(file_, [&](Records& records) {
        return std::erase_if(records, [&](const Record& r) { return r.entry == entry; }) > 0;
    });
}

std::vector<std::filesystem::path> WorkRegister::entries() const {
    const UniqueFd fd = openLocked(file_, false);
    if (!fd) return {};
    std::vector<std::filesystem::path> entries;
    for (auto& record : readRecords(fd.get()).value_or(Records{})) entries.push_back(std::move(record.entry));
    return entries;
}

std::vector<std::filesystem::path> WorkRegister::sweep() const {
    std::vector<std::filesystem::path> places;
    // Under the list's lock throughout: a hand-off starting meanwhile lists its entry only after
    // the sweep, and the sweep never drops an entry listed after it read the list.
    changeList(file_, [&places](Records& records) {
        if (records.empty()) return false;
        for (const auto& [entry, listedFolder] : records) {
            if (isWorkName(entry)) {
                removeStaleWorkEntry(entry);
                continue;
            }
            const std::optional<FolderIdentity> here = ownFolder(entry);
            if (here) {
                removeStaleWork(entry);
                places.push_back(entry);
            }
            // Renamed while its job ran, and the job killed before it removed its work through
            // the folder's descriptor: the folder is still in the same place, under another name.
            if (listedFolder && here != listedFolder) {
                if (const auto renamed = renamedFolder(entry, *listedFolder)) {
                    removeStaleWork(*renamed);
                    places.push_back(*renamed);
                }
            }
        }
        // A folder is listed only for its job's life; a name that is none of ours was never
        // listed by us: both are dropped, the latter untouched.
        return std::erase_if(records,
                             [](const Record& r) { return !isWorkName(r.entry) || absent(r.entry); }) > 0;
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
