#pragma once
// Shared helpers of the tests: temporary folders, shell commands, generated media.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace talvian::test {

// ==== Time
// Every wait of a test for something that is to happen ends by then. It only bounds a hang: a wait
// ends as soon as its condition holds, and on a machine busy with other work a real export, a
// player's load or a child's start may take far longer than it does alone.
inline constexpr std::chrono::minutes kWaitDeadline{4};
// The same for Qt's waits, which count in milliseconds.
inline constexpr int kWaitDeadlineMilliseconds =
    static_cast<int>(std::chrono::milliseconds(kWaitDeadline).count());

// How many times their stated length the program's own time limits last in the test programs
// (Support/TimeLimits.h): a tool's 12–15 s limit becomes minutes, which a busy machine does not
// reach while a test that is not about the limit runs.
inline constexpr double kTimeLimitScale = 10;
// Every test program's main calls it before the first test.
void stretchTimeLimits();

// While it lives, the program's time limits last as long as stated: for the tests of a limit.
// The stretch comes back after.
class StatedTimeLimits {
  public:
    StatedTimeLimits();
    ~StatedTimeLimits();
    StatedTimeLimits(const StatedTimeLimits&) = delete;
    StatedTimeLimits& operator=(const StatedTimeLimits&) = delete;

  private:
    double previous_;
};

// ==== Files
// A fresh folder under the system temporary folder, removed with everything in it.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// Points the system temporary folder (TMPDIR) at a private folder while it lives, so that a
// test sees what the code under test leaves there; the previous value comes back after.
class TemporaryFolderScope {
  public:
    TemporaryFolderScope();
    ~TemporaryFolderScope();
    TemporaryFolderScope(const TemporaryFolderScope&) = delete;
    TemporaryFolderScope& operator=(const TemporaryFolderScope&) = delete;
    const std::filesystem::path& path() const { return dir_.path(); }
    // The folder's own entries.
    std::vector<std::filesystem::path> entries() const;
    std::size_t leftovers() const { return entries().size(); }
    // The bytes of every file below it (files that vanish while it counts are skipped).
    std::uintmax_t bytes() const;

  private:
    TempDir dir_;
    std::optional<std::string> previous_;
};

// Takes every permission of a file or folder away (mode 000) while it lives and gives its mode
// back after, so that the temporary folder holding it can still be removed.
class WithoutPermissions {
  public:
    explicit WithoutPermissions(std::filesystem::path path);
    ~WithoutPermissions();
    WithoutPermissions(const WithoutPermissions&) = delete;
    WithoutPermissions& operator=(const WithoutPermissions&) = delete;

    // Whether mode bits deny this process anything: not for root (or a process that may override
    // them). A test of a refusal made with mode bits skips when they do not.
    static bool bindThisProcess();

  private:
    std::filesystem::path path_;
    std::filesystem::perms mode_;
};

// Runs a command through /bin/sh; returns its exit status (-1 if it could not run).
int shell(const std::string& command);
// Single-quotes a text for /bin/sh.
std::string shellQuote(const std::string& text);
// Writes bytes to a file (replacing it).
void writeFile(const std::filesystem::path& path, const std::string& bytes);
std::string readFile(const std::filesystem::path& path);
// `unit` `count` times: the long names of course recordings ("课" 70 times is 210 bytes).
std::string repeated(const std::string& unit, int count);

// Runs `ffmpeg -v error -y <arguments> <output>`; fails the calling test on error.
void makeMedia(const std::string& arguments, const std::filesystem::path& output);

}  // namespace talvian::test
