#include "UserSettings.h"

namespace talvian {

std::unique_ptr<QSettings> openUserSettings() {
    return std::make_unique<QSettings>(QStringLiteral("Talvian"), QStringLiteral("Talvian"));
}

}  // namespace talvian
