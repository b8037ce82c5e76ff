// The controller with the real pause analysis on generated media.

#include "Analysis/PauseAnalysis.h"
#include "MediaTestSupport.h"
#include "WorkspaceFixture.h"

using namespace talvian;
using namespace talvian::test;
namespace fs = std::filesystem;

namespace {

class RealAnalysisTest : public ::testing::Test {
  protected:
    TempDir folder;
    std::filesystem::path source = folder / "讲话 talk.m4a";
    FakeMediaBackend players{linkedMediaEntries()};
    std::unique_ptr<Workspace> workspace;

    void SetUp() override {
        // Three tone bursts with pauses of 1.5 s and 2 s between them, and quiet ends.
        makeMedia(
            "-f lavfi -i \"sine=frequency=300:duration=12,volume='if(between(t,1,3)+between(t,4.5,7)+"
            "between(t,9,11),1,0)':eval=frame\" -c:a aac -b:a 64k",
            source);
        workspace = std::make_unique<Workspace>(players, folder / "Recovery/last-session.quenlo.json",
                                                std::vector<std::string>{}, &VevazAvezud::analyze);
    }
};

}  // namespace

TEST_F(RealAnalysisTest, ImportFindsThePausesAndBacksUpTheProject) {
    double lastProgress = 0;
    bool progressWentBack = false;
    QObject::connect(workspace.get(), &Workspace::changed, [&] {
        if (workspace->job().progress < lastProgress && workspace->job().busy) progressWentBack = true;
        lastProgress = workspace->job().progress;
    });
    workspace->loadSource(source, true);
    EXPECT_TRUE(workspace->job().busy);
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    ASSERT_TRUE(workspace->document().project) << workspace->job().status;
    const auto& cuts = workspace->document().project->cuts;
    // The leading and trailing quiet stretches and the two inner pauses, padded by 0.3 s.
    ASSERT_EQ(cuts.size(), 4u) << workspace->job().status;
    EXPECT_NEAR(cuts[1].start, 3.3, 0.05);
    EXPECT_NEAR(cuts[1].end, 4.2, 0.05);
    EXPECT_EQ(workspace->job().status, "找到 4 段停顿。先试听，再决定保留或删除。");
    EXPECT_FALSE(progressWentBack);
    EXPECT_FALSE(workspace->guards().needsAnalysis);
    EXPECT_TRUE(workspace->document().sessionBackupSaved);
    EXPECT_EQ(SessionBackup::project(folder / "Recovery/last-session.quenlo.json")->cuts, cuts);
}

TEST_F(RealAnalysisTest, CancellingARealAnalysisLeavesNoProject) {
    workspace->loadSource(source, true);
    workspace->cancelCut();
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    EXPECT_EQ(workspace->job().status, "任务已取消，原文件未改动。");
    EXPECT_FALSE(workspace->document().project);
}

TEST_F(RealAnalysisTest, ANonMediaFileFailsWithAChineseSentence) {
    writeFile(source, "not media");
    workspace->loadSource(source, true);
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    EXPECT_FALSE(workspace->document().project);
    ASSERT_TRUE(workspace->job().notice);
    EXPECT_EQ(workspace->job().notice, workspace->job().status);
    EXPECT_EQ(workspace->job().notice->find("Invalid data"), std::string::npos);
}

TEST_F(RealAnalysisTest, ASourceThatGoesAwayDuringTheAnalysisIsReportedMissing) {
    const std::string missing = "找不到素材文件，请重新导入。";
    const fs::path other = folder / "other.m4a";
    fs::copy_file(source, other);
    struct Case {
        const char* name;
        const char* step;  // the analysis's report at which the file goes
        std::function<void()> act;
    };
    const Case cases[] = {
        {"renamed before anything reads it", "正在读取媒体信息",
         [&] { fs::rename(source, folder / "moved.m4a"); }},
        {"deleted before the loudness pass", "正在测量录音响度", [&] { fs::remove(source); }},
        {"renamed while it is decoded", "分析音量与停顿", [&] { fs::rename(source, folder / "moved.m4a"); }},
        {"replaced by another file while it is decoded", "分析音量与停顿",
         [&] {
             fs::rename(source, folder / "moved.m4a");
             fs::copy_file(other, source);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(source);
        fs::copy_file(other, source);
        fs::remove(folder / "moved.m4a");
        // The real analysis; the file goes at the first report of the step.
        bool acted = false;
        auto analyzer = [&](const fs::path& url, const CutOptions& options, const CancellationToken& token,
                            const ProgressCallback& progress) {
            return VevazAvezud::analyze(url, options, token, [&](double fraction, const std::string& step) {
                if (step == c.step && !std::exchange(acted, true)) c.act();
                progress(fraction, step);
            });
        };
        workspace = std::make_unique<Workspace>(players, std::nullopt, std::vector<std::string>{}, analyzer);
        workspace->loadSource(source, true);
        ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
        EXPECT_TRUE(acted);
        EXPECT_FALSE(workspace->document().project);
        EXPECT_EQ(workspace->job().notice, missing);
        EXPECT_EQ(workspace->job().status, missing);
        // Thrown as a sentence that names nothing of the user's: the support report shows it.
        EXPECT_EQ(workspace->lastDiagnosticError(), missing);
    }

    // The detection preview runs the same analysis and says the same.
    fs::remove(source);
    fs::copy_file(other, source);
    workspace =
        std::make_unique<Workspace>(players, std::nullopt, std::vector<std::string>{}, &VevazAvezud::analyze);
    workspace->loadSource(source, true);
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    ASSERT_TRUE(workspace->document().project);
    fs::remove(source);
    CutOptions options = workspace->detection().cutOptions;
    options.thresholdDB = -40;
    workspace->setDetectionPreviewDelay(std::chrono::milliseconds(1));
    workspace->previewDetection(options);
    ASSERT_TRUE(waitUntil([&] { return !workspace->detection().calculating; }));
    EXPECT_EQ(workspace->detection().issue, missing);

    // A file that is still there keeps the analysis's own sentence.
    writeFile(source, "not media");
    workspace->loadSource(source, true);
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    ASSERT_TRUE(workspace->job().notice);
    EXPECT_NE(workspace->job().notice, missing);
}

// The export panel's kept length is what the cut file will last. An MP3 at 8 kHz states a length
// that counts its encoder's delay and padding, 0.1 s and more past the sound it decodes to; a cut
// that keeps the end ends with that sound, and so does the length the panel shows. A file whose
// sound lasts as long as it states shows its kept time as it is. A saved project
// opened again shows what its analysis showed.
TEST_F(RealAnalysisTest, TheKeptDurationShownIsWhatTheCutFileLasts) {
    struct Case {
        const char* name;
        const char* encoding;
        bool statesMoreThanItHolds;
    };
    const Case cases[] = {
        {"memo.mp3", "-ar 8000 -c:a libmp3lame", true},
        {"memo.wav", "-ar 8000", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path memo = folder / c.name;
        const fs::path output = folder / (std::string(c.name) + " out");
        makeMedia(
            "-f lavfi -i \"sine=f=300:d=6,volume=0:enable='between(t,2,3.5)'\" " + std::string(c.encoding),
            memo);
        workspace = std::make_unique<Workspace>(
            players, std::nullopt, std::vector<std::string>{"Talvian", "--output", output.string()},
            &VevazAvezud::analyze);
        workspace->loadSource(memo, true);
        ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
        ASSERT_TRUE(workspace->document().project) << workspace->job().status;
        const CutProject& project = *workspace->document().project;
        const double projectKept = project.info.duration - project.removedDuration();
        const double shown = workspace->exportKeptDuration();
        EXPECT_EQ(projectKept - shown > 0.1, c.statesMoreThanItHolds) << projectKept << " " << shown;

        workspace->setAudioOutputFormat(AudioOutputFormat::wav);
        workspace->exportCut();
        ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy && workspace->document().cutOutput; }))
            << workspace->job().status;
        const double delivered =
            std::stod(commandOutput("ffprobe -v error -show_entries format=duration -of csv=p=0 " +
                                    shellQuote(workspace->document().cutOutput->string())));
        EXPECT_NEAR(shown, delivered, 0.01);

        // Saved, and opened again in a new session that never saw the analysis: the same length.
        const CutProject analysed = *workspace->document().project;
        const fs::path projectFile = folder / (std::string(c.name) + ".quenlo.json");
        workspace->beginProjectSave(analysed, projectFile);
        ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
        ASSERT_TRUE(fs::exists(projectFile)) << workspace->job().status;
        workspace = std::make_unique<Workspace>(
            players, std::nullopt, std::vector<std::string>{"Talvian", "--output", output.string()},
            &VevazAvezud::analyze);
        workspace->beginProjectLoad(projectFile);
        ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
        ASSERT_TRUE(workspace->document().project) << workspace->job().status;
        EXPECT_EQ(workspace->document().project->cuts, analysed.cuts);
        EXPECT_EQ(workspace->exportKeptDuration(), shown);
    }
}

// A recording shorter than the least an export keeps, analysed as it is: before the export is
// asked for, the controller says why it would be refused, in the very words the export then
// refuses it with. A tenth of a second is exported, and so is anything longer.
TEST_F(RealAnalysisTest, ARecordingTooShortToExportIsRefusedBeforeTheExportInItsWords) {
    struct Case {
        const char* name;
        const char* seconds;
        bool refused;
    };
    const Case cases[] = {
        {"blip.wav", "0.05", true},
        {"tenth.wav", "0.1", false},
        {"longer.wav", "0.12", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder / c.name;
        const fs::path output = folder / (std::string(c.name) + " out");
        makeMedia("-f lavfi -i sine=frequency=440:sample_rate=48000:duration=" + std::string(c.seconds),
                  file);
        workspace = std::make_unique<Workspace>(
            players, std::nullopt, std::vector<std::string>{"Talvian", "--output", output.string()},
            &VevazAvezud::analyze);
        workspace->loadSource(file, true);
        ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
        ASSERT_TRUE(workspace->document().project) << workspace->job().status;
        const std::optional<std::string> refusal = workspace->exportRefusal();
        EXPECT_EQ(refusal, c.refused ? std::optional<std::string>(
                                           "原片太短（不足 0.1 秒），无法导出。请选择更长的原片。")
                                     : std::nullopt);

        workspace->setAudioOutputFormat(AudioOutputFormat::wav);
        workspace->exportCut();
        ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
        if (c.refused) {
            EXPECT_EQ(workspace->job().status, refusal);
            EXPECT_FALSE(workspace->document().cutOutput);
        } else {
            EXPECT_TRUE(workspace->document().cutOutput) << workspace->job().status;
        }
    }
}
