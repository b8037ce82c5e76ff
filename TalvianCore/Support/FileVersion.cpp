/*
 * Keeps one opened file together with the facts its descriptor showed at open, and checks content
 * and copies against those facts. sha256 reads through the same descriptor with positioned reads.
 * copyVerified rewinds the descriptor and streams it into the output with a running digest, then
 * syncs and closes the output. It returns that digest only when the byte count matches, the source
 * and the copy read back by name hash alike, and unchanged() still holds.
 */
#include "FileVersion.h"

#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "Localization.h"

namespace talvian {

FileVersion::FileVersion(const std::filesystem::path& path)
    : path_(path), fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)) {
    // A failed open that left errno at 0 still reports an error, as EIO.
    if (!fd_) throw std::system_error(errno != 0 ? errno : EIO, std::generic_category());
    metadata_ = SourceMetadata::ofDescriptor(fd_.get());
}

FileVersion FileVersion::open(const std::filesystem::path& path) {
    try {
        return FileVersion(path);
    } catch (const std::system_error& error) {
        // Only the system_error thrown by the constructor is turned into readError's form for this
        // path.
        throw readError(path, error.code().value());
    }
}

std::string FileVersion::sha256(const Cancellation& cancellation, const FractionCallback& progress) const {
    return MediaFingerprint::sha256(fd_.get(), path_, cancellation, progress);
}

std::optional<std::string> FileVersion::copyVerified(UniqueFd output, const std::filesystem::path& copy,
                                                     const std::filesystem::path& shownAs,
                                                     const Cancellation& cancellation,
                                                     const CopyProgress& progress) const {
    cancellation.check();
    // copyWithDigest reads with read(), from wherever the offset stands, so the copy starts at
    // byte 0 only after this rewind.
    if (::lseek(fd_.get(), 0, SEEK_SET) != 0) throw readError(path_, errno);
    ::posix_fadvise(fd_.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    const auto copied = MediaFingerprint::copyWithDigest(fd_.get(), path_, output.get(), shownAs,
                                                         cancellation, progress.copying);
    // The data is flushed, and the descriptor closed with its error checked, before the copy is
    // read back by its name.
    if (::fsync(output.get()) != 0) throw fileError(L("写入"), shownAs, errno);
    if (int code = output.reset(); code != 0) throw fileError(L("写入"), shownAs, code);
    // The copy read back by its name has the written digest only when it holds exactly those bytes.
    if (copied.bytes != metadata_.bytes) return std::nullopt;
    if (sha256(cancellation, progress.checkingSource) != copied.sha256 ||
        MediaFingerprint::sha256(copy, cancellation, progress.checkingCopy) != copied.sha256 || !unchanged())
        return std::nullopt;
    return copied.sha256;
}

bool FileVersion::timesFollowWrites() const {
    struct statfs system {};
    if (::fstatfs(fd_.get(), &system) != 0) return false;
    return talvian::timesFollowWrites(static_cast<long>(system.f_type));
}

bool FileVersion::unchanged() const {
    try {
        return SourceMetadata::ofDescriptor(fd_.get()) == metadata_ &&
               SourceMetadata::read(path_) == metadata_;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace talvian
