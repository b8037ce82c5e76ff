/*
 * Opens the shared settings store and removes non-absolute XDG base-directory variables.
 */
#include "UserSettings.h"

#include <cstdlib>

namespace talvian {

std::unique_ptr<QSettings> openUserSettings() {
    return std::make_unique<QSettings>(QStringLiteral("Talvian"), QStringLiteral("Talvian"));
}

void ignoreRelativeBaseDirectories() {
    for (const char* name :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
        const char* value = std::getenv(name);
        // An empty value is unset too, because its first character is the terminating null and not
        // a slash.
        if (value && value[0] != '/') ::unsetenv(name);
    }
}

}  // namespace talvian
