#pragma once
// Work entries made in folders that no start sweeps (a hand-off package assembled beside a
// folder the user chose) are listed in a small file of the data folder from just before their
// creation until they are renamed into place or removed, so that the start after a kill still
// finds them. So are the folders a job fills with work of its own (an export's output folder,
// which the user may have changed by the next start, a folder of channel stems), for the job's
// life. The list holds absolute paths, each ended by a NUL byte (a path may hold every other
// byte); every change rewrites it in place under an exclusive flock(2) on the list itself. A
// folder that exists when it is listed is written as "@<device>:<inode>:<path>" (decimal), so
// that a start can still find it when the user renamed it while the job ran and the job was
// killed before it could remove its work through its descriptor.

#include <cstddef>
#include <filesystem>
#include <vector>

namespace talvian {

class WorkRegister {
  public:
    explicit WorkRegister(std::filesystem::path file) : file_(std::move(file)) {}
    const std::filesystem::path& file() const { return file_; }

    // Lists `entry` (an absolute path) once, with its device and inode when it is a folder of
    // this user that is no work entry. False when the list cannot be written (its folder is
    // missing, something that is not our regular file is at its place): the work goes on
    // unlisted, as it would without a register. Never throws; any thread.
    bool remember(const std::filesystem::path& entry) const;
    // Takes `entry` off the list. Never throws; any thread.
    void forget(const std::filesystem::path& entry) const;
    // The listed entries, in the order they were listed; empty when there is no list.
    std::vector<std::filesystem::path> entries() const;
    // Removes each listed entry that is still stale work of ours (removeStaleWorkEntry: exactly
    // one of our work names, the current user's, of its kind, never a link, nobody holding its
    // lock) and keeps listed only those still there (in use by a running instance, or left
    // because they are not ours to remove). A listed folder of this user that is no work entry
    // is swept as a start sweeps the output folder (removeStaleWork), dropped from the list and
    // returned, so that the caller can judge what else a job killed there left; a listed name
    // that is neither is dropped untouched. A folder listed with its device and inode that is no
    // longer at its path (renamed, another folder made under its name) is looked for among the
    // first kMaximumSearchedEntries entries of its old parent folder, one level, never through a
    // link; found, it is swept and returned in the same way. Never throws; blocking.
    std::vector<std::filesystem::path> sweep() const;

    // How many entries of a listed folder's old parent a sweep looks at for the folder renamed
    // there: enough for a crowded downloads folder, and a bound on a start's work. Arbitrary.
    static constexpr std::size_t kMaximumSearchedEntries = 20'000;

  private:
    std::filesystem::path file_;
};

// Lists `entry` in `workRegister` (none: nothing is listed) for the guard's life. Made before
// the entry is created and destroyed after it is renamed or removed, so that no moment exists in
// which the entry is there unlisted.
class ListedWork {
  public:
    ListedWork(const WorkRegister* workRegister, std::filesystem::path entry);
    ~ListedWork();
    ListedWork(const ListedWork&) = delete;
    ListedWork& operator=(const ListedWork&) = delete;

  private:
    const WorkRegister* register_;
    std::filesystem::path entry_;
};

}  // namespace talvian
