#include "FileVersion.h"

#include <fcntl.h>

#include <cerrno>
#include <system_error>

namespace talvian {

FileVersion::FileVersion(const std::filesystem::path& path)
    : path_(path), fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)) {
    if (!fd_) throw std::system_error(errno != 0 ? errno : EIO, std::generic_category());
    metadata_ = SourceMetadata::ofDescriptor(fd_.get());
}

FileVersion FileVersion::open(const std::filesystem::path& path) {
    try {
        return FileVersion(path);
    } catch (const std::system_error& error) {
        throw readError(path, error.code().value());
    }
}

std::string FileVersion::sha256(const Cancellation& cancellation, const FractionCallback& progress) const {
    return MediaFingerprint::sha256(fd_.get(), path_, cancellation, progress);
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
