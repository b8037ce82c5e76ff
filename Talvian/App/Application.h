#pragma once
// The process's whole way in and out, one function that main and the quit tests' host both run:
// the answer to `--help` and `--version` (then nothing else), the Qt application, a hand-over to the instance
// already running, if any, its look and the Chinese texts of Qt's own dialogs, then the application's
// content, the quit's teardown and the termination signals, then the event loop, then the end of the process.

#include "ApplicationContent.h"

namespace talvian {

// Runs the application and returns the process's status for main to return (unless work
// outlived the quit's bound: then the process ends inside, see endProcess). Without
// `makeContent`, the content is the application's window (TalvianApp); the quit tests' host
// gives its own controller with work that does not end.
int runApplication(int argc, char** argv, const ApplicationContentFactory& makeContent = {});

}  // namespace talvian
