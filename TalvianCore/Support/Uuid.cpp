/*
 * Makes, parses and prints 16-byte version 4 UUIDs. random fills the bytes from the kernel, then
 * stamps the version and variant bits. parse reads the 36-character hyphenated form in either
 * case, and string writes that same form in upper case.
 */
#include "Uuid.h"

#include <sys/random.h>

#include <cerrno>
#include <random>

namespace talvian {

Uuid Uuid::random() {
    Uuid uuid;
    std::size_t filled = 0;
    // getrandom may return fewer bytes than asked or be interrupted by a signal (EINTR), so the
    // loop repeats until all 16 bytes are filled.
    while (filled < uuid.bytes.size()) {
        ssize_t n = getrandom(uuid.bytes.data() + filled, uuid.bytes.size() - filled, 0);
        if (n > 0) {
            filled += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            // getrandom cannot fail on a modern kernel; keep identities unique regardless.
            std::random_device device;
            for (auto& byte : uuid.bytes) byte = static_cast<std::uint8_t>(device());
            filled = uuid.bytes.size();
        }
    }
    // These put version 4 in the high nibble of byte 6 and variant 10 in the top bits of byte 8:
    // 0xFF becomes 0x4F and 0xBF.
    uuid.bytes[6] = static_cast<std::uint8_t>((uuid.bytes[6] & 0x0F) | 0x40);
    uuid.bytes[8] = static_cast<std::uint8_t>((uuid.bytes[8] & 0x3F) | 0x80);
    return uuid;
}

static int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    Uuid uuid;
    std::size_t byte = 0;
    for (std::size_t i = 0; i < text.size();) {
        // Hyphens stand at offsets 8, 13, 18 and 23, and every other pair of characters is one
        // byte. So exactly 16 bytes are read, and i + 1 stays below 36.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        int high = hexValue(text[i]);
        int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        uuid.bytes[byte++] = static_cast<std::uint8_t>(high * 16 + low);
        i += 2;
    }
    return uuid;
}

std::string Uuid::string() const {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        text.push_back(kDigits[bytes[i] >> 4]);
        text.push_back(kDigits[bytes[i] & 0x0F]);
    }
    return text;
}

}  // namespace talvian
