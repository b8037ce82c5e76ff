#include "FileChanges.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <string>

#include "ProcessTestSupport.h"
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

void rewriteInPlaceWithTimePutBack(const std::filesystem::path& file, bool sameBytes) {
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    ASSERT_GT(before.st_size, 0);
    std::string bytes = readFile(file);
    if (!sameBytes) bytes.back() = static_cast<char>(bytes.back() ^ 0x5a);
    // The system stamps the change time from a coarse clock: a write within the tick that made
    // the old one would leave it where it was.
    const auto changedAfter = [&] {
        struct timespec now {};
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        return now.tv_sec > before.st_ctim.tv_sec ||
               (now.tv_sec == before.st_ctim.tv_sec && now.tv_nsec > before.st_ctim.tv_nsec);
    };
    ASSERT_TRUE(pollUntil(changedAfter));
    // dd conv=notrunc: the same inode, every byte written again from the first.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const ssize_t written = ::pwrite(fd, bytes.data(), bytes.size(), 0);
    ::close(fd);
    ASSERT_EQ(written, static_cast<ssize_t>(bytes.size()));
    // touch -r: both times as they were.
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    ASSERT_EQ(after.st_ino, before.st_ino);
    ASSERT_EQ(after.st_size, before.st_size);
    ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    ASSERT_TRUE(after.st_ctim.tv_sec != before.st_ctim.tv_sec ||
                after.st_ctim.tv_nsec != before.st_ctim.tv_nsec);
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
        {"rewritten in place, time put back",
         [](const std::filesystem::path& file) { rewriteInPlaceWithTimePutBack(file, false); }, false, false},
        {"rewritten in place with the same bytes, time put back",
         [](const std::filesystem::path& file) { rewriteInPlaceWithTimePutBack(file, true); }, false, true},
    };
    return changes;
}

}  // namespace talvian::test
