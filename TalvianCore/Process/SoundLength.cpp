#include "SoundLength.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "MediaProbe.h"
#include "Model/CutProject.h"
#include "Support/FileSystem.h"

namespace talvian::SoundLength {

namespace {

// ffprobe's names for the raw sound streams whose length it estimates from the bit rate.
constexpr std::string_view kEstimatingFormats[] = {"mp3",  "aac", "amr",    "ac3",
                                                   "eac3", "dts", "truehd", "mlp"};
// ffprobe's name for Ogg, whose chained streams state only the last one's length.
constexpr std::string_view kUnderstatingFormat = "ogg";

// Chunks walked in a WAV header before giving up on finding its sound (a guard on garbage).
constexpr int kMaximumWavChunks = 64;
// Sizes a WAV writer leaves in the header while it records: the length is unknown.
constexpr std::uint32_t kUnknownWavSizes[] = {0, 0xFFFFFFFF};

// Raw AMR: the magic line, then frames whose first byte names their type (bits 3…6), which
// fixes their size in bytes, header byte included. Every frame holds 20 ms.
constexpr std::string_view kAmrNarrowMagic = "#!AMR\n";
constexpr std::string_view kAmrWideMagic = "#!AMR-WB\n";
constexpr std::array<std::uint8_t, 16> kAmrNarrowFrameBytes = {13, 14, 16, 18, 20, 21, 27, 32,
                                                               6,  1,  1,  1,  1,  1,  1,  1};
constexpr std::array<std::uint8_t, 16> kAmrWideFrameBytes = {18, 24, 33, 37, 41, 47, 51, 59,
                                                             61, 6,  1,  1,  1,  1,  1,  1};
constexpr double kAmrFrameSeconds = 0.020;
constexpr std::size_t kAmrReadBytes = 65536;

// How far past its tags an MP3's first frame is looked for, and how many tags are skipped.
constexpr std::size_t kMp3SyncSearchBytes = 65536;
constexpr int kMaximumId3Tags = 4;
constexpr std::size_t kId3HeaderBytes = 10;
// Where a Layer III frame's side information ends (after the 4 header bytes): MPEG-1 stereo,
// MPEG-1 mono, MPEG-2 and 2.5 stereo, MPEG-2 and 2.5 mono.
constexpr std::size_t kXingOffsetMpeg1Stereo = 4 + 32;
constexpr std::size_t kXingOffsetMpeg1Mono = 4 + 17;
constexpr std::size_t kXingOffsetMpeg2Stereo = 4 + 17;
constexpr std::size_t kXingOffsetMpeg2Mono = 4 + 9;
constexpr std::size_t kVbriOffset = 4 + 32;
constexpr std::uint32_t kXingFramesFlag = 1;
constexpr std::uint32_t kXingBytesFlag = 2;
// ffmpeg drops a frame count whose file holds more than a sixteenth more than the header's
// byte count (two files joined) and guesses from the bit rate instead.
constexpr int kJoinedShareShift = 4;

std::uint32_t littleEndian32(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

std::uint32_t bigEndian32(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | static_cast<std::uint32_t>(bytes[3]);
}

// An Ogg page: the capture pattern, the version (0), the header type, then 20 bytes of granule
// position, serial number, sequence number and checksum, and the count of lacing values, which
// follow the header and add up to the size of the page's body.
constexpr std::string_view kOggCapture = "OggS";
constexpr std::size_t kOggHeaderBytes = 27;
constexpr std::size_t kOggVersionAt = 4;
constexpr std::size_t kOggHeaderTypeAt = 5;
constexpr std::size_t kOggGranuleAt = 6;
constexpr std::size_t kOggSegmentCountAt = 26;
constexpr unsigned char kOggBeginningOfStream = 0x02;
// A page's header with the most lacing values there can be: one read takes any page's header.
constexpr std::size_t kOggLargestHeaderBytes = kOggHeaderBytes + 255;

// Up to `size` bytes of `fd` from `offset`; fewer at the end of the file, none on an error.
std::vector<unsigned char> readSome(int fd, std::uint64_t offset, std::size_t size) {
    std::vector<unsigned char> bytes(size);
    std::size_t filled = 0;
    while (filled < size) {
        const ssize_t n =
            ::pread(fd, bytes.data() + filled, size - filled, static_cast<off_t>(offset + filled));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        filled += static_cast<std::size_t>(n);
    }
    bytes.resize(filled);
    return bytes;
}

// Where the first thing after the ID3v2 tags at the start of the file begins.
std::uint64_t afterId3Tags(int fd) {
    std::uint64_t offset = 0;
    for (int tag = 0; tag < kMaximumId3Tags; ++tag) {
        const auto header = readSome(fd, offset, kId3HeaderBytes);
        if (header.size() < kId3HeaderBytes || std::memcmp(header.data(), "ID3", 3) != 0) break;
        // The size is "synchsafe": seven bits in each of four bytes.
        std::uint64_t size = 0;
        for (int i = 6; i < 10; ++i) {
            if (header[i] & 0x80) return offset;
            size = size << 7 | header[i];
        }
        const bool footer = header[5] & 0x10;
        offset += kId3HeaderBytes + size + (footer ? kId3HeaderBytes : 0);
    }
    return offset;
}

// A plausible MPEG audio frame header: sync, and no reserved version, layer, bit rate or rate.
bool isFrameHeader(const unsigned char* h) {
    return h[0] == 0xFF && (h[1] & 0xE0) == 0xE0 && ((h[1] >> 3) & 3) != 1 && ((h[1] >> 1) & 3) != 0 &&
           (h[2] >> 4) != 15 && ((h[2] >> 2) & 3) != 3;
}

// The container's name as ffprobe gives it ("format" → "format_name").
std::optional<std::string> formatName(const nlohmann::json& answer) {
    if (!answer.is_object()) return std::nullopt;
    const auto format = answer.find("format");
    if (format == answer.end() || !format->is_object()) return std::nullopt;
    const auto name = format->find("format_name");
    if (name == format->end() || !name->is_string()) return std::nullopt;
    return name->get<std::string>();
}

}  // namespace

bool mayEstimate(const nlohmann::json& answer) {
    if (MediaProbe::durationIsMeasured(answer)) return true;
    const auto name = formatName(answer);
    return name && std::ranges::find(kEstimatingFormats, *name) != std::end(kEstimatingFormats);
}

bool mayUnderstate(const nlohmann::json& answer) {
    return formatName(answer) == kUnderstatingFormat;
}

bool isEstimated(const nlohmann::json& answer, const std::filesystem::path& file) {
    if (!mayEstimate(answer)) return false;
    return !(formatName(answer) == "mp3" && mp3StatesFrameCount(file));
}

bool fitsTimeline(const nlohmann::json& answer, const MediaInfo& probed, double projectDuration) {
    if (!probed.hasVideo && mayEstimate(answer)) return true;
    if (!probed.hasVideo && mayUnderstate(answer) && projectDuration > probed.duration) return true;
    return std::fabs(probed.duration - projectDuration) <= kSourceDurationTolerance;
}

std::optional<double> wavStatedSeconds(const std::filesystem::path& file) {
    const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::nullopt;
    const auto riff = readSome(fd.get(), 0, 12);
    if (riff.size() < 12 || std::memcmp(riff.data(), "RIFF", 4) != 0 ||
        std::memcmp(riff.data() + 8, "WAVE", 4) != 0)
        return std::nullopt;
    std::optional<std::uint32_t> byteRate;
    std::uint64_t offset = riff.size();
    for (int chunk = 0; chunk < kMaximumWavChunks; ++chunk) {
        const auto header = readSome(fd.get(), offset, 8);
        if (header.size() < 8) return std::nullopt;
        const std::uint32_t size = littleEndian32(header.data() + 4);
        if (std::memcmp(header.data(), "fmt ", 4) == 0) {
            // Format tag, channels and sample rate come first, then the bytes per second.
            const auto format = readSome(fd.get(), offset + header.size(), 12);
            if (format.size() < 12) return std::nullopt;
            byteRate = littleEndian32(format.data() + 8);
        } else if (std::memcmp(header.data(), "data", 4) == 0) {
            if (!byteRate || *byteRate == 0 ||
                std::ranges::find(kUnknownWavSizes, size) != std::end(kUnknownWavSizes))
                return std::nullopt;
            return static_cast<double>(size) / *byteRate;
        }
        offset += header.size() + size + (size & 1);  // chunks are padded to even sizes
    }
    return std::nullopt;
}

std::optional<double> amrFramedSeconds(const std::filesystem::path& file, const Cancellation& cancellation) {
    const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::nullopt;
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    const auto fileSize = static_cast<std::uint64_t>(status.st_size);

    const auto start = readSome(fd.get(), 0, kAmrWideMagic.size());
    const std::string_view head(reinterpret_cast<const char*>(start.data()), start.size());
    const std::array<std::uint8_t, 16>* sizes = nullptr;
    std::uint64_t next = 0;
    if (head.starts_with(kAmrWideMagic)) {
        sizes = &kAmrWideFrameBytes;
        next = kAmrWideMagic.size();
    } else if (head.starts_with(kAmrNarrowMagic)) {
        sizes = &kAmrNarrowFrameBytes;
        next = kAmrNarrowMagic.size();
    } else {
        return std::nullopt;
    }

    // Frames are walked by their first bytes, chunk by chunk; `next` is where the next one starts.
    std::uint64_t frames = 0;
    while (next < fileSize) {
        cancellation.check();
        const std::uint64_t chunkStart = next;
        const auto chunk = readSome(fd.get(), chunkStart, kAmrReadBytes);
        if (chunk.empty()) break;
        const std::uint64_t chunkEnd = chunkStart + chunk.size();
        while (next < chunkEnd) {
            next += (*sizes)[(chunk[next - chunkStart] >> 3) & 15];
            if (next <= fileSize) ++frames;
        }
    }
    return static_cast<double>(frames) * kAmrFrameSeconds;
}

bool mp3StatesFrameCount(const std::filesystem::path& file) {
    const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return false;
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) return false;
    const auto fileSize = static_cast<std::uint64_t>(status.st_size);
    const std::uint64_t start = afterId3Tags(fd.get());
    const auto bytes = readSome(fd.get(), start, kMp3SyncSearchBytes);
    for (std::size_t at = 0; at + 4 <= bytes.size(); ++at) {
        const unsigned char* header = bytes.data() + at;
        if (!isFrameHeader(header)) continue;
        const bool mpeg1 = ((header[1] >> 3) & 3) == 3;
        const bool layer3 = ((header[1] >> 1) & 3) == 1;
        const bool mono = (header[3] >> 6) == 3;
        if (!layer3) return false;
        const std::size_t xing = mpeg1 ? (mono ? kXingOffsetMpeg1Mono : kXingOffsetMpeg1Stereo)
                                       : (mono ? kXingOffsetMpeg2Mono : kXingOffsetMpeg2Stereo);
        const auto tagAt = [&](std::size_t offset, const char* tag) {
            return at + offset + 4 <= bytes.size() && std::memcmp(header + offset, tag, 4) == 0;
        };
        if (tagAt(xing, "Xing") || tagAt(xing, "Info")) {
            if (at + xing + 16 > bytes.size()) return false;
            const std::uint32_t flags = bigEndian32(header + xing + 4);
            if (!(flags & kXingFramesFlag) || bigEndian32(header + xing + 8) == 0) return false;
            if (!(flags & kXingBytesFlag)) return true;
            // The byte count follows the frame count. A file cut short keeps its count (and is
            // measured against it); one that holds much more is two joined.
            const std::uint64_t stated = bigEndian32(header + xing + 12);
            const std::uint64_t held = fileSize > start + at ? fileSize - start - at : 0;
            return !(held > stated && held - stated > stated >> kJoinedShareShift);
        }
        return tagAt(kVbriOffset, "VBRI");
    }
    return false;
}

std::vector<std::int64_t> oggLinkOffsets(const std::filesystem::path& file) {
    const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return {};
    std::vector<std::int64_t> links;
    std::uint64_t offset = 0;
    // Whether the page before was a beginning-of-stream page: a recording of several streams
    // opens with one such page for each, all before its first page of data.
    bool afterBeginning = false;
    // Whether the last recording has a page that ends a packet of data (a granule position other
    // than 0 and -1) after its headers: a later one that stops after them holds nothing to play,
    // and its bytes are left to the recording before it.
    bool lastHasData = false;
    while (true) {
        const auto header = readSome(fd.get(), offset, kOggLargestHeaderBytes);
        if (header.size() < kOggHeaderBytes ||
            std::memcmp(header.data(), kOggCapture.data(), kOggCapture.size()) != 0 ||
            header[kOggVersionAt] != 0)
            break;
        const std::size_t segments = header[kOggSegmentCountAt];
        if (header.size() < kOggHeaderBytes + segments) break;
        const bool beginning = (header[kOggHeaderTypeAt] & kOggBeginningOfStream) != 0;
        if (links.empty() && !beginning) return {};
        if (beginning && !afterBeginning) {
            if (links.size() > 1 && !lastHasData) links.pop_back();
            links.push_back(static_cast<std::int64_t>(offset));
            lastHasData = false;
        }
        std::uint64_t granule = 0;
        for (std::size_t i = 0; i < 8; ++i)
            granule |= static_cast<std::uint64_t>(header[kOggGranuleAt + i]) << (8 * i);
        if (!beginning && granule != 0 && granule != ~std::uint64_t{0}) lastHasData = true;
        afterBeginning = beginning;
        std::uint64_t body = 0;
        for (std::size_t i = 0; i < segments; ++i) body += header[kOggHeaderBytes + i];
        offset += kOggHeaderBytes + segments + body;
    }
    if (links.size() > 1 && !lastHasData) links.pop_back();
    return links;
}

}  // namespace talvian::SoundLength
