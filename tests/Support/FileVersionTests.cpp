#include "Support/FileVersion.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "FileChanges.h"
#include "ProjectFixtures.h"
#include "TestSupport.h"

namespace talvian {
namespace {

using test::TempDir;
using test::writeFile;

// Larger than one chunk, so that the change lands while the file is being read.
std::string recording() {
    std::string bytes(MediaFingerprint::kChunkBytes + 4096, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 3);
    return bytes;
}

TEST(FileVersion, IsStillTheVersionReadOnlyWhenNothingHappenedToIt) {
    for (const test::FileChange& change : test::fileChanges()) {
        SCOPED_TRACE(change.name);
        TempDir dir;
        const auto file = dir / "talk.wav";
        writeFile(file, recording());
        const std::string original = MediaFingerprint::sha256(recording());

        const FileVersion opened(file);
        EXPECT_EQ(opened.metadata(), SourceMetadata::read(file));
        EXPECT_TRUE(opened.unchanged());
        // The change lands while the file is read, after its first chunk.
        bool applied = false;
        const std::string digest = opened.sha256(Cancellation(), [&](double) {
            if (!std::exchange(applied, true)) change.apply(file);
        });
        ASSERT_TRUE(applied);
        EXPECT_EQ(opened.unchanged(), change.sameVersion);
        if (change.sameVersion) {
            EXPECT_EQ(digest, original);
        }
    }
}

TEST(FileVersion, TheDigestIsOfTheFileItsFactsDescribeNotOfOneRenamedOverIt) {
    TempDir dir;
    const auto file = dir / "talk.wav";
    writeFile(file, recording());
    const FileVersion opened(file);
    test::renameOverWithSameSizeAndTime(file);
    const std::string digest = opened.sha256(Cancellation());
    EXPECT_EQ(digest, MediaFingerprint::sha256(recording()));
    EXPECT_NE(digest, MediaFingerprint::sha256(file, Cancellation()));
    EXPECT_FALSE(opened.unchanged());
}

TEST(FileVersion, HashesFromTheFirstByteWhateverTheDescriptorOffset) {
    TempDir dir;
    const auto file = dir / "talk.wav";
    writeFile(file, recording());
    const FileVersion opened(file);
    ASSERT_EQ(::lseek(opened.descriptor(), 1000, SEEK_SET), 1000);
    EXPECT_EQ(opened.sha256(Cancellation()), MediaFingerprint::sha256(recording()));
    EXPECT_EQ(opened.sha256(Cancellation()), MediaFingerprint::sha256(file, Cancellation()));
}

TEST(FileVersion, ARemovedFileIsNoLongerTheVersionAndAMissingOneIsNamed) {
    TempDir dir;
    const auto file = dir / "talk.wav";
    writeFile(file, "x");
    const FileVersion opened(file);
    std::filesystem::remove(file);
    EXPECT_FALSE(opened.unchanged());

    try {
        FileVersion missing(dir / "none.wav");
        ADD_FAILURE() << "opened a missing file";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), ENOENT);
    }
    EXPECT_EQ(test::messageOf([&] { FileVersion::open(dir / "none.wav"); }),
              "无法读取“none.wav”：文件或文件夹不存在。");
}

TEST(FileVersion, AFifoIsOpenedWithoutWaitingAndIsNoRegularFile) {
    TempDir dir;
    const auto fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const FileVersion opened(fifo);
    EXPECT_FALSE(opened.metadata().isRegularFile);
}

// Where a write need not move a file's times (FAT and exFAT keep no change time; FUSE and network
// file systems say what their program or server says), equal facts prove nothing, and a digest
// known for the version must be read again before the file is trusted.
TEST(FileVersion, OnlyFileSystemsWhoseTimesFollowWritesAreTrustedByTheirFacts) {
    struct Case {
        const char* name;
        long type;
        bool trusted;
    };
    const Case cases[] = {
        {"ext4", 0xEF53, true},
        {"xfs", 0x58465342, true},
        {"btrfs", 0x9123683E, true},
        {"tmpfs", 0x01021994, true},
        {"overlay", 0x794C7630, true},
        {"vfat", 0x4d44, false},
        {"exfat", 0x2011BAB0, false},
        {"fuse and fuseblk", 0x65735546, false},
        {"nfs", 0x6969, false},
        {"cifs", static_cast<long>(0xFF534D42), false},
        {"cifs, as a signed word", static_cast<long>(static_cast<std::int32_t>(0xFF534D42)), false},
        {"smb2", static_cast<long>(0xFE534D42), false},
        {"9p", 0x01021997, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(timesFollowWrites(c.type), c.trusted);
    }
    // The test's own folder is on a local file system of this machine.
    TempDir folder;
    writeFile(folder / "a.wav", "a");
    EXPECT_TRUE(FileVersion(folder / "a.wav").timesFollowWrites());
}

}  // namespace
}  // namespace talvian
