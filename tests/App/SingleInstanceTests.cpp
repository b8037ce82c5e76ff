// One instance per user and profile: a second launch of the built application hands over to the
// running one (its window comes to the front) and ends within seconds without touching the
// backup; another profile runs on its own; a socket left by a killed instance blocks nothing; a
// launch while the running one hangs or quits ends with exactly one instance that later launches
// hand over to. (How the window comes to the front, and the gate's own refusals, are in
// InstanceHandOverTests.cpp.)

#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "App/SingleInstance.h"
#include "Model/SessionBackup.h"
#include "ProcessTestSupport.h"
#include "ProjectFixtures.h"
#include "TestSupport.h"

namespace talvian::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kApplication = TALVIAN_APP_PROGRAM;

// A later launch must be gone by then, counted from its start: the running instance answers, so
// this only bounds a launch that waits on (a start on a busy machine takes seconds).
constexpr auto kHandedOverWithin = test::kWaitDeadline;
// What the running instance prints once a hand-over brought its window to the front.
constexpr const char* kBroughtToFront = "handover: window active, shown";

// A profile of its own: settings, data with a backup from an earlier session, runtime folder.
struct Profile {
    TempDir dir;
    fs::path data = dir / "data";
    fs::path logs = dir / "logs";
    fs::path runtime = dir / "runtime";

    Profile() {
        for (const auto& folder : {data, logs, runtime, dir / "config", dir / "out", dir / "tmp"})
            fs::create_directories(folder);
        fs::permissions(runtime, fs::perms::owner_all);
        writeFile(dir / "talk.wav", "talk");
        SessionBackup(backup()).write(projectFor(dir / "talk.wav"), false, RecentSession::Origin::switching);
    }

    fs::path backup() const { return data / "Talvian" / "Recovery" / "last-session.quenlo.json"; }

    std::unique_ptr<StartedProcess> start(std::vector<std::string> arguments = {}) const {
        arguments.insert(arguments.end(), {"--output", (dir / "out").string()});
        return std::make_unique<StartedProcess>(kApplication, arguments, logs,
                                                std::map<std::string, std::string>{
                                                    {"QT_QPA_PLATFORM", "offscreen"},
                                                    {"TMPDIR", (dir / "tmp").string()},
                                                    {"XDG_DATA_HOME", data.string()},
                                                    {"XDG_CONFIG_HOME", (dir / "config").string()},
                                                    {"XDG_RUNTIME_DIR", runtime.string()},
                                                    {"TALVIAN_REPORT_HANDOVER", "1"},
                                                });
    }

    // The instance socket in the runtime folder, once there is one.
    std::optional<fs::path> socket() const {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(runtime, error))
            if (entry.is_socket() && entry.path().filename().string().starts_with("talvian-"))
                return entry.path();
        return std::nullopt;
    }
    bool listening() const {
        return pollUntil([&] { return socket().has_value(); });
    }
    std::optional<fs::path> lock() const {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(runtime, error))
            if (entry.path().extension() == ".lock") return entry.path();
        return std::nullopt;
    }
};

struct FileStamp {
    std::string bytes;
    timespec modified{};
    static FileStamp of(const fs::path& file) {
        FileStamp stamp{readFile(file), {}};
        struct stat facts {};
        if (::stat(file.c_str(), &facts) == 0) stamp.modified = facts.st_mtim;
        return stamp;
    }
    bool operator==(const FileStamp& other) const {
        return bytes == other.bytes && modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec;
    }
};

// The process has not ended (not yet reaped).
bool stillRuns(StartedProcess& process) {
    return !process.waitForExit(0ms).has_value();
}

// `process` is blocked waiting for the flock on `file`: the kernel lists such a waiter in
// /proc/locks as "-> FLOCK …" with the waiter's process and the file's device and inode.
bool waitsForLock(pid_t process, const fs::path& file) {
    struct stat facts {};
    if (::stat(file.c_str(), &facts) != 0) return false;
    char identity[64];
    std::snprintf(identity, sizeof identity, "%02x:%02x:%lu", ::major(facts.st_dev), ::minor(facts.st_dev),
                  static_cast<unsigned long>(facts.st_ino));
    std::istringstream locks(readFile("/proc/locks"));
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number, arrow, kind, advisory, access, pid, place;
        fields >> number >> arrow >> kind >> advisory >> access >> pid >> place;
        if (arrow == "->" && kind == "FLOCK" && pid == std::to_string(process) && place == identity)
            return true;
    }
    return false;
}

struct Launch {
    const char* name;
    bool sameProfile;
    std::vector<std::string> arguments;
};
void PrintTo(const Launch& launch, std::ostream* out) {
    *out << launch.name;
}

class SecondLaunch : public testing::TestWithParam<Launch> {};

TEST_P(SecondLaunch, HandsOverWithinTheProfileOnly) {
    const Launch& launch = GetParam();
    Profile profile;
    auto first = profile.start();
    ASSERT_TRUE(profile.listening()) << first->standardError();
    const FileStamp backupBefore = FileStamp::of(profile.backup());

    Profile other;
    const Profile& secondProfile = launch.sameProfile ? profile : other;
    auto second = secondProfile.start(launch.arguments);
    if (launch.sameProfile) {
        const auto status = second->waitForExit(kHandedOverWithin);
        ASSERT_TRUE(status.has_value()) << "the second launch still runs:\n" << second->standardError();
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
        EXPECT_TRUE(pollUntil([&] {
            return first->standardOutput().find(kBroughtToFront) != std::string::npos;
        })) << first->standardOutput();
        // The second never wrote the backup, nor anything beside it.
        EXPECT_TRUE(FileStamp::of(profile.backup()) == backupBefore);
        EXPECT_EQ(second->standardOutput().find("state:"), std::string::npos) << second->standardOutput();
    } else {
        // Listening, it is its own profile's instance: a launch that handed over never listens.
        ASSERT_TRUE(other.listening()) << second->standardError();
        EXPECT_TRUE(stillRuns(*second)) << "another profile's launch ended:\n" << second->standardError();
        EXPECT_EQ(first->standardOutput().find("handover:"), std::string::npos);
    }
    EXPECT_EQ(::waitpid(first->pid(), nullptr, WNOHANG), 0) << "the first instance ended";
}

INSTANTIATE_TEST_SUITE_P(Launches, SecondLaunch,
                         testing::Values(Launch{"SameProfile", true, {}},
                                         Launch{"SameProfileWithTheSample", true, {"--demo"}},
                                         Launch{"OtherProfile", false, {}}),
                         [](const testing::TestParamInfo<Launch>& info) {
                             return std::string(info.param.name);
                         });

// `kill -9` leaves the socket behind; the next start runs anyway and is the one later launches
// hand over to.
TEST(StaleInstanceSocket, DoesNotBlockTheNextStart) {
    Profile profile;
    auto killed = profile.start();
    ASSERT_TRUE(profile.listening());
    ASSERT_EQ(::kill(killed->pid(), SIGKILL), 0);
    ASSERT_TRUE(killed->waitForExit().has_value());
    ASSERT_TRUE(profile.socket().has_value()) << "no socket left behind to test with";

    auto next = profile.start();
    // The killed instance's lock went with it: whoever holds it now is the next start.
    const auto lock = profile.lock();
    ASSERT_TRUE(lock.has_value());
    ASSERT_TRUE(pollUntil([&] { return lockIsHeld(*lock); })) << next->standardError();
    EXPECT_TRUE(stillRuns(*next)) << next->standardError();
    auto later = profile.start();
    const auto status = later->waitForExit(kHandedOverWithin);
    ASSERT_TRUE(status.has_value()) << "the later launch still runs:\n" << later->standardError();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    EXPECT_TRUE(pollUntil([&] { return next->standardOutput().find(kBroughtToFront) != std::string::npos; }))
        << next->standardOutput();
}

// The instance a launch meets: one that answers, one that hangs (stopped) past the launch's wait
// and quits later, one that quits while the launch waits. Whatever happened, exactly one process
// is left holding the lock and listening, and a third launch hands over to it.
enum class Holder { answers, hangsThenQuits, quitsWhileTheLaunchWaits };
struct MetHolder {
    const char* name;
    Holder holder;
};
void PrintTo(const MetHolder& met, std::ostream* out) {
    *out << met.name;
}

class LaunchMeetingTheHolder : public testing::TestWithParam<MetHolder> {};

// How often the process has brought its window to the front for a later launch.
std::size_t handOversHandled(const StartedProcess& process) {
    const std::string output = process.standardOutput();
    std::size_t count = 0;
    for (auto at = output.find(kBroughtToFront); at != std::string::npos;
         at = output.find(kBroughtToFront, at + 1))
        ++count;
    return count;
}

TEST_P(LaunchMeetingTheHolder, LeavesExactlyOneInstanceThatLaterLaunchesHandOverTo) {
    const Holder holder = GetParam().holder;
    Profile profile;
    auto first = profile.start();
    ASSERT_TRUE(profile.listening()) << first->standardError();
    // A launch it answers: from then on its event loop runs, with its signal handling in place.
    auto second = profile.start();
    const auto handedOver = second->waitForExit(kHandedOverWithin);
    ASSERT_TRUE(handedOver.has_value()) << second->standardError();
    EXPECT_TRUE(WIFEXITED(*handedOver) && WEXITSTATUS(*handedOver) == 0) << *handedOver;
    ASSERT_TRUE(pollUntil([&] { return handOversHandled(*first) == 1; })) << first->standardOutput();

    const auto quit = [](StartedProcess& process) {
        // A stopped process takes the signal once it goes on.
        ASSERT_EQ(::kill(process.pid(), SIGTERM), 0);
        ASSERT_EQ(::kill(process.pid(), SIGCONT), 0);
        const auto status = process.waitForExit();
        ASSERT_TRUE(status.has_value()) << process.standardError();
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 128 + SIGTERM) << *status << "\n"
                                                                                 << process.standardError();
    };
    StartedProcess* survivor = first.get();
    std::unique_ptr<StartedProcess> launched;
    if (holder != Holder::answers) {
        ASSERT_EQ(::kill(first->pid(), SIGSTOP), 0);
        launched = profile.start();
        // Nobody answers the launch: past its wait, it opened its own window, without the gate,
        // and waits for the lock the stopped instance holds.
        if (holder == Holder::hangsThenQuits) {
            const auto lock = profile.lock();
            ASSERT_TRUE(lock.has_value());
            ASSERT_TRUE(pollUntil([&] { return waitsForLock(launched->pid(), *lock); }))
                << launched->standardError();
            EXPECT_TRUE(stillRuns(*launched)) << launched->standardError();
        }
        quit(*first);
        survivor = launched.get();
    }
    const auto lock = profile.lock();
    ASSERT_TRUE(lock.has_value());
    ASSERT_TRUE(pollUntil([&] { return lockIsHeld(*lock); }));
    const std::size_t handled = handOversHandled(*survivor);

    auto third = profile.start();
    const auto status = third->waitForExit(kHandedOverWithin);
    ASSERT_TRUE(status.has_value()) << "the third launch still runs:\n" << third->standardError();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    EXPECT_TRUE(pollUntil([&] { return handOversHandled(*survivor) == handled + 1; }))
        << survivor->standardOutput() << survivor->standardError();
    EXPECT_EQ(::waitpid(survivor->pid(), nullptr, WNOHANG), 0) << "the instance ended";
}

INSTANTIATE_TEST_SUITE_P(
    Holders, LaunchMeetingTheHolder,
    testing::Values(MetHolder{"Answers", Holder::answers},
                    MetHolder{"HangsThenQuits", Holder::hangsThenQuits},
                    MetHolder{"QuitsWhileTheLaunchWaits", Holder::quitsWhileTheLaunchWaits}),
    [](const testing::TestParamInfo<MetHolder>& info) { return std::string(info.param.name); });

// Nobody answering within the wait (an instance that holds the lock but never listens) leaves the
// launch to run on its own.
TEST(InstanceGateAlone, RunsWhenTheHolderDoesNotAnswer) {
    TempDir runtime;
    const QString name = QString::fromStdString((runtime / "instance").string());
    writeFile(runtime / "instance.lock", "");
    LockHolder holder(runtime / "instance.lock", runtime.path());
    InstanceGate gate(name);
    EXPECT_EQ(gate.claim(200ms), InstanceGate::Outcome::runs);
    EXPECT_FALSE(gate.listening());
}

}  // namespace
}  // namespace talvian::test
