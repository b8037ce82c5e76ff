#pragma once
// The controller and the core hand texts over as UTF-8 std::string; Qt shows QString. One
// conversion for every layer above the kit, so no file keeps its own copy.

#include <QString>

#include <string>

namespace talvian {

// `text` (UTF-8) as a QString, whole: embedded NULs and invalid bytes as QString::fromStdString
// treats them.
inline QString qt(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace talvian
