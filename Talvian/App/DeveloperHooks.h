#pragma once
// Eight switches for the developer's tools, read from the environment and inert without it:
//   TALVIAN_SCREENSHOT=<file.png>  once the window is idle (with "--demo": the sample analysed),
//                                  writes a PNG of the whole screen, prints the source, whether
//                                  the preview is ready and the notice shown, and quits;
//   TALVIAN_SCREENSHOT_KEYS=<k,k…>  before that shot, presses these keys one by one, each once
//                                  the window is idle ("Down", "+", "grip" focuses a grip,
//                                  "click:添加切点" clicks that button …);
//   TALVIAN_SCREENSHOT_SIZE=<WxH>   the window's size for that shot;
//   TALVIAN_SCREENSHOT_WHILE_BUSY=1 takes that shot while a job runs (once it shows progress)
//                                  instead of once the window is idle;
//   TALVIAN_SCREENSHOT_PATIENCE=<s>  how many seconds to wait for idle before that shot is taken
//                                  anyway (38 without it);
//   TALVIAN_REPORT_FIRST_PAINT=1   prints "first-paint <ns since the epoch>" when the window
//                                  paints for the first time, then quits;
//   TALVIAN_REPORT_HANDOVER=1      prints "handover: window active|inactive, shown|minimized"
//                                  once a later launch's hand-over was handled, and
//                                  "state: project yes|no; busy yes|no; backup saved|failed"
//                                  whenever that changes.
//   TALVIAN_TIME_LIMIT_SCALE=<x>   stretches every time limit of the program by x (≥ 1), as the
//                                  test programs do for themselves: the tests that run the
//                                  program on a busy machine set it.
// tools/screenshot.sh, bench/startup.sh and the tests use them. Main thread.

class QMainWindow;

namespace talvian {

class InstanceGate;
class Workspace;

// Applies TALVIAN_TIME_LIMIT_SCALE; before any work starts.
void applyTimeLimitSwitch();

void installDeveloperHooks(QMainWindow& window, Workspace& workspace, InstanceGate& gate, bool demo);

}  // namespace talvian
