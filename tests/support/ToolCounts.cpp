/*
 * Counts ffprobe launches through the process layer's launch observer and sums the read bytes that
 * /proc reports per thread. ProbeCount installs its observer on construction, keeps the one it
 * replaced, and puts that one back on destruction; its lambda does not forward launches to the
 * previous observer. A mutex guards the recorded paths, since launches may be reported from any
 * thread.
 */
#include "ToolCounts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

namespace talvian::test {

ProbeCount::ProbeCount() {
    previous_ = Runner::observeLaunches(
        [this](const std::filesystem::path& executable, const std::vector<std::string>& arguments) {
            // Matches on the executable's name alone, from any folder, and takes the last argument
            // as the file asked about.
            if (executable.filename() != "ffprobe" || arguments.empty()) return;
            const std::lock_guard guard(lock_);
            files_.emplace_back(arguments.back());
        });
}

ProbeCount::~ProbeCount() {
    Runner::observeLaunches(previous_);
}

int ProbeCount::of(const std::filesystem::path& file) const {
    const std::lock_guard guard(lock_);
    // Counts exact path matches, so the same file under another spelling is not counted.
    return static_cast<int>(std::count(files_.begin(), files_.end(), file));
}

int ProbeCount::inFolder(const std::filesystem::path& folder) const {
    const std::lock_guard guard(lock_);
    return static_cast<int>(
        std::count_if(files_.begin(), files_.end(),
                      [&](const std::filesystem::path& file) { return file.parent_path() == folder; }));
}

int ProbeCount::total() const {
    const std::lock_guard guard(lock_);
    return static_cast<int>(files_.size());
}

std::int64_t bytesReadSoFar() {
    std::int64_t total = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        // A thread that has ended since the listing leaves a stream that fails to open, and it
        // adds nothing.
        std::ifstream io(task.path() / "io");
        std::string key;
        std::int64_t value = 0;
        // Reads "key: value" pairs from each thread's io file and keeps only the rchar figure.
        while (io >> key >> value)
            if (key == "rchar:") total += value;
    }
    return total;
}

}  // namespace talvian::test
