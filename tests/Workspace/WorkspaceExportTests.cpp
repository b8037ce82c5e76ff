#include <functional>
#include <future>

#include "Export/CutExport.h"
#include "Export/ExportDiskPreflight.h"
#include "FileChanges.h"
#include "MediaTestSupport.h"
#include "Model/FileNaming.h"
#include "Model/ProjectFiles.h"
#include "Process/Runner.h"
#include "ToolCounts.h"
#include "WorkspaceFixture.h"

using namespace talvian;
using namespace talvian::test;
namespace fs = std::filesystem;

namespace {

const std::string kExported = "已导出剪后文件及可恢复的剪辑项目。";
const std::string kMultichannel =
    "已导出多声道文件。部分剪辑软件会将它混为双声道，可能漏掉某些声道的声音。剪映 11.6 "
    "的一次默认导出测试中，第 4 声道的信号几乎消失。请保留原片，并在目标软件中逐声道核验。";

std::vector<fs::path> entries(const fs::path& folder) {
    std::vector<fs::path> list;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) list.push_back(entry.path().filename());
    std::sort(list.begin(), list.end());
    return list;
}

// Real media, real ffmpeg: the controller drives the export back-end end to end.
class WorkspaceExportTest : public WorkspaceTest {
  protected:
    fs::path output = folder / "out";

    void SetUp() override {
        WorkspaceTest::SetUp();
        analysis.probeMedia = true;
        analysis.cuts = [](const CutOptions&) { return std::vector<CutRegion>{CutRegion(1.0, 1.5, true)}; };
        workspace = makeWorkspace(output);
    }
    std::unique_ptr<Workspace> makeWorkspace(const fs::path& outputFolder) {
        auto made = std::make_unique<Workspace>(
            players, backupURL, std::vector<std::string>{"Talvian", "--output", outputFolder.string()},
            analysis.analyzer());
        made->setWindow(&window);
        made->setDesktopServices(&desktop);
        return made;
    }
    fs::path sound(const std::string& name, int channels, double seconds = 2) {
        const fs::path file = folder / name;
        makeMedia("-f lavfi -i sine=frequency=440:sample_rate=44100:duration=" + std::to_string(seconds) +
                      " -ac " + std::to_string(channels),
                  file);
        return file;
    }
    // Starts an export and waits until the back-end (not the free-space check) runs ffmpeg.
    void startExportUntilAChildRuns() {
        const std::string before = workspace->job().status;
        workspace->exportCut();
        ASSERT_TRUE(
            waitUntil([&] { return workspace->job().status != before && Runner::liveChildCount() > 0; }));
    }
    void exportAndWait() {
        workspace->exportCut();
        ASSERT_TRUE(workspace->job().busy);
        ASSERT_TRUE(
            waitUntil([&] { return !workspace->job().busy && workspace->job().status != "准备导出"; }));
    }
};

}  // namespace

TEST_F(WorkspaceExportTest, ExportsTheCutWithItsProjectAndKeepsAStereoNoticeAlone) {
    open(sound("talk.wav", 2));
    workspace->setNotice("older notice");
    exportAndWait();
    EXPECT_EQ(workspace->job().status, kExported);
    ASSERT_TRUE(workspace->document().cutOutput);
    const fs::path delivered = *workspace->document().cutOutput;
    EXPECT_EQ(delivered, output / "talk-粗剪.m4a");
    EXPECT_EQ(readProjectFile(exportProjectURL(delivered)).cuts, workspace->document().project->cuts);
    EXPECT_EQ(workspace->exports().exportedAudioChannels, 2);
    EXPECT_FALSE(workspace->exports().outputIsHandoff);
    EXPECT_EQ(workspace->job().progress, 1.0);
    EXPECT_EQ(workspace->job().notice, "older notice");

    // Nothing to split in a stereo file.
    window.chosenFolder = folder.path();
    workspace->exportChannelStems();
    EXPECT_TRUE(window.openPanels.empty());
}

// Course recordings are named by their whole title. 70 Chinese characters (210 bytes) stay whole
// in the cut file's name; 83 (249 bytes) are cut to 75, which leave room for every counter and the
// project, "-粗剪" kept. The project is saved beside the cut file (its Save's temporary file too
// fits), and a multichannel one still splits into stems.
TEST_F(WorkspaceExportTest, ALongRecordingNameGivesTheCutFileItsProjectAndItsStems) {
    struct Case {
        std::string source;
        int channels;
        std::string output;
    };
    const Case cases[] = {
        {repeated("课", 70) + ".wav", 2, repeated("课", 70) + "-粗剪.m4a"},
        {repeated("讲", 83) + ".wav", 6, repeated("讲", 75) + "-粗剪.m4a"},
    };
    std::vector<fs::path> made;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        open(sound(c.source, c.channels));
        exportAndWait();
        EXPECT_EQ(workspace->job().status, kExported);
        ASSERT_TRUE(workspace->document().cutOutput);
        const fs::path delivered = *workspace->document().cutOutput;
        EXPECT_EQ(delivered, output / c.output);
        EXPECT_EQ(readProjectFile(exportProjectURL(delivered)).cuts, workspace->document().project->cuts);
        made.push_back(delivered.filename());
        made.push_back(exportProjectURL(delivered).filename());
    }
    std::sort(made.begin(), made.end());
    EXPECT_EQ(entries(output), made);

    window.chosenFolder = folder / "stems";
    fs::create_directories(*window.chosenFolder);
    workspace->exportChannelStems();
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    EXPECT_EQ(workspace->job().status, "已生成各声道 WAV；对齐视频起点并检查混音。");
    ASSERT_TRUE(workspace->exports().channelStemsFolder);
    EXPECT_TRUE(fs::exists(*workspace->exports().channelStemsFolder / "声道-06.wav"));
}

// Between the analysis and the export the recording under the name may be another one: put there
// with the first one's size and time (what `cp -p`, `rsync -t` and sync tools leave), or
// rewritten. Only the analysed recording is exported; another one is refused with the
// changed-source sentence, and nothing is left in the output folder.
TEST_F(WorkspaceExportTest, OnlyTheAnalysedRecordingIsExported) {
    const std::string changed = "源文件已变化，请重新导入并分析，避免用旧时间点剪错内容。";
    // Each change needs a recording of its own under the name: a copy of one made once.
    const fs::path recorded = sound("recorded.wav", 2);
    const fs::path source = folder / "talk.wav";
    for (const FileChange& change : fileChanges()) {
        SCOPED_TRACE(change.name);
        fs::remove_all(output);
        fs::remove(source);
        fs::copy_file(recorded, source);
        open(source);
        change.apply(source);
        exportAndWait();
        if (change.sameContent) {
            EXPECT_EQ(workspace->job().status, kExported);
            ASSERT_TRUE(workspace->document().cutOutput);
            // The project beside the export names the recording as it is now.
            const CutProject saved = readProjectFile(exportProjectURL(*workspace->document().cutOutput));
            EXPECT_EQ(saved.modifiedAt, SourceMetadata::read(source).modifiedAt);
        } else {
            EXPECT_FALSE(workspace->document().cutOutput);
            EXPECT_EQ(workspace->job().status, changed);
            EXPECT_EQ(entries(output), std::vector<fs::path>{});
        }
    }
}

// The stems are split from the file the export delivered: a file only touched since still
// splits; another file or other content under its name is refused before any stem is made.
TEST_F(WorkspaceExportTest, StemsAreSplitOnlyFromTheDeliveredFile) {
    const fs::path stems = folder / "stems";
    // The change is made to the exported file: one recording serves every case.
    const fs::path room = sound("room.wav", 6);
    for (const FileChange& change : fileChanges()) {
        SCOPED_TRACE(change.name);
        fs::remove_all(output);
        fs::remove_all(stems);
        fs::create_directories(stems);
        open(room);
        exportAndWait();
        ASSERT_TRUE(workspace->document().cutOutput);
        const fs::path exported = *workspace->document().cutOutput;
        change.apply(exported);

        window.chosenFolder = stems;
        workspace->exportChannelStems();
        ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
        if (change.sameContent) {
            EXPECT_EQ(workspace->job().status, "已生成各声道 WAV；对齐视频起点并检查混音。");
            EXPECT_TRUE(workspace->exports().channelStemsFolder);
        } else {
            EXPECT_EQ(workspace->job().status, "已导出的文件“" + exported.filename().string() +
                                                   "”在导出后被改动或替换。请重新导出后再分离声道。");
            EXPECT_FALSE(workspace->exports().channelStemsFolder);
            EXPECT_EQ(entries(stems), std::vector<fs::path>{});
        }
    }
}

TEST_F(WorkspaceExportTest, ASixChannelExportWarnsAndSplitsIntoStems) {
    open(sound("room.wav", 6));
    exportAndWait();
    EXPECT_EQ(workspace->job().status, kExported);
    EXPECT_EQ(workspace->exports().exportedAudioChannels, 6);
    EXPECT_EQ(workspace->job().notice, kMultichannel);

    window.chosenFolder = folder / "stems";
    fs::create_directories(*window.chosenFolder);
    workspace->exportChannelStems();
    ASSERT_EQ(window.openPanels.size(), 1u);
    EXPECT_EQ(window.openPanels[0].title, "选择声道文件保存位置");
    EXPECT_EQ(workspace->job().status, "准备分离声道");
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    EXPECT_EQ(workspace->job().status, "已生成各声道 WAV；对齐视频起点并检查混音。");
    ASSERT_TRUE(workspace->exports().channelStemsFolder);
    const std::string name = workspace->exports().channelStemsFolder->filename().string();
    EXPECT_TRUE(name.starts_with("声道-WAV-")) << name;
    const std::string id = name.substr(std::string("声道-WAV-").size());
    EXPECT_EQ(id.size(), 8u);
    EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF"), std::string::npos) << id;
    EXPECT_TRUE(fs::exists(*workspace->exports().channelStemsFolder / "声道-06.wav"));

    // A later cut export forgets the stems.
    exportAndWait();
    EXPECT_FALSE(workspace->exports().channelStemsFolder);
}

// The stems of an export whose file was moved away since: the job says that file is gone.
// The published channels are the delivered file's own, read by an independent ffprobe, for
// every way an export is made: a rendered sound, a copy of an untouched recording (nothing
// removed), and a video.
TEST_F(WorkspaceExportTest, ThePublishedChannelsAreThoseOfTheDeliveredFile) {
    const std::string sine = "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2";
    struct Case {
        const char* name;
        std::string file;
        std::string media;
        bool removes;
        std::int64_t channels;
    };
    const Case cases[] = {
        {"rendered mono", "mono.wav", sine + " -ac 1", true, 1},
        {"rendered stereo", "stereo.wav", sine + " -ac 2", true, 2},
        {"rendered six channels", "six.wav", sine + " -ac 6", true, 6},
        {"copied recording", "copied.m4a", sine + " -ac 2 -c:a aac", false, 2},
        {"rendered video", "clip.mp4",
         "-f lavfi -i testsrc=size=64x48:rate=10:duration=2 " + sine +
             " -ac 2 -c:v libx264 -c:a aac -shortest",
         true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool removes = c.removes;
        analysis.cuts = [removes](const CutOptions&) {
            return std::vector<CutRegion>{CutRegion(1.0, 1.5, removes)};
        };
        const fs::path source = folder / c.file;
        makeMedia(c.media, source);
        open(source);
        exportAndWait();
        ASSERT_EQ(workspace->job().status, kExported);
        ASSERT_TRUE(workspace->document().cutOutput);
        const auto stream = firstStreamOf(probeStreams(*workspace->document().cutOutput), "audio");
        ASSERT_TRUE(stream.contains("channels"));
        EXPECT_EQ(stream["channels"].get<std::int64_t>(), c.channels);
        EXPECT_EQ(workspace->exports().exportedAudioChannels, c.channels);
    }
}

// From the export panel to the result card each file is probed once: the panel's one answer
// about the source serves the panel, the free-space check and the export, and the answer the
// export's own check read about the delivered file serves a split of its channels. What is left
// is a check of each file a render makes (a video's sound track, the merged file) and of each
// stem. Counted through the real process layer.
TEST_F(WorkspaceExportTest, FromThePanelToTheResultCardEachFileIsProbedOnce) {
    struct Case {
        const char* name;
        std::string media;
        std::string file;
        AudioOutputFormat format;
        bool splits;
        int probes;  // every ffprobe run
    };
    const std::string sine = "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=3";
    const Case cases[] = {
        {"mono video",
         "-f lavfi -i testsrc=size=64x48:rate=10:duration=3 " + sine +
             " -ac 1 -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest",
         "clip.mp4", AudioOutputFormat::m4a, false, 1 + 2},
        {"six channels split into stems", sine + " -ac 6 -c:a pcm_s16le", "room.wav", AudioOutputFormat::wav,
         true, 1 + 1 + 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(output);
        const fs::path source = fs::canonical(folder.path()) / c.file;
        makeMedia(c.media, source);
        open(source);
        workspace->setAudioOutputFormat(c.format);

        const ProbeCount probes;
        workspace->readExportFacts();
        ASSERT_TRUE(waitUntil([&] {
            return !workspace->exports().audioInfoLoading &&
                   (!workspace->document().project->info.hasVideo || workspace->exports().codecs);
        }));
        ASSERT_TRUE(workspace->exports().audioInfo);
        exportAndWait();
        ASSERT_EQ(workspace->job().status, kExported);
        if (c.splits) {
            window.chosenFolder = folder / "stems";
            fs::create_directories(*window.chosenFolder);
            workspace->exportChannelStems();
            ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
            ASSERT_TRUE(workspace->exports().channelStemsFolder);
        }
        EXPECT_EQ(probes.of(source), 1);
        EXPECT_EQ(probes.of(*workspace->document().cutOutput), 0);
        EXPECT_EQ(probes.total(), c.probes);
    }
}

TEST_F(WorkspaceExportTest, StemsOfAnExportMovedAwaySayTheFileIsGone) {
    open(sound("room.wav", 6));
    exportAndWait();
    const fs::path exported = *workspace->document().cutOutput;
    fs::rename(exported, folder / "elsewhere.m4a");
    window.chosenFolder = folder.path();
    workspace->exportChannelStems();
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    const std::string gone = "已导出的文件“" + exported.filename().string() +
                             "”已不在原位置，可能已被移动或删除。请重新导出后再分离声道。";
    EXPECT_EQ(workspace->job().status, gone);
    EXPECT_EQ(workspace->job().notice, gone);
    EXPECT_FALSE(workspace->exports().channelStemsFolder);
}

TEST_F(WorkspaceTest, AVideoSourceIsExportedAsM4aWhateverTheAudioFormat) {
    const fs::path video = folder / "clip.mp4";
    writeFile(video, "video");
    analysis.finish = [](CutProject& project) { project.info.hasVideo = true; };
    open(video);
    workspace->setAudioOutputFormat(AudioOutputFormat::wav);
    std::optional<AudioOutputFormat> checked;
    workspace->setDiskPreflight([&](const CutProject&, const fs::path&, AudioOutputFormat format,
                                    const CancellationToken&) {
        checked = format;
        return std::optional<DiskSpaceShortfall>(DiskSpaceShortfall{DiskSpaceShortfall::Location::output, 1});
    });
    workspace->exportCut();
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    EXPECT_EQ(checked, AudioOutputFormat::m4a);
}

TEST_F(WorkspaceExportTest, CancellingTheExportLeavesNothingInTheOutputFolder) {
    open(sound("long.wav", 2, 300));
    startExportUntilAChildRuns();
    workspace->cancelCut();
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    EXPECT_EQ(workspace->job().status, "任务已取消，原文件未改动。");
    EXPECT_FALSE(workspace->document().cutOutput);
    EXPECT_TRUE(entries(output).empty());
}

TEST_F(WorkspaceExportTest, QuittingDuringAnExportStopsFfmpegAndRemovesTheWorkFiles) {
    open(sound("long.wav", 2, 300));
    startExportUntilAChildRuns();
    ASSERT_TRUE(waitUntil([&] {
        const auto list = entries(output);
        return std::any_of(list.begin(), list.end(),
                           [](const fs::path& name) { return name.string()[0] == '.'; });
    })) << "the export keeps its work files beside the output";
    EXPECT_TRUE(workspace->shutdown(std::chrono::seconds(10)));
    EXPECT_EQ(Runner::liveChildCount(), 0u);
    EXPECT_TRUE(entries(output).empty());
}

TEST_F(WorkspaceExportTest, AShortfallOrACancelledPreflightWritesNothing) {
    open(sound("talk.wav", 2));
    const auto status = workspace->job().status;
    workspace->setDiskPreflight(
        [](const CutProject&, const fs::path&, AudioOutputFormat, const CancellationToken&) {
            return std::optional<DiskSpaceShortfall>(
                DiskSpaceShortfall{DiskSpaceShortfall::Location::output, 5'000'000});
        });
    workspace->exportCut();
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    EXPECT_EQ(workspace->job().notice,
              (DiskSpaceShortfall{DiskSpaceShortfall::Location::output, 5'000'000}.message()));
    EXPECT_EQ(workspace->lastDiagnosticError(), "磁盘空间不足。当前剪辑已保留。");
    EXPECT_EQ(workspace->job().status, status);

    workspace->setNotice(std::nullopt);
    workspace->setDiskPreflight(
        [](const CutProject&, const fs::path&, AudioOutputFormat, const CancellationToken& t) {
            waitUntil([&] { return t->isCancelled(); });
            return std::optional<DiskSpaceShortfall>();
        });
    workspace->exportCut();
    workspace->cancelCut();
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    EXPECT_EQ(workspace->job().status, status);
    EXPECT_FALSE(workspace->job().notice);
    EXPECT_TRUE(entries(output).empty());

    // Settings edited after the analysis: nothing starts.
    CutOptions options = workspace->detection().cutOptions;
    options.padding = 0.1;
    workspace->setCutOptions(options);
    workspace->exportCut();
    EXPECT_FALSE(workspace->job().busy);
}

TEST_F(WorkspaceExportTest, ACancelAfterTheCheckAnsweredEndsTheJobBeforeTheExportStarts) {
    open(sound("talk.wav", 2));
    const auto status = workspace->job().status;
    std::promise<void> answered;
    workspace->setDiskPreflight(
        [&](const CutProject&, const fs::path&, AudioOutputFormat, const CancellationToken&) {
            answered.set_value();
            return std::optional<DiskSpaceShortfall>();
        });
    workspace->exportCut();
    // The check found room; its answer waits for the main thread, which cancels first.
    ASSERT_EQ(answered.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    workspace->cancelCut();
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    ASSERT_TRUE(workspace->job().lastEnd);
    EXPECT_EQ(workspace->job().lastEnd->outcome, JobOutcome::cancelled);
    EXPECT_EQ(workspace->job().status, status);
    EXPECT_FALSE(workspace->job().notice);
    EXPECT_TRUE(entries(output).empty());
}

TEST_F(WorkspaceExportTest, AnOutputFolderThatCannotBeMeasuredFailsWithItsOwnReason) {
    // procfs states no size at all: the export is not refused for a full disk, and the user
    // learns why the folder cannot be made.
    workspace = makeWorkspace("/proc/1/nope");
    open(sound("talk.wav", 2));
    exportAndWait();
    EXPECT_EQ(workspace->job().notice, "无法创建“nope”：文件或文件夹不存在。");
    EXPECT_EQ(workspace->job().status, workspace->job().notice);
    EXPECT_FALSE(workspace->document().cutOutput);
}

TEST_F(WorkspaceTest, ThePanelsFactsFollowTheFormatTheExportWillUse) {
    // Facts only, no export: the files need only their names.
    const fs::path video = folder / "talk.mp4";
    const fs::path audio = folder / "talk.m4a";
    writeFile(video, "video");
    writeFile(audio, "audio");
    struct Case {
        fs::path source;
        bool hasVideo;
        AudioOutputFormat chosen;
        bool removes;
        std::int64_t channels;
        bool copies;
        std::string note;
        std::string label;
    };
    const std::string allTracks = "保留全部3条音轨；此处显示第1条的规格。";
    const std::string firstTrack = "仅导出第1条音轨。";
    const Case cases[] = {
        // A video's sound goes into the MP4 whatever was chosen for audio-only sources.
        {video, true, AudioOutputFormat::wav, false, 2, true, allTracks, "44.1 kHz · 双声道"},
        {video, true, AudioOutputFormat::wav, true, 1, false, firstTrack, "48 kHz · 单声道"},
        {audio, false, AudioOutputFormat::wav, false, 2, false, firstTrack, "44.1 kHz · 双声道"},
        {audio, false, AudioOutputFormat::m4a, false, 2, true, allTracks, "44.1 kHz · 双声道"},
        {audio, false, AudioOutputFormat::m4a, true, 6, false, firstTrack, "44.1 kHz · 6 声道"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label + " " + c.source.filename().string());
        analysis.cuts = [&](const CutOptions&) { return std::vector<CutRegion>{CutRegion(1, 2, c.removes)}; };
        analysis.finish = [&](CutProject& project) {
            project.info.hasVideo = c.hasVideo;
            project.info.audioTracks = 3;
        };
        open(c.source);
        workspace->setAudioOutputFormat(c.chosen);
        workspace->setExportAudioInfoReader(
            [&](const fs::path&, const CancellationToken&) { return AudioStreamInfo(44100, c.channels); });
        workspace->readExportFacts();
        ASSERT_TRUE(waitUntil([&] { return workspace->exports().audioInfo.has_value(); }));
        EXPECT_EQ(workspace->exportFormat(), c.hasVideo ? AudioOutputFormat::m4a : c.chosen);
        EXPECT_EQ(workspace->exportCopiesOriginal(), c.copies);
        EXPECT_EQ(workspace->exportAudioTrackNote(), c.note);
        EXPECT_EQ(workspace->exportAudioSpecLabel(), c.label);
    }
}
