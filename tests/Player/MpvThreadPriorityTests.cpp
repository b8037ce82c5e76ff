// A player's threads (the one that makes its core and converts its pictures, mpv's conversion
// threads, its core, demuxer, decoders and outputs) run below the window's thread, which keeps
// its own priority: beside a 4K picture's decoding and conversion on a busy machine, the window
// still gets a processor at once.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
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
    // Playing starts the outputs and keeps the decoders at work; pictures asked for at a size
    // other than the recording's keep the conversion at work, whose threads start from the
    // thread that converts.
    bool drawn = false;
    QImage image(1280, 720, QImage::Format_RGB32);
    player.play();
    ASSERT_TRUE(test::waitUntil([&] {
        drawn = drawn || player.renderFrame(image);
        return player.currentTime() > 0.3 && drawn;
    }));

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

// The window does not wait for the lowered thread that makes a player's core (on a busy machine
// it may wait long for a processor): what is asked of the player before the core is there, play,
// the volume and the mute, holds once it is. The samples played tell which.
TEST(MpvThreads, WhatIsAskedBeforeTheCoreIsMadeHolds) {
    test::TempDir folder;
    // A rising line whose value tells the source time (value = t / 8), as the audition tests use.
    test::makeMedia("-f lavfi -i aevalsrc='t/8':s=48000:d=2 -c:a pcm_f32le", folder / "line.wav");
    struct Case {
        const char* name;
        float volume;
        bool muted;
        double loudest;  // the last sample played: the line at 2 s times the gain
    };
    int runs = 0;
    for (const Case c : {Case{"played", 1, false, 0.25}, Case{"at half the gain", 0.5, false, 0.125},
                         Case{"muted", 1, true, 0}}) {
        SCOPED_TRACE(c.name);
        const auto output = folder / ("played-" + std::to_string(++runs) + ".raw");
        MpvPlayer player(folder / "line.wav", test::pcmRecording(output, 48000));
        bool ended = false;
        QObject::connect(&player, &Player::reachedEnd, [&] { ended = true; });
        player.setVolume(c.volume);
        player.setMuted(c.muted);
        player.play();
        EXPECT_EQ(player.rate(), 1);
        ASSERT_TRUE(test::waitUntil([&] { return ended; }));
        const std::string bytes = test::readFile(output);
        std::vector<float> samples(bytes.size() / sizeof(float));
        std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
        // The whole line, at the gain asked for.
        EXPECT_NEAR(static_cast<double>(samples.size()) / 48000, 2, 0.1);
        float loudest = 0;
        for (const float sample : samples) loudest = std::max(loudest, std::fabs(sample));
        EXPECT_NEAR(loudest, c.loudest, 0.01);
    }
}

}  // namespace
}  // namespace talvian
