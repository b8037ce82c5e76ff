// The instance gate in one process: a later launch's hand-over brings the running window to the
// front from behind another window and out of its minimised state; an instance that quits stops
// answering at once, and the launch that found it quitting becomes the instance once it is gone;
// only this user's processes are asked or answered, and a client that sends too much or nothing
// is dropped; without a private runtime folder there is no gate, and nothing lands in the
// current folder.

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QLocalSocket>
#include <QWidget>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <optional>
#include <ostream>

#include "../Shell/ShellFixture.h"
#include "App/SingleInstance.h"
#include "Support/FileSystem.h"

namespace talvian::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The account without privileges that stands for another local user.
constexpr uid_t kOtherUser = 65534;

QString nameIn(const TempDir& runtime) {
    return QString::fromStdString((runtime / "instance").string());
}

// Another user's process: runs `body` in a child as kOtherUser; its exit status is body's.
pid_t runAsOtherUser(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0)
            ::_exit(99);
        ::_exit(body());
    }
    return child;
}

// The child's wait status once it ended, the event loop running meanwhile.
std::optional<int> waitForChild(pid_t child) {
    int status = 0;
    bool reaped = false;
    if (!waitUntil([&] { return reaped || (reaped = ::waitpid(child, &status, WNOHANG) == child); }))
        return std::nullopt;
    return status;
}

sockaddr_un socketAddress(const QString& name) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, name.toStdString().c_str(), sizeof address.sun_path - 1);
    return address;
}

class HandOver : public ShellTest {};

TEST_F(HandOver, BringsAMinimisedWindowBehindAnotherToTheFront) {
    TempDir runtime;
    const QString name = nameIn(runtime);
    InstanceGate running(name);
    ASSERT_EQ(running.claim(), InstanceGate::Outcome::runs);
    ASSERT_TRUE(running.listening());
    showWindow();
    QObject::connect(&running, &InstanceGate::handOverRequested, mainWindow.get(), &MainWindow::bringToFront);
    QWidget other;
    other.show();
    other.activateWindow();
    mainWindow->showMinimized();
    ASSERT_TRUE(waitUntil([&] { return other.isActiveWindow() && mainWindow->isMinimized(); }));

    auto later = std::async(std::launch::async, [name] { return InstanceGate(name).claim(); });
    ASSERT_TRUE(waitUntil([&] { return later.wait_for(0s) == std::future_status::ready; }));
    EXPECT_EQ(later.get(), InstanceGate::Outcome::handedOver);
    EXPECT_TRUE(waitUntil([&] { return mainWindow->isActiveWindow() && !mainWindow->isMinimized(); }));
    EXPECT_TRUE(mainWindow->isVisible());
}

// The quit has begun: a launch gets no answer from the window that is going and opens its own;
// once the quitting instance is gone that launch holds the lock and listens, and the next one
// hands over to it.
TEST(InstanceGateQuitting, TheLaunchItLeftUnansweredBecomesTheInstance) {
    TempDir runtime;
    const QString name = nameIn(runtime);
    auto quitting = std::make_unique<InstanceGate>(name);
    ASSERT_EQ(quitting->claim(), InstanceGate::Outcome::runs);
    ASSERT_TRUE(quitting->listening());
    quitting->stopListening();
    EXPECT_FALSE(quitting->listening());

    InstanceGate launched(name);
    bool raised = false;
    QObject::connect(&launched, &InstanceGate::handOverRequested, [&raised] { raised = true; });
    EXPECT_EQ(launched.claim(300ms), InstanceGate::Outcome::runs);
    EXPECT_FALSE(launched.listening());

    quitting.reset();  // the process ends: the kernel lets go of its lock
    ASSERT_TRUE(waitUntil([&] { return launched.listening(); }));
    auto third = std::async(std::launch::async, [name] { return InstanceGate(name).claim(); });
    ASSERT_TRUE(waitUntil([&] { return third.wait_for(0s) == std::future_status::ready; }));
    EXPECT_EQ(third.get(), InstanceGate::Outcome::handedOver);
    EXPECT_TRUE(raised);
}

// A quitting launch that gets the lock late lets it go at once: it never becomes the instance.
TEST(InstanceGateQuitting, ALockThatComesDuringTheQuitIsLetGo) {
    TempDir runtime;
    const QString name = nameIn(runtime);
    auto holder = std::make_unique<InstanceGate>(name);
    ASSERT_EQ(holder->claim(), InstanceGate::Outcome::runs);
    holder->stopListening();
    InstanceGate launched(name);
    ASSERT_EQ(launched.claim(100ms), InstanceGate::Outcome::runs);
    launched.stopListening();
    holder.reset();

    InstanceGate next(name);
    EXPECT_EQ(next.claim(5000ms), InstanceGate::Outcome::runs);
    EXPECT_TRUE(next.listening());
    EXPECT_FALSE(launched.listening());
}

// A client of this user that sends a line far longer than any request, or nothing at all, is
// dropped without an answer; the long line is not kept waiting for the silence bound.
struct MisbehavingClient {
    const char* name;
    QByteArray sent;
    std::chrono::milliseconds droppedWithin;
};
void PrintTo(const MisbehavingClient& client, std::ostream* out) {
    *out << client.name;
}

class InstanceGateClient : public testing::TestWithParam<MisbehavingClient> {};

TEST_P(InstanceGateClient, IsDroppedWithoutAnAnswer) {
    // The silence bound is the limit under test.
    const StatedTimeLimits stated;
    const MisbehavingClient& client = GetParam();
    TempDir runtime;
    InstanceGate running(nameIn(runtime));
    ASSERT_EQ(running.claim(), InstanceGate::Outcome::runs);
    bool raised = false;
    QObject::connect(&running, &InstanceGate::handOverRequested, [&raised] { raised = true; });

    QLocalSocket socket;
    socket.connectToServer(nameIn(runtime));
    ASSERT_TRUE(socket.waitForConnected(kWaitDeadlineMilliseconds));
    if (!client.sent.isEmpty()) socket.write(client.sent);
    EXPECT_TRUE(
        waitUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }, client.droppedWithin));
    EXPECT_FALSE(raised);
    EXPECT_FALSE(socket.canReadLine());
}

INSTANTIATE_TEST_SUITE_P(
    Clients, InstanceGateClient,
    testing::Values(MisbehavingClient{"LongLine", QByteArray(1 << 20, 'x') + "\nraise\n", kRequestWait / 2},
                    MisbehavingClient{"Silent", {}, kRequestWait + 3s}),
    [](const testing::TestParamInfo<MisbehavingClient>& info) { return std::string(info.param.name); });

// Another local user's process is neither answered nor asked. The file permissions that keep it
// out of the runtime folder are opened here, so that only the gate's own check stands.
class InstanceGateForeignPeer : public testing::Test {
  protected:
    void SetUp() override {
        if (::getuid() != 0) GTEST_SKIP() << "only root can run a process as another user";
        fs::permissions(runtime.path(), fs::perms::all);
    }
    TempDir runtime;
};

TEST_F(InstanceGateForeignPeer, ItsRaiseIsNotAnswered) {
    InstanceGate running(nameIn(runtime));
    ASSERT_EQ(running.claim(), InstanceGate::Outcome::runs);
    ASSERT_TRUE(running.listening());
    fs::permissions(runtime / "instance", fs::perms::all);
    bool raised = false;
    QObject::connect(&running, &InstanceGate::handOverRequested, [&raised] { raised = true; });

    // 0: answered; 1: the connection closed without an answer; 2: no end within the wait.
    const sockaddr_un address = socketAddress(nameIn(runtime));
    const pid_t client = runAsOtherUser([&address] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return 3;
        ::send(fd, "raise\n", 6, MSG_NOSIGNAL);
        pollfd readable{fd, POLLIN, 0};
        if (::poll(&readable, 1, 5000) != 1) return 2;
        char answer[16];
        return ::read(fd, answer, sizeof answer) > 0 ? 0 : 1;
    });
    ASSERT_GT(client, 0);
    const auto status = waitForChild(client);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
    EXPECT_FALSE(raised);
}

TEST_F(InstanceGateForeignPeer, IsNotAskedAndTheLaunchRunsOnItsOwn) {
    const QString name = nameIn(runtime);
    // The other user's process holds the lock and answers every request as if it were the instance.
    UniqueFd lock(::open((name + ".lock").toStdString().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    ASSERT_TRUE(lock);
    ASSERT_EQ(::flock(lock.get(), LOCK_EX | LOCK_NB), 0);
    const sockaddr_un address = socketAddress(name);
    const pid_t listener = runAsOtherUser([&address] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd, 8) != 0)
            return 3;
        for (;;) {
            const int connection = ::accept(fd, nullptr, nullptr);
            if (connection < 0) continue;
            char request[64];
            [[maybe_unused]] const auto read = ::read(connection, request, sizeof request);
            ::send(connection, "raised\n", 7, MSG_NOSIGNAL);
            ::close(connection);
        }
    });
    ASSERT_GT(listener, 0);
    lock.reset();  // the listener alone holds it now
    const auto cleanUp = [listener] {
        ::kill(listener, SIGKILL);
        ::waitpid(listener, nullptr, 0);
    };
    if (!waitUntil([&] { return fs::is_socket(runtime / "instance"); })) {
        cleanUp();
        FAIL() << "the other user's listener did not start";
    }

    InstanceGate launched(name);
    EXPECT_EQ(launched.claim(1000ms), InstanceGate::Outcome::runs);
    EXPECT_FALSE(launched.listening());
    cleanUp();
}

// Without a runtime folder of this user's own there is no gate: no name, and a claim that runs
// alone and leaves nothing in the folder the process was started in. Another user took the
// place Qt falls back to in the temporary folder first, and, in one case, the folder that
// XDG_RUNTIME_DIR names.
struct MissingRuntimeFolder {
    const char* name;
    bool runtimeFolderNamed;  // XDG_RUNTIME_DIR names another user's folder; else it is unset
};
void PrintTo(const MissingRuntimeFolder& missing, std::ostream* out) {
    *out << missing.name;
}

// Sets an environment variable (or removes it) while it lives.
class EnvironmentScope {
  public:
    EnvironmentScope(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* previous = std::getenv(name)) previous_ = previous;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~EnvironmentScope() {
        if (previous_)
            ::setenv(name_, previous_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    EnvironmentScope(const EnvironmentScope&) = delete;
    EnvironmentScope& operator=(const EnvironmentScope&) = delete;

  private:
    const char* name_;
    std::optional<std::string> previous_;
};

class InstanceGateWithoutRuntimeFolder : public testing::TestWithParam<MissingRuntimeFolder> {};

TEST_P(InstanceGateWithoutRuntimeFolder, RunsAloneAndLeavesNothingInTheCurrentFolder) {
    if (::getuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
    TempDir temporary;
    TempDir current;
    const passwd* account = ::getpwuid(::getuid());
    ASSERT_NE(account, nullptr);
    const fs::path fallback = temporary / ("runtime-" + std::string(account->pw_name));
    const fs::path named = temporary / "runtime";
    for (const fs::path& folder : {fallback, named}) {
        fs::create_directory(folder);
        ASSERT_EQ(::chown(folder.c_str(), kOtherUser, kOtherUser), 0);
        fs::permissions(folder, fs::perms::owner_all);
    }
    const EnvironmentScope temporaryFolder("TMPDIR", temporary.path().string());
    const EnvironmentScope runtimeFolder(
        "XDG_RUNTIME_DIR", GetParam().runtimeFolderNamed ? std::optional(named.string()) : std::nullopt);
    const fs::path started = fs::current_path();
    fs::current_path(current.path());

    const QString name = InstanceGate::defaultName();
    InstanceGate gate(name);
    const auto outcome = gate.claim(200ms);
    fs::current_path(started);

    EXPECT_TRUE(name.isEmpty()) << name.toStdString();
    EXPECT_EQ(outcome, InstanceGate::Outcome::runs);
    EXPECT_FALSE(gate.listening());
    EXPECT_TRUE(fs::is_empty(current.path()));
    EXPECT_TRUE(fs::is_empty(fallback));
    EXPECT_TRUE(fs::is_empty(named));
}

INSTANTIATE_TEST_SUITE_P(Folders, InstanceGateWithoutRuntimeFolder,
                         testing::Values(MissingRuntimeFolder{"Unset", false},
                                         MissingRuntimeFolder{"NamingAnotherUsersFolder", true}),
                         [](const testing::TestParamInfo<MissingRuntimeFolder>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace talvian::test
