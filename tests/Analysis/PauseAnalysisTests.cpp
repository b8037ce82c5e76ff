/*
 * Tests pause analysis end to end. Each test builds media with ffmpeg, sox or espeak-ng in a
 * temporary folder, runs VevazAvezud::analyze on it, and checks the cuts, the waveform, the
 * project's facts, or the one user-facing sentence it throws. Tones from the tones helper, gated
 * by kTwoPauses or kEdgePauses, put pauses at known times, so padded cut edges can be checked to a
 * few milliseconds. Refusal and cancellation tests wrap each call in a TemporaryFolderScope and
 * require that no temporary folder is left over. The last tests call lower-level pieces directly:
 * the decode command lines, the parsing of the filter's report, and the waveform of a decoded PCM
 * file.
 */
#include "Analysis/PauseAnalysis.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "AmrMemos.h"
#include "AnalysisTestSupport.h"
#include "FileChanges.h"
#include "MediaTestSupport.h"
#include "Model/FileNaming.h"
#include "Model/ProjectJson.h"
#include "Process/MediaProbe.h"
#include "Process/SoundLength.h"
#include "UserTextSupport.h"

namespace talvian {
namespace {

using namespace test;

// A 440 Hz tone at `amplitude` wherever `gate` (an expression of t) is non-zero, else digital
// silence, as ffmpeg input arguments. Each channel expression is joined with "|".
std::string tones(const std::string& gate, double seconds, double amplitude = 0.5, int channels = 1) {
    // The gate multiplies the sine, so wherever the gate expression is 0 every sample is exactly
    // 0. kTwoPauses sums three non-overlapping terms, so its gate is only ever 0 or 1 and the tone
    // keeps one amplitude.
    std::string tone = std::to_string(amplitude) + "*sin(2*PI*440*t)*(" + gate + ")";
    std::string expression;
    for (int c = 0; c < channels; ++c)
        expression += (c ? "|" : "") + (c == channels - 1 ? tone : std::string("0"));
    // The expression is single-quoted inside a double-quoted argument so its commas, parentheses
    // and pipes reach aevalsrc intact. d sets the length in seconds, and s sets the 48 kHz rate
    // that the WAV byte counts further down depend on.
    return "-f lavfi -i \"aevalsrc='" + expression + "':d=" + std::to_string(seconds) + ":s=48000\"";
}

// Sound 0–1, 2.5–3.5 and 5.5–6.5 s: pauses of 1.5 s and 2 s between tones.
const std::string kTwoPauses = "lt(t,1)+between(t,2.5,3.5)+gte(t,5.5)";
// Silence 0–1, 2–3.5 and 4.5–6 s: pauses at the very start and end.
const std::string kEdgePauses = "between(t,1,2)+between(t,3.5,4.5)";

// Fixed mode with a threshold in dB and a minimum pause and padding in seconds. paddingRight stays
// empty unless given, and the version checks below tell the two apart: 1 without it, 5 with it.
CutOptions fixedOptions(double threshold = -35, double minimum = 0.8, double padding = 0.3,
                        std::optional<double> paddingRight = std::nullopt) {
    CutOptions options(threshold, minimum, padding, DetectionMode::fixed);
    options.paddingRight = paddingRight;
    return options;
}

// Adaptive mode always with −35 dB, 0.8 s and 0.3 s; only paddingRight varies. The tests expect
// version 2 without it and version 6 with it.
CutOptions adaptiveOptions(std::optional<double> paddingRight = std::nullopt) {
    CutOptions options(-35, 0.8, 0.3, DetectionMode::adaptive);
    options.paddingRight = paddingRight;
    return options;
}

// One expected cut, as start and end in seconds of the source's timeline.
struct Span {
    double start;
    double end;
};

// Requires the same number of cuts, each within tolerance of its expected span and marked for
// removal. A failed ASSERT_EQ returns only from this helper, so the calling test still runs its
// remaining checks.
void expectCuts(const CutProject& project, const std::vector<Span>& expected, double tolerance) {
    ASSERT_EQ(project.cuts.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(project.cuts[i].start, expected[i].start, tolerance) << "cut " << i;
        EXPECT_NEAR(project.cuts[i].end, expected[i].end, tolerance) << "cut " << i;
        EXPECT_TRUE(project.cuts[i].remove);
    }
}

// One progress callback: the fraction done and the label of the step it belongs to.
struct Report {
    double fraction;
    std::string step;
};

TEST(PauseAnalysis, FixedModeFindsTheKnownPauses) {
    TempDir dir;
    makeMedia(tones(kTwoPauses, 6.5), dir / "two.wav");
    makeMedia(tones(kEdgePauses, 6.0), dir / "edges.wav");
    struct Case {
        const char* name;
        const char* file;
        CutOptions options;
        std::vector<Span> cuts;
        // The project version these options should give: 1 for fixed mode without paddingRight, 5
        // with it.
        std::int64_t version;
    };
    const Case cases[] = {
        {"defaults", "two.wav", fixedOptions(), {{1.3, 2.2}, {3.8, 5.2}}, 1},
        {"no padding", "two.wav", fixedOptions(-40, 0.8, 0), {{1.0, 2.5}, {3.5, 5.5}}, 1},
        {"paddingRight", "two.wav", fixedOptions(-40, 0.8, 0.1, 0.5), {{1.1, 2.0}, {3.6, 5.0}}, 5},
        {"minimum pause longer than the first", "two.wav", fixedOptions(-40, 1.6), {{3.8, 5.2}}, 1},
        {"pauses at the very start and end are not padded there",
         "edges.wav",
         fixedOptions(),
         {{0, 0.7}, {2.3, 3.2}, {4.8, 6.0}},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto project = VevazAvezud::analyze(dir / c.file, c.options, makeCancellation()).project;
        expectCuts(project, c.cuts, 0.003);
        EXPECT_EQ(project.version, c.version);
        EXPECT_EQ(project.options, c.options);
        EXPECT_FALSE(project.diagnostics);
        EXPECT_EQ(project.source, (dir / c.file).string());
        EXPECT_EQ(project.info.audioTracks, 1);
        EXPECT_FALSE(project.info.hasVideo);
        // two.wav was made 6.5 s long and edges.wav 6.0 s, so the probed duration must match those
        // to a microsecond.
        EXPECT_NEAR(project.info.duration, std::string(c.file) == "two.wav" ? 6.5 : 6.0, 1e-6);
        auto identity = SourceMetadata::read(dir / c.file);
        EXPECT_EQ(project.sourceBytes, identity.bytes);
        EXPECT_EQ(project.modifiedAt, identity.modifiedAt);
        EXPECT_FALSE(project.sourceSHA256);
        EXPECT_FALSE(project.packagedSource);
        // What the analysis returns can be saved and read back.
        EXPECT_NO_THROW(ProjectJson::encode(project));
    }
}

// The overview has 320 bins, looked up at index seconds ÷ 6.5 × 320. So 0.5 s is bin 24 (tone),
// 1.75 s is bin 86 (first pause), 3.0 s is bin 147, 4.5 s is bin 221 (second pause) and 6.0 s is
// bin 295. Tone bins must be near 1, and pause bins exactly 0, because the gate makes the pauses
// digital silence.
TEST(PauseAnalysis, OverviewWaveformFollowsTheSound) {
    TempDir dir;
    makeMedia(tones(kTwoPauses, 6.5), dir / "two.wav");
    auto project = VevazAvezud::analyze(dir / "two.wav", fixedOptions(), makeCancellation()).project;
    ASSERT_EQ(project.waveform.size(), 320u);
    // 320 bins over 6.5 s: bins inside a tone are at the top, bins inside a pause silent.
    auto at = [&](double seconds) { return project.waveform[static_cast<std::size_t>(seconds / 6.5 * 320)]; };
    EXPECT_GT(at(0.5), 0.95);
    EXPECT_EQ(at(1.75), 0.0);
    EXPECT_GT(at(3.0), 0.95);
    EXPECT_EQ(at(4.5), 0.0);
    EXPECT_GT(at(6.0), 0.95);
    // Every bin must lie within 0…1, whatever the level of the input.
    for (double value : project.waveform) {
        EXPECT_GE(value, 0.0);
        EXPECT_LE(value, 1.0);
    }
}

// Stereo, six and ten channels each carry the tone only in their last channel. Both modes must
// find the same two padded cuts as the mono file, and the waveform must reach near full scale.
TEST(PauseAnalysis, EveryChannelIsDecoded) {
    TempDir dir;
    // Six channels with the sound only in the last one: a decode that folded or dropped
    // channels would hear nothing.
    makeMedia(tones(kTwoPauses, 6.5, 0.5, 6), dir / "six.wav");
    makeMedia(tones(kTwoPauses, 6.5, 0.5, 2), dir / "stereo.wav");
    // Ten channels, unnamed and in the layout amerge names (FL+FR+…+BC+SL), which ffmpeg cannot
    // remix onto a count of its own.
    std::string ten = tones(kTwoPauses, 6.5, 0.5, 10);
    makeMedia(ten, dir / "ten.wav");
    // 8 is the length of ":s=48000", so the channel-layout option lands right after the rate,
    // inside the aevalsrc quotes, naming all ten channels.
    ten.insert(ten.rfind(":s=48000") + 8, ":c=FL+FR+FC+LFE+BL+BR+FLC+FRC+BC+SL");
    makeMedia(ten, dir / "ten-named.wav");
    for (const char* file : {"six.wav", "stereo.wav", "ten.wav", "ten-named.wav"}) {
        for (const auto& options : {fixedOptions(), adaptiveOptions()}) {
            SCOPED_TRACE(std::string(file) + " " + rawValue(options.mode));
            auto project = VevazAvezud::analyze(dir / file, options, makeCancellation()).project;
            // Both modes are held to the mono file's cuts here, with a looser 0.025 s tolerance
            // than the fixed-mode 0.003 s above.
            expectCuts(project, {{1.3, 2.2}, {3.8, 5.2}}, 0.025);
            EXPECT_GT(*std::max_element(project.waveform.begin(), project.waveform.end()), 0.99);
        }
    }
}

TEST(PauseAnalysis, VideoSourceTimesAreMediaTimes) {
    TempDir dir;
    // The audio starts 1 s after the picture and outlasts it: the decoded timeline still
    // starts at 0 and lasts the probed 7.5 s, so the leading second is a pause.
    makeMedia("-f lavfi -i testsrc2=s=64x48:r=10:d=6.5 -itsoffset 1 " + tones(kTwoPauses, 6.5) +
                  " -c:v libx264 -preset ultrafast -c:a aac",
              dir / "video.mp4");
    for (const auto& options : {fixedOptions(), adaptiveOptions()}) {
        SCOPED_TRACE(rawValue(options.mode));
        auto project = VevazAvezud::analyze(dir / "video.mp4", options, makeCancellation()).project;
        EXPECT_TRUE(project.info.hasVideo);
        EXPECT_NEAR(project.info.duration, 7.5, 0.01);
        expectCuts(project, {{0, 0.7}, {2.3, 3.2}, {4.8, 6.2}}, 0.03);
    }
}

// Synthesised speech: "first sentence", 1.5 s of silence, "second sentence", over faint
// room noise, in AAC. Returns the length of the first sentence.
double makeSpeech(const TempDir& dir, const std::filesystem::path& output) {
    // Shell-quotes the path of a work file inside the temporary folder.
    auto q = [&](const char* name) { return shellQuote((dir / name).string()); };
    // Every intermediate sox file is 16 kHz, mono and 16-bit, so sox can join and mix them without
    // conversion.
    std::string trim = " -r 16000 -c 1 -b 16 ";
    // Trims silence from the start, reverses, trims again and reverses back. Each sentence then
    // has no silence at either end, and the 1.5 s gap is the only pause.
    std::string silenceTrim = " silence 1 0.02 0.5% reverse silence 1 0.02 0.5% reverse";
    // The commands are chained with &&, so any failing tool stops the chain and gives a non-zero
    // status. It speaks two sentences, trims them, joins them around 1.5 s of silence, and mixes
    // in pink noise as long as the joined speech (soxi -D). Finally it writes the first sentence's
    // length to first.txt.
    int status = shell(
        "espeak-ng -v en -s 170 -w " + q("r1.wav") +
        " 'Hello and welcome to the show. Today we talk about pauses.'" + " && espeak-ng -v en -s 170 -w " +
        q("r2.wav") + " 'Long pauses make a recording feel slow.'" + " && sox " + q("r1.wav") + trim +
        q("s1.wav") + silenceTrim + " && sox " + q("r2.wav") + trim + q("s2.wav") + silenceTrim +
        " && sox -n" + trim + q("gap.wav") + " trim 0 1.5" + " && sox " + q("s1.wav") + " " + q("gap.wav") +
        " " + q("s2.wav") + " " + q("speech.wav") + " && sox -n" + trim + q("room.wav") +
        " synth $(soxi -D " + q("speech.wav") + ") pinknoise vol 0.003" + " && sox -m " + q("speech.wav") +
        " " + q("room.wav") + " " + q("talk.wav") + " && soxi -D " + q("s1.wav") + " > " + q("first.txt"));
    EXPECT_EQ(status, 0);
    // The mix is encoded as AAC, so the analysis decodes a lossy stream rather than the sox PCM.
    makeMedia("-i " + q("talk.wav") + " -c:a aac", output);
    // The first sentence's length in seconds; the pause that follows it runs from first to first +
    // 1.5.
    return std::stod(readFile(dir / "first.txt"));
}

// The single cut runs from the first sentence's end plus 0.3 s of padding to the gap's end minus
// paddingRight, or minus 0.3 when none is set. With paddingRight 0.1 and a 3.2 s sentence, that is
// 3.5 to 4.6. Adaptive mode must give diagnostics with no warning and a range of at least 6 dB, no
// effective threshold, and no loudness-step report.
TEST(PauseAnalysis, AdaptiveModeFindsThePauseInSpeech) {
    TempDir dir;
    double first = makeSpeech(dir, dir / "talk.m4a");
    for (const auto& [options, version] :
         {std::pair{adaptiveOptions(), 2}, std::pair{adaptiveOptions(0.1), 6}}) {
        std::vector<Report> reports;
        auto project = VevazAvezud::analyze(dir / "talk.m4a", options, makeCancellation(),
                                            [&](double fraction, const std::string& step) {
                                                reports.push_back({fraction, step});
                                            })
                           .project;
        EXPECT_EQ(project.version, version);
        expectCuts(project, {{first + 0.3, first + 1.5 - options.paddingRight.value_or(0.3)}}, 0.05);
        ASSERT_TRUE(project.diagnostics);
        EXPECT_FALSE(project.diagnostics->warning);
        EXPECT_GE(project.diagnostics->dynamicRangeDB, 6);
        EXPECT_FALSE(project.effectiveThresholdDB);
        for (const auto& report : reports) EXPECT_NE(report.step, "正在测量录音响度");
    }
}

// A steady 3 s tone has no quieter stretch to set against the rest. Adaptive mode therefore makes
// no cuts and sets a warning instead, while the project still has version 2 and still encodes.
TEST(PauseAnalysis, AdaptiveModeKeepsEverythingWithoutContrast) {
    TempDir dir;
    makeMedia(tones("1", 3.0), dir / "steady.wav");
    auto project = VevazAvezud::analyze(dir / "steady.wav", adaptiveOptions(), makeCancellation()).project;
    EXPECT_TRUE(project.cuts.empty());
    ASSERT_TRUE(project.diagnostics);
    EXPECT_EQ(project.diagnostics->warning,
              "录音音量变化太小，无法可靠区分停顿。本次保留全部内容，可切换手动判断。");
    EXPECT_EQ(project.version, 2);
    EXPECT_NO_THROW(ProjectJson::encode(project));
}

// At the default −35 dB the quiet file would be all silence, so its loudness is measured and the
// threshold set 18 dB below its RMS. The RMS is 0.014 ÷ √2 ≈ 0.0099, which is about −40.1 dB;
// minus 18 gives −58.1 dB, the figure in the hint. The options keep −35, and only
// effectiveThresholdDB carries the lowered value.
TEST(PauseAnalysis, QuietRecordingGuardLowersTheDefaultThreshold) {
    TempDir dir;
    // Peaks of 0.014 (RMS −40.1 dB) never reach −35 dB: without the guard all of it is "silence".
    makeMedia(tones(kTwoPauses, 6.5, 0.014), dir / "quiet.wav");
    makeMedia(tones(kTwoPauses, 6.5, 0.5), dir / "loud.wav");

    std::vector<Report> reports;
    auto quiet = VevazAvezud::analyze(dir / "quiet.wav", fixedOptions(), makeCancellation(),
                                      [&](double fraction, const std::string& step) {
                                          reports.push_back({fraction, step});
                                      })
                     .project;
    ASSERT_TRUE(quiet.effectiveThresholdDB);
    EXPECT_NEAR(*quiet.effectiveThresholdDB, 20 * std::log10(0.014 / std::sqrt(2.0)) - 18, 0.1);
    EXPECT_EQ(quiet.options.thresholdDB, -35.0);
    expectCuts(quiet, {{1.3, 2.2}, {3.8, 5.2}}, 0.003);
    EXPECT_EQ(quiet.quietRecordingHint(), "这段录音音量较轻，静音阈值已降至 −58.1 dB。");

    // The progress: probe, loudness, decode (never above 0.9, never back, also while the
    // quiet recording is decoded a second time), then done.
    ASSERT_GE(reports.size(), 4u);
    EXPECT_EQ(reports[0].step, "正在读取媒体信息");
    EXPECT_EQ(reports[1].step, "正在测量录音响度");
    // Starting at index 2, each decode report is compared with the one before it. So even the
    // first decode report may not fall below the loudness step's fraction.
    for (std::size_t i = 2; i + 1 < reports.size(); ++i) {
        EXPECT_EQ(reports[i].step, "分析音量与停顿");
        EXPECT_LE(reports[i].fraction, 0.9);
        EXPECT_GE(reports[i].fraction, reports[i - 1].fraction);
    }
    EXPECT_EQ(reports.back().fraction, 1.0);
    EXPECT_EQ(reports.back().step, "分析完成");

    // Any other threshold, even −35.1, leaves the guard off: there is no loudness step and no
    // effective threshold. The quiet file then becomes one exact cut from 0 to its full 6.5 s.
    std::vector<std::string> steps;
    auto unguarded = VevazAvezud::analyze(dir / "quiet.wav", fixedOptions(-35.1), makeCancellation(),
                                          [&](double, const std::string& step) { steps.push_back(step); })
                         .project;
    EXPECT_FALSE(unguarded.effectiveThresholdDB);
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "正在测量录音响度"), 0);
    expectCuts(unguarded, {{0, 6.5}}, 1e-9);

    // A loud file passes the guard unchanged: the effective threshold equals the −35 dB asked for,
    // and there is no hint.
    auto loud = VevazAvezud::analyze(dir / "loud.wav", fixedOptions(), makeCancellation()).project;
    EXPECT_EQ(loud.effectiveThresholdDB, -35.0);
    EXPECT_FALSE(loud.quietRecordingHint());
}

// Each case must throw exactly its one sentence. The per-case scope then counts the temporary
// folders made during the call and requires that none remain.
TEST(PauseAnalysis, RefusalsLeaveNothingBehind) {
    TempDir dir;
    makeMedia("-f lavfi -i testsrc2=s=64x48:r=10:d=1 -c:v libx264 -preset ultrafast",
              dir / "silent-film.mp4");
    makeMedia("-f lavfi -i sine=d=1 -f lavfi -i sine=f=880:d=1 -map 0 -map 1 -c:a aac",
              dir / "two-tracks.m4a");
    makeMedia(tones(kTwoPauses, 6.5), dir / "two.wav");
    // No media at all: ffprobe refuses it.
    writeFile(dir / "notes.txt", "会议记录\n第二行\n");
    // An empty file named like a video gets the same sentence as a text file.
    writeFile(dir / "empty.mp4", "");
    struct Case {
        const char* file;
        CutOptions options;
        const char* message;
    };
    // A minimum pause of 0.1 s is outside the accepted range, so two.wav, which analyses with
    // other options, is refused for its options alone.
    const Case cases[] = {
        {"silent-film.mp4", fixedOptions(), "此文件没有音轨，无法判断口播停顿。"},
        {"two-tracks.m4a", fixedOptions(),
         "此文件包含多条音轨，暂无法分析，以免切掉其他音轨里的内容。请先在剪辑软件中导出包含所需声音的单条音"
         "轨副本，"
         "试听确认后再导入。"},
        {"two.wav", fixedOptions(-35, 0.1), "停顿参数超出有效范围。"},
        {"none.wav", fixedOptions(), "无法读取“none.wav”：文件或文件夹不存在。"},
        {"notes.txt", fixedOptions(), "无法识别原片，可能已损坏或不是音视频。请选择视频或音频文件。"},
        {"empty.mp4", fixedOptions(), "无法识别原片，可能已损坏或不是音视频。请选择视频或音频文件。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TemporaryFolderScope temporary;
        EXPECT_EQ(messageOf([&] { VevazAvezud::analyze(dir / c.file, c.options, makeCancellation()); }),
                  c.message);
        EXPECT_EQ(temporary.leftovers(), 0u);
    }
}

// A recording this user may not read is refused as such, before ffprobe, which would call it
// damaged; the sentence names it and says what to do.
TEST(PauseAnalysis, ARecordingThatMayNotBeReadIsNotCalledDamaged) {
    // When bindThisProcess returns false, the test is skipped with the note that mode bits deny
    // root nothing.
    if (!test::WithoutPermissions::bindThisProcess())
        GTEST_SKIP() << "mode bits deny this process (root) nothing; FileSystem tests check the mapping";
    TempDir dir;
    makeMedia(tones(kTwoPauses, 6.5), dir / "嘉宾.wav");
    const test::WithoutPermissions locked(dir / "嘉宾.wav");
    TemporaryFolderScope temporary;
    // The sentence names the file, with its Chinese characters as written, and must come before
    // any ffprobe verdict.
    EXPECT_EQ(messageOf([&] { VevazAvezud::analyze(dir / "嘉宾.wav", fixedOptions(), makeCancellation()); }),
              "没有权限读取“嘉宾.wav”。请检查文件的读取权限，或换一个文件。");
    EXPECT_EQ(temporary.leftovers(), 0u);
}

// Every source from makeUnreadableSources must fail in both modes with a UserError. Its message
// must be one Chinese sentence in which only the file name may appear besides it; an analysis that
// returns counts as a failure.
TEST(PauseAnalysis, UnreadableSourcesFailWithOneChineseSentence) {
    TempDir dir;
    for (const auto& source : test::makeUnreadableSources(dir.path())) {
        SCOPED_TRACE(source.filename().string());
        TemporaryFolderScope temporary;
        for (const CutOptions& options :
             {fixedOptions(), CutOptions(-35, 0.8, 0.3, DetectionMode::adaptive)}) {
            // None is analysed (a file cut off after its index states more sound than it holds);
            // a failure is one sentence: ffprobe's and ffmpeg's own report stays out of it, only
            // the user's file name may show.
            try {
                VevazAvezud::analyze(source, options, makeCancellation());
                ADD_FAILURE() << "analysed";
            } catch (const UserError& error) {
                EXPECT_TRUE(test::isOneChineseSentence(error.message(), {source.filename().string()}));
            }
        }
        EXPECT_EQ(temporary.leftovers(), 0u);
    }
}

// The same 6.5 s of tones (kTwoPauses) as a file of each kind whose length the file states
// in front of its data: AAC and MP4 with the index first, and WAV.
struct StatedLengthFile {
    // The output file name, which also tells the analysis the container by its extension.
    const char* name;
    std::string arguments;
};
// The MP4 is the only entry with a picture; all four state their length ahead of the sound data,
// so cutting bytes off the end leaves that stated length in place.
std::vector<StatedLengthFile> statedLengthFiles() {
    return {
        {"talk.m4a", tones(kTwoPauses, 6.5) + " -c:a aac -movflags +faststart"},
        {"talk.mp4", "-f lavfi -i testsrc2=s=64x48:r=10:d=6.5 " + tones(kTwoPauses, 6.5) +
                         " -c:v libx264 -preset ultrafast -c:a aac -movflags +faststart"},
        {"talk.wav", tones(kTwoPauses, 6.5)},
        {"talk.mp3", tones(kTwoPauses, 6.5) + " -c:a libmp3lame -q:a 4"},  // its frame count in front
    };
}

// Each copy is cut to a share of its bytes or, for one WAV case, by a byte count off its end.
// Every copy must be refused in both modes with the same sentence and leave no temporary folder.
TEST(PauseAnalysis, RecordingsCutOffAfterTheirIndexAreRefused) {
    const std::string incomplete = "原片不完整或已损坏，声音比文件标明的时长短，请换用完整的文件。";
    TempDir dir;
    // WAV: 48 kHz 16-bit mono, 96000 bytes a second.
    constexpr std::uintmax_t kWavBytesPerSecond = 96000;
    struct Cut {
        const char* file;
        double keptShare;                // of the whole file's bytes, or
        std::uintmax_t missingWavBytes;  // bytes cut from a WAV's end
    };
    const Cut cuts[] = {
        {"talk.m4a", 0.3, 0},
        {"talk.m4a", 0.6, 0},
        {"talk.m4a", 0.8, 0},
        {"talk.mp4", 0.3, 0},
        {"talk.mp4", 0.6, 0},
        {"talk.mp4", 0.8, 0},
        {"talk.wav", 0.5, 0},
        {"talk.wav", 1, kWavBytesPerSecond * 6 / 10},  // 0.6 s missing: beyond the tolerance
        {"talk.mp3", 0.5, 0},
    };
    for (const auto& file : statedLengthFiles()) makeMedia(file.arguments, dir / file.name);
    for (const auto& cut : cuts) {
        const auto whole = dir / cut.file;
        const auto size = std::filesystem::file_size(whole);
        // A non-zero missingWavBytes wins over keptShare: that WAV case loses 96000 × 6 ÷ 10 =
        // 57600 bytes. Every other case keeps size × share, so a 1000-byte file at 0.3 keeps 300
        // bytes.
        const auto cutSize = cut.missingWavBytes
                                 ? size - cut.missingWavBytes
                                 : static_cast<std::uintmax_t>(static_cast<double>(size) * cut.keptShare);
        // The cut size in the name keeps two copies of one source apart, since copy_file fails
        // when the target already exists.
        const auto copy = dir / ("cut-" + std::to_string(cutSize) + "-" + cut.file);
        std::filesystem::copy_file(whole, copy);
        std::filesystem::resize_file(copy, cutSize);
        for (const auto& options : {fixedOptions(), adaptiveOptions()}) {
            SCOPED_TRACE(copy.filename().string() + " " + rawValue(options.mode));
            TemporaryFolderScope temporary;
            EXPECT_EQ(messageOf([&] { VevazAvezud::analyze(copy, options, makeCancellation()); }),
                      incomplete);
            EXPECT_EQ(temporary.leftovers(), 0u);
        }
    }
}

// Files missing less than the tolerance, or decoding a little past their stated length, must still
// analyse in both modes. Each keeps its video flag and length within 0.03 s, the padded cuts, and
// 320 bins.
TEST(PauseAnalysis, WholeRecordingsStillAnalyse) {
    TempDir dir;
    for (const auto& file : statedLengthFiles()) makeMedia(file.arguments, dir / file.name);
    // A WAV missing less than the tolerance at its end (0.4 s of its last tone) is whole enough.
    std::filesystem::copy_file(dir / "talk.wav", dir / "short.wav");
    // 38400 bytes at 96000 bytes a second is 0.4 s, so the WAV's stated 6.5 s becomes 6.1 s of
    // sound, within the tolerance; the expected duration below is that 6.1.
    std::filesystem::resize_file(dir / "short.wav", std::filesystem::file_size(dir / "talk.wav") - 38400);
    // AAC at 8 kHz decodes 0.13 s past the length its MP4 states (the padding of its last frame).
    makeMedia(tones(kTwoPauses, 6.5) + " -ar 8000 -c:a aac", dir / "talk-8k.m4a");
    // A picture that outlasts its sound: the sound is whole, and the end without it a pause.
    makeMedia("-f lavfi -i testsrc2=s=64x48:r=10:d=8.5 " + tones(kTwoPauses, 6.5) +
                  " -c:v libx264 -preset ultrafast -c:a aac -movflags +faststart",
              dir / "long-picture.mp4");
    struct Case {
        const char* file;
        bool hasVideo;
        double duration;
        std::vector<Span> cuts;
    };
    // In long-picture.mp4 the last 2 s have no sound and become one more cut: from 6.5 + 0.3 = 6.8
    // to the end at 8.5, unpadded at the end like any closing pause.
    const Case cases[] = {
        {"talk.m4a", false, 6.5, {{1.3, 2.2}, {3.8, 5.2}}},
        {"talk-8k.m4a", false, 6.5, {{1.3, 2.2}, {3.8, 5.2}}},
        {"talk.mp4", true, 6.5, {{1.3, 2.2}, {3.8, 5.2}}},
        {"talk.wav", false, 6.5, {{1.3, 2.2}, {3.8, 5.2}}},
        {"short.wav", false, 6.1, {{1.3, 2.2}, {3.8, 5.2}}},
        {"talk.mp3", false, 6.5, {{1.3, 2.2}, {3.8, 5.2}}},
        {"long-picture.mp4", true, 8.5, {{1.3, 2.2}, {3.8, 5.2}, {6.8, 8.5}}},
    };
    for (const auto& c : cases) {
        for (const auto& options : {fixedOptions(), adaptiveOptions()}) {
            SCOPED_TRACE(std::string(c.file) + " " + rawValue(options.mode));
            auto project = VevazAvezud::analyze(dir / c.file, options, makeCancellation()).project;
            EXPECT_EQ(project.info.hasVideo, c.hasVideo);
            EXPECT_NEAR(project.info.duration, c.duration, 0.03);
            expectCuts(project, c.cuts, 0.03);
            EXPECT_EQ(project.waveform.size(), 320u);
            // The export and the reopening take the project's length as the file's.
            const auto answer = MediaProbe::parse(MediaProbe::probeOutput(dir / c.file, makeCancellation()));
            const MediaInfo probed =
                MediaProbe::mediaInfoFromProbeAnswer(answer, std::filesystem::file_size(dir / c.file));
            EXPECT_TRUE(SoundLength::fitsTimeline(answer, probed, project.info.duration));
        }
    }
}

// A project opened from its file finds its sound's end where the analysis that made it found it:
// an MP3 at 8 kHz states its encoder's delay and padding, 0.1 s and more past its sound, whatever
// the mode; a sound that lasts, a video and sound of more channels than a named layout have none.
TEST(PauseAnalysis, AnOpenedProjectsSoundEndsWhereItsAnalysisSaidIt) {
    TempDir dir;
    struct Case {
        const char* file;
        std::string arguments;
        bool endsEarly;
    };
    // A 300 Hz sine of 8.801 s, muted between 2 and 3.5 s by the volume filter's enable
    // expression.
    const std::string memo = "-f lavfi -i \"sine=f=300:d=8.801,volume=0:enable='between(t,2,3.5)'\"";
    const Case cases[] = {
        {"memo.mp3", memo + " -ar 8000 -c:a libmp3lame", true},
        {"memo.wav", memo + " -ar 8000", false},
        {"talk-8k.m4a", tones(kTwoPauses, 6.5) + " -ar 8000 -c:a aac", false},
        {"talk.mp4",
         "-f lavfi -i testsrc2=s=64x48:r=10:d=6.5 " + tones(kTwoPauses, 6.5) +
             " -c:v libx264 -preset ultrafast -c:a aac -shortest",
         false},
        {"ten.wav", tones(kTwoPauses, 6.5, 0.5, 10), false},
    };
    for (const Case& c : cases) {
        makeMedia(c.arguments, dir / c.file);
        for (const auto& options : {fixedOptions(), adaptiveOptions()}) {
            SCOPED_TRACE(std::string(c.file) + " " + rawValue(options.mode));
            const auto analysed = VevazAvezud::analyze(dir / c.file, options, makeCancellation());
            EXPECT_EQ(analysed.soundEnd.has_value(), c.endsEarly);
            EXPECT_EQ(VevazAvezud::soundEnd(analysed.project, makeCancellation()), analysed.soundEnd);
        }
    }

    // A source that is gone, or no longer decodes, leaves the project's own length standing; a
    // cancelled reopening stops.
    const auto project = VevazAvezud::analyze(dir / "memo.mp3", fixedOptions(), makeCancellation()).project;
    const auto cancelled = makeCancellation();
    cancelled->cancel();
    // The token is cancelled before the call, so the reopening throws OperationCancelled instead
    // of returning a value while the file is still intact.
    EXPECT_THROW(VevazAvezud::soundEnd(project, cancelled), OperationCancelled);
    writeFile(dir / "memo.mp3", "not media");
    EXPECT_EQ(VevazAvezud::soundEnd(project, makeCancellation()), std::nullopt);
    std::filesystem::remove(dir / "memo.mp3");
    EXPECT_EQ(VevazAvezud::soundEnd(project, makeCancellation()), std::nullopt);
}

// A quiet start makes a variable bit rate start low, and a guess from it too long: such a
// file is whole, measured by its decode, and never called cut short.
TEST(PauseAnalysis, AGuessedLengthIsNeverTakenForMissingSound) {
    TempDir dir;
    // 0.3*(2*random(0)-1) is noise spread over −0.3…0.3, and gte(t,2) keeps the first 2 s of the 5
    // s silent.
    const std::string half =
        "-f lavfi -i \"aevalsrc='0.3*(2*random(0)-1)*gte(t,2)':d=5:s=44100\" -c:a libmp3lame -q:a 4";
    makeMedia(half, dir / "a.mp3");
    // b.mp3 has no ID3v2 tag, so the joined file has one tag at the front followed by two MP3
    // streams back to back.
    makeMedia(half + " -id3v2_version 0", dir / "b.mp3");
    writeFile(dir / "joined.mp3", readFile(dir / "a.mp3") + readFile(dir / "b.mp3"));
    // -write_xing 0 leaves out the Xing header that states the frame count, so only the bit rate
    // is left to estimate a length from.
    makeMedia(half + " -write_xing 0", dir / "no-header.mp3");
    for (const char* file : {"joined.mp3", "no-header.mp3"}) {
        SCOPED_TRACE(file);
        // The decoded length: ffmpeg writes mono 32-bit floats to standard output, wc -c counts
        // the bytes, and bytes ÷ 4 ÷ 44100 gives seconds. For example, 882000 bytes is 5 s.
        const auto decoded =
            std::stod(commandOutput("ffmpeg -nostdin -v error -i " + shellQuote((dir / file).string()) +
                                    " -f f32le -ac 1 - | wc -c")) /
            4 / 44100;
        // ffprobe's length must overshoot the decode by more than half a second, otherwise the
        // case would not exercise the overestimate.
        ASSERT_GT(MediaProbe::probe(dir / file, makeCancellation()).duration - decoded, 0.5);
        const auto project = VevazAvezud::analyze(dir / file, fixedOptions(), makeCancellation()).project;
        // The project's length must follow the decode to within one MP3 frame: 1152 samples, about
        // 0.026 s at 44.1 kHz.
        EXPECT_NEAR(project.info.duration, decoded, 1152.0 / 44100);
    }
}

// The call file must be refused with the sentence that blames the coding rather than the file. The
// memo without comfort noise analyses to 10 s, with its 2–8 s silence cut as 2.3–7.7.
TEST(PauseAnalysis, AmrFramesTheDecoderDropsAreSaidToBeItsCodingNotDamage) {
    if (!test::canMakeAmrMemos()) GTEST_SKIP() << "no AMR encoder in this build";
    TempDir dir;
    // A call recording: the silence from 2 to 8 s is coded as comfort noise, which this build
    // cannot decode. The same memo without it analyses to its whole length.
    const std::string call = "-f lavfi -i \"aevalsrc='0.3*(2*random(0)-1)*not(between(t,2,8))':d=10:s=8000\"";
    test::makeAmrMemo(call, dir / "call.amr", true);
    test::makeAmrMemo(call, dir / "memo.amr");
    for (const auto& options : {fixedOptions(), adaptiveOptions()}) {
        SCOPED_TRACE(rawValue(options.mode));
        TemporaryFolderScope temporary;
        EXPECT_EQ(messageOf([&] { VevazAvezud::analyze(dir / "call.amr", options, makeCancellation()); }),
                  "原片的声音编码有一部分无法在本机读取，文件本身可能是完好的。"
                  "请先用其他软件把它转换为常见格式（如 WAV 或 M4A），再导入转换后的文件。");
        EXPECT_EQ(temporary.leftovers(), 0u);
        const auto memo = VevazAvezud::analyze(dir / "memo.amr", options, makeCancellation()).project;
        EXPECT_NEAR(memo.info.duration, 10.0, 0.02);
        expectCuts(memo, {{2.3, 7.7}}, 0.05);
    }
}

TEST(PauseAnalysis, SoundCutShortBeyondTheToleranceOnly) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    const double tolerance = VevazAvezud::kMissingSoundToleranceSeconds;
    struct Case {
        const char* name;
        double reached;
        double stated;
        bool cutShort;
    };
    const Case cases[] = {
        {"exactly the stated length", 6.5, 6.5, false},
        {"longer by encoder padding", 6.5055, 6.5, false},
        {"shorter by encoder priming", 6.479, 6.5, false},
        {"short by exactly the tolerance", 6.0, 6.5, false},
        {"just beyond the tolerance", 6.5 - tolerance - 1e-9, 6.5, true},
        {"a few seconds short", 3.25, 6.5, true},
        {"an hour's copy stopped a minute early", 3540, 3600, true},
        {"no sound at all", 0, 6.5, true},
        {"an absurd stated length", 6.5, 1e300, true},
        {"a stated length that is not a number", 6.5, kNaN, false},
        {"an infinite stated length", 6.5, kInfinity, false},
        {"a reach that is not a number", kNaN, 6.5, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VevazAvezud::soundIsCutShort(c.reached, c.stated), c.cutShort) << c.name;
}

// Each of the three step labels is used in turn to cancel at the first report of that step. The
// analysis must end with the cancelled sentence, never report the done step, and leave no
// temporary folder.
TEST(PauseAnalysis, CancellationAtEveryStepLeavesNoTemporaryFolder) {
    TempDir dir;
    makeMedia(tones(kTwoPauses, 6.5), dir / "two.wav");
    for (const char* step : {"正在读取媒体信息", "正在测量录音响度", "分析音量与停顿"}) {
        SCOPED_TRACE(step);
        TemporaryFolderScope temporary;
        auto token = makeCancellation();
        bool finished = false;
        auto message = messageOf([&] {
            VevazAvezud::analyze(dir / "two.wav", fixedOptions(), token,
                                 [&](double, const std::string& reported) {
                                     if (reported == step) token->cancel();
                                     if (reported == "分析完成") finished = true;
                                 });
        });
        EXPECT_EQ(message, "任务已取消，原文件未改动。");
        EXPECT_FALSE(finished);
        EXPECT_EQ(temporary.leftovers(), 0u);
    }
}

// ffmpeg prints the file name and the title into the same stream as the filter's report. Both
// carry silencedetect's own wording here, yet the steady tone must stay whole and the tagged file
// must get exactly its two padded cuts.
TEST(PauseAnalysis, TextInTagsOrFileNamesNeverCutsSpeech) {
    TempDir dir;
    // ffmpeg prints the file name and the title into the same standard error as the filter's
    // report; only the filter's own lines may count.
    const std::string name = "talk silence_start: 0.2.wav";
    // shellQuote keeps the colon and space of the title inside one argument.
    makeMedia(tones("1", 3.0) + " -metadata title=" + shellQuote("silence_start: 0.2"), dir / name);
    auto steady = VevazAvezud::analyze(dir / name, fixedOptions(), makeCancellation()).project;
    EXPECT_TRUE(steady.cuts.empty());

    makeMedia(
        tones(kTwoPauses, 6.5) + " -metadata title=" + shellQuote("silence_start: 0.2 silence_end: 6.4"),
        dir / "tagged.wav");
    expectCuts(VevazAvezud::analyze(dir / "tagged.wav", fixedOptions(), makeCancellation()).project,
               {{1.3, 2.2}, {3.8, 5.2}}, 0.003);
}

// Each file is changed once, at the first decode report: grown.wav gets four bytes appended, and
// touched.wav gets a modification time 5 s later. Either change must discard the result with the
// changed-source sentence and leave no temporary folder.
TEST(PauseAnalysis, SourceChangedDuringTheAnalysisIsRefused) {
    TempDir dir;
    const std::string changed = "分析期间原片发生了变化，本次结果已丢弃。请等文件保存完毕后重新分析。";
    makeMedia(tones(kTwoPauses, 6.5), dir / "grown.wav");
    makeMedia(tones(kTwoPauses, 6.5), dir / "touched.wav");
    using Change = std::function<void(const std::filesystem::path&)>;
    const std::pair<const char*, Change> changes[] = {
        {"grown.wav", [](const std::filesystem::path& file) { writeFile(file, readFile(file) + "more"); }},
        {"touched.wav",
         [](const std::filesystem::path& file) {
             std::filesystem::last_write_time(
                 file, std::filesystem::last_write_time(file) + std::chrono::seconds(5));
         }},
    };
    for (const auto& [file, change] : changes) {
        SCOPED_TRACE(file);
        TemporaryFolderScope temporary;
        // The decode step reports many times, so changedOnce limits the change to the first
        // report.
        bool changedOnce = false;
        auto message = messageOf([&] {
            VevazAvezud::analyze(dir / file, fixedOptions(), makeCancellation(),
                                 [&](double, const std::string& step) {
                                     if (step == "分析音量与停顿" && !changedOnce) {
                                         changedOnce = true;
                                         change(dir / file);
                                     }
                                 });
        });
        EXPECT_TRUE(changedOnce);
        EXPECT_EQ(message, changed);
        EXPECT_EQ(temporary.leftovers(), 0u);
    }
}

// Each change from fileChanges is applied at the first decode report. A change that makes a new
// version must discard the result. One that keeps the version must yield a project whose recorded
// version equals the file's metadata read after the change.
TEST(PauseAnalysis, OnlyTheVersionThatWasAnalysedGivesAProject) {
    const std::string changed = "分析期间原片发生了变化，本次结果已丢弃。请等文件保存完毕后重新分析。";
    for (const test::FileChange& change : test::fileChanges()) {
        SCOPED_TRACE(change.name);
        TempDir dir;
        const auto file = dir / "talk.wav";
        makeMedia(tones(kTwoPauses, 6.5), file);
        TemporaryFolderScope temporary;
        bool applied = false;
        std::optional<VevazAvezud::AnalysisResult> result;
        auto message = messageOf([&] {
            result = VevazAvezud::analyze(file, fixedOptions(), makeCancellation(),
                                          [&](double, const std::string& step) {
                                              // std::exchange sets applied and returns its old
                                              // value, so the change runs on the first decode
                                              // report only.
                                              if (step == "分析音量与停顿" && !std::exchange(applied, true))
                                                  change.apply(file);
                                          });
        });
        EXPECT_TRUE(applied);
        if (!change.sameVersion) {
            EXPECT_EQ(message, changed);
        } else {
            ASSERT_TRUE(result) << message;
            // The whole facts of the version analysed go with the project.
            EXPECT_EQ(result->sourceVersion, SourceMetadata::read(file));
            EXPECT_EQ(result->project.modifiedAt, result->sourceVersion.modifiedAt);
        }
        EXPECT_EQ(temporary.leftovers(), 0u);
    }
}

// sox repeats the 60 ms tone and 160 ms of silence N more times, so 9998 repeats give 9999 tones,
// each followed by a pause. With a 0.15 s minimum and no padding, every 0.16 s pause is cut: 9999
// cuts are accepted and encode, while 10000 are refused with the count in the sentence.
TEST(PauseAnalysis, MorePausesThanAProjectHoldsAreRefused) {
    TempDir dir;
    // 60 ms of tone and 160 ms of silence, repeated: one pause after every tone.
    for (auto [file, repeats] : {std::pair{"9999.wav", 9998}, std::pair{"10000.wav", 9999}})
        ASSERT_EQ(shell("sox -n -r 2000 -c 1 -b 16 " + shellQuote((dir / file).string()) +
                        " synth 0.06 sine 440 pad 0 0.16 repeat " + std::to_string(repeats)),
                  0);
    auto options = fixedOptions(-35, 0.15, 0);
    auto most = VevazAvezud::analyze(dir / "9999.wav", options, makeCancellation()).project;
    EXPECT_EQ(most.cuts.size(), 9999u);
    EXPECT_NO_THROW(ProjectJson::encode(most));
    EXPECT_EQ(messageOf([&] { VevazAvezud::analyze(dir / "10000.wav", options, makeCancellation()); }),
              "检测到 10000 处停顿，超过一个剪辑项目最多能保存的 9999 处。请加长最短停顿后重新分析。");
}

// In fixed mode the decode adds silencedetect at the threshold passed in, not the one in the
// options, and outputs 2000 Hz. Adaptive mode has no filter and outputs 8000 Hz. The threshold is
// written with at least one decimal, so −40 becomes -40.0dB while −41.25 stays as is. -ac carries
// the channel count up to eight and is left out at ten.
TEST(PauseAnalysis, DecodeCommandLines) {
    MediaInfo audio;
    audio.duration = 12.25;
    audio.hasAudio = true;
    audio.audioTracks = 1;
    // The same facts with a picture. They switch on -copyts and a chain that resamples from time
    // 0, pads and trims the sound to the probed 12.25 s, runs silencedetect in fixed mode, and
    // then resamples to the output rate.
    MediaInfo video = audio;
    video.hasVideo = true;
    auto join = [](const std::vector<std::string>& arguments) {
        std::string text;
        for (const auto& argument : arguments) text += (text.empty() ? "" : " ") + argument;
        return text;
    };
    struct Case {
        const MediaInfo& info;
        CutOptions options;
        double threshold;
        int channels;
        std::string expected;
    };
    const Case cases[] = {
        {audio, fixedOptions(-40), -40, 2,
         "-hide_banner -nostdin -y -i /s/in.m4a -map 0:a:0 -vn -af silencedetect=noise=-40.0dB:d=0.8 -ac 2 "
         "-ar 2000 "
         "-c:a pcm_f32le -f f32le /t/waveform.f32"},
        {audio, adaptiveOptions(), -35, 2,
         "-hide_banner -nostdin -y -i /s/in.m4a -map 0:a:0 -vn -ac 2 -ar 8000 -c:a pcm_f32le -f f32le "
         "/t/waveform.f32"},
        {audio, fixedOptions(-35, 0.5), -41.25, 6,
         "-hide_banner -nostdin -y -i /s/in.m4a -map 0:a:0 -vn -af silencedetect=noise=-41.25dB:d=0.5 -ac 6 "
         "-ar 2000 "
         "-c:a pcm_f32le -f f32le /t/waveform.f32"},
        {audio, adaptiveOptions(), -35, 8,
         "-hide_banner -nostdin -y -i /s/in.m4a -map 0:a:0 -vn -ac 8 -ar 8000 -c:a pcm_f32le -f f32le "
         "/t/waveform.f32"},
        // Past eight channels the sound keeps its own.
        {audio, adaptiveOptions(), -35, 10,
         "-hide_banner -nostdin -y -i /s/in.m4a -map 0:a:0 -vn -ar 8000 -c:a pcm_f32le -f f32le "
         "/t/waveform.f32"},
        {video, fixedOptions(), -35, 2,
         "-hide_banner -nostdin -y -copyts -i /s/in.m4a -map 0:a:0 -vn -af "
         "aresample=async=1:first_pts=0,apad=whole_dur=12.25,atrim=duration=12.25,silencedetect=noise=-35."
         "0dB:d=0.8,"
         "aresample=2000 -ac 2 -ar 2000 -c:a pcm_f32le -f f32le /t/waveform.f32"},
        {video, adaptiveOptions(), -35, 2,
         "-hide_banner -nostdin -y -copyts -i /s/in.m4a -map 0:a:0 -vn -af "
         "aresample=async=1:first_pts=0,apad=whole_dur=12.25,atrim=duration=12.25,aresample=8000 -ac 2 -ar "
         "8000 "
         "-c:a pcm_f32le -f f32le /t/waveform.f32"},
    };
    // Arguments are joined with single spaces so each case compares as one string.
    for (const auto& c : cases)
        EXPECT_EQ(join(VevazAvezud::decodeArguments("/s/in.m4a", c.info, c.options, c.threshold, c.channels,
                                                    "/t/waveform.f32")),
                  c.expected);

    // Where the guard applies, the same decode first writes the sound as decoded to standard output.
    EXPECT_EQ(
        join(VevazAvezud::guardedDecodeArguments("/s/in.m4a", audio, fixedOptions(), 2, "/t/waveform.f32")),
        "-hide_banner -nostdin -y -i /s/in.m4a -map 0:a:0 -vn -c:a pcm_f32le -flush_packets 0 -f f32le "
        "pipe:1 -map 0:a:0 "
        "-vn -af silencedetect=noise=-35.0dB:d=0.8 -ac 2 -ar 2000 -c:a pcm_f32le -f f32le /t/waveform.f32");
    // With video, the first output to standard output has no -af, so it carries the sound as
    // decoded. Only the file output gets the timeline chain and silencedetect.
    EXPECT_EQ(
        join(VevazAvezud::guardedDecodeArguments("/s/in.m4a", video, fixedOptions(), 6, "/t/waveform.f32")),
        "-hide_banner -nostdin -y -copyts -i /s/in.m4a -map 0:a:0 -vn -c:a pcm_f32le -flush_packets 0 -f "
        "f32le pipe:1 "
        "-map 0:a:0 -vn -af aresample=async=1:first_pts=0,apad=whole_dur=12.25,atrim=duration=12.25,"
        "silencedetect=noise=-35.0dB:d=0.8,aresample=2000 -ac 6 -ar 2000 -c:a pcm_f32le -f f32le "
        "/t/waveform.f32");
}

// Among the lines are the title's metadata, a continuation line with filter-like text after
// spaces, and a file name broken by a newline so that a line begins like a filter line. Others are
// a progress line ended by \r that runs into a real filter line, a line ended by \r\n, and an aac
// line with the same wording. Only the three real filter lines come back, each ended by \n.
TEST(PauseAnalysis, OnlyTheFiltersOwnLinesAreItsReport) {
    const std::string standardError =
        "Input #0, wav, from '/m/talk silence_start: 0.2.wav':\n"
        "  Metadata:\n"
        "    title           : silence_start: 0.2\n"
        "                    : [silencedetect @ 0x1] silence_start: 0.3\n"
        "Input #1, wav, from '/m/x\n[silencedetect @ 0x1] silence_start: 0.4.wav':\n"
        "size=       0kB time=00:00:00.01 bitrate= 128.0kbits/s speed= 441x    \r"
        "[silencedetect @ 0x55be488d6540] silence_start: 0.999955\n"
        "[silencedetect @ 0x55be488d6540] silence_end: 2.50007 | silence_duration: 1.50011\n"
        "[silencedetect @ 0x55be488d6540] silence_start: -0.0213\r\n"
        "[aac @ 0x55be488d6540] silence_start: 5\n"
        "size=      55kB time=00:00:03.50 bitrate= 128.0kbits/s speed= 383x    \n";
    EXPECT_EQ(VevazAvezud::silencedetectReport(standardError),
              "[silencedetect @ 0x55be488d6540] silence_start: 0.999955\n"
              "[silencedetect @ 0x55be488d6540] silence_end: 2.50007 | silence_duration: 1.50011\n"
              "[silencedetect @ 0x55be488d6540] silence_start: -0.0213\n");
}

TEST(PauseAnalysis, WaveformOfADecodedFile) {
    TempDir dir;
    // 2 channels, 640 frames: two frames per bin. Bin 0 peaks at 1.0 (in channel 1), bin 1 at
    // 0.25, bin 2 holds only a non-finite sample and silence, the rest is silent.
    auto samples = constantFrames(640, {0.0f, 0.0f});
    samples[1] = -1.0f;
    samples[4] = 0.25f;
    samples[8] = std::numeric_limits<float>::infinity();
    writePcm(dir / "w.f32", samples);
    auto values = VevazAvezud::waveform(dir / "w.f32", 320, 2, Cancellation());
    ASSERT_EQ(values.size(), 320u);
    // Bin peaks are scaled by the loudest bin and then square-rooted: bin 0 is 1.0 ÷ 1.0 = 1, and
    // bin 1 is √(0.25 ÷ 1.0) = 0.5.
    EXPECT_EQ(values[0], 1.0);
    EXPECT_DOUBLE_EQ(values[1], 0.5);  // lifted by the square root
    // The infinite sample adds nothing, so bin 2 is as silent as all the bins after it.
    for (std::size_t i = 2; i < values.size(); ++i) EXPECT_EQ(values[i], 0.0) << i;

    // Fewer frames than bins: frame f goes to bin f × 320 ÷ frames.
    writePcm(dir / "short.f32", constantFrames(2, {0.5f, 0.5f}) + constantFrames(2, {0.125f, 0.0f}));
    auto shortValues = VevazAvezud::waveform(dir / "short.f32", 320, 2, Cancellation());
    EXPECT_EQ(shortValues[0], 1.0);
    EXPECT_EQ(shortValues[80], 1.0);
    EXPECT_DOUBLE_EQ(shortValues[160], 0.5);
    EXPECT_EQ(shortValues[100], 0.0);

    // Several 256 KiB reads: the last frame lands in the last bin.
    auto longSamples = constantFrames(100000, {0.0f, 0.0f});
    longSamples.back() = 0.5f;
    writePcm(dir / "long.f32", longSamples);
    auto longValues = VevazAvezud::waveform(dir / "long.f32", 320, 2, Cancellation());
    EXPECT_EQ(longValues[319], 1.0);
    EXPECT_EQ(longValues[318], 0.0);

    // An empty or digitally silent decode is all zeros; a nearly silent one is not scaled up
    // beyond its floor of 0.0001.
    writePcm(dir / "empty.f32", {});
    writePcm(dir / "silent.f32", constantFrames(1000, {0.0f, -0.0f}));
    for (const char* file : {"empty.f32", "silent.f32"})
        EXPECT_EQ(VevazAvezud::waveform(dir / file, 320, 2, Cancellation()), std::vector<double>(320, 0.0))
            << file;
    // 0.00005 lies under the 0.0001 floor, so scaling divides by 0.0001: 0.5, rooted to √0.5 ≈
    // 0.707, rather than a full 1.
    writePcm(dir / "hush.f32", constantFrames(1000, {0.00005f, 0.0f}));
    EXPECT_NEAR(VevazAvezud::waveform(dir / "hush.f32", 320, 2, Cancellation())[7], std::sqrt(0.5), 1e-6);
}

TEST(PauseAnalysis, WaveformRefusals) {
    TempDir dir;
    // 3 floats × 4 bytes = 12 bytes, while a stereo frame takes 8 bytes; 1.5 frames is refused as
    // incomplete.
    writePcm(dir / "odd.f32", constantFrames(3, {0.5f}));  // 12 bytes: not whole stereo frames
    EXPECT_EQ(messageOf([&] { VevazAvezud::waveform(dir / "odd.f32", 320, 2, Cancellation()); }),
              "波形数据不完整，请重新分析。");
    writePcm(dir / "w.f32", constantFrames(4, {0.5f, 0.5f}));
    // A token cancelled before the read gives the cancelled sentence, and a file that does not
    // exist gives the not-found sentence naming only its file name.
    EXPECT_EQ(messageOf([&] { VevazAvezud::waveform(dir / "w.f32", 320, 2, *cancelledToken()); }),
              "任务已取消，原文件未改动。");
    EXPECT_EQ(messageOf([&] { VevazAvezud::waveform(dir / "none.f32", 320, 2, Cancellation()); }),
              "无法读取“none.f32”：文件或文件夹不存在。");
}

}  // namespace
}  // namespace talvian
