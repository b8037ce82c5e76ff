#pragma once
// Where the application keeps what the user chose between runs (the output folder, an edit kept
// at a forced quit, the update checks): one settings store, opened only here.

#include <QSettings>
#include <memory>

namespace talvian {

// The user's settings of this application, in the platform's place for organisation and
// application "Talvian". Each call opens the store anew: a value written through one object is
// read through another once the first is synced or destroyed. One object per thread.
std::unique_ptr<QSettings> openUserSettings();

}  // namespace talvian
