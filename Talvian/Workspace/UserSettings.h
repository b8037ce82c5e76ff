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

// Unsets the XDG base directories (config, data, cache, state, runtime) whose value is not an
// absolute path: the base-directory rules make such a value invalid, and left in place Qt would
// put the settings and caches under the current folder. First thing in the process, before
// anything reads them.
void ignoreRelativeBaseDirectories();

}  // namespace talvian
