// What the application's way in sets before anything else is in force in its running process
// (tests/App/QuitHost runs it with a controller in place of the window).

#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "AllocatorProbe.h"
#include "ProcessTestSupport.h"
#include "TestSupport.h"

namespace talvian {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(ApplicationStartTest, TheRunningApplicationGivesPicturesBackAndKeepsRepaintBlocks) {
    if (!test::kGlibcAllocator) GTEST_SKIP() << "the sanitizer's allocator replaces glibc's";
    test::TempDir dir;
    fs::create_directories(dir / "logs");
    test::StartedProcess host(TALVIAN_QUIT_HOST, {"allocator"}, dir / "logs",
                              {{"QT_QPA_PLATFORM", "offscreen"},
                               {"TMPDIR", dir.path().string()},
                               {"XDG_DATA_HOME", (dir / "data").string()},
                               {"XDG_CONFIG_HOME", (dir / "config").string()}});
    ASSERT_TRUE(test::pollUntil([&] { return host.standardOutput().find('\n') != std::string::npos; }))
        << host.standardError();
    EXPECT_EQ(host.standardOutput(), "pictures given back: yes; repaint blocks reused: yes\n");
    ::kill(host.pid(), SIGTERM);
    EXPECT_TRUE(host.waitForExit().has_value());
}

}  // namespace
}  // namespace talvian
