/*
 * Runs and watches real child processes for tests. StartedProcess spawns a program with its output
 * sent to log files and reaps it when it exits or when it is destroyed. childrenOf and
 * processEnded read /proc, and pollUntil is the wait every other helper uses. LockHolder keeps a
 * shared flock in a shell child, and lockIsHeld checks for it. failureOnOwnVolume forks a child
 * that mounts its own tmpfs, runs the work there and sends back the error sentence through a pipe.
 */
#include "ProcessTestSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "Process/Dependencies.h"
#include "Support/UserError.h"
#include "Support/Uuid.h"
#include "TestSupport.h"

// The parent's environment, copied entry by entry into each spawned child's environment.
extern char** environ;

namespace talvian::test {

namespace {

using Clock = std::chrono::steady_clock;

// A file that is missing or cannot be read gives an empty string; processEnded relies on that.
std::string readAll(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream out;
    out << file.rdbuf();
    return out.str();
}

}  // namespace

StartedProcess::StartedProcess(const std::filesystem::path& program,
                               const std::vector<std::string>& arguments,
                               const std::filesystem::path& logFolder,
                               const std::map<std::string, std::string>& environment) {
    // The random part keeps log files apart when the same program is started several times into
    // one folder.
    const auto name = program.filename().string() + "-" + Uuid::random().string();
    stdout_ = logFolder / (name + ".out");
    stderr_ = logFolder / (name + ".err");

    // argv points into these strings' buffers, so they must stay alive until posix_spawn returns.
    std::vector<std::string> texts{program.string()};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);

    std::vector<std::string> variables;
    // Variables named in `environment` are left out here and appended below, so an override
    // replaces the inherited value instead of appearing twice.
    for (char** entry = environ; *entry; ++entry) {
        std::string variable = *entry;
        auto key = variable.substr(0, variable.find('='));
        if (!environment.count(key)) variables.push_back(variable);
    }
    for (const auto& [key, value] : environment) variables.push_back(key + "=" + value);
    std::vector<char*> envp;
    for (auto& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdout_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // posix_spawn runs `program` exactly as given, without a PATH search, and returns an error
    // number rather than setting errno.
    int code = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (code != 0) {
        ADD_FAILURE() << "cannot start " << program << ": " << code;
        // Marking it reaped keeps the destructor from calling kill(-1, SIGKILL), which would
        // signal every process this user may signal.
        pid_ = -1;
        reaped_ = true;
    }
}

StartedProcess::~StartedProcess() {
    if (reaped_) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    // Waiting after the kill, retrying when a signal interrupts it, leaves no zombie behind.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
}

// Checks with WNOHANG every 10 ms and returns the raw wait status for the WIFEXITED and
// WEXITSTATUS macros. Once the process is reaped, every later call returns absent, as does a
// waitpid error other than EINTR.
std::optional<int> StartedProcess::waitForExit(std::chrono::milliseconds deadline) {
    if (reaped_) return std::nullopt;
    const auto end = Clock::now() + deadline;
    for (;;) {
        int status = 0;
        pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            reaped_ = true;
            return status;
        }
        if (done < 0 && errno != EINTR) return std::nullopt;
        if (Clock::now() >= end) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string StartedProcess::standardOutput() const {
    return readAll(stdout_);
}
std::string StartedProcess::standardError() const {
    return readAll(stderr_);
}

// Keeps only the numeric /proc entries, which are processes. A process that ends during the scan
// leaves an empty stat and is skipped.
std::map<pid_t, std::string> childrenOf(pid_t pid) {
    std::map<pid_t, std::string> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const auto name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string stat = readAll(entry.path() / "stat");
        // The command name in parentheses may itself contain spaces or ')', so the last ')' marks
        // its end; after ") " come the state and then the parent pid.
        auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string state;
        pid_t parent = 0;
        fields >> state >> parent;
        if (parent != pid) continue;
        std::string commandLine = readAll(entry.path() / "cmdline");
        // The arguments in cmdline are separated by NULs, so the text comes out with a trailing
        // space.
        for (char& c : commandLine)
            if (c == '\0') c = ' ';
        found.emplace(static_cast<pid_t>(std::stol(name)), commandLine);
    }
    return found;
}

bool processEnded(pid_t pid) {
    std::string stat = readAll("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty()) return true;
    auto close = stat.rfind(')');
    // A zombie, state 'Z', counts as ended even though its entry still exists.
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

bool pollUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
    const auto end = Clock::now() + deadline;
    // The condition is tested before the deadline, so one that already holds returns true even
    // with a zero deadline.
    while (!condition()) {
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool lockIsHeld(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    // The exclusive try fails while any other open file holds a shared or exclusive lock. When it
    // succeeds, closing the descriptor drops it again at once.
    bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

LockHolder::LockHolder(const std::filesystem::path& path, const std::filesystem::path& logFolder) {
    // One process holds it from start to end: the shell opens the entry, flock(1) locks that
    // descriptor, and the sleep the shell becomes keeps it until it is killed.
    holder_.emplace("/bin/sh",
                    std::vector<std::string>{"-c", "exec 9<\"$1\" && flock --shared 9 && exec sleep 600",
                                             "sh", path.string()},
                    logFolder);
    // EXPECT rather than ASSERT, so the holder is kept even when the lock was not seen in time.
    EXPECT_TRUE(pollUntil([&] { return lockIsHeld(path); })) << "flock did not take " << path;
}

void LockHolder::release() {
    // Destroying the StartedProcess kills and reaps the sleep, which closes descriptor 9 and drops
    // the lock.
    holder_.reset();
}

std::set<std::string> workEntries(const std::filesystem::path& folder) {
    std::set<std::string> names;
    std::error_code error;
    // Through the error code, a missing folder gives an empty set instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        auto name = entry.path().filename().string();
        if (name.starts_with("Talvian") || name.starts_with(".Talvian")) names.insert(name);
    }
    return names;
}

void installSlowedTools(const std::filesystem::path& bin) {
    std::filesystem::create_directories(bin);
    const auto real = shellQuote(Dependencies::require("ffmpeg").string());
    // The wrapper puts -re before every other argument, so it applies to the first input. It is
    // added only when $SLOWED_STEP is set and appears in the joined arguments.
    writeFile(bin / "ffmpeg",
              "#!/bin/sh\n"
              "if [ -n \"$SLOWED_STEP\" ]; then\n"
              "  case \"$*\" in *\"$SLOWED_STEP\"*) exec " +
                  real +
                  " -re \"$@\";; esac\n"
                  "fi\n"
                  "exec " +
                  real + " \"$@\"\n");
    ::chmod((bin / "ffmpeg").c_str(), 0755);
    std::filesystem::create_symlink(Dependencies::require("ffprobe"), bin / "ffprobe");
}

std::optional<std::string> failureOnOwnVolume(const std::filesystem::path& place, unsigned long flags,
                                              const std::string& options, uid_t uid,
                                              const std::function<void()>& work) {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return std::nullopt;
    const pid_t child = ::fork();
    // The child's exit codes: 3 when it cannot get its own mount, 4 when the message write falls
    // short, and SIGALRM after 60 s. Each of these makes the parent return absent.
    if (child == 0) {
        ::alarm(60);  // the deadline of everything the child does
        // A plain mount namespace needs privilege; without it, a new user namespace may allow one.
        const bool own = ::unshare(CLONE_NEWNS) == 0 || ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0;
        // Making / recursively private stops the tmpfs mount from spreading to the parent's
        // namespace.
        if (!own || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", place.c_str(), "tmpfs", flags, options.c_str()) != 0)
            ::_exit(3);
        // The group changes first, because once the user id is dropped the process may no longer
        // change its group.
        if (uid != ::geteuid() && (::setgid(uid) != 0 || ::setuid(uid) != 0)) ::_exit(3);
        std::string message;
        try {
            work();
        } catch (const UserError& error) {
            message = error.message();
        } catch (...) {
            // Any exception other than UserError reports "?", so the caller still sees that the
            // work failed.
            message = "?";
        }
        const bool written =
            ::write(pipe[1], message.data(), message.size()) == static_cast<ssize_t>(message.size());
        ::_exit(written ? 0 : 4);
    }
    ::close(pipe[1]);
    std::string message;
    char buffer[4096];
    // Reads until end of file, which comes when the child exits and its write end closes; the
    // parent closed its own copy just above.
    for (ssize_t count; (count = ::read(pipe[0], buffer, sizeof buffer)) > 0;) message.append(buffer, count);
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return message;
}

}  // namespace talvian::test
