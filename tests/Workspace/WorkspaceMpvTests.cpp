// The controller with the real libmpv player (no picture, no sound device): loading, the
// clock while playing, a whole-edit audition and the way back to the preview, and the clock of
// a sound whose container only guesses its length.

#include <algorithm>
#include <functional>
#include <optional>

#include "AmrMemos.h"
#include "Analysis/PauseAnalysis.h"
#include "MediaTestSupport.h"
#include "Model/CutProject.h"
#include "Player/MpvPlayer.h"
#include "Workspace/PlaybackClock.h"
#include "WorkspaceFixture.h"

namespace talvian::test {
namespace {

class WorkspaceMpvTest : public ::testing::Test {
  protected:
    TempDir folder;
    std::filesystem::path source = folder / "talk.wav";
    ScriptedAnalysis analysis;
    MpvMediaBackend players{[] {
        MpvSettings settings;
        settings.audioOutput = "null";
        return settings;
    }()};
    std::unique_ptr<Workspace> workspace;

    void SetUp() override {
        makeMedia("-f lavfi -i sine=f=440:r=48000:d=4", source);
        analysis.duration = 4;
        analysis.cuts = [](const CutOptions&) { return std::vector<CutRegion>{CutRegion(1, 1.5, true)}; };
        workspace = std::make_unique<Workspace>(players, std::nullopt, std::vector<std::string>{},
                                                analysis.analyzer());
    }
};

TEST_F(WorkspaceMpvTest, PreviewAndWholeEditAuditionRunOnLibmpv) {
    workspace->loadSource(source, true);
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy && workspace->playback().previewReady; }));
    ASSERT_TRUE(workspace->document().project);

    workspace->togglePlayback();
    ASSERT_TRUE(waitUntil([&] { return workspace->playbackClock().position() > 0.2; }));
    EXPECT_TRUE(workspace->playback().isPlaying);
    workspace->togglePlayback();
    ASSERT_TRUE(waitUntil([&] { return workspace->player().rate() == 0; }));

    ASSERT_TRUE(workspace->jumpToSourceTime("0.5"));
    std::vector<double> positions;
    QObject::connect(&workspace->playbackClock(), &PlaybackClock::positionChanged,
                     [&positions](double seconds) { positions.push_back(seconds); });
    workspace->auditionFull();
    ASSERT_TRUE(
        waitUntil([&] { return workspace->auditionPlayer() && !workspace->guards().auditionLoading; }));
    EXPECT_EQ(workspace->auditionStatus(), "完整剪后试听 · 原片位置 · 播完自动停止");
    ASSERT_TRUE(waitUntil([&] { return workspace->playbackClock().position() >= 1.7; }));
    EXPECT_TRUE(workspace->playback().isPlaying);
    // The cursor is in source time: it jumps over the removed range, never into it.
    // The first report comes from a playing player: on a busy machine it may lag the start by a
    // few milliseconds, so it is held to the start within one report period, far from 0.
    ASSERT_FALSE(positions.empty());
    EXPECT_NEAR(positions.front(), 0.5, 0.05);
    EXPECT_TRUE(
        std::none_of(positions.begin(), positions.end(), [](double t) { return t > 1.0 && t < 1.5; }));

    workspace->togglePlayback();
    EXPECT_EQ(workspace->auditionStatus(), "完整剪后试听 · 原片位置 · 已暂停");
    const double shown = workspace->playbackClock().position();
    workspace->stopAudition(true);
    EXPECT_FALSE(workspace->auditionPlayer());
    ASSERT_TRUE(waitUntil([&] { return std::abs(workspace->player().currentTime() - shown) < 1e-3; }));
}

TEST_F(WorkspaceMpvTest, AFileThatIsNoMediaCannotBePreviewed) {
    const auto broken = folder / "broken.wav";
    writeFile(broken, "not a recording");
    workspace->loadSource(broken, false);
    ASSERT_TRUE(waitUntil([&] { return workspace->playback().previewIssue.has_value(); }));
    EXPECT_EQ(workspace->playback().previewIssue, "无法预览这份素材。可重新选择原素材，或导入其他音视频。");
    EXPECT_FALSE(workspace->playback().previewReady);
    EXPECT_FALSE(workspace->playback().previewLoading);
}

// Recordings whose container only guesses its length or states none, analysed for real: the
// project's duration is the decoded sound's, or for a video the length measured from its packets.
// A header-less VBR MP3 guesses short from its loud first frames, one with a quiet start guesses
// long, and a raw AMR memo guesses long; a browser's WebM (VP9 and Opus written through a pipe)
// and a live recorder's Matroska (H.264 and AAC through a pipe) state none, and the player's own
// guess covers only their first second or so; two Ogg recordings joined end to end state the
// last one's length (Vorbis) or none (Opus); an MP3 with a LAME header states its length, but its
// time stamps start after the encoder's delay. The preview follows the project: a click near the
// end lands there, Space plays on to the project's end, and in skip-cuts mode a removed pause
// past the player's guess (and past the join) is skipped once.
TEST(WorkspaceMpvGuessedLength, ASeekNearTheEndLandsThereAndPlaybackEndsOnTheProjectsLength) {
    const std::string talk =
        "-f lavfi -i \"aevalsrc='0.3*(2*random(0)-1)*(lt(t,3)+between(t,6,9))"
        "+0.5*sin(2*PI*1000*t)*between(t,9.5,10.3)':d=10.5:s=44100\"";
    const std::string quietStart =
        "-f lavfi -i \"aevalsrc='if(lt(t,4),0.0005*sin(2*PI*300*t),0.5*(2*random(0)-1))':d=10:s=44100\"";
    const std::string pictures = "-f lavfi -i testsrc2=s=160x120:r=15:d=10.5 ";
    const auto piped = [](const std::string& arguments) {
        return [arguments](const std::filesystem::path& file) {
            ASSERT_EQ(
                shell("ffmpeg -nostdin -v error " + arguments + " - | cat > " + shellQuote(file.string())),
                0);
        };
    };
    // A 4 s tone, then the talk as a second recording joined to it: the talk's pause lies past
    // the join.
    const auto chained = [&](const std::string& codec) {
        return [talk, codec](const std::filesystem::path& file) {
            const auto tone = file.parent_path() / ("tone-" + file.filename().string());
            const auto second = file.parent_path() / ("talk-" + file.filename().string());
            makeMedia("-f lavfi -i sine=f=440:r=44100:d=4 -c:a " + codec, tone);
            makeMedia(talk + " -c:a " + codec, second);
            writeFile(file, readFile(tone) + readFile(second));
        };
    };
    const auto encoded = [](const std::string& arguments) {
        return [arguments](const std::filesystem::path& file) { makeMedia(arguments, file); };
    };
    struct Case {
        const char* file;
        std::function<void(const std::filesystem::path&)> make;
        // How far the container's length is from the project's at least, and on which side (0:
        // they agree); none: the container states no length.
        std::optional<double> guessOffBy;
        // Where the talk, and so its pause from 3 to 6 s, begins; none: a recording without it.
        std::optional<double> talkStart = 0;
    };
    std::vector<Case> cases = {
        {"no-header.mp3", encoded(talk + " -c:a libmp3lame -q:a 4 -write_xing 0"), -0.5},
        {"quiet-start.mp3", encoded(quietStart + " -c:a libmp3lame -q:a 4 -write_xing 0"), 0.5, std::nullopt},
        {"lame.mp3", encoded(talk + " -c:a libmp3lame -q:a 4"), 0},
        {"browser.webm",
         piped(pictures + talk +
               " -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -b:v 100k -c:a libopus -f webm"),
         std::nullopt},
        {"recorder.mkv", piped(pictures + talk + " -c:v libx264 -preset ultrafast -c:a aac -f matroska"),
         std::nullopt},
        {"chained.ogg", chained("libvorbis"), -0.5, 4},
        {"chained.opus", chained("libopus"), std::nullopt, 4}};
    if (canMakeAmrMemos())
        cases.push_back(
            {"memo.amr", [talk](const std::filesystem::path& file) { makeAmrMemo(talk, file); }, 0.2});

    TempDir folder;
    MpvMediaBackend players{[] {
        MpvSettings settings;
        settings.audioOutput = "null";
        return settings;
    }()};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Workspace workspace(players, std::nullopt, {},
                            [](const std::filesystem::path& url, const CutOptions& options,
                               const CancellationToken& token, const ProgressCallback& progress) {
                                return VevazAvezud::analyze(url, options, token, progress);
                            });
        const auto source = folder / c.file;
        c.make(source);
        workspace.loadSource(source, true);
        ASSERT_TRUE(waitUntil([&] {
            return !workspace.job().busy && workspace.playback().previewReady && workspace.document().project;
        }));
        const double duration = workspace.document().project->info.duration;
        const double guess = std::stod(probeStreams(source)["format"].value("duration", "0"));
        if (!c.guessOffBy)
            ASSERT_EQ(guess, 0);
        else if (*c.guessOffBy == 0)
            ASSERT_NEAR(guess, duration, kSourceDurationTolerance);
        else if (*c.guessOffBy < 0)
            ASSERT_LT(guess, duration + *c.guessOffBy);
        else
            ASSERT_GT(guess, duration + *c.guessOffBy);

        // A click on the waveform half a second before the end (past a short guess).
        const double target = duration - 0.5;
        const double before = workspace.playbackClock().position();
        workspace.navigateWaveform(target);
        // The seek's completion publishes the clock.
        ASSERT_TRUE(waitUntil([&] { return workspace.playbackClock().position() != before; }));
        EXPECT_NEAR(workspace.playbackClock().position(), target, 0.1);
        EXPECT_NEAR(workspace.player().currentTime(), target, 0.1);

        // Space plays on from there to the end, where the clock stays at the project's end.
        std::vector<double> positions;
        auto connection = QObject::connect(&workspace.playbackClock(), &PlaybackClock::positionChanged,
                                           [&positions](double seconds) { positions.push_back(seconds); });
        workspace.togglePlayback();
        ASSERT_TRUE(workspace.playback().isPlaying);
        ASSERT_TRUE(waitUntil([&] { return !workspace.playback().isPlaying; }));
        settle();
        QObject::disconnect(connection);
        EXPECT_NEAR(workspace.playbackClock().position(), duration, 0.05);
        EXPECT_LE(workspace.playbackClock().position(), duration);
        ASSERT_FALSE(positions.empty());
        for (const double seconds : positions) {
            EXPECT_GE(seconds, target - 0.1) << "the clock went back";
            EXPECT_LE(seconds, duration) << "the clock passed the end";
        }

        // Skip-cuts mode from a second before the talk's pause: the pause is skipped once, and
        // the clock never goes back.
        if (!c.talkStart) continue;
        const auto& cuts = workspace.document().project->cuts;
        const auto removed = std::find_if(cuts.begin(), cuts.end(), [&](const CutRegion& region) {
            return region.remove && region.start > *c.talkStart + 2;
        });
        ASSERT_NE(removed, cuts.end());
        const CutRegion pause = *removed;
        workspace.setPreviewCuts(true);
        const double from = pause.start - 1;
        workspace.navigateWaveform(from);
        ASSERT_TRUE(waitUntil([&] { return std::abs(workspace.playbackClock().position() - from) < 0.05; }));
        positions.clear();
        connection = QObject::connect(&workspace.playbackClock(), &PlaybackClock::positionChanged,
                                      [&positions](double seconds) { positions.push_back(seconds); });
        workspace.togglePlayback();
        ASSERT_TRUE(waitUntil([&] {
            return workspace.playbackClock().position() > pause.end + 0.5 || !workspace.playback().isPlaying;
        }));
        if (workspace.playback().isPlaying) workspace.togglePlayback();
        QObject::disconnect(connection);
        EXPECT_GT(workspace.playbackClock().position(), pause.end + 0.5);
        for (std::size_t i = 0; i < positions.size(); ++i) {
            EXPECT_FALSE(positions[i] > pause.start + 0.1 && positions[i] < pause.end - 0.1)
                << "played inside the removed pause at " << positions[i];
            if (i > 0) {
                EXPECT_GE(positions[i], positions[i - 1] - 0.05) << "the clock went back";
            }
        }
        workspace.setPreviewCuts(false);
    }
}

}  // namespace
}  // namespace talvian::test
