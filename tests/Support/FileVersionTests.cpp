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

}  // namespace
}  // namespace talvian
