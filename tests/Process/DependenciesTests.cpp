/*
 * Tests how a helper tool such as ffmpeg or ffprobe is located: the ordered candidate paths built
 * from a resources folder and the build kind, the first candidate that is an executable file, and
 * the sentence thrown when none qualifies. Fake tools are tiny shell scripts written into
 * temporary resources folders with a chosen mode, so each case decides whether the own copy
 * exists, is executable or is a folder. The fallbacks are the machine's /usr/local/bin and
 * /usr/bin, and several cases expect ffmpeg and ffprobe to be installed under /usr/bin.
 */
#include "Process/Dependencies.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "Model/CoreTypes.h"
#include "ProjectFixtures.h"
#include "Support/Localization.h"
#include "TestSupport.h"

namespace talvian {
namespace {

using test::messageOf;
using test::TempDir;
using test::writeFile;

// Creates the parent folders first, so a path like resources/bin/ffmpeg works inside a fresh
// temporary folder; the script exits 0, and `mode` alone decides whether it counts as executable
// (0755 does, 0644 does not).
void writeTool(const std::filesystem::path& path, mode_t mode) {
    std::filesystem::create_directories(path.parent_path());
    writeFile(path, "#!/bin/sh\nexit 0\n");
    ::chmod(path.c_str(), mode);
}

// In a development build (false) the own copy comes first, then /usr/local/bin and /usr/bin in
// that order; a packaged build (true) keeps only the own copy.
TEST(Dependencies, SearchListPutsOwnCopyFirstAndInstallFoldersOnlyOutsidePackages) {
    TempDir resources;
    using Paths = std::vector<std::filesystem::path>;
    EXPECT_EQ(Dependencies::searchList("ffprobe", resources.path(), false),
              (Paths{resources / "bin/ffprobe", "/usr/local/bin/ffprobe", "/usr/bin/ffprobe"}));
    EXPECT_EQ(Dependencies::searchList("ffprobe", resources.path(), true),
              (Paths{resources / "bin/ffprobe"}));
    // No resources folder at all: a packaged build then has nothing to try.
    EXPECT_EQ(Dependencies::searchList("ffmpeg", resources / "missing", true), Paths{});
    // A missing resources folder drops only the own copy in a development build, and the two
    // install folders keep their order.
    EXPECT_EQ(Dependencies::searchList("ffmpeg", resources / "missing", false),
              (Paths{"/usr/local/bin/ffmpeg", "/usr/bin/ffmpeg"}));
}

TEST(Dependencies, FindTakesTheFirstExecutableCandidate) {
    struct Case {
        const char* name;
        bool bundled;
        mode_t ownMode;  // 0: no own copy
        bool ownIsFolder;
        bool expectOwn;
        bool expectInstalled;
    };
    // expectOwn and expectInstalled are never both true; when both are false the lookup must come
    // back empty.
    const Case cases[] = {
        {"packaged, own copy", true, 0755, false, true, false},
        {"packaged, own copy missing: installed ffmpeg is not used", true, 0, false, false, false},
        {"packaged, own copy not executable", true, 0644, false, false, false},
        {"packaged, own copy is a folder", true, 0, true, false, false},
        {"development, own copy wins", false, 0755, false, true, false},
        {"development, falls back to /usr/bin", false, 0, false, false, true},
        {"development, non-executable own copy skipped", false, 0644, false, false, true},
    };
    for (const auto& c : cases) {
        TempDir resources;
        if (c.ownMode != 0) writeTool(resources / "bin/ffmpeg", c.ownMode);
        if (c.ownIsFolder) std::filesystem::create_directories(resources / "bin/ffmpeg");
        // The installed hit is expected at /usr/bin/ffmpeg, although /usr/local/bin is searched
        // first, so these cases assume no executable ffmpeg under /usr/local/bin on the test
        // machine.
        auto found = Dependencies::find("ffmpeg", resources.path(), c.bundled);
        if (c.expectOwn)
            EXPECT_EQ(found, resources / "bin/ffmpeg") << c.name;
        else if (c.expectInstalled)
            EXPECT_EQ(found, std::filesystem::path("/usr/bin/ffmpeg")) << c.name;
        else
            EXPECT_EQ(found, std::nullopt) << c.name;
    }
}

// The thrown sentence depends on the build kind: a packaged build asks for the whole application
// again, a development build points at setup.sh; a tool that is found comes back as its path
// instead.
TEST(Dependencies, RequireNamesTheMissingTool) {
    TempDir resources;
    EXPECT_EQ(messageOf([&] { Dependencies::require("ffprobe", resources.path(), true); }),
              "应用内的处理组件 ffprobe 缺失或不可执行。请重新下载完整的 Talvian 应用。");
    EXPECT_EQ(messageOf([&] { Dependencies::require("talvian-no-such-tool", resources.path(), false); }),
              "缺少本地处理组件 talvian-no-such-tool。请运行项目中的 setup.sh 后重新打开。");
    EXPECT_EQ(Dependencies::require("ffprobe", resources.path(), false),
              std::filesystem::path("/usr/bin/ffprobe"));

    // An installed copy has no project and no setup.sh: it names the system's package.
    TempDir prefix;
    // Both spellings of the folder, with and without a trailing slash, must be recognised as an
    // installed copy and get the package sentence.
    for (const std::filesystem::path& installed : {prefix / "share/talvian", prefix / "share/talvian/"}) {
        std::filesystem::create_directories(installed);
        EXPECT_EQ(
            messageOf([&] { Dependencies::require("talvian-no-such-tool", installed, false); }),
            "缺少本地处理组件 talvian-no-such-tool。请安装系统的 ffmpeg 软件包（Debian 和 Ubuntu：sudo apt "
            "install ffmpeg）后重新打开。");
    }
}

// PATH is pointed at a folder holding only the fake tool, then restored right after the two
// lookups and before any expectation, so a failure cannot leave it changed for later tests.
TEST(Dependencies, DevelopmentBuildFindsInstalledToolsAndNeverReadsPath) {
    if (Dependencies::usesBundledTools()) GTEST_SKIP() << "a packaged build uses only its own tools";
    // A tool only reachable through PATH stays unknown.
    TempDir elsewhere;
    writeTool(elsewhere / "talvian-path-only", 0755);
    // getenv returns null when PATH is unset; an empty text is saved then.
    std::string savedPath = ::getenv("PATH") ? ::getenv("PATH") : "";
    ::setenv("PATH", elsewhere.path().c_str(), 1);
    auto pathOnly = Dependencies::find("talvian-path-only");
    auto ffmpeg = Dependencies::find("ffmpeg");
    ::setenv("PATH", savedPath.c_str(), 1);
    EXPECT_EQ(pathOnly, std::nullopt);
    // The build tree's resources have no bin/: the Debian package's copy is used.
    EXPECT_EQ(ffmpeg, std::filesystem::path("/usr/bin/ffmpeg"));
    // Without arguments require uses the default resources folder and build kind, here a
    // development build's.
    EXPECT_EQ(Dependencies::require("ffprobe"), std::filesystem::path("/usr/bin/ffprobe"));
}

}  // namespace
}  // namespace talvian
