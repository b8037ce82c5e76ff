#pragma once
// What an operation asks of the tools and of the disk, counted through the real layers: the
// ffprobe runs it starts and the bytes this process reads.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <vector>

#include "Process/Runner.h"

namespace talvian::test {

// The ffprobe runs made while it lives, through the real process layer (Runner::observeLaunches),
// by the file each asked about (its last argument). Any thread; one at a time.
class ProbeCount {
  public:
    ProbeCount();
    ~ProbeCount();  // gives the observer before it back
    ProbeCount(const ProbeCount&) = delete;
    ProbeCount& operator=(const ProbeCount&) = delete;

    int of(const std::filesystem::path& file) const;
    int inFolder(const std::filesystem::path& folder) const;
    int total() const;

  private:
    mutable std::mutex lock_;
    std::vector<std::filesystem::path> files_;
    Runner::LaunchObserver previous_;
};

// The bytes the threads of this process that are still running have read so far, through any
// read call ("rchar" of each /proc/self/task/*/io): not what its children read, which the system
// adds to the whole process's figure once they are reaped.
std::int64_t bytesReadSoFar();

}  // namespace talvian::test
