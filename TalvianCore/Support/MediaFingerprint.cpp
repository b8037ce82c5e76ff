/*
 * Computes SHA-256 digests with OpenSSL's EVP interface, either whole or in pieces, and copies one
 * descriptor to another while hashing what it writes. Sha256 wraps one digest context behind a
 * private struct. The file overload opens the file and hands it to the descriptor version, which
 * reads with pread in kChunkBytes pieces and so leaves the offset alone. copyWithDigest uses read
 * instead, so it starts where the input's offset stands. Every OpenSSL failure becomes the same
 * MediaError.
 */
#include "MediaFingerprint.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "CryptoLibrary.h"
#include "FileSystem.h"
#include "Localization.h"

namespace talvian::MediaFingerprint {

namespace {

struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextFree>;

// OpenSSL only fails here when it runs out of memory or lacks the algorithm; neither
// has a better sentence for the user than that the check could not be made.
MediaError digestError() {
    return MediaError(L("无法核对文件内容。可稍后重试。"));
}

std::string hexadecimal(const unsigned char* bytes, unsigned int count) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(count * 2);
    for (unsigned int i = 0; i < count; ++i) {
        // High nibble first, so the byte 0x3a becomes "3a".
        text.push_back(kDigits[bytes[i] >> 4]);
        text.push_back(kDigits[bytes[i] & 0x0f]);
    }
    return text;
}

}  // namespace

struct Sha256::Context {
    DigestContext digest{EVP_MD_CTX_new()};
};

// The comma operator calls keepCryptoLibraryUntilExit before the context is allocated.
Sha256::Sha256() : context_((keepCryptoLibraryUntilExit(), std::make_unique<Context>())) {
    // A null context from EVP_MD_CTX_new fails the same way as a failed init.
    if (!context_->digest || EVP_DigestInit_ex(context_->digest.get(), EVP_sha256(), nullptr) != 1)
        throw digestError();
}

Sha256::~Sha256() = default;

void Sha256::add(std::string_view bytes) {
    if (EVP_DigestUpdate(context_->digest.get(), bytes.data(), bytes.size()) != 1) throw digestError();
}

std::string Sha256::finish() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    // For SHA-256 the length comes back as 32, which gives 64 digits.
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_->digest.get(), digest, &length) != 1) throw digestError();
    return hexadecimal(digest, length);
}

std::string sha256(std::string_view bytes) {
    Sha256 digest;
    digest.add(bytes);
    return digest.finish();
}

std::string sha256(const std::filesystem::path& file, const Cancellation& cancellation,
                   const FractionCallback& progress) {
    cancellation.check();
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd) throw readError(file, errno);
    return sha256(fd.get(), file, cancellation, progress);
}

std::string sha256(int fd, const std::filesystem::path& file, const Cancellation& cancellation,
                   const FractionCallback& progress) {
    cancellation.check();
    struct stat info {};
    // The size is floored at 1, and a failed fstat gives 1, so the fraction never divides by zero;
    // a 3 MiB file reports 1/3, 2/3, then 1.
    double total = ::fstat(fd, &info) == 0 ? std::max<double>(static_cast<double>(info.st_size), 1) : 1;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    Sha256 digest;
    std::vector<char> chunk(kChunkBytes);
    off_t offset = 0;
    for (;;) {
        // Positioned reads: the descriptor's own offset (a copy made through it) never matters.
        ssize_t count = ::pread(fd, chunk.data(), chunk.size(), offset);
        if (count < 0) {
            // A read interrupted by a signal is retried at the same offset.
            if (errno == EINTR) continue;
            throw readError(file, errno);
        }
        if (count == 0) break;
        cancellation.check();
        digest.add(std::string_view(chunk.data(), static_cast<std::size_t>(count)));
        offset += count;
        // Clamped to 1 for a file that grew after fstat.
        if (progress) progress(std::min(static_cast<double>(offset) / total, 1.0));
    }
    cancellation.check();
    return digest.finish();
}

CopiedBytes copyWithDigest(int input, const std::filesystem::path& inputPath, int output,
                           const std::filesystem::path& outputPath, const Cancellation& cancellation,
                           const std::function<void(std::int64_t copiedBytes)>& copied) {
    Sha256 digest;
    std::string chunk(kChunkBytes, '\0');
    std::int64_t total = 0;
    for (;;) {
        ssize_t count = ::read(input, chunk.data(), chunk.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            throw fileError(L("读取"), inputPath, errno);
        }
        if (count == 0) break;
        cancellation.check();
        std::string_view piece(chunk.data(), static_cast<std::size_t>(count));
        // The piece is hashed only after it was written in full, so the digest covers exactly the
        // bytes the output received.
        if (int code = writeAll(output, piece); code != 0) throw fileError(L("写入"), outputPath, code);
        digest.add(piece);
        total += count;
        if (copied) copied(total);
    }
    // Nothing is flushed or closed here; the caller owns both descriptors.
    return CopiedBytes{total, digest.finish()};
}

}  // namespace talvian::MediaFingerprint
