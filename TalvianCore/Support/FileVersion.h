#pragma once
// One version of one file, held open: its facts and its content are read through one
// descriptor, so a digest can never describe another file than the facts recorded beside it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "FileIdentity.h"
#include "FileSystem.h"
#include "MediaFingerprint.h"

namespace talvian {

class FileVersion {
  public:
    // Opens `path` read-only (close-on-exec; non-blocking and without a controlling terminal,
    // so that a FIFO or a device is not waited for) and takes its facts from the descriptor.
    // Throws std::system_error (generic category) with the errno, as SourceMetadata::read
    // does: ENOENT and ENOTDIR mean the file is missing. Any thread.
    explicit FileVersion(const std::filesystem::path& path);
    // The same, with a failure as readError gives it.
    static FileVersion open(const std::filesystem::path& path);

    const std::filesystem::path& path() const { return path_; }
    // The facts as the descriptor showed them when the file was opened.
    const SourceMetadata& metadata() const { return metadata_; }
    int descriptor() const { return fd_.get(); }

    // SHA-256 of the whole file read through the descriptor from its first byte (whatever
    // its offset), as MediaFingerprint::sha256 reads a file by name: same token checks,
    // progress and errors. Any thread; blocking.
    std::string sha256(const Cancellation& cancellation, const FractionCallback& progress = {}) const;

    // True while this is still the one version under its name: the descriptor's facts are
    // what they were when it was opened (nothing rewrote it in place) and the name still leads
    // to this very file with the same facts (nothing was renamed over it or removed), even
    // when size and time were made to match. Never throws.
    bool unchanged() const;

    // Whether the file system holding this version moves its times at every write
    // (timesFollowWrites): when not, equal facts prove nothing and a known digest must decide.
    // False when the file system cannot be asked. Never throws.
    bool timesFollowWrites() const;

    // What a copy reports as it goes: bytes written so far, then the fractions of the two
    // reads that prove it (this version again, the copy as written).
    struct CopyProgress {
        std::function<void(std::int64_t bytes)> copying;
        FractionCallback checkingSource;
        FractionCallback checkingCopy;
    };
    // Copies this version from its first byte into `output`, an open empty file that `copy`
    // names, then syncs and closes it, and proves the copy: it holds as many bytes as this
    // version, the digest of what was written is the digest of this version read again through
    // the descriptor and of the copy read back by its name, and this version is still unchanged()
    // afterwards. Returns that digest, or nothing when any of it does not hold. The token is read
    // at every piece. Throws the cancellation sentence, the read errors naming this file and
    // fileError "写入" naming `shownAs` (the name the user knows the copy by). Blocking.
    std::optional<std::string> copyVerified(UniqueFd output, const std::filesystem::path& copy,
                                            const std::filesystem::path& shownAs,
                                            const Cancellation& cancellation,
                                            const CopyProgress& progress = {}) const;

  private:
    std::filesystem::path path_;
    UniqueFd fd_;
    SourceMetadata metadata_;
};

}  // namespace talvian
