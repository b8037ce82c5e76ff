#pragma once
// The controller and the core hand texts over as UTF-8 std::string; Qt shows QString. One
// conversion for every layer above the kit, so no file keeps its own copy; and one reading of a
// shown text for screen readers.

#include <QString>

#include <string>

namespace talvian {

// `text` (UTF-8) as a QString, whole: embedded NULs and invalid bytes as QString::fromStdString
// treats them.
inline QString qt(const std::string& text) {
    return QString::fromStdString(text);
}

// What a screen reader is given for a shown text: the text without the isolate marks (U+2068
// FIRST STRONG ISOLATE, U+2069 POP DIRECTIONAL ISOLATE) that displayedName puts around every
// file name and path. They only keep a drawn name from reordering the text beside it; a reader
// gets the characters in their order, and the marks read as noise on a braille line. A name
// itself holds none: displayedName shows its own bidi controls as visible marks. Every
// accessible name and description made from a shown text goes through here.
inline QString spokenText(QString text) {
    text.remove(QChar(u'\u2068'));
    text.remove(QChar(u'\u2069'));
    return text;
}

}  // namespace talvian
