/*
 * Exercises SoundLength's static checks against generated media and hand-built bytes. The checks
 * covered are which containers may only guess their length, whether a timeline may outlast the
 * stated length, whether an MP3 states its frame count, how long raw AMR lasts by whole frames,
 * and where chained Ogg recordings begin. Media comes from makeMedia into a TempDir and is probed
 * through MediaProbe. The parsed JSON answer, sometimes with the file path, is what SoundLength
 * reads. Each test walks a case table, and failures carry the case's name.
 */
#include "Process/SoundLength.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>

#include "AmrMemos.h"
#include "Model/CutProject.h"
#include "Process/MediaProbe.h"
#include "Support/UserError.h"
#include "TestSupport.h"

namespace talvian {
namespace {

using test::makeMedia;
using test::TempDir;
using test::writeFile;

// A three-second 440 Hz sine from lavfi; the trailing space lets each case append its encoder
// options directly.
const std::string kTone = "-f lavfi -i sine=f=440:d=3 ";

// Probes `file` with a fresh cancellation and parses the output into the JSON answer that the
// SoundLength checks take.
nlohmann::json probed(const std::filesystem::path& file) {
    return MediaProbe::parse(MediaProbe::probeOutput(file, makeCancellation()));
}

TEST(SoundLength, ContainersThatGuessTheirLengthAreKnownByTheirName) {
    TempDir dir;
    // mayEstimate asks whether the container's kind allows a guessed length; isEstimated asks
    // whether this particular file's length is one, so a Xing-headed MP3 may estimate yet is not
    // estimated.
    struct Case {
        const char* file;
        std::string arguments;
        bool mayEstimate;
        bool isEstimated;  // also no frame count in the first frame
    };
    const Case cases[] = {
        {"xing.mp3", kTone + "-c:a libmp3lame -q:a 4", true, false},
        {"no-header.mp3", kTone + "-c:a libmp3lame -q:a 4 -write_xing 0", true, true},
        {"constant.mp3", kTone + "-c:a libmp3lame -b:a 64k", true, false},  // an "Info" header
        {"mono-22k.mp3", kTone + "-ar 22050 -ac 1 -c:a libmp3lame -q:a 6", true, false},
        {"mono-8k.mp3", kTone + "-ar 8000 -ac 1 -c:a libmp3lame", true, false},
        {"no-tags.mp3", kTone + "-c:a libmp3lame -q:a 4 -id3v2_version 0", true, false},
        {"adts.aac", kTone + "-c:a aac -f adts", true, true},
        {"talk.ac3", kTone + "-c:a ac3", true, true},
        {"talk.m4a", kTone + "-c:a aac", false, false},
        {"talk.wav", kTone, false, false},
        {"talk.ogg", kTone + "-c:a libvorbis", false, false},
        {"talk.flac", kTone, false, false},
        {"talk.mka", kTone + "-c:a libmp3lame -write_xing 0", false, false},
    };
    // Each case writes its own file name, so every generated file stays in the directory for the
    // rest of the loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        makeMedia(c.arguments, dir / c.file);
        const auto answer = probed(dir / c.file);
        EXPECT_EQ(SoundLength::mayEstimate(answer), c.mayEstimate);
        EXPECT_EQ(SoundLength::isEstimated(answer, dir / c.file), c.isEstimated);
    }
    // Answers without a "format" object, or with a non-string format_name, give false instead of
    // throwing.
    EXPECT_FALSE(SoundLength::mayEstimate(nlohmann::json::array()));
    EXPECT_FALSE(SoundLength::mayEstimate(nlohmann::json{{"format", {{"format_name", 3}}}}));
}

TEST(SoundLength, ATimelineMayOutlastOnlyALengthThatCanFallShort) {
    // Builds a minimal probe answer stating 10 s; with `measured` the measured-duration key is set
    // to boolean true.
    const auto answer = [](const char* format, bool measured = false) {
        nlohmann::json format_ = {{"format_name", format}, {"duration", "10.000000"}};
        if (measured) format_[MediaProbe::kMeasuredDurationKey] = true;
        return nlohmann::json{{"format", format_}};
    };
    struct Case {
        const char* name;
        nlohmann::json answer;
        bool hasVideo;
        double projectDuration;
        bool fits;
    };
    // The "never shorter" case uses 10 − 2·tolerance, so the gap is twice the allowed slack and
    // clearly outside it.
    const double tolerance = kSourceDurationTolerance;
    const Case cases[] = {
        {"stated exactly", answer("wav"), false, 10, true},
        {"a WAV's sound is never longer than it states", answer("wav"), false, 12, false},
        {"a WAV's sound is never shorter", answer("wav"), false, 10 - 2 * tolerance, false},
        // Chained Ogg states only its last stream's length.
        {"joined Ogg recordings", answer("ogg"), false, 18.5, true},
        {"an Ogg recording shorter than it states", answer("ogg"), false, 9, false},
        {"an Ogg video keeps its length", answer("ogg"), true, 18.5, false},
        // A length measured from the packets is checked against the decode, as a guess is.
        {"measured, longer", answer("matroska,webm", true), false, 10.5, true},
        {"measured, shorter", answer("flac", true), false, 9.5, true},
        {"measured, a video keeps its length", answer("matroska,webm", true), true, 10.5, false},
        {"a guess", answer("mp3"), false, 3, true},
        {"a key that is not ours to trust",
         nlohmann::json{{"format", {{"format_name", "wav"}, {MediaProbe::kMeasuredDurationKey, "yes"}}}},
         false, 12, false},
    };
    // The local MediaInfo (which shadows the probe helper) always states 10 s of audio, so only
    // the format, the measured flag, hasVideo and projectDuration decide each case.
    for (const auto& c : cases) {
        MediaInfo probed;
        probed.duration = 10;
        probed.hasVideo = c.hasVideo;
        probed.hasAudio = true;
        EXPECT_EQ(SoundLength::fitsTimeline(c.answer, probed, c.projectDuration), c.fits) << c.name;
    }
}

// Both files are made without ID3v2 tags, so the tag prefixes below are the only tags in each
// case.
TEST(SoundLength, AnMp3FrameCountIsFoundPastItsTagsOnly) {
    TempDir dir;
    makeMedia(kTone + "-c:a libmp3lame -q:a 4 -id3v2_version 0", dir / "xing.mp3");
    makeMedia(kTone + "-c:a libmp3lame -q:a 4 -write_xing 0 -id3v2_version 0", dir / "plain.mp3");
    // The generated bytes are read back so the cases can splice tags, padding and truncations
    // around them.
    const std::string xing = test::readFile(dir / "xing.mp3");
    const std::string plain = test::readFile(dir / "plain.mp3");
    // Joined as `cat` joins them: the first header's byte count is half the file's.
    const std::string joined = xing + xing;
    // An ID3v2.4 tag of 20 bytes with a footer, then another of 0 bytes.
    const std::string tags = std::string("ID3\x04\x00\x10\x00\x00\x00\x14", 10) + std::string(20, 'x') +
                             std::string("3DI\x04\x00\x10\x00\x00\x00\x14", 10) +
                             std::string("ID3\x03\x00\x00\x00\x00\x00\x00", 10);
    struct Case {
        const char* name;
        std::string bytes;
        bool states;
    };
    const Case cases[] = {
        {"bare frame count", xing, true},
        {"tagged frame count", tags + xing, true},
        {"garbage before the first frame", std::string(300, '\0') + xing, true},
        {"cut short: the count still holds", xing.substr(0, xing.size() * 2 / 3), true},
        {"two files joined", joined, false},
        {"no frame count", plain, false},
        {"tagged, no frame count", tags + plain, false},
        {"a tag that is cut off", std::string("ID3\x04\x00\x00\x00\x00\x7f\x7f", 10), false},
        {"no frame at all", std::string(4096, 'a'), false},
        {"empty", "", false},
    };
    // Every case overwrites the same file, and the expectation depends only on its bytes.
    for (const auto& c : cases) {
        writeFile(dir / "case.mp3", c.bytes);
        EXPECT_EQ(SoundLength::mp3StatesFrameCount(dir / "case.mp3"), c.states) << c.name;
    }
    // A file that does not exist reads as stating no frame count rather than failing.
    EXPECT_FALSE(SoundLength::mp3StatesFrameCount(dir / "missing.mp3"));
}

TEST(SoundLength, RawAmrLastsItsWholeFrames) {
    TempDir dir;
    const auto cancellation = makeCancellation();
    // Narrow-band frame types 7 (12.2 kbit/s, 32 bytes), 8 (silence, 6) and 15 (no data, 1);
    // wide-band type 2 (33 bytes) and 9 (silence, 6).
    const std::string speech = std::string(1, '\x3c') + std::string(31, 'v');
    // Each string is one whole frame: its one header byte plus the payload length given in the
    // comment above.
    const std::string silence = std::string(1, '\x44') + std::string(5, 's');
    const std::string nothing = std::string(1, '\x7c');
    const std::string wideSpeech = std::string(1, '\x14') + std::string(32, 'w');
    const std::string wideSilence = std::string(1, '\x4c') + std::string(5, 's');
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<double> seconds;
    };
    // The expected seconds are whole frames at 20 ms each. Three speech frames give 0.06. Speech,
    // silence, two no-data frames and speech make five frames, giving 0.1. A second frame cut to
    // 20 of its 32 bytes is dropped, leaving 0.02.
    const Case cases[] = {
        {"speech frames", "#!AMR\n" + speech + speech + speech, 0.06},
        {"silence and no-data frames count", "#!AMR\n" + speech + silence + nothing + nothing + speech, 0.1},
        {"a frame cut off counts for nothing", "#!AMR\n" + speech + speech.substr(0, 20), 0.02},
        {"no frames", "#!AMR\n", 0.0},
        {"wide-band", "#!AMR-WB\n" + wideSpeech + wideSilence + wideSpeech, 0.06},
        {"not AMR", "RIFF....WAVE", std::nullopt},
        {"multichannel AMR", "#!AMR_MC1.0\n" + speech, std::nullopt},
    };
    // ASSERT_EQ stops the case before `*c.seconds` is read when either side is empty.
    for (const auto& c : cases) {
        writeFile(dir / "case.amr", c.bytes);
        const auto seconds = SoundLength::amrFramedSeconds(dir / "case.amr", *cancellation);
        ASSERT_EQ(seconds.has_value(), c.seconds.has_value()) << c.name;
        if (seconds) {
            EXPECT_NEAR(*seconds, *c.seconds, 1e-9) << c.name;
        }
    }
    // A missing file and a directory both yield nullopt instead of an error.
    EXPECT_EQ(SoundLength::amrFramedSeconds(dir / "missing.amr", *cancellation), std::nullopt);
    EXPECT_EQ(SoundLength::amrFramedSeconds(dir.path(), *cancellation), std::nullopt);

    // A memo longer than one read, from the encoder a phone uses: 24 s are 1200 frames, where
    // ffprobe guesses from the bit rate.
    if (!test::canMakeAmrMemos()) GTEST_SKIP() << "no AMR encoder in this build";
    // At 20 ms a frame, 24 s is 1200 frames, and the file is larger than one read of the scanner.
    // isEstimated must still report that the probe's own length is a guess.
    test::makeAmrMemo("-f lavfi -i anoisesrc=d=24:a=0.3", dir / "memo.amr");
    EXPECT_NEAR(*SoundLength::amrFramedSeconds(dir / "memo.amr", *cancellation), 24.0, 1e-9);
    EXPECT_TRUE(SoundLength::isEstimated(probed(dir / "memo.amr"), dir / "memo.amr"));

    // A cancellation already cancelled makes the frame scan throw OperationCancelled instead of
    // returning a length.
    const auto cancelled = makeCancellation();
    cancelled->cancel();
    EXPECT_THROW(SoundLength::amrFramedSeconds(dir / "memo.amr", *cancelled), OperationCancelled);
}

// Recordings joined end to end begin where each one's first page is; the pages of one recording's
// several streams, its headers spread over pages, a damaged tail and a last recording cut off
// after its headers start nothing new.
TEST(SoundLength, OggRecordingsJoinedEndToEndAreFoundByTheirFirstPages) {
    TempDir dir;
    const auto vorbis = dir / "a.ogg";
    const auto opus = dir / "b.opus";
    // The Theora picture and Vorbis sound streams interleave their pages within one recording,
    // which must still count as a single link.
    const auto both = dir / "both.ogg";  // a picture and a sound stream in one recording
    makeMedia(kTone + "-c:a libvorbis", vorbis);
    makeMedia(kTone + "-c:a libopus", opus);
    makeMedia("-f lavfi -i testsrc=s=64x48:r=5:d=2 " + kTone + "-c:v libtheora -c:a libvorbis -shortest",
              both);
    const std::string a = test::readFile(vorbis);
    const std::string b = test::readFile(opus);
    // Converts sizes to std::int64_t to match the element type of the offsets that oggLinkOffsets
    // returns.
    const auto size = [](const std::string& bytes) { return static_cast<std::int64_t>(bytes.size()); };
    // A recording's header pages alone: its first page, and the second, which ends the headers.
    const std::string headersOnly = a.substr(0, a.find("OggS", a.find("OggS", 4) + 4));
    // headersOnly ends at the third "OggS", i.e. the first two pages. This assertion ensures it is
    // strictly shorter than the whole recording, so the "cut after its headers" case is not just a
    // full recording.
    ASSERT_LT(size(headersOnly), size(a));

    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::int64_t> links;
    };
    const Case cases[] = {
        {"one recording", a, {0}},
        {"two streams in one recording", test::readFile(both), {0}},
        {"Vorbis then Opus", a + b, {0, size(a)}},
        {"three joined", a + b + a, {0, size(a), size(a) + size(b)}},
        {"a damaged tail", a + b + "OggS\x01garbage", {0, size(a)}},
        {"the last one cut after its headers", a + b + headersOnly, {0, size(a)}},
        {"a cut page", a + b.substr(0, b.size() - 10), {0, size(a)}},
        {"not Ogg at all", "RIFF\x10\0\0\0WAVEfmt ", {}},
        {"empty", "", {}},
    };
    // Offsets are the byte positions where each chained recording starts. For example, "three
    // joined" expects 0, size(a) and size(a)+size(b).
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = dir / "case.ogg";
        // The previous case's file is removed before writing, so each case starts from no file at
        // all.
        std::filesystem::remove(file);
        writeFile(file, c.bytes);
        EXPECT_EQ(SoundLength::oggLinkOffsets(file), c.links);
    }
    // A missing file gives no links rather than a single link at offset 0.
    EXPECT_TRUE(SoundLength::oggLinkOffsets(dir / "missing.ogg").empty());
}

}  // namespace
}  // namespace talvian
