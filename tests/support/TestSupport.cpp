/*
 * Implements the shared test helpers: time-limit scaling, scoped temporary folders, TMPDIR and
 * permission changes, shell calls and whole-file reads and writes. Each scope saves the state it
 * changes in its constructor and restores it in its destructor, so the scopes can nest and still
 * leave the process as they found it. Destructors pass std::error_code and never throw.
 */
#include "TestSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "Support/TimeLimits.h"

namespace talvian::test {

void stretchTimeLimits() {
    TimeLimits::setScale(kTimeLimitScale);
    // The program, when a test runs it, stretches its own limits by the same factor.
    setenv("TALVIAN_TIME_LIMIT_SCALE", std::to_string(static_cast<int>(kTimeLimitScale)).c_str(), 1);
}

// Keeps the scale that was in force, usually the stretched one, so leaving the scope restores
// exactly that.
StatedTimeLimits::StatedTimeLimits() : previous_(TimeLimits::scale()) {
    TimeLimits::setScale(1);
}

StatedTimeLimits::~StatedTimeLimits() {
    TimeLimits::setScale(previous_);
}

TempDir::TempDir() {
    // mkdtemp replaces the XXXXXX in place, so after the call the buffer holds the path of the
    // folder it created.
    std::string pattern = (std::filesystem::temp_directory_path() / "talvian-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code error;
    // Tests make folders read-only on purpose; give write access back before removing.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        // Only folders get owner permissions back, because removing an entry needs write and
        // search access on the folder that holds it.
        if (it->is_directory(error))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, error);
    }
    // The iterator never visits the root itself, so its permissions are restored separately.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 error);
    // Whatever cannot be removed is left behind, and the error is ignored.
    std::filesystem::remove_all(path_, error);
}

TemporaryFolderScope::TemporaryFolderScope() {
    // An empty previous_ records that TMPDIR was unset, so the destructor unsets it instead of
    // setting it to an empty value.
    if (const char* old = ::getenv("TMPDIR")) previous_ = old;
    ::setenv("TMPDIR", dir_.path().c_str(), 1);
}

TemporaryFolderScope::~TemporaryFolderScope() {
    if (previous_)
        ::setenv("TMPDIR", previous_->c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

std::vector<std::filesystem::path> TemporaryFolderScope::entries() const {
    std::vector<std::filesystem::path> found;
    // Lists only the folder's own entries and throws if the folder cannot be read.
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) found.push_back(entry.path());
    return found;
}

std::uintmax_t TemporaryFolderScope::bytes() const {
    std::uintmax_t total = 0;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(dir_.path(), error), end; !error && it != end;
         it.increment(error)) {
        // A separate error code, so a file that vanishes mid-count is skipped without ending the
        // walk.
        std::error_code sizeError;
        if (it->is_regular_file(sizeError)) {
            const auto size = it->file_size(sizeError);
            if (!sizeError) total += size;
        }
    }
    return total;
}

WithoutPermissions::WithoutPermissions(std::filesystem::path path)
    : path_(std::move(path)), mode_(std::filesystem::status(path_).permissions()) {
    std::filesystem::permissions(path_, std::filesystem::perms::none);
}

WithoutPermissions::~WithoutPermissions() {
    std::error_code ignored;
    std::filesystem::permissions(path_, mode_, ignored);
}

bool WithoutPermissions::bindThisProcess() {
    // Asked of the system rather than judged by the user id: capabilities decide, not the name.
    static const bool binds = [] {
        const TempDir dir;
        const auto probe = dir / "probe";
        writeFile(probe, "x");
        // Declared after dir, so the mode comes back before the folder is removed.
        const WithoutPermissions locked(probe);
        const int fd = ::open(probe.c_str(), O_RDONLY | O_CLOEXEC);
        // Only EACCES counts as the mode bits binding; any other failure to open, or a successful
        // open, counts as not binding.
        if (fd < 0) return errno == EACCES;
        ::close(fd);
        return false;
    }();
    return binds;
}

int shell(const std::string& command) {
    int status = std::system(command.c_str());
    // -1 also covers a command ended by a signal.
    if (status == -1 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::string shellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        // Each single quote closes the quoted run, adds an escaped quote and reopens it, so it's
        // becomes 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted.push_back(c);
    }
    return quoted + "'";
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    // Failure to open or write is not reported.
    file << bytes;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream out;
    out << file.rdbuf();
    return out.str();
}

std::string repeated(const std::string& unit, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += unit;
    return text;
}

void makeMedia(const std::string& arguments, const std::filesystem::path& output) {
    // Only the output is quoted; the arguments reach the shell as written. -nostdin keeps ffmpeg
    // from reading the test's input.
    int status = shell("ffmpeg -nostdin -v error -y " + arguments + " " + shellQuote(output.string()));
    ASSERT_EQ(status, 0) << "ffmpeg failed: " << arguments;
}

}  // namespace talvian::test
