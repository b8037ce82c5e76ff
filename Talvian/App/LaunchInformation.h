#pragma once
// What the program says about itself on the command line: `talvian --help` (the launch options)
// and `talvian --version`. Both are answered before anything of Qt exists, so they need no
// display, start no instance and open no window. Any thread; reads only the Localizable table.

#include <optional>
#include <string>

namespace talvian {

// The text to print on standard output instead of starting, when the launch arguments ask for
// it: the first "--help" or "--version" among them wins; the folder after "--output" is never an
// option ("--output --help" exports into a folder named "--help"). None for every other launch.
// `argv` holds `argc` arguments, the program's name first.
std::optional<std::string> launchInformation(int argc, const char* const* argv);

// "Talvian 1.0.0", the version the build installs, and a line break.
std::string versionInformation();
// The name, the summary, the usage and each launch option with what it does, in Chinese.
std::string helpInformation();

}  // namespace talvian
