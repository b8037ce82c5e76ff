#pragma once
// A file's identity and the checks made on a name before the system is asked about it.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace talvian {

// A file's identity as one fstatat (symbolic links followed) sees it. Equal records are one
// version of one file: a rewrite in place moves the exact time, and its change time even when
// the modification time is put back afterwards (touch -r, rsync --inplace -t), which no program
// can set; a file renamed over the name has another inode, even when size and time were made to
// match. A change time that moved alone (a rewrite with the time put back, but also a chmod or a
// new hard link) says only that the content may differ: the checks that know a digest let it
// decide, as for a touched file. FileVersion (FileVersion.h) is the one place that decides
// whether a file is still the version that was read. Never stored: a project records only size
// and modification time, and a version read from a project is judged by those alone.
struct SourceMetadata {
    std::int64_t bytes = 0;
    double modifiedAt = 0;  // seconds since 1970-01-01 UTC, nanoseconds as fraction
    bool isRegularFile = false;
    // The exact modification time, which a double near 2^31 s rounds to a quarter microsecond.
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    // The exact change time (st_ctim): the system moves it at every write and every change of
    // the file's facts, to the clock's coarse tick.
    std::int64_t changedSeconds = 0;
    std::int64_t changedNanoseconds = 0;

    // Throws std::system_error (generic category) with the errno; ENOENT and ENOTDIR
    // mean the file is missing. Any thread.
    static SourceMetadata read(const std::filesystem::path& path);
    // The same facts of an open descriptor (fstat), the same errors.
    static SourceMetadata ofDescriptor(int fd);
    // The same facts of the entry `name` of an open folder, a link not followed (the link's own
    // facts), the same errors.
    static SourceMetadata ofEntry(int folder, const std::string& name);
    bool operator==(const SourceMetadata&) const = default;
    // The same file with the same size and exact modification time, whatever its change time: a
    // file only renamed (which moves the change time alone) since `other` was read of it.
    bool sameFileRenamed(const SourceMetadata& other) const {
        return device == other.device && inode == other.inode && bytes == other.bytes &&
               modifiedSeconds == other.modifiedSeconds && modifiedNanoseconds == other.modifiedNanoseconds;
    }
};

// Whether a file system of statfs type `type` (f_type) moves a file's modification and change
// times at every write, so that facts seen unchanged prove unchanged content. FAT and exFAT keep
// no change time and a coarse modification time; FUSE (and so NTFS through ntfs-3g, sshfs,
// virtiofs) and network file systems report what their program or server says, which a write
// made elsewhere, or by a careless implementation, need not move.
bool timesFollowWrites(long type);

// True when the system can name `path`: not empty, no NUL byte (every system call would end
// the name there), shorter than PATH_MAX and no component longer than NAME_MAX bytes. Empty
// components ("a//b") are fine.
bool isNamablePath(std::string_view path);

// The file's size, 0 on any error (estimates only).
std::int64_t fileBytes(const std::filesystem::path& path);

}  // namespace talvian
