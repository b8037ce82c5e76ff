/*
 * Tests the export panel, first through its pure parts (displayPath, state and the codec summary)
 * from tables of facts and probed streams, then opened in the shell window over a workspace that
 * exports. ExportPanel::state maps a Facts snapshot to the State the panel shows. The window tests
 * drive clicks, keys and focus, then wait on the workspace's asynchronous audio-spec and codec
 * reads and on its export job. Media files are generated per test, and fake desktop, window and
 * codec readers let tests answer choosers, count opened folders and hold or cancel reads. Several
 * tests check that reads the panel started are cancelled when it closes or the application quits.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "../Shell/ShellFixture.h"
#include "ChildProcesses.h"
#include "HeldCodecReader.h"
#include "MediaTestSupport.h"
#include "Model/FileNaming.h"
#include "Panels/ExportCodecText.h"
#include "Panels/ExportPanel.h"
#include "Panels/FittingScrollArea.h"
#include "Process/MediaProbe.h"
#include "TestSupport.h"

namespace fs = std::filesystem;

namespace talvian::test {
namespace {

using Facts = ExportPanel::Facts;
using State = ExportPanel::State;
using SoundLine = ExportPanel::SoundLine;

// The too-short refusal exactly as the workspace words it; the state table and the panel test both
// compare against it verbatim.
const std::string kTooShort = "原片太短（不足 0.1 秒），无法导出。请选择更长的原片。";

// Only the home folder itself or paths under it fold to ~. /home/xy shares the prefix /home/x but
// is another folder, and a trailing slash is kept after ~.
TEST(ExportPanelPath, FoldsOnlyTheHomeFolderAndWhatIsInsideIt) {
    const std::string home = "/home/x";
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/home/x", "~"},         {"/home/x/Downloads", "~/Downloads"},
        {"/home/xy", "/home/xy"}, {"/tmp/x", "/tmp/x"},
        {"/home/x/", "~/"},
    };
    for (const auto& [path, shown] : cases) EXPECT_EQ(ExportPanel::displayPath(path, home), shown) << path;
}

TEST(ExportPanelState, ShowsWhatTheFactsSay) {
    Facts video;
    video.hasProject = true;
    video.hasVideo = true;
    video.width = 1920;
    video.height = 1080;
    video.keptDuration = 60;
    video.videoCodecs = "H.264, AAC";
    video.audioSpecLabel = "48 kHz · 双声道";
    // The same facts without a picture, as for a sound-only project.
    Facts audio = video;
    audio.hasVideo = false;
    audio.videoCodecs.reset();
    const std::string reading = "正在读取音频规格…";
    struct Case {
        std::string name;
        Facts facts;
        std::function<void(State&)> expect;  // changes from the state of an idle panel
    };
    // Copies the facts and applies one change, so each case differs from video, audio or empty
    // facts in one place.
    const auto with = [](Facts facts, const std::function<void(Facts&)>& change) {
        change(facts);
        return facts;
    };
    const std::vector<Case> cases{
        {"no project", Facts{},
         [&](State& s) {
             // Without a project the format choice shows, the kept time is zero and the sound text
             // says the spec is still being read.
             s.formatChoice = true;
             s.keptDuration = timeLabel(0);
             s.soundText = reading;
         }},
        {"video", video,
         [&](State& s) {
             s.keptDuration = timeLabel(60);
             // The video row joins size and codecs. formatChoice stays false here, so a video
             // project offers no container choice.
             s.videoRow = "1920 × 1080, H.264, AAC";
             s.soundLine = SoundLine::format;
             s.soundText = "48 kHz · 双声道";
         }},
        {"video before its codecs", with(video, [](Facts& f) { f.videoCodecs.reset(); }),
         [&](State& s) {
             s.keptDuration = timeLabel(60);
             s.videoRow = "1920 × 1080";
             s.soundLine = SoundLine::format;
             s.soundText = "48 kHz · 双声道";
         }},
        // A re-encoded picture is written at even sides; a copied one keeps the source's.
        {"odd-sized video",
         with(video,
              [](Facts& f) {
                  f.width = 641;
                  f.height = 361;
              }),
         [&](State& s) {
             s.keptDuration = timeLabel(60);
             // 641 × 361 are rounded up to the even sides 642 × 362.
             s.videoRow = "642 × 362, H.264, AAC";
             s.soundLine = SoundLine::format;
             s.soundText = "48 kHz · 双声道";
         }},
        {"odd-sized video copied",
         with(video,
              [](Facts& f) {
                  f.width = 641;
                  f.height = 361;
                  f.copiesOriginal = true;
              }),
         [&](State& s) {
             s.keptDuration = timeLabel(60);
             // Copied, the odd size is shown as it is and the copy note appears.
             s.videoRow = "641 × 361, H.264, AAC";
             s.soundLine = SoundLine::format;
             s.soundText = "48 kHz · 双声道";
             s.copyNote = true;
         }},
        {"audio", audio,
         [&](State& s) {
             s.formatChoice = true;
             s.keptDuration = timeLabel(60);
             s.soundLine = SoundLine::format;
             s.soundText = "48 kHz · 双声道";
         }},
        {"read issue",
         with(audio,
              [](Facts& f) {
                  f.audioSpecLabel.reset();
                  f.audioInfoIssue = "无法读取音频规格。";
              }),
         [&](State& s) {
             s.formatChoice = true;
             s.keptDuration = timeLabel(60);
             // A read failure puts its message on the issue line in place of a spec.
             s.soundLine = SoundLine::issue;
             s.soundText = "无法读取音频规格。";
         }},
        {"stems at 2 channels", with(Facts{}, [](Facts& f) { f.exportedAudioChannels = 2; }),
         [&](State& s) {
             s.formatChoice = true;
             s.keptDuration = timeLabel(0);
             s.soundText = reading;
         }},
        {"stems at 3 channels",
         with(Facts{},
              [](Facts& f) {
                  f.hasOutput = true;
                  f.exportedAudioChannels = 3;
              }),
         [&](State& s) {
             s.formatChoice = true;
             s.keptDuration = timeLabel(0);
             s.soundText = reading;
             // Of the stem cases, only an output of 3 channels that is not a hand-off package
             // offers stems. 2 channels, or 6 channels without an output, or a hand-off package
             // leave offersStems false.
             s.offersStems = true;
         }},
        // The output was given up (an edit, another recording): nothing left to split.
        {"stems at 6 channels without an output",
         with(Facts{}, [](Facts& f) { f.exportedAudioChannels = 6; }),
         [&](State& s) {
             s.formatChoice = true;
             s.keptDuration = timeLabel(0);
             s.soundText = reading;
         }},
        {"stems of a hand-off package",
         with(Facts{},
              [](Facts& f) {
                  f.hasOutput = true;
                  f.exportedAudioChannels = 6;
                  f.outputIsHandoff = true;
              }),
         [&](State& s) {
             s.formatChoice = true;
             s.keptDuration = timeLabel(0);
             s.soundText = reading;
         }},
        {"stems folder set", with(Facts{}, [](Facts& f) { f.channelStemsFolderSet = true; }),
         [&](State& s) {
             s.formatChoice = true;
             s.keptDuration = timeLabel(0);
             s.soundText = reading;
             // showsStems follows channelStemsFolderSet alone, even with no output.
             s.showsStems = true;
         }},
        {"audio hand-off text, notes, busy",
         with(audio,
              [](Facts& f) {
                  f.audioHandoffInfoPresented = true;
                  f.audioTrackNote = "note";
                  f.copiesOriginal = true;
                  f.cutBusy = true;
              }),
         [&](State& s) {
             s.formatChoice = true;
             s.keptDuration = timeLabel(60);
             s.soundLine = SoundLine::format;
             s.soundText = "48 kHz · 双声道";
             s.audioHandoff = true;
             s.trackNote = "note";
             s.copyNote = true;
             // cutBusy disables export, while the other flags add the hand-off text, the track
             // note and the copy note.
             s.exportEnabled = false;
         }},
        // A sound the export's format cannot carry: the panel says why instead of offering it.
        {"refused sound",
         with(audio, [](Facts& f) { f.exportRefusal = "M4A 无法原样保留声道布局“quad”（4 声道）。"; }),
         [&](State& s) {
             s.formatChoice = true;
             s.keptDuration = timeLabel(60);
             s.soundLine = SoundLine::format;
             s.soundText = "48 kHz · 双声道";
             s.exportRefusal = "M4A 无法原样保留声道布局“quad”（4 声道）。";
             // An exportRefusal is shown verbatim and disables export.
             s.exportEnabled = false;
         }},
        // A recording too short to export: said before 导出 is pressed, which does not work.
        {"too short",
         with(audio,
              [&](Facts& f) {
                  f.keptDuration = 0.05;
                  f.exportRefusal = kTooShort;
              }),
         [&](State& s) {
             s.formatChoice = true;
             // A kept time of 0.05 s is labelled 00:00.1.
             s.keptDuration = "00:00.1";
             s.soundLine = SoundLine::format;
             s.soundText = "48 kHz · 双声道";
             s.exportRefusal = kTooShort;
             s.exportEnabled = false;
         }},
        {"nothing kept",
         with(audio,
              [](Facts& f) {
                  f.keptDuration = 0;
                  f.needsAnalysis = true;
              }),
         [&](State& s) {
             s.formatChoice = true;
             s.keptDuration = timeLabel(0);
             s.soundLine = SoundLine::format;
             s.soundText = "48 kHz · 双声道";
             // With nothing kept and analysis needed, export is disabled without any refusal text.
             s.exportEnabled = false;
         }},
    };
    for (const auto& test : cases) {
        State expected;
        // Expected states start from an idle panel, where only exportEnabled is true, and each
        // case writes just its differences.
        expected.exportEnabled = true;
        test.expect(expected);
        EXPECT_EQ(ExportPanel::state(test.facts), expected) << test.name;
    }
}

// A stream as the core reads it from ffprobe's answer.
ProbedStream stream(const nlohmann::json& fields) {
    return ProbedStream(fields);
}

// When copying, names come from codec_name (h264 as H.264, aac as AAC, opus as OPUS), and a
// missing or non-string name gives no summary. When re-encoding, the picture decides between HEVC
// and H.264. The channel count decides the sound: 1 or 2 give AAC, 3 or 8 give ALAC, and no count
// leaves the sound out.
TEST(CodecSummary, WordsTheStreams) {
    const auto h264 = stream({{"codec_name", "h264"}});
    const auto aac = stream({{"codec_name", "aac"}});
    const auto opus = stream({{"codec_name", "opus"}});
    // Builds a video stream holding only the given pix_fmt, bits_per_raw_sample and color_transfer
    // keys; none leaves a key absent.
    const auto picture = [](std::optional<nlohmann::json> format, std::optional<nlohmann::json> bits,
                            std::optional<nlohmann::json> transfer) {
        nlohmann::json video = nlohmann::json::object();
        if (format) video["pix_fmt"] = *format;
        if (bits) video["bits_per_raw_sample"] = *bits;
        if (transfer) video["color_transfer"] = *transfer;
        return stream(video);
    };
    const std::optional<nlohmann::json> none;
    struct Case {
        std::string name;
        ProbedStream video;
        std::optional<ProbedStream> audio;
        bool copies;
        std::optional<std::int64_t> channels;
        std::optional<std::string> expected;
    };
    // Depth cases: a string depth above 8, a PQ or HLG transfer, or a deep pixel format such as
    // yuv420p10le or gray16le gives HEVC, even next to a depth of "8". "+8" reads as eight. A
    // numeric, empty or unparsable depth counts as missing, and then an alpha format or p010le
    // gives no summary at all.
    const std::vector<Case> cases{
        {"copy h264 aac", h264, aac, true, 2, "H.264, AAC"},
        {"copy h264 opus", h264, opus, true, 6, "H.264, OPUS"},
        {"copy without audio", h264, std::nullopt, true, 2, "H.264"},
        {"copy without a video name", ProbedStream{}, aac, true, 2, std::nullopt},
        {"copy with a number as name", stream({{"codec_name", 264}}), aac, true, 2, std::nullopt},
        {"10 bit whatever else", picture("rgb24", "10", "bt709"), std::nullopt, false, 2, "HEVC, AAC"},
        {"8 bit PQ", picture("yuv420p", "8", "smpte2084"), std::nullopt, false, std::nullopt, "HEVC"},
        {"HLG", picture("yuv420p", none, "arib-std-b67"), std::nullopt, false, std::nullopt, "HEVC"},
        {"8 bit with a deep format", picture("yuv420p10le", "8", "bt709"), std::nullopt, false, 1,
         "HEVC, AAC"},
        {"8 bit", picture("yuv420p", "8", "bt709"), std::nullopt, false, 3, "H.264, ALAC"},
        {"+8 is eight", picture("yuv420p10le", "+8", none), std::nullopt, false, std::nullopt, "HEVC"},
        {"+8 plain", picture("yuva420p", "+8", none), std::nullopt, false, std::nullopt, "H.264"},
        {"bits as a number count as missing", picture("yuva420p", 10, none), std::nullopt, false, 2,
         std::nullopt},
        {"no depth, 8-bit format", picture("yuv420p", none, none), std::nullopt, false, 2, "H.264, AAC"},
        {"no depth, deep format", picture("yuv420p10le", none, none), std::nullopt, false, 8, "HEVC, ALAC"},
        {"no depth, alpha", picture("yuva420p", "", none), aac, false, 2, std::nullopt},
        {"no depth, p010le", picture("p010le", "x", none), std::nullopt, false, 2, std::nullopt},
        {"gray16le", picture("gray16le", none, none), std::nullopt, false, std::nullopt, "HEVC"},
        {"gray", picture("gray", none, none), std::nullopt, false, std::nullopt, "H.264"},
    };
    for (const auto& test : cases)
        EXPECT_EQ(ExportCodecText::codecs(test.video, test.audio, test.copies, test.channels), test.expected)
            << test.name;
}

class CodecSummaryMedia : public ::testing::Test {
  protected:
    TempDir folder;
};

// The same summary read back from real files through CodecProbe::read with two channels.
// Re-encoding the 10-bit H.264 source names HEVC, and a sound-only file gives no summary even when
// copied.
TEST_F(CodecSummaryMedia, ReadsGeneratedFiles) {
    const std::string picture = "-f lavfi -i testsrc=size=160x120:rate=10:duration=1 ";
    const std::string sound = "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 -ac 2 ";
    struct Case {
        std::string name;
        std::string arguments;
        bool copies;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases{
        {"h264-aac.mp4", picture + sound + "-c:v libx264 -pix_fmt yuv420p -c:a aac", true, "H.264, AAC"},
        {"h264-aac-cut.mp4", picture + sound + "-c:v libx264 -pix_fmt yuv420p -c:a aac", false, "H.264, AAC"},
        {"h264-opus.mp4", picture + sound + "-c:v libx264 -pix_fmt yuv420p -c:a libopus", true,
         "H.264, OPUS"},
        {"h264-10bit.mp4", picture + sound + "-c:v libx264 -pix_fmt yuv420p10le -c:a aac", false,
         "HEVC, AAC"},
        {"sound.m4a", sound + "-c:a aac", true, std::nullopt},
    };
    for (const auto& test : cases) {
        const fs::path file = folder / test.name;
        makeMedia(test.arguments, file);
        EXPECT_EQ(ExportCodecText::summary(CodecProbe::read(file, makeCancellation()), test.copies, 2),
                  test.expected)
            << test.name;
    }
}

// ---- The panel in the real window

class ExportPanelTest : public ShellTest {
  protected:
    // When set, this is installed as the workspace's codec reader each time the panel opens, so a
    // test can hold, block or count reads.
    std::optional<Workspace::CodecReader> codecReader;

    void SetUp() override {
        ShellTest::SetUp();
        useExportingWorkspace({});
    }
    // Two seconds of a 320×240 H.264 picture with a stereo 48 kHz AAC sound, written into the
    // test's folder.
    fs::path video(const std::string& name = "clip.mp4") {
        const fs::path file = folder / name;
        makeMedia(
            "-f lavfi -i testsrc=size=320x240:rate=10:duration=2 -f lavfi -i "
            "sine=frequency=440:sample_rate=48000:duration=2 -ac 2 -c:v libx264 -pix_fmt yuv420p -c:a aac",
            file);
        return file;
    }
    // Two seconds of a 44.1 kHz tone in a WAV with the given channel count; the count is in the
    // file name, so different counts make different sources.
    fs::path sound(int channels) {
        const fs::path file = folder / ("talk-" + std::to_string(channels) + ".wav");
        makeMedia(
            "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 -ac " + std::to_string(channels),
            file);
        return file;
    }
    // The panel opened last (a closed one lingers until its deferred deletion).
    QPointer<ExportPanel> current;

    ExportPanel* openPanel() {
        // The factory records each panel it builds in current; every other modal gets no widget.
        view().setPanelFactory([this](ModalPanel modal, std::function<void()> requestClose) -> QWidget* {
            if (modal != ModalPanel::exportPanel) return nullptr;
            auto* panel = new ExportPanel(*workspace, std::move(requestClose));
            current = panel;
            return panel;
        });
        // Set before setModal, so the panel's very first codec read already goes to the test's
        // reader.
        if (codecReader) workspace->setExportCodecReader(*codecReader);
        view().setModal(ModalPanel::exportPanel);
        // The panel setModal just built, or null if it built none.
        return current;
    }
    // Whether the panel shows `text` once it has followed the controller.
    bool shows(const QString& text) {
        // Settles first so the text reflects the workspace's latest change; a missing or hidden
        // panel shows nothing.
        settle();
        return current && current->isVisible() && visibleTexts(*current).contains(text);
    }
};

TEST_F(ExportPanelTest, AVideoProjectCopiedAfterWAVWasChosenShowsTheSourceCodecsAndTheCopyNote) {
    // WAV is chosen before a video is opened; the panel must still show MP4, no WAV and no stems
    // button for a stereo source.
    workspace->setAudioOutputFormat(AudioOutputFormat::wav);
    open(video());
    showWindow();
    ExportPanel* panel = openPanel();
    ASSERT_NE(panel, nullptr);
    // The codec read is asynchronous, so the rows are read only after its answer arrives.
    ASSERT_TRUE(waitUntil([&] { return panel->videoCodecs().has_value(); }));
    EXPECT_EQ(panel->videoCodecs(), "H.264, AAC");
    EXPECT_TRUE(shows("320 × 240, H.264, AAC"));
    EXPECT_TRUE(shows("48 kHz · 双声道"));
    EXPECT_TRUE(shows("未删除片段，保留原有编码。"));
    EXPECT_TRUE(shows("MP4"));
    EXPECT_FALSE(shows("WAV"));
    EXPECT_FALSE(shows("声道 WAV…"));
    saveShot(*mainWindow, "export-panel-video");
}

TEST_F(ExportPanelTest, AnAudioProjectChoosesItsContainerAndExplainsTheHandoffInsideThePanel) {
    open(sound(2));
    showWindow();
    ExportPanel* panel = openPanel();
    // The spec label comes from an asynchronous audio read.
    ASSERT_TRUE(waitUntil([&] { return workspace->exportAudioSpecLabel().has_value(); }));
    EXPECT_TRUE(shows(QString::fromStdString(*workspace->exportAudioSpecLabel())));
    EXPECT_FALSE(shows("MP4"));
    // The workspace's format changes as soon as the button is clicked, and the radio state
    // follows.
    buttonWithText(*panel, "WAV")->click();
    EXPECT_EQ(workspace->exports().audioOutputFormat, AudioOutputFormat::wav);
    EXPECT_TRUE(buttonWithText(*panel, "WAV")->isChecked());
    EXPECT_FALSE(buttonWithText(*panel, "M4A")->isChecked());
    // The hand-off button keeps the export modal open and shows its explanation and a WAV export
    // button inside the panel.
    buttonWithText(*panel, "导出到其他剪辑软件…")->click();
    EXPECT_EQ(view().modal(), ModalPanel::exportPanel);
    EXPECT_TRUE(shows("纯音频请导出 WAV，再导入剪辑软件。"));
    EXPECT_TRUE(shows("导出 WAV"));
    saveShot(*mainWindow, "export-panel-audio");
}

// The two formats are one radio group: Tab stops once on them, at the chosen one, and an arrow
// chooses the other and takes the keyboard there.
TEST_F(ExportPanelTest, TheFormatsAreOneTabStopAndAnArrowChoosesTheOther) {
    open(sound(2));
    showWindow();
    ExportPanel* panel = openPanel();
    ASSERT_NE(panel, nullptr);
    // Focus moves by keyboard only in an active window, so the test waits for activation first.
    QApplication::setActiveWindow(mainWindow.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(mainWindow.get(), test::kWaitDeadlineMilliseconds));
    settle();
    ASSERT_EQ(workspace->exports().audioOutputFormat, AudioOutputFormat::m4a);
    QAbstractButton* m4a = buttonWithText(*panel, "M4A");
    QAbstractButton* wav = buttonWithText(*panel, "WAV");
    ASSERT_NE(m4a, nullptr);
    ASSERT_NE(wav, nullptr);

    // Tab from "取消" walks the panel once around, and Shift+Tab back: the chosen format is the
    // group's one stop.
    const auto focusedName = [&]() -> QString {
        // Names only buttons inside the panel; focus anywhere else records nothing.
        auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
        return button && panel->isAncestorOf(button) ? button->text() : QString();
    };
    const auto walk = [&](Qt::Key key) {
        buttonWithText(*panel, "取消")->setFocus(Qt::TabFocusReason);
        QStringList walked;
        // Stops on returning to "取消", or after 20 presses if focus never gets back there.
        for (int step = 0; step < 20 && (walked.isEmpty() || walked.back() != "取消"); ++step) {
            QTest::keyClick(QApplication::focusWidget(), key,
                            key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
            if (!focusedName().isEmpty()) walked << focusedName();
        }
        return walked;
    };
    EXPECT_EQ(walk(Qt::Key_Tab),
              (QStringList{"导出", "M4A", "更改…", "打开文件夹", "导出到其他剪辑软件…", "取消"}));

    struct Step {
        Qt::Key key;
        QAbstractButton* chosen;
        AudioOutputFormat format;
    };
    // Each step presses one arrow on the format chosen before it. Every arrow, Up and Left
    // included, moves both choice and focus to the other of the two.
    const Step steps[] = {
        {Qt::Key_Right, wav, AudioOutputFormat::wav}, {Qt::Key_Right, m4a, AudioOutputFormat::m4a},
        {Qt::Key_Up, wav, AudioOutputFormat::wav},    {Qt::Key_Left, m4a, AudioOutputFormat::m4a},
        {Qt::Key_Down, wav, AudioOutputFormat::wav},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "key " << step.key << " to " << step.chosen->text().toStdString());
        // other is the currently chosen format, where the key is pressed.
        QAbstractButton* other = step.chosen == wav ? m4a : wav;
        other->setFocus(Qt::TabFocusReason);
        QTest::keyClick(other, step.key);
        settle();
        EXPECT_EQ(workspace->exports().audioOutputFormat, step.format);
        EXPECT_TRUE(step.chosen->isChecked());
        EXPECT_FALSE(other->isChecked());
        EXPECT_TRUE(step.chosen->hasFocus());
        EXPECT_EQ(view().modal(), ModalPanel::exportPanel) << "choosing leaves the panel open";
    }
    saveShot(*mainWindow, "export-panel-keyboard-wav");
    // WAV chosen, it is the stop from either side.
    EXPECT_EQ(walk(Qt::Key_Tab),
              (QStringList{"导出", "WAV", "更改…", "打开文件夹", "导出到其他剪辑软件…", "取消"}));
    EXPECT_EQ(walk(Qt::Key_Backtab),
              (QStringList{"导出到其他剪辑软件…", "打开文件夹", "更改…", "WAV", "导出", "取消"}));
    // Space on the chosen one keeps it.
    wav->setFocus(Qt::TabFocusReason);
    // Space on the already chosen WAV must not switch the format.
    QTest::keyClick(wav, Qt::Key_Space);
    settle();
    EXPECT_EQ(workspace->exports().audioOutputFormat, AudioOutputFormat::wav);
}

// The keyboard starts on the chosen format, so that Space keeps it: WAV for a sound alone in a
// layout only WAV keeps (chosen for the person once the panel has read the sound, or already
// chosen when the panel opens again), M4A for a stereo sound.
TEST_F(ExportPanelTest, TheKeyboardStartsOnTheChosenFormatAndSpaceKeepsIt) {
    // Two seconds of a sound alone in `layout`, one tone per channel.
    const auto soundIn = [&](const std::string& layout, int channels) {
        // One aevalsrc expression per channel, joined by |, at 300, 500, 700 Hz and so on, so each
        // channel carries its own tone.
        std::string tones;
        for (int channel = 0; channel < channels; ++channel)
            tones +=
                (channel ? "|" : "") + std::string("sin(2*PI*") + std::to_string(300 + 200 * channel) + "*t)";
        const fs::path file = folder / (layout + ".wav");
        makeMedia(
            "-f lavfi -i \"aevalsrc=exprs='" + tones + "':c=" + layout + ":s=48000:d=2\" -c:a pcm_s16le",
            file);
        return file;
    };
    struct Case {
        fs::path source;
        QString chosen;
        AudioOutputFormat format;
    };
    // Stereo stays on M4A; quad and 7.1 sound alone must end on WAV.
    const Case cases[] = {
        {sound(2), "M4A", AudioOutputFormat::m4a},
        {soundIn("quad", 4), "WAV", AudioOutputFormat::wav},
        {soundIn("7.1", 8), "WAV", AudioOutputFormat::wav},
    };
    showWindow();
    QApplication::setActiveWindow(mainWindow.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(mainWindow.get(), test::kWaitDeadlineMilliseconds));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.filename().string());
        // As for someone who never chose: the format chosen for the last recording stays chosen.
        workspace->setAudioOutputFormat(AudioOutputFormat::m4a);
        open(c.source);
        // Each source opens the panel twice: first before its sound has been read, then again once
        // it is known.
        for (const bool again : {false, true}) {
            SCOPED_TRACE(again ? "opened again" : "opened first");
            ExportPanel* panel = openPanel();
            ASSERT_NE(panel, nullptr);
            QAbstractButton* chosen = buttonWithText(*panel, c.chosen);
            ASSERT_NE(chosen, nullptr);
            // Opened again, the panel knows the sound already: the keyboard starts on the choice.
            if (again) {
                // Only the second opening is checked at once; on the first, focus is checked after
                // the reads below finish.
                EXPECT_EQ(QApplication::focusWidget(), chosen);
            }
            ASSERT_TRUE(waitUntil([&] { return workspace->exportAudioSpecLabel().has_value(); }));
            // For quad and 7.1 the workspace switches the format to WAV by itself once the spec is
            // read.
            ASSERT_TRUE(waitUntil([&] { return workspace->exports().audioOutputFormat == c.format; }));
            settle();
            EXPECT_TRUE(chosen->isChecked());
            ASSERT_EQ(QApplication::focusWidget(), chosen);
            saveShot(*mainWindow, "export-panel-focus-" + c.source.stem().string() + (again ? "-again" : ""));
            // Space keeps the choice, and no sound refusal appears.
            QTest::keyClick(chosen, Qt::Key_Space);
            settle();
            EXPECT_EQ(workspace->exports().audioOutputFormat, c.format);
            EXPECT_TRUE(chosen->isChecked());
            EXPECT_FALSE(workspace->exportSoundRefusal());
            view().setModal(std::nullopt);
        }
    }
}

TEST_F(ExportPanelTest, EachButtonClosesThePanelOrLeavesItOpen) {
    open(sound(2));
    // An audio reader that always throws, so every opening waits for audioInfoIssue, and "重试读取" is
    // among the visible buttons.
    workspace->setExportAudioInfoReader(
        [](const fs::path&, const CancellationToken&) -> AudioStreamInfo { throw MediaError("unreadable"); });
    showWindow();
    // The folder and file choosers run modally: they are dismissed as soon as they show.
    const auto dismissChooser = [] {
        // Posted before the click: once the chooser's nested loop runs, it polls the events in 20
        // ms slices for up to 5 s until a modal widget shows, then closes it.
        QTimer::singleShot(0, [] {
            QElapsedTimer clock;
            clock.start();
            while (!QApplication::activeModalWidget() && clock.elapsed() < 5000)
                QApplication::processEvents(QEventLoop::AllEvents, 20);
            if (auto* chooser = QApplication::activeModalWidget()) chooser->close();
        });
    };
    struct Case {
        QString button;
        bool closes;
        // Runs after the button is found and before it is clicked. The "导出 WAV" case marks the
        // hand-off text as presented, which must leave that button visible.
        std::function<void()> before = [] {};
    };
    const std::vector<Case> cases{
        {"取消", true},
        {"M4A", false},
        {"WAV", false},
        {"更改…", false, dismissChooser},
        {"打开文件夹", false},
        {"重试读取", false},
        {"重新选择同一素材…", true, dismissChooser},
        {"导出到其他剪辑软件…", false},
        {"导出 WAV", true,
         [&] {
             workspace->setAudioHandoffInfoPresented(true);
             settle();
         }},
        {"导出", true},
    };
    for (const auto& test : cases) {
        ExportPanel* panel = openPanel();
        ASSERT_TRUE(waitUntil([&] { return workspace->exports().audioInfoIssue.has_value(); }))
            << test.button.toStdString();
        settle();
        QAbstractButton* button = buttonWithText(*panel, test.button);
        test.before();
        ASSERT_TRUE(button && button->isVisible()) << test.button.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
        // A closing button clears the modal at once; the others leave the export panel up.
        EXPECT_EQ(view().modal().has_value(), !test.closes) << test.button.toStdString();
        // Waits out any export job a button started, so the next round starts idle.
        ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
        settle();
        view().setModal(std::nullopt);
    }
    // Of all the buttons, only "打开文件夹" reached the desktop's folder opener.
    EXPECT_EQ(desktop.openedFolders.size(), 1u);
    // Esc, through the panel's own shortcut.
    openPanel();
    mainWindow->activateWindow();
    QApplication::setActiveWindow(mainWindow.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(mainWindow.get(), test::kWaitDeadlineMilliseconds));
    // Escape sent to the panel itself closes it.
    QTest::keyClick(current, Qt::Key_Escape);
    EXPECT_FALSE(view().modal());
}

TEST_F(ExportPanelTest, ChannelsAndStemsOfTheLastExportGoWithItsRecording) {
    const QString stemsButton = QStringLiteral("声道 WAV…");
    const QString showStems = QStringLiteral("显示声道");
    open(sound(6));
    showWindow();
    // The test answers the folder panel (the window would show a real one).
    workspace->setWindow(&window);
    // A first cut export produces the output the stems are split from.
    workspace->exportCut();
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy && workspace->document().cutOutput; }))
        << workspace->job().status;
    settle();
    view().setModal(std::nullopt);
    // The fake window answers the folder chooser with the test's folder.
    window.chosenFolder = folder.path();
    workspace->exportChannelStems();
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    settle();
    ASSERT_TRUE(workspace->exports().channelStemsFolder) << workspace->job().status;
    // The export's six channels are remembered together with the stems folder.
    ASSERT_EQ(workspace->exports().exportedAudioChannels, 6);
    workspace->setNotice(std::nullopt);
    view().setModal(std::nullopt);

    openPanel();
    EXPECT_TRUE(shows(stemsButton));
    EXPECT_TRUE(shows(showStems));
    // A desktop with nothing to show the folder with: the notice names it to copy.
    desktop.opens = false;
    QTest::mouseClick(buttonWithText(*current, showStems), Qt::LeftButton);
    settle();
    // Showing the stems reveals the folder once. With opening refused, the notice carries the
    // folder both as its path and in its text.
    ASSERT_EQ(desktop.revealedFiles.size(), 1u);
    EXPECT_EQ(desktop.revealedFiles.back(), *workspace->exports().channelStemsFolder);
    EXPECT_EQ(workspace->job().noticePath, workspace->exports().channelStemsFolder);
    ASSERT_TRUE(workspace->job().notice);
    EXPECT_NE(workspace->job().notice->find(workspace->exports().channelStemsFolder->string()),
              std::string::npos);
    desktop.opens = true;
    workspace->setNotice(std::nullopt);
    view().setModal(std::nullopt);

    // Another recording: what was exported of the first one is no longer offered.
    open(sound(2));
    // Opening another recording drops the output, its channel count and its stems folder.
    EXPECT_FALSE(workspace->document().cutOutput);
    EXPECT_FALSE(workspace->exports().exportedAudioChannels);
    EXPECT_FALSE(workspace->exports().channelStemsFolder);
    openPanel();
    EXPECT_FALSE(shows(stemsButton));
    EXPECT_FALSE(shows(showStems));
    // The controller refuses the stems too: no folder is asked for.
    const auto panelsBefore = window.openPanels.size();
    // The workspace refuses on its own: no folder panel opens and no job starts.
    workspace->exportChannelStems();
    EXPECT_EQ(window.openPanels.size(), panelsBefore);
    EXPECT_FALSE(workspace->job().busy);
}

TEST_F(ExportPanelTest, ALateCodecResultIsDroppedOnceItsReadIsNoLongerCurrent) {
    // Reads block until released. The answersAtOnce setting governs a cancelled read, which is
    // what makes late answers arrive here that must be dropped.
    HeldCodecReader held("answer", HeldCodecReader::WhenCancelled::answersAtOnce);
    codecReader = held.reader();
    const fs::path clip = video();
    open(clip);
    showWindow();

    // Every codec line the open panel shows. Once no read runs any more, every answer has been
    // posted; taking the posted steps then shows whatever of them was applied.
    QPointer<ExportPanel> panel;
    std::vector<std::optional<std::string>> shownCodecs;
    const QObject watching;
    // Records the codec line after every workspace change while a panel is tracked, so an answer
    // that was applied and then replaced still shows in the history.
    QObject::connect(workspace.get(), &Workspace::changed, &watching, [&] {
        if (panel) shownCodecs.push_back(panel->videoCodecs());
    });
    const auto allAnswersTaken = [&] {
        // shutdown waits for every running read, so their answers are posted; processEvents then
        // applies or drops them.
        ASSERT_TRUE(workspace->shutdown(std::chrono::seconds(10)));
        QCoreApplication::processEvents();
    };
    const auto wasShown = [&](const std::string& codecs) {
        return std::find(shownCodecs.begin(), shownCodecs.end(), codecs) != shownCodecs.end();
    };

    // "重试读取" cancels the first read; its late answer is not shown, the second one is.
    panel = openPanel();
    ASSERT_TRUE(waitUntil([&] { return held.calls() == 1; }));
    // Retry starts a second read and cancels the first, whose token is index 0.
    buttonWithText(*panel, "重试读取")->click();
    ASSERT_TRUE(waitUntil([&] { return held.calls() == 2; }));
    EXPECT_TRUE(held.token(0)->isCancelled());
    held.release(1);
    ASSERT_TRUE(waitUntil([&] { return panel->videoCodecs() == "ANSWER 1"; }));
    EXPECT_TRUE(shows("320 × 240, ANSWER 1"));
    allAnswersTaken();
    // The first read's answer never reached the panel, not even briefly.
    EXPECT_FALSE(wasShown("ANSWER 0"));
    EXPECT_EQ(panel->videoCodecs(), "ANSWER 1");

    // A source that changed while the read ran: the answer is for another file.
    view().setModal(std::nullopt);
    panel = openPanel();
    ASSERT_TRUE(waitUntil([&] { return held.calls() == 3; }));
    // Opening other.mp4 while read 2 is held makes that read's answer belong to the old source.
    open(video("other.mp4"));
    held.release(2);
    allAnswersTaken();
    EXPECT_FALSE(wasShown("ANSWER 2"));
    // The panel has no codecs to show for the new source.
    EXPECT_FALSE(panel->videoCodecs());

    // Closing cancels the running read and the audio read.
    openPanel();
    ASSERT_TRUE(waitUntil([&] { return held.calls() == 4; }));
    // Closing cancels the running codec read, read 3, and stops the audio read too.
    view().setModal(std::nullopt);
    EXPECT_TRUE(held.token(3)->isCancelled());
    EXPECT_FALSE(workspace->exports().audioInfoLoading);
}

TEST_F(ExportPanelTest, QuittingWhileTheCodecProbeBlocksOnAPipeEndsItWithinTheBound) {
    // The panel's real probe, on a pipe that nobody ever writes: ffprobe waits in open().
    const fs::path pipe = folder / "never-written.mp4";
    // A FIFO with no writer: opening it for reading blocks, so ffprobe stays stuck until it is
    // ended.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::atomic<bool> readEnded = false;
    CancellationToken readToken;
    std::mutex tokenLock;
    // The token is stored under tokenLock because the test thread reads it while the reader runs
    // elsewhere.
    codecReader = [&](const fs::path&, const CancellationToken& token) {
        {
            std::lock_guard guard(tokenLock);
            readToken = token;
        }
        // Sets readEnded whenever the read returns or throws, because the destructor runs on
        // either way out.
        struct Ended {
            std::atomic<bool>& flag;
            ~Ended() { flag = true; }
        } ended{readEnded};
        return CodecProbe::read(pipe, token);
    };
    open(video());
    showWindow();
    openPanel();
    // The codec read runs once the audio read is over; its ffprobe is then the only child.
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard guard(tokenLock);
        if (!readToken) return false;
        const auto children = childrenOf(getpid());
        return children.size() == 1 && children.begin()->second.find(pipe.string()) != std::string::npos;
    }));
    // The read is still blocked in its ffprobe when the quit comes.
    EXPECT_FALSE(readEnded);

    // The application's quit: the controller cancels the read and waits for it, so nothing of
    // it outlives the controller.
    constexpr auto kBound = std::chrono::milliseconds(3000);
    QElapsedTimer clock;
    clock.start();
    // shutdown must cancel and wait within the bound, and the elapsed check allows 500 ms beyond
    // it.
    EXPECT_TRUE(workspace->shutdown(kBound));
    EXPECT_LT(clock.elapsed(), kBound.count() + 500);
    EXPECT_TRUE(readEnded);
    {
        std::lock_guard guard(tokenLock);
        ASSERT_TRUE(readToken);
        EXPECT_TRUE(readToken->isCancelled());
    }
    // No ffprobe child is left running.
    EXPECT_TRUE(childrenOf(getpid()).empty());

    // Taking the window and the controller apart afterwards waits for nothing.
    clock.restart();
    // The window goes before the workspace its panels were built on.
    mainWindow.reset();
    workspace.reset();
    EXPECT_LT(clock.elapsed(), 1000);
}

// A sound alone in a layout only WAV keeps opens the panel on WAV; M4A, chosen, says why not.
TEST_F(ExportPanelTest, ASurroundLayoutNoContainerKeepsIsNamedAndItsExportIsNotOffered) {
    // Four distinct tones for quad; the 7.1 sources append four more, one per channel.
    const std::string tones =
        "aevalsrc=exprs='sin(2*PI*500*t)|sin(2*PI*700*t)|sin(2*PI*900*t)|sin(2*PI*80*t)";
    const fs::path quad = folder / "quad.wav";
    makeMedia("-f lavfi -i \"" + tones + "':c=quad:s=48000:d=2\" -c:a pcm_s16le", quad);
    const fs::path sevenOne = folder / "7.1.wav";
    makeMedia("-f lavfi -i \"" + tones +
                  "|sin(2*PI*1100*t)|sin(2*PI*1300*t)|sin(2*PI*1500*t)|sin(2*PI*1700*t)':c=7.1:s=48000:d=2\" "
                  "-c:a pcm_s16le",
              sevenOne);
    // A 7.1 FLAC sound under an H.264 picture in Matroska.
    const fs::path surround = folder / "surround.mkv";
    makeMedia("-f lavfi -i testsrc=size=320x240:rate=10:duration=2 -f lavfi -i \"" + tones +
                  "|sin(2*PI*1100*t)|sin(2*PI*1300*t)|sin(2*PI*1500*t)|sin(2*PI*1700*t)':c=7.1:s=48000:d=2\" "
                  "-c:v libx264 -pix_fmt yuv420p -c:a flac",
              surround);
    struct Case {
        fs::path source;
        QString sentence;
        std::optional<QString> videoRow;  // names the picture's codec alone: no sound is encoded
    };
    const std::vector<Case> cases{
        {quad, "M4A 无法原样保留声道布局“四声道（quad）”（4 声道）。请改用 WAV 导出，WAV 会保留每个声道。",
         std::nullopt},
        {sevenOne, "M4A 无法原样保留声道布局“7.1”（8 声道）。请改用 WAV 导出，WAV 会保留每个声道。",
         std::nullopt},
        {surround,
         "无法导出剪后的 MP4：MP4 无法原样保留声道布局“7.1”（8 声道）。请先在剪辑软件中将声道处理为 5.1 "
         "或双声道，再重新导入。",
         "320 × 240, H.264"},
    };
    showWindow();
    for (const auto& test : cases) {
        SCOPED_TRACE(test.source.filename().string());
        // One removal from 0.5 s to 1 s, so something is cut and the source is not copied.
        analysis.cuts = [](const CutOptions&) { return std::vector<CutRegion>{CutRegion(0.5, 1, true)}; };
        open(test.source);
        ExportPanel* panel = openPanel();
        ASSERT_NE(panel, nullptr);
        QAbstractButton* exportButton = buttonWithText(*panel, "导出");
        ASSERT_NE(exportButton, nullptr);
        // Sound-only sources first settle on WAV with nothing refused; choosing M4A then brings up
        // the refusal.
        if (!test.videoRow) {
            // WAV keeps every channel: the panel opens on it, with the export offered.
            ASSERT_TRUE(
                waitUntil([&] { return workspace->exports().audioOutputFormat == AudioOutputFormat::wav; }));
            // The panel follows the controller at the next turn of the event loop.
            settle();
            EXPECT_TRUE(buttonWithText(*panel, "WAV")->isChecked());
            EXPECT_FALSE(workspace->exportSoundRefusal());
            EXPECT_FALSE(shows(test.sentence));
            EXPECT_TRUE(exportButton->isEnabled());
            saveShot(*mainWindow, "export-panel-wav-" + test.source.stem().string());
            buttonWithText(*panel, "M4A")->click();
        }
        // In either case the workspace now refuses, the sentence shows and export is disabled.
        ASSERT_TRUE(waitUntil([&] { return workspace->exportSoundRefusal().has_value(); }));
        EXPECT_TRUE(shows(test.sentence));
        EXPECT_FALSE(exportButton->isEnabled());
        // No way out that refuses the same recording is offered: WAV for sound alone is on the
        // panel and works; the hand-off, which takes mono or stereo only, is not named by the
        // sentence, and its link is disabled with its own reason in place of its caption.
        QAbstractButton* handoff = buttonWithText(*panel, "导出到其他剪辑软件…");
        ASSERT_NE(handoff, nullptr);
        const QString handoffRefusal = QStringLiteral(
            "工程交接目前支持单声道或立体声音轨；环绕声尚未验证，不能静默混为双声道。"
            "请先在剪辑软件中将声道处理为双声道，再重新导入。");
        EXPECT_FALSE(test.sentence.contains(QStringLiteral("导出到其他剪辑软件")));
        // For the video, the hand-off is disabled with its refusal both shown and set as its
        // accessible description; for sound alone, WAV and the hand-off stay usable.
        if (test.videoRow) {
            EXPECT_FALSE(handoff->isEnabled());
            EXPECT_TRUE(shows(handoffRefusal));
            EXPECT_EQ(handoff->accessibleDescription(), handoffRefusal);
            for (QLabel* label : panel->findChildren<QLabel*>())
                if (label->text() == handoffRefusal) FittingScrollArea::showWhole(*label);
            saveShot(*mainWindow, "export-panel-handoff-refused-" + test.source.stem().string());
        } else {
            QAbstractButton* wav = buttonWithText(*panel, "WAV");
            EXPECT_TRUE(test.sentence.contains(QStringLiteral("WAV")));
            EXPECT_TRUE(wav->isVisible() && wav->isEnabled());
            EXPECT_TRUE(handoff->isEnabled());
            EXPECT_FALSE(shows(handoffRefusal));
        }
        EXPECT_EQ(test.sentence.contains(QStringLiteral("无法导出剪后的 MP4")), test.videoRow.has_value());
        // Clicking the disabled export does nothing: the panel stays open and no job starts.
        QTest::mouseClick(exportButton, Qt::LeftButton);
        EXPECT_EQ(view().modal(), ModalPanel::exportPanel);
        EXPECT_FALSE(workspace->job().busy);
        if (test.videoRow) {
            // The video row then names the picture's codec alone.
            ASSERT_TRUE(waitUntil([&] { return panel->videoCodecs().has_value(); }));
            EXPECT_TRUE(shows(*test.videoRow));
        }
        saveShot(*mainWindow, "export-panel-refused-" + test.source.stem().string());
        view().setModal(std::nullopt);
    }
}

// A recording shorter than the least an export keeps: the panel says so as it opens, in the
// words the export refuses with, and offers neither 导出 nor the hand-off; a screen reader hears
// the sentence first as the panel opens, and on both. A tenth of a second is exported, and so is
// anything longer.
TEST_F(ExportPanelTest, ARecordingTooShortToExportIsSaidBeforeItsExportIsAskedFor) {
    const auto tone = [](const char* seconds) {
        return "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=" + std::string(seconds);
    };
    struct Case {
        const char* name;
        std::string media;  // ffmpeg's arguments
        bool refused;
    };
    // blip lasts 0.05 s and frame.mp4 less than 0.04 s, and both are refused; tenth at exactly 0.1
    // s and longer at 0.12 s are both accepted.
    const Case cases[] = {
        {"blip.wav", tone("0.05"), true},
        // One frame of picture and 34 ms of sound.
        {"frame.mp4",
         "-f lavfi -i testsrc=size=64x64:rate=30:duration=0.03 -f lavfi -i "
         "sine=frequency=440:sample_rate=48000:duration=0.034 -c:v libx264 -pix_fmt yuv420p -c:a aac",
         true},
        {"tenth.wav", tone("0.1"), false},
        {"longer.wav", tone("0.12"), false},
    };
    const QString sentence = QString::fromStdString(kTooShort);
    showWindow();
    QApplication::setActiveWindow(mainWindow.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(mainWindow.get(), test::kWaitDeadlineMilliseconds));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder / c.name;
        makeMedia(c.media, file);
        open(file);
        ExportPanel* panel = openPanel();
        ASSERT_NE(panel, nullptr);
        // What the keyboard starts on as the panel opens is read with the panel's sentence.
        QWidget* first = QApplication::focusWidget();
        ASSERT_TRUE(first && panel->isAncestorOf(first));
        const QString opening = first->accessibleDescription();
        EXPECT_EQ(opening.startsWith(sentence), c.refused) << opening.toStdString();
        EXPECT_TRUE(opening.contains(QStringLiteral("剪后时长"))) << opening.toStdString();
        // The workspace's refusal is the same sentence, or none when the recording is long enough.
        EXPECT_EQ(workspace->exportRefusal(), c.refused ? std::optional(kTooShort) : std::nullopt);

        ASSERT_TRUE(waitUntil([&] { return workspace->exportAudioSpecLabel().has_value(); }));
        QAbstractButton* exportButton = buttonWithText(*panel, "导出");
        ASSERT_NE(exportButton, nullptr);
        EXPECT_EQ(shows(sentence), c.refused);
        EXPECT_EQ(exportButton->isEnabled(), !c.refused);
        // When refused, the export button and the hand-off both carry the sentence as their
        // accessible description; otherwise it is empty.
        EXPECT_EQ(exportButton->accessibleDescription(), c.refused ? sentence : QString());
        // Nor is the hand-off offered: its WAV export or package would be refused the same way.
        QAbstractButton* handoff = buttonWithText(*panel, "导出到其他剪辑软件…");
        ASSERT_NE(handoff, nullptr);
        EXPECT_EQ(handoff->isEnabled(), !c.refused);
        EXPECT_EQ(handoff->accessibleDescription(), c.refused ? sentence : QString());
        if (c.refused) saveShot(*mainWindow, "export-panel-too-short-" + file.stem().string());
        view().setModal(std::nullopt);
    }
}

TEST_F(ExportPanelTest, ExportingFromThePanelDeliversTheCut) {
    open(sound(2));
    showWindow();
    ExportPanel* panel = openPanel();
    ASSERT_TRUE(waitUntil([&] { return workspace->exportAudioSpecLabel().has_value(); }));
    // The click closes the panel and starts the job; the test then waits for it to finish with a
    // file written.
    QTest::mouseClick(buttonWithText(*panel, "导出"), Qt::LeftButton);
    EXPECT_FALSE(view().modal() == ModalPanel::exportPanel);
    ASSERT_TRUE(
        waitUntil([&] { return !workspace->job().busy && workspace->document().cutOutput.has_value(); }));
    EXPECT_TRUE(fs::exists(*workspace->document().cutOutput));
}

TEST_F(ExportPanelTest, ReturnPressesTheFocusedControlAndExportsOnlyFromTheExportButton) {
    open(sound(2));
    showWindow();
    ExportPanel* panel = openPanel();
    QApplication::setActiveWindow(mainWindow.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(mainWindow.get(), test::kWaitDeadlineMilliseconds));
    ASSERT_TRUE(waitUntil([&] { return workspace->exportAudioSpecLabel().has_value(); }));
    settle();
    struct Press {
        QString control;  // focused, or empty: the panel itself has the key
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::function<bool()> done;  // what the press did
    };
    // The presses run in order on one panel and their effects add up: the folder opens once, and
    // only the last press writes an output.
    const Press presses[] = {
        {"", Qt::Key_Return, Qt::NoModifier, [&] { return view().modal() == ModalPanel::exportPanel; }},
        {"WAV", Qt::Key_Return, Qt::NoModifier,
         [&] { return workspace->exports().audioOutputFormat == AudioOutputFormat::wav; }},
        {"M4A", Qt::Key_Enter, Qt::KeypadModifier,
         [&] { return workspace->exports().audioOutputFormat == AudioOutputFormat::m4a; }},
        {"打开文件夹", Qt::Key_Enter, Qt::NoModifier, [&] { return desktop.openedFolders.size() == 1u; }},
        {"导出", Qt::Key_Return, Qt::NoModifier,
         [&] { return !workspace->job().busy && workspace->document().cutOutput.has_value(); }},
    };
    for (const Press& press : presses) {
        SCOPED_TRACE(press.control.toStdString());
        // With no control named, Return goes to the panel itself, which must neither export nor
        // close.
        QWidget* target = panel;
        if (!press.control.isEmpty()) {
            target = buttonWithText(*panel, press.control);
            ASSERT_NE(target, nullptr);
            target->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(target->hasFocus());
        }
        QTest::keyClick(target, press.key, press.modifiers);
        EXPECT_TRUE(waitUntil(press.done));
        settle();
        // Only the export button exports (and closes the panel with it).
        const bool exported = press.control == "导出";
        // Every press before the export leaves the panel open and writes no output.
        EXPECT_EQ(view().modal() == ModalPanel::exportPanel, !exported);
        EXPECT_EQ(workspace->document().cutOutput.has_value(), exported);
    }
}

}  // namespace
}  // namespace talvian::test
