#include "Support/UnreadableNames.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "TestSupport.h"

namespace talvian {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::writeFile;

const std::string kGbk = "\xc2\xbc\xd2\xf4.wav";  // "录音.wav" in GBK
const std::string kNoEncoding = "bad\xff\xfe.mp4";
const std::string kPlain = "录音.wav";

TEST(UnreadableNames, ListsTheFilesWhoseNamesAreNotUtf8) {
    TempDir dir;
    for (const auto& name : {kGbk, kNoEncoding, kPlain}) writeFile(dir / name, "x");
    // Not a file: a folder and a dangling link with such names; a link to a file is one.
    fs::create_directory(dir / "folder\xff");
    fs::create_symlink(dir / "gone", dir / "dangling\xff.wav");
    fs::create_symlink(dir / kPlain, dir / "link\xfe.wav");
    EXPECT_EQ(filesWithUnreadableNames(dir.path()),
              (std::vector<fs::path>{dir / kNoEncoding, dir / "link\xfe.wav", dir / kGbk}));
    EXPECT_TRUE(filesWithUnreadableNames(dir / "missing").empty());
}

TEST(UnreadableNames, ANameThatCameThroughTextFindsItsFile) {
    TempDir dir;
    for (const auto& name : {kGbk, kNoEncoding, kPlain}) writeFile(dir / name, "x");
    struct Case {
        const char* label;
        std::string shown;
        std::optional<fs::path> found;
    };
    const Case cases[] = {
        // One U+FFFD per ill-formed sequence, or one for the whole run: decoders differ.
        {"GBK as two replacements", "\u00bc\uFFFD\uFFFD.wav", dir / kGbk},
        {"GBK as one replacement", "\u00bc\uFFFD.wav", dir / kGbk},
        {"no encoding", "bad\uFFFD\uFFFD.mp4", dir / kNoEncoding},
        {"the bytes themselves", kGbk, dir / kGbk},
        {"UTF-8", kPlain, dir / kPlain},
        {"another name", "\u00bc\uFFFD.mp4", std::nullopt},
        {"a name with no replacement that is not there", "录音.mp4", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(entryNamedByText(dir / c.shown), c.found) << c.label;

    // Two names that read alike cannot be told apart from the text.
    writeFile(dir / "bad\xfe\xff.mp4", "y");
    EXPECT_EQ(entryNamedByText(dir / "bad\uFFFD\uFFFD.mp4"), std::nullopt);
    EXPECT_TRUE(readsAs("bad\uFFFD.mp4", "bad\xfe\xff.mp4"));
    EXPECT_FALSE(readsAs("bad.mp4", "bad\xfe\xff.mp4"));
}

}  // namespace
}  // namespace talvian
