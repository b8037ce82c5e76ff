#pragma once
// What the program says about itself on the command line: `talvian --help` (the launch options)
// and `talvian --version`. Both are answered before anything of Qt exists, so they need no
// display, start no instance and open no window. Any thread; reads only the Localizable table.

#include <optional>
#include <string>

namespace talvian {

// What the program prints and ends with instead of starting.
struct LaunchAnswer {
    std::string text;
    // On standard error, with status 2: the arguments were refused. Else standard output, 0.
    bool refused = false;

    bool operator==(const LaunchAnswer&) const = default;
};

// The answer to launch arguments that do not start the program: the first "--help" (or "-h") or
// "--version" among them wins; the folder after "--output" is never an option ("--output --help"
// exports into a folder named "--help"). Before them, an option the program does not know, or
// "--output" with no folder after it, is refused: one Chinese line, then the usage. None for
// every other launch. `argv` holds `argc` arguments, the program's name first.
std::optional<LaunchAnswer> launchInformation(int argc, const char* const* argv);

// "Talvian 1.0.0", the version the build installs, and a line break.
std::string versionInformation();
// The name, the summary, the usage and each launch option with what it does, in Chinese.
std::string helpInformation();
// The usage and each launch option, as the help gives them.
std::string usageInformation();

}  // namespace talvian
