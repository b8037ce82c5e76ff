/*
 * Reads UTF-8 one scalar at a time with scalarAt, which every other function here builds on:
 * decodeLossy and isValidUtf8 walk whole texts with it, trimmed finds its ends with it, and
 * replacingScalars rewrites texts scalar by scalar after making them valid. ICU supplies the
 * white-space, line-break, category and bidi properties, and CharacterBreaks supplies grapheme
 * boundaries for the cuts by length. Each cut falls back to whole scalars, or to the whole text,
 * when ICU cannot open its iterator. The visible-name functions layer on each other: controls
 * become spaces, then separators and bidi controls become U+FFFD, then the result is wrapped in an
 * isolate.
 */
#include "UnicodeText.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <memory>

namespace talvian {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr char32_t kReplacementScalar = 0xFFFD;

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

struct BreakIteratorCloser {
    void operator()(UBreakIterator* iterator) const { ubrk_close(iterator); }
};
struct TextCloser {
    void operator()(UText* text) const { utext_close(text); }
};

// A break iterator over user-perceived characters of UTF-8 text; its offsets are byte
// offsets. Holds nothing when ICU lacks its data.
class CharacterBreaks {
  public:
    // One status runs through all three ICU calls; an ICU call that receives a failing status does
    // nothing, so a failed utext_openUTF8 leaves the iterator unopened and usable_ false.
    explicit CharacterBreaks(std::string_view text) {
        UErrorCode status = U_ZERO_ERROR;
        text_.reset(utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status));
        iterator_.reset(ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
        if (U_SUCCESS(status)) ubrk_setUText(iterator_.get(), text_.get(), &status);
        usable_ = U_SUCCESS(status);
    }
    bool usable() const { return usable_; }
    UBreakIterator* get() const { return iterator_.get(); }

  private:
    std::unique_ptr<UText, TextCloser> text_;
    std::unique_ptr<UBreakIterator, BreakIteratorCloser> iterator_;
    bool usable_ = false;
};

}  // namespace

// The caller keeps offset below bytes.size(). The first byte sets the length and the allowed range
// of the second byte; later bytes need only be continuations. For E2 82 at the end of the text,
// length is 3 but valid stops at 2, giving one U+FFFD of length 2. For E0 80, 80 is below the 0xA0
// floor, so E0 alone is the ill-formed part (length 1) and 80 is read next as a lead byte of its
// own.
Utf8Scalar scalarAt(std::string_view bytes, std::size_t offset) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char lead = at(offset);
    if (lead < 0x80) return {lead, 1, true};
    std::size_t length = 0;
    char32_t value = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    // 0xC0 and 0xC1 are excluded because they could only start overlong two-byte forms; they fall
    // to the else branch.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return {kReplacementScalar, 1, false};
    }
    std::size_t valid = 1;
    for (; valid < length; ++valid) {
        const std::size_t k = offset + valid;
        if (k >= bytes.size()) break;
        const unsigned char byte = at(k);
        const bool ok = valid == 1 ? byte >= low && byte <= high : isContinuation(byte);
        if (!ok) break;
        value = (value << 6) | (byte & 0x3F);
    }
    // Returns the valid prefix as the length, so the caller resumes at the byte that broke the
    // sequence instead of skipping it.
    if (valid != length) return {kReplacementScalar, valid, false};
    return {value, length, true};
}

std::string decodeLossy(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const auto scalar = scalarAt(bytes, i);
        if (scalar.wellFormed)
            text.append(bytes.substr(i, scalar.length));
        else
            text.append(kReplacement);
        i += scalar.length;
    }
    return text;
}

bool isValidUtf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const auto scalar = scalarAt(bytes, i);
        if (!scalar.wellFormed) return false;
        i += scalar.length;
    }
    return true;
}

bool isWhiteSpace(char32_t scalar) {
    return u_isUWhiteSpace(static_cast<UChar32>(scalar));
}

bool isLineBreak(char32_t scalar) {
    switch (u_getIntPropertyValue(static_cast<UChar32>(scalar), UCHAR_LINE_BREAK)) {
        case U_LB_MANDATORY_BREAK:
        case U_LB_CARRIAGE_RETURN:
        case U_LB_LINE_FEED:
        case U_LB_NEXT_LINE:
            return true;
        default:
            return false;
    }
}

std::string_view trimmed(std::string_view text, std::string_view alsoTrimmed) {
    const auto trims = [&](const Utf8Scalar& scalar) {
        if (!scalar.wellFormed) return false;
        if (scalar.value < 0x80 &&
            alsoTrimmed.find(static_cast<char>(scalar.value)) != std::string_view::npos)
            return true;
        return isWhiteSpace(scalar.value);
    };
    // from starts at text.size() to mean "no content yet"; to ends up just past the last scalar
    // that stays. When every scalar trims, from stays at size and to at 0, so the result is empty.
    std::size_t from = text.size(), to = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto scalar = scalarAt(text, i);
        if (!trims(scalar)) {
            if (from == text.size()) from = i;
            to = i + scalar.length;
        }
        i += scalar.length;
    }
    return from < to ? text.substr(from, to - from) : std::string_view();
}

std::string leadingCharacters(std::string_view text, std::size_t limitBytes) {
    if (text.size() <= limitBytes) return std::string(text);
    std::size_t end = 0;
    // Keeps the last boundary that fits. For "ab" followed by a 4-byte emoji with limitBytes 4,
    // the boundaries are 1, 2 and 6, so end is 2 and "ab" comes back. When the first character
    // alone is longer than the limit, end stays 0 and the result is empty.
    if (const CharacterBreaks breaks(text); breaks.usable()) {
        for (auto boundary = ubrk_next(breaks.get());
             boundary != UBRK_DONE && static_cast<std::size_t>(boundary) <= limitBytes;
             boundary = ubrk_next(breaks.get()))
            end = static_cast<std::size_t>(boundary);
    } else {
        // Without ICU's data, whole scalars.
        for (std::size_t i = 0; i < text.size();) {
            const auto length = scalarAt(text, i).length;
            if (i + length > limitBytes) break;
            i += length;
            end = i;
        }
    }
    return std::string(text.substr(0, end));
}

std::string firstCharacters(std::string_view text, std::size_t count) {
    // Every character takes at least one byte, so when the text has no more bytes than count it
    // cannot have more than count characters.
    if (text.size() <= count) return std::string(text);  // never more characters than bytes
    std::size_t end = 0;
    if (const CharacterBreaks breaks(text); breaks.usable()) {
        for (std::size_t taken = 0; taken < count; ++taken) {
            const int32_t next = ubrk_next(breaks.get());
            // The text ran out before count characters, so the whole of it is returned.
            if (next == UBRK_DONE) return std::string(text);
            end = static_cast<std::size_t>(next);
        }
    } else {
        // Without ICU's data, whole scalars.
        for (std::size_t taken = 0; taken < count && end < text.size(); ++taken)
            end += scalarAt(text, end).length;
    }
    return std::string(text.substr(0, end));
}

std::string lastCharacters(std::string_view text, std::size_t count) {
    if (text.size() <= count) return std::string(text);  // never more characters than bytes
    const CharacterBreaks breaks(text);
    if (!breaks.usable()) return std::string(text);
    // ubrk_last places the iterator at the text's end; each ubrk_previous then steps back over one
    // whole character.
    int32_t boundary = ubrk_last(breaks.get());
    for (std::size_t taken = 0; taken < count; ++taken) {
        const int32_t previous = ubrk_previous(breaks.get());
        if (previous == UBRK_DONE) return std::string(text);
        boundary = previous;
    }
    return std::string(text.substr(static_cast<std::size_t>(boundary)));
}

bool isControlCharacter(char32_t scalar) {
    return scalar < 0x20 || (scalar >= 0x7F && scalar <= 0x9F);
}

std::string replacingScalars(std::string_view bytes, bool (*replace)(char32_t scalar),
                             std::string_view replacement) {
    // Decoding first means ill-formed bytes never reach the result, and each ill-formed sequence
    // reaches replace as a single U+FFFD.
    const std::string valid = decodeLossy(bytes);
    std::string result;
    result.reserve(valid.size());
    for (std::size_t offset = 0; offset < valid.size();) {
        const Utf8Scalar scalar = scalarAt(valid, offset);
        if (replace(scalar.value))
            result += replacement;
        else
            result.append(valid, offset, scalar.length);
        offset += scalar.length;
    }
    return result;
}

std::string withControlsAsSpaces(std::string_view text) {
    return replacingScalars(text, isControlCharacter, " ");
}

std::string withVisibleControls(std::string_view text) {
    // A separator would break the line; a bidi control would let a name reorder what follows it
    // (a reversed extension): both are shown as one visible mark.
    return replacingScalars(
        withControlsAsSpaces(text),
        [](char32_t scalar) {
            const auto value = static_cast<UChar32>(scalar);
            const auto type = static_cast<UCharCategory>(u_charType(value));
            return type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR ||
                   u_hasBinaryProperty(value, UCHAR_BIDI_CONTROL);
        },
        kReplacement);
}

std::string displayedName(std::string_view nameOrPath) {
    // The bidi controls inside the name, U+2069 among them, were already replaced, so the name
    // cannot end its own isolate early.
    return "\u2068" + withVisibleControls(nameOrPath) + "\u2069";
}

}  // namespace talvian
