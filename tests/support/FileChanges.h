#pragma once
// What can happen to a file between the moment its facts are taken and the end of the work that
// read it, as one table that every check of "the same file" is run over.

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace talvian::test {

struct FileChange {
    const char* name;
    std::function<void(const std::filesystem::path& file)> apply;
    // Whether the file is still the version that was read afterwards.
    bool sameVersion;
    // Whether it still holds the bytes that were read (a touched file does).
    bool sameContent;
};

// Unchanged; touched (same bytes, new time); changed (a byte rewritten in place, new time);
// renamed over by another file of the same size and modification time (a copy made with its
// time kept, then moved onto the name), which size and time alone cannot tell apart; rewritten
// in place with its times put back, with other bytes (dd conv=notrunc, then touch -r: the same
// inode, size and modification time, only the change time moved) or with its own.
const std::vector<FileChange>& fileChanges();

// Puts another file of the same size and modification time in place of `file` by rename: its
// bytes differ at `offset` (the default: the last byte). The file must not be empty.
void renameOverWithSameSizeAndTime(const std::filesystem::path& file, std::optional<std::size_t> offset = {});

// Writes the whole of `file` again in place, its last byte changed unless `sameBytes`, then puts
// its access and modification times back to the nanosecond: only its change time moves, which
// it does for certain (the write waits for the clock's coarse tick past the old change time).
void rewriteInPlaceWithTimePutBack(const std::filesystem::path& file, bool sameBytes);

}  // namespace talvian::test
