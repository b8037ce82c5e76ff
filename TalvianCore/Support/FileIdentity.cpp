/*
 * Turns stat results of a path, a folder entry or a descriptor into SourceMetadata through one
 * describe, throwing std::system_error on failure, and adds checks a name must pass before a
 * system call, a test of which file system types keep reliable times, and a size lookup that never
 * throws.
 */
#include "FileIdentity.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>

namespace talvian {

namespace {

// Time is kept twice: modifiedAt as a double (tv_sec 1000 and tv_nsec 500000000 give 1000.5) and
// the exact seconds and nanoseconds for comparisons. An entry whose link is not followed is not a
// regular file.
SourceMetadata describe(const struct stat& info) {
    SourceMetadata metadata;
    metadata.bytes = static_cast<std::int64_t>(info.st_size);
    metadata.modifiedAt = static_cast<double>(info.st_mtim.tv_sec) +
                          static_cast<double>(info.st_mtim.tv_nsec) / 1'000'000'000.0;
    metadata.isRegularFile = (info.st_mode & S_IFMT) == S_IFREG;
    metadata.modifiedSeconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
    metadata.modifiedNanoseconds = static_cast<std::int64_t>(info.st_mtim.tv_nsec);
    metadata.device = static_cast<std::uint64_t>(info.st_dev);
    metadata.inode = static_cast<std::uint64_t>(info.st_ino);
    metadata.changedSeconds = static_cast<std::int64_t>(info.st_ctim.tv_sec);
    metadata.changedNanoseconds = static_cast<std::int64_t>(info.st_ctim.tv_nsec);
    return metadata;
}

[[noreturn]] void throwErrno() {
    // EIO stands in when errno is 0, so the error never carries a success code.
    throw std::system_error(errno != 0 ? errno : EIO, std::generic_category());
}

}  // namespace

SourceMetadata SourceMetadata::read(const std::filesystem::path& path) {
    struct stat info {};
    if (::fstatat(AT_FDCWD, path.c_str(), &info, 0) != 0) throwErrno();
    return describe(info);
}

SourceMetadata SourceMetadata::ofEntry(int folder, const std::string& name) {
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) throwErrno();
    return describe(info);
}

SourceMetadata SourceMetadata::ofDescriptor(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) throwErrno();
    return describe(info);
}

bool isNamablePath(std::string_view path) {
    // PATH_MAX counts the terminating NUL, so a name of exactly PATH_MAX bytes is already too
    // long.
    if (path.empty() || path.size() >= PATH_MAX || path.find('\0') != std::string_view::npos) return false;
    std::size_t componentStart = 0;
    // The <= lets the last component, after the final slash, be measured. For "a/bc" the lengths
    // are 1 and 2, then componentStart becomes 5 and the loop ends.
    while (componentStart <= path.size()) {
        std::size_t slash = path.find('/', componentStart);
        if (slash == std::string_view::npos) slash = path.size();
        if (slash - componentStart > NAME_MAX) return false;
        componentStart = slash + 1;
    }
    return true;
}

bool timesFollowWrites(long type) {
    // The kernel's magic numbers (linux/magic.h; exFAT's is newer than some headers).
    constexpr unsigned long kUntrusted[] = {
        0x4d44,      // MSDOS_SUPER_MAGIC: FAT12/16/32, vfat
        0x2011BAB0,  // EXFAT_SUPER_MAGIC
        0x65735546,  // FUSE_SUPER_MAGIC: fuse and fuseblk alike
        0x6969,      // NFS_SUPER_MAGIC
        0x517B,      // SMB_SUPER_MAGIC
        0xFF534D42,  // CIFS_SUPER_MAGIC
        0xFE534D42,  // SMB2_SUPER_MAGIC
        0x01021997,  // V9FS_MAGIC
        0x73757245,  // CODA_SUPER_MAGIC
        0x5346414F,  // AFS_SUPER_MAGIC
        0x6B414653,  // AFS_FS_MAGIC
        0x00C36400,  // CEPH_SUPER_MAGIC
        0x564C,      // NCP_SUPER_MAGIC
        0x786F4256,  // VBOXSF_SUPER_MAGIC
    };
    // f_type is a signed word on some ABIs: compare its low 32 bits.
    const auto value = static_cast<unsigned long>(type) & 0xFFFFFFFFUL;
    // Any type not listed, unknown ones included, counts as one whose times follow writes.
    for (unsigned long untrusted : kUntrusted)
        if (value == untrusted) return false;
    return true;
}

std::int64_t fileBytes(const std::filesystem::path& path) {
    try {
        // A missing file and an empty one both give 0.
        return SourceMetadata::read(path).bytes;
    } catch (const std::system_error&) {
        return 0;
    }
}

}  // namespace talvian
