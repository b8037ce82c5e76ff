// A player's threads (its core, demuxer, decoders and outputs) run below the window's thread,
// which keeps its own priority: beside a 4K picture's decoding on a busy machine, the window
// still gets a processor at once.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "MediaTestSupport.h"
#include "Player/MpvPlayer.h"
#include "PlayerTestSupport.h"
#include "TestSupport.h"

namespace talvian {
namespace {

struct ThreadFacts {
    std::string name;
    int niceness = 0;
};

// This process's threads by id, with their names and niceness as the kernel reports them.
std::map<pid_t, ThreadFacts> threads() {
    std::map<pid_t, ThreadFacts> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream stat(entry.path() / "stat");
        const std::string line((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const auto open = line.find('(');
        const auto close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;  // gone meanwhile
        // After the name: state, then fields 4 to 19 of proc(5); the niceness is the 19th.
        std::istringstream rest(line.substr(close + 2));
        std::string field;
        for (int index = 3; index < 19 && rest >> field; ++index) {
        }
        ThreadFacts facts{line.substr(open + 1, close - open - 1), 0};
        if (rest >> facts.niceness) found.emplace(std::stoi(entry.path().filename().string()), facts);
    }
    return found;
}

TEST(MpvThreads, RunBelowTheCallersPriority) {
    test::TempDir folder;
    test::makeMedia(
        "-f lavfi -i testsrc2=s=320x240:d=3 -f lavfi -i sine=d=3 -c:v libx264 -pix_fmt yuv420p -shortest",
        folder / "talk.mp4");
    const int own = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    const auto before = threads();

    MpvSettings settings;
    settings.audioOutput = "null";
    settings.videoFrames = true;
    MpvPlayer player(folder / "talk.mp4", settings);
    ASSERT_TRUE(test::waitUntil([&] { return player.status() == PlayerItemStatus::readyToPlay; }));
    // Playing starts the outputs and keeps the decoders at work.
    player.play();
    ASSERT_TRUE(test::waitUntil([&] { return player.currentTime() > 0.3; }));

    int started = 0;
    for (const auto& [id, facts] : threads()) {
        if (before.count(id)) continue;
        ++started;
        EXPECT_EQ(facts.niceness, MpvPlayer::kThreadNiceness) << facts.name << " " << id;
    }
    // At least its core, demuxer and video output.
    EXPECT_GE(started, 3);
    EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())), own);
}

}  // namespace
}  // namespace talvian
