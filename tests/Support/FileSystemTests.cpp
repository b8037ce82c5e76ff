#include "Support/FileSystem.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <optional>

#include "ProcessTestSupport.h"
#include "Support/Uuid.h"
#include "TestSupport.h"

namespace talvian {
namespace {

using test::readFile;
using test::repeated;
using test::TempDir;
using test::writeFile;

std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const MediaError& error) {
        return error.message();
    }
    return "";
}

TEST(FileSystem, AtomicWriteReplacesAndLeavesNoTemporaryFile) {
    TempDir dir;
    writeFile(dir / "a.json", "old");
    writeFileAtomically(dir / "a.json", "new content");
    EXPECT_EQ(readFile(dir / "a.json"), "new content");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

    // A folder in the way of the target: the rename fails and the old target stays.
    std::filesystem::create_directory(dir / "b.json");
    EXPECT_EQ(messageOf([&] { writeFileAtomically(dir / "b.json", "x"); }),
              "无法写入“b.json”：这是一个文件夹。");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
    EXPECT_EQ(messageOf([&] { writeFileAtomically(dir / "missing" / "c.json", "x"); }),
              "无法写入“c.json”：文件或文件夹不存在。");
}

// The project beside the cut file of a long recording's name is named close to NAME_MAX: the
// temporary file of its atomic write (42 bytes more) repeats the name cut at a character, whole as
// ever up to kLongestWholeTemporaryTarget bytes, and a save killed before its rename is still
// known by the temporary it left.
TEST(FileSystem, TemporaryNamesOfLongTargetsFitAndAreStillKnown) {
    TempDir dir;
    const std::string wave = "\U0001F44B\U0001F3FD";  // one character of 8 bytes
    struct Case {
        const char* label;
        std::string target;
        std::string kept;  // what the temporary's name repeats of it
    };
    const Case cases[] = {
        {"short", "talk.quenlo.json", "talk.quenlo.json"},
        {"the longest kept whole", std::string(kLongestWholeTemporaryTarget, 'a'),
         std::string(kLongestWholeTemporaryTarget, 'a')},
        {"one byte more", std::string(kLongestWholeTemporaryTarget + 1, 'b'),
         std::string(kLongestWholeTemporaryTarget, 'b')},
        // 85 characters of 3 bytes: 71 of them fill the 213 bytes exactly.
        {"Chinese of NAME_MAX bytes", repeated("课", 85), repeated("课", 71)},
        {"Chinese cut before a character", "x" + repeated("课", 84), "x" + repeated("课", 70)},
        {"an emoji with its modifier across the cut", std::string(209, 'c') + wave + "-粗剪.quenlo.json",
         std::string(209, 'c')},
        {"a project of a cut file of 75 Chinese characters", repeated("课", 75) + "-粗剪.quenlo.json",
         repeated("课", 71)},
    };
    const UniqueFd folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_LE(c.target.size(), static_cast<std::size_t>(NAME_MAX));
        const std::string name = atomicTemporaryPath(dir / c.target).filename().string();
        EXPECT_EQ(name.size(), c.kept.size() + 42);
        EXPECT_LE(name.size(), static_cast<std::size_t>(NAME_MAX));
        EXPECT_EQ(name.substr(0, c.kept.size() + 2), "." + c.kept + ".");
        EXPECT_TRUE(isAtomicTemporaryName(name, c.target));
        EXPECT_FALSE(isAtomicTemporaryName(name, "other-" + c.target));

        // The write itself, and no temporary left.
        writeFileAtomically(dir / c.target, "old");
        writeFileAtomically(dir / c.target, "new");
        EXPECT_EQ(readFile(dir / c.target), "new");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

        // A killed save's temporary is removed once old enough; another target's is not.
        writeFile(dir / name, "partial");
        const std::string foreign = atomicTemporaryPath(dir / "other.quenlo.json").filename().string();
        writeFile(dir / foreign, "partial");
        removeStaleTemporaries(folder.get(), c.target, 0);
        EXPECT_FALSE(std::filesystem::exists(dir / name));
        EXPECT_TRUE(std::filesystem::exists(dir / foreign));
        std::filesystem::remove(dir / foreign);
        std::filesystem::remove(dir / c.target);
    }
}

TEST(FileSystem, NewFileNeverReplacesAnything) {
    TempDir dir;
    writeNewFile(dir / "manifest.json", "{}\n");
    EXPECT_EQ(readFile(dir / "manifest.json"), "{}\n");
    EXPECT_EQ(messageOf([&] { writeNewFile(dir / "manifest.json", "x"); }),
              "无法写入“manifest.json”：同名文件已存在。");
    EXPECT_EQ(readFile(dir / "manifest.json"), "{}\n");
    // A dangling link is an entry too: nothing is created at its target.
    std::filesystem::create_symlink(dir / "target.txt", dir / "link.txt");
    EXPECT_EQ(messageOf([&] { writeNewFile(dir / "link.txt", "x"); }),
              "无法写入“link.txt”：同名文件已存在。");
    EXPECT_FALSE(std::filesystem::exists(dir / "target.txt"));
}

TEST(FileSystem, MoveNeverReplaces) {
    TempDir dir;
    writeFile(dir / "work", "w");
    writeFile(dir / "out.mp4", "existing");
    EXPECT_EQ(messageOf([&] { moveNoReplace(dir / "work", dir / "out.mp4"); }),
              "无法保存“out.mp4”：同名文件已存在。");
    EXPECT_EQ(readFile(dir / "out.mp4"), "existing");
    // The variant that lets the caller pick another name says so instead of throwing.
    EXPECT_FALSE(moveIfFree(dir / "work", dir / "out.mp4"));
    EXPECT_EQ(readFile(dir / "out.mp4"), "existing");
    EXPECT_EQ(messageOf([&] { moveIfFree(dir / "none", dir / "other.mp4"); }),
              "无法保存“other.mp4”：文件或文件夹不存在。");
    moveNoReplace(dir / "work", dir / "free.mp4");
    EXPECT_EQ(readFile(dir / "free.mp4"), "w");
}

TEST(FileSystem, ReadLimitedRefusesLargerFiles) {
    TempDir dir;
    writeFile(dir / "ten", "0123456789");
    EXPECT_EQ(readFileLimited(dir / "ten", 10, "太大"), "0123456789");
    EXPECT_EQ(messageOf([&] { readFileLimited(dir / "ten", 9, "太大"); }), "太大");
    // A file that holds more than its size said when it was opened (one that grows while it is
    // read) is refused as well; /proc reports its files as empty.
    EXPECT_EQ(messageOf([&] { readFileLimited("/proc/self/status", 9, "太大"); }), "太大");
    EXPECT_EQ(messageOf([&] { readFileLimited(dir / "none", 9, "太大"); }),
              "无法读取“none”：文件或文件夹不存在。");
    EXPECT_EQ(messageOf([&] { readFileLimited(dir.path(), 9, "太大"); }),
              "无法读取“" + dir.path().filename().string() + "”：这是一个文件夹。");
}

TEST(FileSystem, ResolvedPathFollowsLinksAndTidiesTheRest) {
    TempDir dir;
    auto real = std::filesystem::canonical(dir.path());
    std::filesystem::create_directory(real / "folder");
    writeFile(real / "folder" / "file.mov", "x");
    std::filesystem::create_symlink(real / "folder" / "file.mov", real / "link.mov");
    std::filesystem::create_directory_symlink(real / "folder", real / "folderLink");
    std::filesystem::create_symlink(real / "loop", real / "loop");

    struct Case {
        std::filesystem::path input;
        std::filesystem::path expected;
    };
    for (const auto& [input, expected] : std::vector<Case>{
             {real / "link.mov", real / "folder" / "file.mov"},
             {real / "folderLink" / "." / "file.mov", real / "folder" / "file.mov"},
             {real / "folder" / ".." / "link.mov", real / "folder" / "file.mov"},
             {real / "folderLink" / "new" / ".." / "later.json", real / "folder" / "later.json"},
             {real / "loop" / "x", real / "loop" / "x"},
         }) {
        SCOPED_TRACE(input);
        EXPECT_EQ(resolvedPath(input), expected);
    }
}

TEST(FileSystem, MetadataFailuresAreChineseSentences) {
    TempDir dir;
    writeFile(dir / "file", "abc");
    EXPECT_EQ(readMetadata(dir / "file").bytes, 3);
    EXPECT_EQ(messageOf([&] { readMetadata(dir / "none.mov"); }), "无法读取“none.mov”：文件或文件夹不存在。");
    EXPECT_EQ(messageOf([&] { readMetadata(dir / "file" / "inner.mov"); }),
              "无法读取“inner.mov”：路径中有一项不是文件夹。");
}

// A read refused for lack of permission says so, names the file and what to do, instead of the
// general reason; every other failure keeps its own. Fed the errnos themselves, so that the
// mapping is checked whoever runs the tests.
TEST(FileSystem, AReadRefusedForPermissionIsSaidToBeOne) {
    const std::filesystem::path file = "/录音/嘉宾 访谈.wav";
    const std::string denied = "没有权限读取“嘉宾 访谈.wav”。请检查文件的读取权限，或换一个文件。";
    const struct {
        int code;
        std::string message;
    } cases[] = {
        {EACCES, denied},
        {EPERM, denied},
        {ENOENT, "无法读取“嘉宾 访谈.wav”：文件或文件夹不存在。"},
        {EISDIR, "无法读取“嘉宾 访谈.wav”：这是一个文件夹。"},
        {EIO, "无法读取“嘉宾 访谈.wav”：读写出错。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const MediaError error = readError(file, c.code);
        EXPECT_EQ(error.message(), c.message);
        EXPECT_EQ(deniesPermission(c.code), c.message == denied);
        // The system's own words stay in the diagnostics.
        EXPECT_TRUE(error.diagnostics().starts_with("errno " + std::to_string(c.code)))
            << error.diagnostics();
    }
    // A private work file is never named, in this sentence either.
    const auto work =
        std::filesystem::path("/tmp") / ("TalvianAnalysis-" + Uuid::random().string()) / "a.f32";
    EXPECT_EQ(readError(work, EACCES).message(),
              "没有权限读取“tmp”中的临时文件。请检查文件的读取权限，或换一个文件。");
}

// The check made before a recording is probed: only a refusal by the system throws; a missing
// file and a FIFO are left to the caller's own reading (and the FIFO is not waited for).
TEST(FileSystem, RequireReadableRefusesWhatThisUserMayNotRead) {
    TempDir dir;
    writeFile(dir / "talk.wav", "x");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    EXPECT_EQ(messageOf([&] { requireReadable(dir / "talk.wav"); }), "");
    EXPECT_EQ(messageOf([&] { requireReadable(dir / "none.wav"); }), "");
    EXPECT_EQ(messageOf([&] { requireReadable(dir / "pipe"); }), "");

    if (!test::WithoutPermissions::bindThisProcess())
        GTEST_SKIP() << "mode bits deny this process (root) nothing; the mapping is checked above";
    std::filesystem::create_directory(dir / "locked");
    writeFile(dir / "locked" / "inside.wav", "x");
    const struct {
        const char* name;
        std::filesystem::path locked;
        std::filesystem::path read;
        std::string message;
    } cases[] = {
        {"an unreadable file", dir / "talk.wav", dir / "talk.wav",
         "没有权限读取“talk.wav”。请检查文件的读取权限，或换一个文件。"},
        {"a file in a folder that may not be entered", dir / "locked", dir / "locked" / "inside.wav",
         "没有权限读取“inside.wav”。请检查文件的读取权限，或换一个文件。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test::WithoutPermissions locked(c.locked);
        EXPECT_EQ(messageOf([&] { requireReadable(c.read); }), c.message);
        // Reading the whole file or its metadata says the same.
        EXPECT_EQ(messageOf([&] { readFileLimited(c.read, 100, "too large"); }), c.message);
        if (c.locked != c.read) {
            EXPECT_EQ(messageOf([&] { readMetadata(c.read); }), c.message);
        }
    }
}

// ---- Work folders and hidden work files ------------------------------------------------

enum class EntryKind { folder, file, link, fifo };

void makeEntry(const std::filesystem::path& path, EntryKind kind, const std::filesystem::path& linkTarget) {
    switch (kind) {
        case EntryKind::folder:
            std::filesystem::create_directory(path);
            std::filesystem::create_directory(path / "inner");
            writeFile(path / "inner" / "joined.f32", "pcm");
            break;
        case EntryKind::file:
            writeFile(path, "partial");
            break;
        case EntryKind::link:
            std::filesystem::create_directory_symlink(linkTarget, path);
            break;
        case EntryKind::fifo:
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
            break;
    }
}

TEST(FileSystemWork, StaleEntriesWithExactlyOurNamesAreRemovedAndNothingElse) {
    TempDir dir;
    std::filesystem::create_directory(dir / "target");
    writeFile(dir / "target" / "keep", "x");
    auto id = [] { return Uuid::random().string(); };
    auto lower = [](std::string text) {
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    struct Case {
        std::string name;
        EntryKind kind;
        bool removed;
    };
    const Case cases[] = {
        {"TalvianProcess-" + id(), EntryKind::folder, true},
        {"TalvianAnalysis-" + id(), EntryKind::folder, true},
        {"TalvianWaveform-" + id(), EntryKind::folder, true},
        {".TalvianAudio-" + id(), EntryKind::folder, true},
        {".TalvianVideo-" + id(), EntryKind::folder, true},
        {".TalvianHandoff-" + id(), EntryKind::folder, true},
        {".Talvian-" + id() + ".m4a", EntryKind::file, true},
        {".Talvian-" + id() + ".mp4", EntryKind::file, true},
        {".Talvian-" + id() + ".wav", EntryKind::file, true},
        // Near misses: never ours.
        {"TalvianProcess-" + lower(id()), EntryKind::folder, false},
        {"TalvianProcess-" + id() + "x", EntryKind::folder, false},
        {"TalvianProcess" + id(), EntryKind::folder, false},
        {"talvianprocess-" + id(), EntryKind::folder, false},
        {"TalvianExport-" + id(), EntryKind::folder, false},
        {"TalvianAnalysis-" + id().substr(1), EntryKind::folder, false},
        {".Talvian-" + id() + ".mov", EntryKind::file, false},
        {".Talvian-" + id(), EntryKind::file, false},
        {".Talvian-" + id() + ".m4a.part", EntryKind::file, false},
        {"Talvian-" + id() + ".m4a", EntryKind::file, false},
        {"talk-粗剪.m4a", EntryKind::file, false},
        // Our names on the wrong kind of entry.
        {"TalvianProcess-" + id(), EntryKind::file, false},
        {".Talvian-" + id() + ".m4a", EntryKind::folder, false},
        {".TalvianAudio-" + id(), EntryKind::link, false},
        {".TalvianHandoff-" + id(), EntryKind::file, false},
        {".Talvian-" + id() + ".wav", EntryKind::fifo, false},
    };
    for (const auto& c : cases) makeEntry(dir / c.name, c.kind, dir / "target");

    removeStaleWork(dir.path());
    for (const auto& c : cases)
        EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(dir / c.name)), !c.removed)
            << c.name;
    EXPECT_EQ(readFile(dir / "target" / "keep"), "x");  // a link is never followed
}

TEST(FileSystemWork, EntriesInUseAreNeverRemoved) {
    TempDir dir;
    TempDir logs;
    // Stale-looking entries held by another running instance.
    const auto otherFolder = dir / ("TalvianAnalysis-" + Uuid::random().string());
    const auto otherFile = dir / (".Talvian-" + Uuid::random().string() + ".mp4");
    makeEntry(otherFolder, EntryKind::folder, {});
    makeEntry(otherFile, EntryKind::file, {});
    test::LockHolder holdFolder(otherFolder, logs.path());
    test::LockHolder holdFile(otherFile, logs.path());

    std::filesystem::path ownFolder, ownFile;
    {
        const WorkPath folder = makeWorkFolder(dir / (".TalvianAudio-" + Uuid::random().string()));
        const WorkPath file =
            makeWorkFile(dir / (".Talvian-" + Uuid::random().string() + ".m4a"), dir / "talk-粗剪.m4a");
        ownFolder = folder.path();
        ownFile = file.path();
        EXPECT_TRUE(std::filesystem::is_directory(ownFolder));
        EXPECT_EQ(std::filesystem::file_size(ownFile), 0u);
        EXPECT_TRUE(test::lockIsHeld(ownFolder));
        EXPECT_TRUE(test::lockIsHeld(ownFile));
        // Filled in place, as ffmpeg with -y does: the same file, still locked.
        int fd = ::open(ownFile.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "data", 4), 4);
        ::close(fd);
        EXPECT_TRUE(test::lockIsHeld(ownFile));

        // A new work folder in the same place sweeps it, and keeps everything in use.
        const WorkPath next = makeWorkFolder(dir / ("TalvianProcess-" + Uuid::random().string()));
        for (const auto& path : {ownFolder, ownFile, otherFolder, otherFile})
            EXPECT_TRUE(std::filesystem::exists(path)) << path;
        EXPECT_EQ(readFile(ownFile), "data");
    }
    EXPECT_FALSE(std::filesystem::exists(ownFolder));
    EXPECT_FALSE(std::filesystem::exists(ownFile));
    removeStaleWork(dir.path());
    EXPECT_TRUE(std::filesystem::exists(otherFolder));
    EXPECT_TRUE(std::filesystem::exists(otherFile));

    // The other instance ended: its entries are stale now.
    holdFolder.release();
    holdFile.release();
    removeStaleWork(dir.path());
    EXPECT_FALSE(std::filesystem::exists(otherFolder));
    EXPECT_FALSE(std::filesystem::exists(otherFile));
}

// Work whose folder the user renamed while it was in use (an output folder renamed during an
// export) is still removed when its guard ends, wherever the folder went; a link inside a work
// folder is removed, never what it leads to.
TEST(FileSystemWork, WorkInAFolderRenamedMeanwhileIsStillRemoved) {
    TempDir dir;
    const auto out = dir / "输出";
    const auto renamed = dir / "改名后的输出";
    std::filesystem::create_directories(out);
    std::filesystem::create_directories(dir / "其他");
    writeFile(dir / "其他" / "keep", "the user's");
    {
        const WorkPath folder = makeWorkFolder(out / (".TalvianAudio-" + Uuid::random().string()));
        const WorkPath file =
            makeWorkFile(out / (".Talvian-" + Uuid::random().string() + ".m4a"), out / "talk-粗剪.m4a");
        writeFile(folder / "source.f32", "samples");
        std::filesystem::create_directory(folder / "inner");
        writeFile(folder / "inner" / "joined.f32", "samples");
        std::filesystem::create_directory_symlink(dir / "其他", folder / "link");
        writeFile(out / "talk-粗剪.m4a", "an earlier export");
        std::filesystem::rename(out, renamed);
    }
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(renamed))
        left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"talk-粗剪.m4a"});
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(readFile(dir / "其他" / "keep"), "the user's");
}

TEST(FileSystemWork, CreationNeverReusesAnEntryAndNamesTheOutput) {
    TempDir dir;
    TempDir logs;
    // Another instance's work file under the same name (held, so no sweep removes it).
    const auto name = ".Talvian-" + Uuid::random().string() + ".m4a";
    writeFile(dir / name, "someone's");
    test::LockHolder other(dir / name, logs.path());
    EXPECT_EQ(messageOf([&] { makeWorkFile(dir / name, dir / "talk-粗剪.m4a"); }),
              "无法写入“talk-粗剪.m4a”：同名文件已存在。");
    EXPECT_EQ(readFile(dir / name), "someone's");
    const auto folder = ".TalvianVideo-" + Uuid::random().string();
    std::filesystem::create_directory_symlink(dir / "elsewhere", dir / folder);
    // A private work folder is named by the folder that holds it: the user never sees its name.
    EXPECT_EQ(messageOf([&] { makeWorkFolder(dir / folder); }),
              "无法创建“" + dir.path().filename().string() + "”中的临时文件：同名文件已存在。");
    EXPECT_EQ(messageOf([&] { makeWorkFolder(dir / "missing" / folder); }),
              "无法创建“missing”中的临时文件：文件或文件夹不存在。");
}

}  // namespace
}  // namespace talvian
