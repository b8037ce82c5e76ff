#include "FileChanges.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ProjectFixtures.h"
#include "Support/FileIdentity.h"
#include "TestSupport.h"

namespace talvian::test {

void renameOverWithSameSizeAndTime(const std::filesystem::path& file, std::optional<std::size_t> offset) {
    const SourceMetadata before = SourceMetadata::read(file);
    ASSERT_GT(before.bytes, 0);
    const std::filesystem::path copy = file.parent_path() / (".replacement-" + file.filename().string());
    // cp -p: the same bytes and the same time under another name ...
    std::filesystem::copy_file(file, copy, std::filesystem::copy_options::overwrite_existing);
    changeByteInPlace(copy, offset.value_or(static_cast<std::size_t>(before.bytes - 1)));
    // touch -r: the exact time, to the nanosecond.
    const struct timespec times[2] = {
        {0, UTIME_OMIT},
        {static_cast<time_t>(before.modifiedSeconds), static_cast<long>(before.modifiedNanoseconds)}};
    ASSERT_EQ(::utimensat(AT_FDCWD, copy.c_str(), times, 0), 0);
    // ... then mv onto the name.
    std::filesystem::rename(copy, file);
    const SourceMetadata after = SourceMetadata::read(file);
    ASSERT_EQ(after.bytes, before.bytes);
    ASSERT_EQ(after.modifiedSeconds, before.modifiedSeconds);
    ASSERT_EQ(after.modifiedNanoseconds, before.modifiedNanoseconds);
    ASSERT_NE(after.inode, before.inode);
}

const std::vector<FileChange>& fileChanges() {
    static const std::vector<FileChange> changes = {
        {"unchanged", [](const std::filesystem::path&) {}, true, true},
        {"touched",
         [](const std::filesystem::path& file) {
             setModifiedAt(file, SourceMetadata::read(file).modifiedAt + 60);
         },
         false, true},
        {"changed",
         [](const std::filesystem::path& file) {
             const double time = SourceMetadata::read(file).modifiedAt;
             changeByteInPlace(file, static_cast<std::size_t>(SourceMetadata::read(file).bytes - 1));
             // The clock may not have moved since the file was written.
             setModifiedAt(file, time + 1);
         },
         false, false},
        {"renamed over with the same size and time",
         [](const std::filesystem::path& file) { renameOverWithSameSizeAndTime(file); }, false, false},
    };
    return changes;
}

}  // namespace talvian::test
