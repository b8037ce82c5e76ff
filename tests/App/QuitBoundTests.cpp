// Quitting is bounded even when background work never ends: a process that runs the
// application's own way in and out (tests/App/QuitHost calls runApplication) with a read that
// ignores its cancellation, or that is stuck while its child ignores the stop, or whose preview
// player blocks in its own end, ends within the quit's bound plus a second of a termination
// signal; a second signal during the teardown ends it at once, with that signal's status. Past
// the bound, the process ends without exit()'s handlers, so that nothing on the way out meets the
// abandoned work. The work's child goes with the process, and what the work left on disk is no
// longer held, so the next start's sweep removes it.

#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <set>
#include <string>

#include "App/QuitTeardown.h"
#include "ChildProcesses.h"
#include "ProcessTestSupport.h"
#include "Support/FileSystem.h"
#include "TestSupport.h"

namespace talvian {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::StartedProcess;
using test::TempDir;
using test::workEntries;

const fs::path kHost = TALVIAN_QUIT_HOST;

// The required end: the quit's own bound, and what a machine busy with other work takes for
// everything after it (work that nothing bounds never ends).
constexpr auto kEndedWithin = kQuitBound + 5s;
constexpr auto kReadyWithin = test::kWaitDeadline;

struct BackgroundRead {
    const char* name;
    const char* behaviour;       // the host's first argument
    bool leavesWorkForTheSweep;  // the run's work folder outlives the process
    int secondSignal = 0;        // sent once the teardown has begun; 0: none
};

void PrintTo(const BackgroundRead& work, std::ostream* out) {
    *out << work.name;
}

class QuitWithBackgroundWork : public testing::TestWithParam<BackgroundRead> {};

TEST_P(QuitWithBackgroundWork, EndsWithinTheBoundAndLeavesNothingRunning) {
    const BackgroundRead work = GetParam();
    TempDir dir;
    const fs::path temporary = dir / "tmp";
    const fs::path logs = dir / "logs";
    fs::create_directories(temporary);
    fs::create_directories(logs);
    StartedProcess host(kHost, {work.behaviour}, logs,
                        {{"QT_QPA_PLATFORM", "offscreen"},
                         {"TMPDIR", temporary.string()},
                         {"XDG_DATA_HOME", (dir / "data").string()},
                         {"XDG_CONFIG_HOME", (dir / "config").string()}});
    std::string ready;
    ASSERT_TRUE(test::pollUntil(
        [&] {
            ready = host.standardOutput();
            return ready.find('\n') != std::string::npos;
        },
        kReadyWithin))
        << host.standardError();
    const pid_t child = std::stoi(ready.substr(ready.find(' ') + 1));
    if (work.leavesWorkForTheSweep) {
        ASSERT_GT(child, 0);
        EXPECT_FALSE(test::processEnded(child));
        ASSERT_EQ(workEntries(temporary).size(), 1u);
    }

    const auto signalled = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(host.pid(), SIGTERM), 0);
    if (work.secondSignal != 0) {
        ASSERT_TRUE(test::pollUntil(
            [&] { return host.standardOutput().find("quitting") != std::string::npos; }, kEndedWithin))
            << host.standardError();
        ASSERT_EQ(::kill(host.pid(), work.secondSignal), 0);
    }
    const auto status = host.waitForExit(std::chrono::duration_cast<std::chrono::milliseconds>(
        kEndedWithin - (std::chrono::steady_clock::now() - signalled)));
    ASSERT_TRUE(status.has_value()) << "still running " << kEndedWithin.count() << " ms after the signal\n"
                                    << host.standardError();
    // The second signal's own status shows that it, and not the end of the bound, ended it.
    const int expected = 128 + (work.secondSignal != 0 ? work.secondSignal : SIGTERM);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == expected) << *status << "\n"
                                                                        << host.standardError();
    // Work still running past the bound ends with the process at once, so that exit()'s handlers
    // never meet it; work that ended in time leaves the ordinary way. A second signal ends it at
    // once too.
    const bool endedInTime = std::string(work.behaviour) == "polite" && work.secondSignal == 0;
    EXPECT_EQ(host.standardOutput().find("exit handlers") != std::string::npos, endedInTime)
        << host.standardOutput();

    if (work.leavesWorkForTheSweep) {
        // The child ignored the stop; the end of the thread that started it kills it.
        EXPECT_TRUE(test::pollUntil([&] { return test::processEnded(child); }));
        const auto left = workEntries(temporary);
        ASSERT_EQ(left.size(), 1u);
        EXPECT_FALSE(test::lockIsHeld(temporary / *left.begin()));
        removeStaleWork(temporary);
    }
    EXPECT_EQ(workEntries(temporary), std::set<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Work, QuitWithBackgroundWork,
    testing::Values(BackgroundRead{"IgnoresItsCancellation", "ignoring", false},
                    BackgroundRead{"StuckWhileItsChildIgnoresTheStop", "stuck-child", true},
                    BackgroundRead{"EndsWhenCancelled", "polite", false},
                    BackgroundRead{"PreviewPlayerStuckInItsEnd", "stalled-preview", false},
                    BackgroundRead{"SecondSignalDuringTheTeardown", "ignoring", false, SIGINT},
                    BackgroundRead{"SecondSignalWhileTheChildIgnoresTheStop", "stuck-child", true, SIGHUP}),
    [](const testing::TestParamInfo<BackgroundRead>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace talvian
