// Sound files whose container only guesses its length, played by the libmpv player with the
// length the project measured: a header-less VBR MP3 (the guess from its loud first frames
// falls short), one with a quiet start (the guess from its quiet first frames runs long), a raw
// AMR memo (its guess runs long), a FLAC written through a pipe (it states no length; mpv's
// estimate when it is ready covers its first two seconds), and two Ogg recordings joined end to
// end (chained Vorbis states the last one's length, chained Opus none; mpv reading them as one
// stream stops at the join or starts its clock again there). mpv itself seeks past its guess and
// ends at the real end; the player's seeks, clock and end must follow the known length. An MP3
// with a LAME header states its length with the encoder's delay and padding, and its time stamps
// start after the delay, at 0.025 s: its clock still counts from its first sample.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "AmrMemos.h"
#include "Media/AuditionComposer.h"
#include "MediaTestSupport.h"
#include "Player/MpvPlayer.h"
#include "PlayerTestSupport.h"
#include "TestSupport.h"

namespace talvian {
namespace {

using test::TempDir;

// 10.5 s: loud noise until 3 s, a pause until 6 s, noise until 9 s, a short breath, a 1 kHz
// marker from 9.5 to 10.3 s, and a breath to the end.
const std::string kTalk =
    "-f lavfi -i \"aevalsrc='0.3*(2*random(0)-1)*(lt(t,3)+between(t,6,9))"
    "+0.5*sin(2*PI*1000*t)*between(t,9.5,10.3)':d=10.5:s=44100\"";
// 10 s: a near-silent hum for 4 s, then loud noise.
const std::string kQuietStart =
    "-f lavfi -i \"aevalsrc='if(lt(t,4),0.0005*sin(2*PI*300*t),0.5*(2*random(0)-1))':d=10:s=44100\"";
constexpr const char* kVariableMp3 = " -c:a libmp3lame -q:a 4 -write_xing 0";

struct Kind {
    const char* file;
    int rate;  // of the decoded sound
    // How far the container's guess is from the decoded length at least, and on which side;
    // none: the container states no length.
    std::optional<double> guessOffBy;
    // Recordings joined end to end, which the player lays out itself: its own length is the
    // whole, whatever the container says.
    bool chained = false;
};

std::vector<Kind> kinds() {
    std::vector<Kind> all = {
        {"no-header.mp3", 44100, -0.5},      {"quiet-start.mp3", 44100, 0.5},
        {"piped.flac", 44100, std::nullopt}, {"lame.mp3", 44100, 0.02},
        {"chained.ogg", 44100, -0.5, true},  {"chained.opus", 48000, std::nullopt, true}};
    if (test::canMakeAmrMemos()) all.push_back({"memo.amr", 8000, 0.2});
    return all;
}

// A 4 s tone, then the talk as a second recording joined to it, in `codec`: the join at 4 s.
void makeChained(const std::filesystem::path& file, const std::string& codec) {
    const auto first = file.parent_path() / ("first-" + file.filename().string());
    const auto second = file.parent_path() / ("second-" + file.filename().string());
    test::makeMedia("-f lavfi -i sine=f=440:r=44100:d=4 -c:a " + codec, first);
    test::makeMedia(kTalk + " -c:a " + codec, second);
    test::writeFile(file, test::readFile(first) + test::readFile(second));
}

void make(const Kind& kind, const std::filesystem::path& file) {
    const std::string name = kind.file;
    if (name == "late.ts")
        test::makeMedia(kTalk + " -c:a mp2 -output_ts_offset 10 -f mpegts", file);
    else if (name == "lame.mp3")
        test::makeMedia(kTalk + " -c:a libmp3lame -q:a 4", file);
    else if (name == "chained.ogg")
        makeChained(file, "libvorbis");
    else if (name == "chained.opus")
        makeChained(file, "libopus");
    else if (name == "no-header.mp3")
        test::makeMedia(kTalk + kVariableMp3, file);
    else if (name == "quiet-start.mp3")
        test::makeMedia(kQuietStart + kVariableMp3, file);
    else if (name == "piped.flac")
        ASSERT_EQ(test::shell("ffmpeg -nostdin -v error " + kTalk + " -c:a flac -f flac - | cat > " +
                              test::shellQuote(file.string())),
                  0);
    else
        test::makeAmrMemo(kTalk, file);
}

// What ffmpeg decodes of the file, in samples of its own rate: the length the analysis measures.
std::size_t decodedSamples(const std::filesystem::path& file) {
    const std::string bytes =
        test::commandOutput("ffmpeg -nostdin -v error -i " + test::shellQuote(file.string()) +
                            " -map 0:a:0 -ac 1 -c:a pcm_s16le -f s16le - | wc -c");
    return static_cast<std::size_t>(std::stoull(bytes)) / 2;
}

// The container's length as ffprobe reads it; 0 when it states none.
double guessedSeconds(const std::filesystem::path& file) {
    return std::stod(test::probeStreams(file)["format"].value("duration", "0"));
}

MpvSettings silent() {
    MpvSettings settings;
    settings.audioOutput = "null";
    return settings;
}

bool seekAndWait(Player& player, double seconds) {
    std::optional<bool> finished;
    player.seek(seconds, [&](bool done) { finished = done; });
    return test::waitUntil([&] { return finished.has_value(); }) && *finished;
}

TEST(MpvGuessedLength, SeeksTheClockAndTheEndFollowTheKnownLength) {
    TempDir folder;
    for (const auto& kind : kinds()) {
        SCOPED_TRACE(kind.file);
        const auto file = folder / kind.file;
        make(kind, file);
        const double known = static_cast<double>(decodedSamples(file)) / kind.rate;
        const double guess = guessedSeconds(file);
        if (!kind.guessOffBy)
            ASSERT_EQ(guess, 0);
        else if (*kind.guessOffBy < 0)
            ASSERT_LT(guess, known + *kind.guessOffBy);
        else
            ASSERT_GT(guess, known + *kind.guessOffBy);

        // The controller tells the length before the item is ready (a project opened with its
        // source) or after (a source analysed while its preview loads).
        for (const bool toldEarly : {true, false}) {
            SCOPED_TRACE(toldEarly ? "told before loading" : "told once ready");
            MpvPlayer player(file, silent());
            if (toldEarly) player.setKnownLength(known);
            ASSERT_TRUE(test::waitUntil([&] { return player.status() == PlayerItemStatus::readyToPlay; }));
            if (!toldEarly) {
                if (kind.chained) {
                    ASSERT_TRUE(player.duration().has_value());
                    EXPECT_NEAR(*player.duration(), known, 0.05) << "the recordings, laid end to end";
                } else if (kind.guessOffBy) {
                    ASSERT_TRUE(player.duration().has_value());
                    EXPECT_NEAR(*player.duration(), guess, 0.1)
                        << "mpv's own length is the container's guess";
                }
                player.setKnownLength(known);
            }
            ASSERT_TRUE(player.duration().has_value());
            EXPECT_NEAR(*player.duration(), known, 1e-9);

            // Half a second before the end, which lies past a short guess.
            const double target = known - 0.5;
            ASSERT_TRUE(seekAndWait(player, target));
            EXPECT_NEAR(player.currentTime(), target, 0.1);

            std::vector<double> ticks;
            player.addPeriodicTimeObserver(0.02, [&](double seconds) { ticks.push_back(seconds); });
            int ends = 0;
            QObject::connect(&player, &Player::reachedEnd, [&] { ++ends; });
            player.play();
            // Play goes on from the seek, not from the start, and a short way later is still there.
            ASSERT_TRUE(test::waitUntil([&] { return player.currentTime() >= target + 0.1 || ends > 0; }));
            ASSERT_FALSE(ticks.empty());
            EXPECT_NEAR(ticks.front(), target, 0.1);
            ASSERT_TRUE(test::waitUntil([&] { return ends > 0; }));
            EXPECT_EQ(ends, 1);
            EXPECT_EQ(player.rate(), 0);
            EXPECT_NEAR(player.currentTime(), known, 0.05);
            EXPECT_LE(player.currentTime(), known);
            for (const double tick : ticks) {
                EXPECT_GE(tick, target - 0.1);
                EXPECT_LE(tick, known);
            }

            // A seek anywhere up to the end lands there; past it, on the end (mpv shows the last
            // coded frame there, which starts up to one frame before it: 0.05 s of FLAC).
            ASSERT_TRUE(seekAndWait(player, known - 0.05));
            EXPECT_NEAR(player.currentTime(), known - 0.05, 0.1);
            ASSERT_TRUE(seekAndWait(player, known + 5));
            EXPECT_NEAR(player.currentTime(), known, 0.1);
            EXPECT_LE(player.currentTime(), known);
        }
    }
}

// An audition's segment near the real end of a header-less MP3 lies past the container's guess,
// and one near the end of chained Ogg past the join; a sound alone whose time stamps start at
// 11.4 s (a transport stream) is timed from its first sample, as its analysis is: each plays
// that part of the source, and the audition ends at its own length.
TEST(MpvGuessedLength, AnAuditionSegmentPastTheGuessOrTheJoinPlaysTheSourceThere) {
    struct Case {
        Kind kind;
        double talkStart;  // where the talk begins in the file (after the chained files' tone)
    };
    const Case cases[] = {{{"no-header.mp3", 44100, -0.5}, 0},
                          {{"chained.ogg", 44100, -0.5, true}, 4},
                          {{"chained.opus", 48000, std::nullopt, true}, 4},
                          {{"late.ts", 44100, std::nullopt}, 0}};
    TempDir folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind.file);
        const auto source = folder / c.kind.file;
        make(c.kind, source);
        const double known = static_cast<double>(decodedSamples(source)) / c.kind.rate;
        if (c.kind.guessOffBy && !c.kind.chained) {
            ASSERT_LT(guessedSeconds(source), 9.0);
        }

        // Talk 9.0 s to the end: the breath, the marker from 9.5 to 10.3 s, the last breath.
        constexpr int kRate = 44100;
        const double from = c.talkStart + 9.0;
        AuditionPlan plan;
        plan.mode = AuditionMode::original;
        plan.segments = {CutRegion(from, known, false)};
        const AuditionTimeline timeline = AuditionComposer::timeline(source, plan);
        const auto output = folder / (std::string(c.kind.file) + ".raw");
        const MpvSettings settings = test::pcmRecording(output, kRate);
        MpvPlayer player(timeline, settings);
        int ends = 0;
        QObject::connect(&player, &Player::reachedEnd, [&] { ++ends; });
        ASSERT_TRUE(test::waitUntil([&] { return player.status() == PlayerItemStatus::readyToPlay; }));
        ASSERT_TRUE(player.duration().has_value());
        EXPECT_NEAR(*player.duration(), timeline.durationSeconds(), 1e-9);
        player.play();
        ASSERT_TRUE(test::waitUntil([&] { return ends > 0; }));
        EXPECT_NEAR(player.currentTime(), timeline.durationSeconds(), 1e-9);

        const std::string bytes = test::readFile(output);
        std::vector<float> samples(bytes.size() / sizeof(float));
        std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
        // The last audio block before the end may stay unwritten when mpv pauses there.
        EXPECT_NEAR(static_cast<double>(samples.size()) / kRate, known - from, 0.05);
        // Root mean square between two times of the talk.
        const auto loudness = [&](double fromTalk, double toTalk) {
            const auto first = static_cast<std::size_t>((c.talkStart + fromTalk - from) * kRate);
            const auto last =
                std::min(samples.size(), static_cast<std::size_t>((c.talkStart + toTalk - from) * kRate));
            double sum = 0;
            for (std::size_t i = first; i < last; ++i) sum += static_cast<double>(samples[i]) * samples[i];
            return last > first ? std::sqrt(sum / static_cast<double>(last - first)) : 0.0;
        };
        EXPECT_LT(loudness(9.05, 9.45), 0.02);
        EXPECT_GT(loudness(9.6, 10.2), 0.2);
        EXPECT_LT(loudness(10.35, 10.45), 0.02);
    }
}

}  // namespace
}  // namespace talvian
