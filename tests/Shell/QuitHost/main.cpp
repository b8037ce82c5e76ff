// A stand-in for the application's process in the quit tests: the controller with the
// application's own way out (the teardown with its bound, the termination signals, the end of
// the process after the controller is gone), and one background read of the export panel that
// behaves as the first argument says:
//   ignoring     never looks at its cancellation and never ends;
//   stuck-child  starts a child that ignores SIGTERM, then never returns from reading its output,
//                so its run can neither stop the child nor remove its work folder;
//   polite       ends as soon as it is cancelled.
// Prints "ready <child pid or 0>" on standard output once the read is under way, then runs until
// a termination signal.

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <string>
#include <thread>

#include "Player/FakePlayer.h"
#include "Process/Runner.h"
#include "Shell/QuitTeardown.h"
#include "Workspace/Workspace.h"

namespace {

using namespace std::chrono_literals;

void announce(int childID) {
    std::printf("ready %d\n", childID);
    std::fflush(stdout);
}

[[noreturn]] void blockForever() {
    for (;;) std::this_thread::sleep_for(1h);
}

talvian::Workspace::CodecRead readThat(const std::string& behaviour) {
    if (behaviour == "ignoring")
        return [](const talvian::CancellationToken&) -> std::optional<std::string> {
            announce(0);
            blockForever();
        };
    if (behaviour == "stuck-child")
        return [](const talvian::CancellationToken& token) -> std::optional<std::string> {
            std::atomic<int> child = 0;
            talvian::Runner::run(
                "/bin/sh", {"-c", "trap '' TERM; echo started; exec sleep 600"}, token, std::nullopt,
                [&child](std::int32_t id) { child = id; }, {},
                [&child](std::span<const std::byte>) {
                    announce(child);
                    blockForever();
                });
            return std::nullopt;
        };
    return [](const talvian::CancellationToken& token) -> std::optional<std::string> {
        announce(0);
        while (!token->isCancelled()) std::this_thread::sleep_for(10ms);
        return std::nullopt;
    };
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const std::string behaviour = argc > 1 ? argv[1] : "";
    int status = 0;
    {
        talvian::FakeMediaBackend players;
        talvian::Workspace workspace(players, std::nullopt);
        talvian::quitWithTeardown(application, workspace, talvian::kQuitBound);
        talvian::quitOnTerminationSignals(application, [] {});
        workspace.readExportCodecs(readThat(behaviour), [](const std::optional<std::string>&) {});
        status = QCoreApplication::exec();
    }
    return talvian::endProcess(status);
}
