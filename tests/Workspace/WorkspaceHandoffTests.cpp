#include <sys/wait.h>
#include <unistd.h>
#include <QCoreApplication>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <map>
#include <thread>

#include "Export/HandoffPackage.h"
#include "FileChanges.h"
#include "HandoffFixtures.h"
#include "PlaybackFixture.h"
#include "Workspace/PlaybackClock.h"
#include "Workspace/UserSettings.h"
#include "WorkspaceFixture.h"

using namespace talvian;
using namespace talvian::test;
namespace fs = std::filesystem;

TEST_F(WorkspaceTest, AnAudioHandOffOnlyShowsTheSheetWhoseActionExportsAWav) {
    const fs::path talk = folder / "talk.wav";
    makeMedia("-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 -ac 2", talk);
    useExportingWorkspace({CutRegion(0.5, 1.0, true)});

    // Without the sheet the action only closes it.
    open(talk);
    workspace->exportAudioHandoffWAV();
    EXPECT_FALSE(workspace->job().busy);
    EXPECT_EQ(workspace->exports().audioOutputFormat, AudioOutputFormat::m4a);

    workspace->exportHandoff();
    EXPECT_TRUE(workspace->exports().audioHandoffInfoPresented);
    EXPECT_TRUE(window.savePanels.empty());
    workspace->exportAudioHandoffWAV();
    EXPECT_FALSE(workspace->exports().audioHandoffInfoPresented);
    EXPECT_TRUE(workspace->job().busy);
    ASSERT_TRUE(waitUntil([&] { return workspace->document().cutOutput.has_value(); }));
    EXPECT_EQ(workspace->document().cutOutput->filename(), "talk-粗剪.wav");
    EXPECT_EQ(workspace->exports().audioOutputFormat, AudioOutputFormat::wav);
}

// The sheet describes the recording, its edit and its settings as they stand: a command that
// changes any of them, or starts a job, closes it; any other leaves it shown.
TEST_F(PlaybackTest, TheAudioHandOffSheetClosesWhenACommandChangesWhatItWouldExport) {
    openReady();
    struct Case {
        const char* name;
        std::function<void()> command;
        bool closes;
    };
    const Case cases[] = {
        {"the review order", [&] { workspace->setReviewOrder(ReviewOrder::longestFirst); }, false},
        {"playing, and a tick of the player",
         [&] {
             workspace->togglePlayback();
             preview().advance(0.5);
             settle();
             EXPECT_DOUBLE_EQ(workspace->playbackClock().position(), 0.5);
         },
         false},
        {"a pause kept", [&] { workspace->toggleCut(cut(0).id); }, true},
        {"an analysis", [&] { workspace->analyze(); }, true},
        {"the detection settings",
         [&] {
             CutOptions options = workspace->detection().cutOptions;
             options.thresholdDB -= 6;
             workspace->setCutOptions(options);
         },
         true},
        {"another recording", [&] { workspace->loadSource(sourceB, false); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (workspace->guards().needsAnalysis) {
            workspace->analyze();
            ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
        }
        workspace->exportHandoff();
        ASSERT_TRUE(workspace->exports().audioHandoffInfoPresented);
        c.command();
        settle();
        EXPECT_EQ(workspace->exports().audioHandoffInfoPresented, !c.closes);
        ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    }
}

TEST_F(WorkspaceTest, TheHandOffPanelProposesTheSourceNameAndACancelChangesNothing) {
    const fs::path video = folder / "Talk 01.mov";
    writeFile(video, std::string(2'500'000, 'v'));
    analysis.finish = [](CutProject& project) { project.info.hasVideo = true; };
    open(video);
    workspace->exportHandoff();
    ASSERT_EQ(window.savePanels.size(), 1u);
    const auto& panel = window.savePanels[0];
    EXPECT_EQ(panel.defaultName, "Talk 01 剪映交接");
    EXPECT_EQ(panel.title, "导出剪映工程 · 试验");
    EXPECT_EQ(panel.prompt, "生成交接包");
    EXPECT_EQ(panel.nameLabel, "交接包名称：");
    EXPECT_EQ(panel.startFolder, workspace->exports().outputFolder);
    EXPECT_NE(panel.message.find("约占用 2.5 MB。"), std::string::npos) << panel.message;
    EXPECT_FALSE(workspace->job().busy);
    EXPECT_FALSE(workspace->exports().audioHandoffInfoPresented);

    // A line break or a tab in the recording's name is a space in the package's.
    const fs::path named = folder / "第1期\nTalk\t定稿.mov";
    writeFile(named, std::string(1000, 'v'));
    open(named);
    workspace->exportHandoff();
    ASSERT_EQ(window.savePanels.size(), 2u);
    EXPECT_EQ(window.savePanels[1].defaultName, "第1期 Talk 定稿 剪映交接");

    // A course recording's long title is proposed whole while the package's name holds it, else
    // cut at a character with " 剪映交接" kept (80 characters and the 13 bytes of the suffix fit).
    const std::string seventy = repeated("课", 70);
    const std::string eightyThree = repeated("课", 83);
    for (const auto& [stem, proposed] : {std::pair{seventy, seventy + " 剪映交接"},
                                         std::pair{eightyThree, repeated("课", 80) + " 剪映交接"}}) {
        const fs::path titled = folder / (stem + ".mov");
        writeFile(titled, std::string(1000, 'v'));
        open(titled);
        window.savePanels.clear();
        workspace->exportHandoff();
        ASSERT_EQ(window.savePanels.size(), 1u);
        EXPECT_EQ(window.savePanels[0].defaultName, proposed);
    }
}

// On a fresh account the output folder (Downloads/Talvian 输出) is made by the first export:
// the hand-off's panel, shown before any, opens in it all the same (made for it), or where it
// cannot be made, in the nearest folder on its way, never in the process's working folder.
TEST_F(WorkspaceTest, TheHandOffPanelOpensInTheOutputFolderOnAFreshAccount) {
    const char* saved = std::getenv("HOME");
    const std::string savedHome = saved ? saved : "";
    struct Case {
        const char* name;
        std::function<void(const fs::path& home)> prepare;
        std::function<fs::path(const fs::path& home)> start;
    };
    const Case cases[] = {
        {"no Downloads folder yet", [](const fs::path&) {},
         [](const fs::path& home) { return home / "Downloads" / "Talvian 输出"; }},
        {"Downloads without the output folder",
         [](const fs::path& home) { fs::create_directories(home / "Downloads"); },
         [](const fs::path& home) { return home / "Downloads" / "Talvian 输出"; }},
        {"a file where Downloads would be",
         [](const fs::path& home) { writeFile(home / "Downloads", "a file"); },
         [](const fs::path& home) { return home; }},
    };
    const fs::path video = folder / "talk.mov";
    writeFile(video, std::string(1000, 'v'));
    analysis.finish = [](CutProject& project) { project.info.hasVideo = true; };
    openUserSettings()->remove("talvian.outputFolder");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir home;
        setenv("HOME", home.path().c_str(), 1);
        c.prepare(home.path());
        workspace = makeWorkspace();
        ASSERT_EQ(workspace->exports().outputFolder, home / "Downloads" / "Talvian 输出");
        open(video);
        window.savePanels.clear();
        workspace->exportHandoff();
        ASSERT_EQ(window.savePanels.size(), 1u);
        EXPECT_EQ(window.savePanels[0].startFolder, c.start(home.path()));
        EXPECT_TRUE(fs::is_directory(*window.savePanels[0].startFolder));
        workspace.reset();
    }
    setenv("HOME", savedHome.c_str(), 1);
    workspace = makeWorkspace();
}

// A two-second Rec.709 video, analysed with 0.5–1.0 s removed.
class HandoffVideoTest : public WorkspaceTest {
  protected:
    fs::path openVideo(const std::string& name = "clip.mp4") {
        const fs::path video = folder / name;
        makeRec709Video(video, "30", 2);
        analysis.probeMedia = true;
        analysis.cuts = [](const CutOptions&) { return std::vector<CutRegion>{CutRegion(0.5, 1.0, true)}; };
        open(video);
        return video;
    }
};

TEST_F(HandoffVideoTest, AHandOffPackageBecomesTheResultAndACancelledOneLeavesNothing) {
    openVideo();

    window.chosenSaveLocation = folder / "clip 剪映交接";
    workspace->exportHandoff();
    EXPECT_EQ(workspace->job().status, "正在检查工程交接条件…");
    workspace->cancelCut();
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    EXPECT_EQ(workspace->job().status, "已取消工程导出，原片未改动。");
    EXPECT_FALSE(workspace->document().cutOutput);
    EXPECT_FALSE(fs::exists(folder / "clip 剪映交接"));

    workspace->exportHandoff();
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    EXPECT_EQ(workspace->job().status, "已生成 2 段工程，共 00:01.5。下一步在剪映首页导入时间线。");
    EXPECT_EQ(workspace->document().cutOutput, folder / "clip 剪映交接");
    EXPECT_TRUE(workspace->exports().outputIsHandoff);
    ASSERT_TRUE(workspace->exports().handoffXMLURL);
    EXPECT_TRUE(fs::exists(*workspace->exports().handoffXMLURL));
    EXPECT_EQ(workspace->job().progress, 1.0);

    // A package is no file to split into channels.
    workspace->exportChannelStems();
    EXPECT_TRUE(window.openPanels.empty());
}

// Under the name the panel proposes for a recording's long title the package is made, with its
// copy under the recording's own name and its timeline named from the title's first characters.
// A video whose sound a hand-off cannot take (7.1): once its sound's facts are read (the export
// panel and the 文件 menu read them), the hand-off is refused before a place is asked for; before
// that, the package's own check refuses it after the place, leaving nothing. Either way the
// sentence names the step that lets it through.
TEST_F(HandoffVideoTest, ASurroundVideoIsRefusedWithTheStepThatLetsItThrough) {
    const fs::path video = folder / "surround.mp4";
    makeRec709Video(video, "30", 2, "-ac 8");
    analysis.probeMedia = true;
    analysis.cuts = [](const CutOptions&) { return std::vector<CutRegion>{CutRegion(0.5, 1.0, true)}; };
    open(video);
    const std::string refusal =
        "工程交接目前支持单声道或立体声音轨；环绕声尚未验证，不能静默混为双声道。请先在剪辑软件中将声道处理为"
        "双声道，"
        "再重新导入。";

    window.chosenSaveLocation = folder / "surround 剪映交接";
    workspace->exportHandoff();
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    EXPECT_EQ(window.savePanels.size(), 1u);
    EXPECT_EQ(workspace->job().status, refusal);
    EXPECT_FALSE(fs::exists(folder / "surround 剪映交接"));

    workspace->readExportFacts();
    ASSERT_TRUE(waitUntil([&] { return workspace->exports().audioInfo.has_value(); }));
    EXPECT_EQ(workspace->exportHandoffRefusal(), refusal);
    workspace->setNotice(std::nullopt);
    workspace->exportHandoff();
    EXPECT_EQ(window.savePanels.size(), 1u) << "no place is asked for";
    EXPECT_FALSE(workspace->job().busy);
    EXPECT_EQ(workspace->job().status, refusal);
    EXPECT_EQ(workspace->job().notice, refusal);
}

TEST_F(HandoffVideoTest, APackageIsMadeUnderTheNameProposedForALongTitle) {
    const std::string title = repeated("课", 83);
    openVideo(title + ".mp4");
    const fs::path package = folder / (repeated("课", 80) + " 剪映交接");
    window.chosenSaveLocation = package;
    workspace->exportHandoff();
    ASSERT_EQ(window.savePanels.size(), 1u);
    EXPECT_EQ(window.savePanels[0].defaultName, package.filename());
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    EXPECT_EQ(workspace->job().status, "已生成 2 段工程，共 00:01.5。下一步在剪映首页导入时间线。");
    EXPECT_EQ(workspace->document().cutOutput, package);
    EXPECT_EQ(workspace->exports().handoffXMLURL, package / (repeated("课", 66) + "-粗剪.fcpxml"));
    EXPECT_TRUE(fs::is_regular_file(package / "media" / (title + ".mp4")));
}

// Only the analysed recording is packaged: a file only touched since still is; another file
// under its name with its size and time (what `cp -p` and sync tools leave) or other content is
// refused with the changed-source sentence, and no package is left.
TEST_F(HandoffVideoTest, AHandOffPackagesOnlyTheAnalysedRecording) {
    for (const FileChange& change : fileChanges()) {
        SCOPED_TRACE(change.name);
        const fs::path package = folder / (std::string(change.name) + " 剪映交接");
        const fs::path video = openVideo();
        change.apply(video);

        window.chosenSaveLocation = package;
        workspace->exportHandoff();
        ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
        if (change.sameContent) {
            EXPECT_EQ(workspace->document().cutOutput, package);
            EXPECT_TRUE(fs::exists(package));
        } else {
            EXPECT_EQ(workspace->job().status, "源文件已变化，请重新导入并分析，避免用旧时间点剪错内容。");
            EXPECT_FALSE(workspace->document().cutOutput);
            EXPECT_FALSE(fs::exists(package));
        }
    }
}

// After a restart the session knows the recording only from its project. One that records the
// recording's digest proves it by content as it is resumed or opened, and the session checks every
// later export and hand-off against the version so proven (a split reads only the delivered file): a rewrite
// in place with its time put back, made after the resume or while the program was closed, is refused (at the
// resume when it came first); the same bytes written back are delivered.
TEST_F(HandoffVideoTest, TheRecordingIsProvenAfterARestartAndThroughAnOpenedProject) {
    enum class When { afterTheResume, whileClosed, afterOpeningASavedProject };
    struct Case {
        const char* name;
        When when;
        bool sameBytes;
    };
    const Case cases[] = {
        {"resumed, then rewritten in place with time put back", When::afterTheResume, false},
        {"resumed, then the same bytes written back", When::afterTheResume, true},
        {"rewritten in place while closed, then resumed", When::whileClosed, false},
        {"the same bytes written back while closed, then resumed", When::whileClosed, true},
        {"opened from a saved project, then rewritten", When::afterOpeningASavedProject, false},
        {"opened from a saved project, then the same bytes written back", When::afterOpeningASavedProject,
         true},
    };
    const fs::path output = folder / "out";
    const fs::path saved = folder / "clip.quenlo.json";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        workspace.reset();
        fs::remove_all(backupURL.parent_path());
        fs::remove_all(output);
        fs::remove(saved);
        useExportingWorkspace({CutRegion(0.5, 1.0, true)});
        const fs::path video = folder / "clip.mp4";
        fs::remove(video);
        makeRec709Video(video, "30", 2);
        open(video);
        if (c.when == When::afterOpeningASavedProject) {
            window.chosenSaveLocation = saved;
            workspace->saveProject();
            ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
            ASSERT_EQ(workspace->job().status, "已保存项目与原片身份，搬移后可重新定位原素材。");
        }

        // The program ends; a sync may rewrite the recording before it starts again.
        workspace.reset();
        if (c.when == When::whileClosed) rewriteInPlaceWithTimePutBack(video, c.sameBytes);
        if (c.when == When::afterOpeningASavedProject) fs::remove_all(backupURL.parent_path());
        useExportingWorkspace({CutRegion(0.5, 1.0, true)});
        if (c.when == When::afterOpeningASavedProject) {
            workspace->beginProjectLoad(saved);
        } else {
            ASSERT_EQ(workspace->document().sessionBackupName, "clip.mp4");
            workspace->resumeSessionBackup();
        }
        ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
        if (c.when == When::whileClosed && !c.sameBytes) {
            EXPECT_EQ(workspace->job().status, "项目尚未打开：原素材信息已变化，请重新定位并核对。");
            EXPECT_FALSE(workspace->document().project);
            continue;
        }
        ASSERT_EQ(workspace->job().status, "已恢复项目，可继续调整和导出。");
        // The project records the digest: a refusal offers to find the recording again.
        const std::string changed =
            "原素材的文件信息已变化。可重新定位并核对原片，保留已有剪辑。\n" + pathForMessage(video.string());
        if (c.when != When::whileClosed) rewriteInPlaceWithTimePutBack(video, c.sameBytes);

        workspace->exportCut();
        ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
        if (c.sameBytes) {
            ASSERT_TRUE(workspace->document().cutOutput);
            EXPECT_EQ(workspace->document().cutOutput->parent_path(), output);
        } else {
            EXPECT_EQ(workspace->job().status, changed);
            EXPECT_FALSE(workspace->document().cutOutput);
            EXPECT_FALSE(fs::exists(output) && !fs::is_empty(output));
        }

        const fs::path package = folder / (std::string(c.name) + " 剪映交接");
        window.chosenSaveLocation = package;
        workspace->exportHandoff();
        ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
        if (c.sameBytes) {
            EXPECT_EQ(workspace->document().cutOutput, package);
        } else {
            EXPECT_EQ(workspace->job().status, changed);
            EXPECT_FALSE(fs::exists(package));
        }
    }
}

// A backup folder of another account is refused; nothing of ours is made in it, neither at the
// start nor by a hand-off, whose work is then listed nowhere.
TEST_F(HandoffVideoTest, NothingIsMadeInABackupFolderOfAnotherAccount) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another account needs root";
    workspace.reset();
    const fs::path recovery = backupURL.parent_path();
    fs::remove_all(recovery);
    fs::create_directories(recovery);
    ASSERT_EQ(::chown(recovery.c_str(), 65534, 65534), 0);
    workspace = makeWorkspace();
    openVideo();
    window.chosenSaveLocation = folder / "clip 剪映交接";
    workspace->exportHandoff();
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    EXPECT_EQ(workspace->document().cutOutput, folder / "clip 剪映交接");
    workspace.reset();
    for (const auto& entry : fs::directory_iterator(recovery))
        ADD_FAILURE() << "made in it: " << entry.path();
}

namespace {

constexpr const char* kHandoffCrashFolder = "TALVIAN_HANDOFF_CRASH_FOLDER";
constexpr const char* kHandoffCrashName = "TALVIAN_HANDOFF_CRASH_NAME";
constexpr const char* kHandoffCrashPlace = "TALVIAN_HANDOFF_CRASH_PLACE";

// A hand-off package being written by another process into `place` (a folder in `folder`),
// stopped in the middle of the media copy (it announces that with "<name>.copying" in the
// folder) until it is killed. Its work folder is listed beside the backup, as the controller's is.
class HandoffInAnotherProcess {
  public:
    HandoffInAnotherProcess(const fs::path& folder, const std::string& name, const std::string& place = "out")
        : marker_(folder / (name + ".copying")) {
        pid_ = fork();
        if (pid_ == 0) {
            setenv(kHandoffCrashFolder, folder.c_str(), 1);
            setenv(kHandoffCrashName, name.c_str(), 1);
            setenv(kHandoffCrashPlace, place.c_str(), 1);
            const auto self = fs::read_symlink("/proc/self/exe");
            execl(self.c_str(), self.c_str(), "--gtest_filter=HandoffCrash.CopiesUntilKilled",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        copying = waitUntil([&] { return fs::exists(marker_); });
    }
    ~HandoffInAnotherProcess() { killNow(); }
    HandoffInAnotherProcess(const HandoffInAnotherProcess&) = delete;
    HandoffInAnotherProcess& operator=(const HandoffInAnotherProcess&) = delete;
    void killNow() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    bool copying = false;

  private:
    fs::path marker_;
    pid_t pid_ = -1;
};

// The hidden entries of a folder and the bytes below each.
std::map<std::string, std::uintmax_t> hiddenEntries(const fs::path& folder) {
    std::map<std::string, std::uintmax_t> entries;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const auto name = entry.path().filename().string();
        if (!name.starts_with(".")) continue;
        std::uintmax_t bytes = 0;
        for (const auto& inner : fs::recursive_directory_iterator(entry.path()))
            if (inner.is_regular_file()) bytes += inner.file_size();
        entries[name] = bytes;
    }
    return entries;
}

// The next start, with "out" as its output folder: it sweeps what earlier runs left, and its
// pool is drained, so that the sweep has ended.
std::unique_ptr<Workspace> nextStartSwept(FakeMediaBackend& players, const fs::path& backupURL,
                                          const fs::path& output, ScriptedAnalysis& analysis,
                                          TestWindow& window) {
    auto started = std::make_unique<Workspace>(
        players, backupURL, std::vector<std::string>{"--output", output.string()}, analysis.analyzer());
    started->setWindow(&window);
    started->removeStaleWorkInBackground();
    EXPECT_TRUE(started->shutdown(std::chrono::seconds(30)));
    return started;
}

}  // namespace

// Run in a child process by the tests below: writes a package into its place and stops for
// good after the first piece of the media copy. The test's backup is in "Recovery".
TEST(HandoffCrash, CopiesUntilKilled) {
    const char* folder = std::getenv(kHandoffCrashFolder);
    const char* name = std::getenv(kHandoffCrashName);
    const char* place = std::getenv(kHandoffCrashPlace);
    if (!folder || !name || !place) GTEST_SKIP() << "runs only as the child of the hand-off crash tests";
    const fs::path dir(folder);
    const auto project = probedProject(dir / "talk.mp4", {{0.5, 1.0, true}});
    const WorkRegister listed = EditorHandoff::handoffWorkRegister(dir / "Recovery");
    EditorHandoff::exportPackage(
        project, dir / place / name, makeCancellation(),
        [&](double, const std::string& step) {
            if (step != "正在复制完整原片…") return;
            writeFile(dir / (std::string(name) + ".copying"), "1");
            std::this_thread::sleep_for(std::chrono::seconds(120));
        },
        &listed);
}

TEST_F(WorkspaceTest, AHandOffKilledMidCopyLeavesNothingAfterAStart) {
    // Noisy lossless pictures: several copy pieces, so the copy is caught half done.
    makeRec709Video(folder / "talk.mp4", "25", 3, "-vf noise=alls=60:allf=t -qp 0");
    ASSERT_GT(fs::file_size(folder / "talk.mp4"), 2 * EditorHandoff::kCopyChunkBytes);
    const fs::path out = folder / "out";
    fs::create_directory(out);
    writeFile(out / "earlier.mp4", "the user's");

    // Another instance is writing its own package in the same folder, and goes on throughout.
    HandoffInAnotherProcess live(folder.path(), "另一个交接包");
    ASSERT_TRUE(live.copying);
    HandoffInAnotherProcess killed(folder.path(), "交接包");
    ASSERT_TRUE(killed.copying);
    killed.killNow();

    // Both packages exist only as hidden work, each with a partial copy.
    auto before = hiddenEntries(out);
    ASSERT_EQ(before.size(), 2u);
    for (const auto& [name, bytes] : before) {
        EXPECT_TRUE(name.starts_with(".TalvianHandoff-")) << name;
        EXPECT_GT(bytes, 0u) << name;
        EXPECT_LT(bytes, fs::file_size(folder / "talk.mp4")) << name;
    }
    EXPECT_FALSE(fs::exists(out / "交接包"));
    EXPECT_FALSE(fs::exists(out / "另一个交接包"));

    // The next start sweeps its output folder: the killed one's work goes, the live one's stays
    // byte for byte.
    const auto sweep = [&] {
        workspace.reset();
        workspace = std::make_unique<Workspace>(
            players, backupURL, std::vector<std::string>{"--output", out.string()}, analysis.analyzer());
        workspace->removeStaleWorkInBackground();
        ASSERT_TRUE(workspace->shutdown(std::chrono::seconds(30)));
    };
    sweep();
    auto after = hiddenEntries(out);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(*after.begin(), *before.find(after.begin()->first));
    std::vector<std::string> shown;
    for (const auto& entry : fs::directory_iterator(out))
        if (!entry.path().filename().string().starts_with("."))
            shown.push_back(entry.path().filename().string());
    EXPECT_EQ(shown, std::vector<std::string>{"earlier.mp4"});
    EXPECT_EQ(readFile(out / "earlier.mp4"), "the user's");

    // The name is free again: a new hand-off under it completes.
    const auto project = probedProject(folder / "talk.mp4", {{0.5, 1.0, true}});
    const auto result = EditorHandoff::exportPackage(project, out / "交接包", makeCancellation());
    EXPECT_EQ(sha256sum(result.folder / "media" / "talk.mp4"), sha256sum(folder / "talk.mp4"));

    // Once the other instance is gone too, its work is stale as well.
    live.killNow();
    sweep();
    EXPECT_TRUE(hiddenEntries(out).empty());
    EXPECT_TRUE(fs::exists(out / "交接包" / "review.quenlo.json"));
}

// What a kill leaves of an export into a folder that is no longer the output folder, and of a
// split (its folder listed, the marker, stems cut short): the next start removes the export's
// work wherever it is and names the unfinished stems folder once, with what to do, leaving the
// user's files as they are; nothing stays listed.
TEST_F(WorkspaceTest, WorkAKilledExportOrSplitLeftIsSweptOrNamedOnceAtTheNextStart) {
    const WorkRegister listed = EditorHandoff::handoffWorkRegister(backupURL.parent_path());
    const fs::path earlier = folder / "先前的输出";
    fs::create_directories(earlier);
    const fs::path workFile = earlier / (".Talvian-" + Uuid::random().string() + ".m4a");
    const fs::path workFolder = earlier / (".TalvianAudio-" + Uuid::random().string());
    writeFile(workFile, "encoded so far");
    fs::create_directory(workFolder);
    writeFile(workFolder / "source.f32", "decoded so far");
    writeFile(earlier / "talk-粗剪.m4a", "the user's");
    const fs::path stems = folder / "声道位置" / "声道-WAV-0A1B2C3D";
    fs::create_directories(stems);
    writeFile(stems / "未完成.txt", "此文件夹尚未完成，请勿用于交接。\n");
    writeFile(stems / "声道-01.wav", "RIFF cut short");
    ASSERT_TRUE(listed.remember(earlier));
    ASSERT_TRUE(listed.remember(stems));

    // A start with another output folder; the notice comes once the sweep is done.
    const auto start = [&] {
        workspace.reset();
        workspace = std::make_unique<Workspace>(
            players, backupURL, std::vector<std::string>{"--output", (folder / "out").string()},
            analysis.analyzer());
        workspace->setWindow(&window);
        workspace->removeStaleWorkInBackground();
        EXPECT_TRUE(workspace->shutdown(std::chrono::seconds(30)));
        QCoreApplication::sendPostedEvents();
    };
    start();
    EXPECT_FALSE(fs::exists(workFile));
    EXPECT_FALSE(fs::exists(workFolder));
    EXPECT_EQ(readFile(earlier / "talk-粗剪.m4a"), "the user's");
    EXPECT_EQ(readFile(stems / "声道-01.wav"), "RIFF cut short");
    EXPECT_TRUE(listed.entries().empty());
    EXPECT_EQ(workspace->job().notice,
              "上次分离声道时程序意外退出，以下文件夹中的声道文件不完整，请勿使用：\n" + stems.string() +
                  "\n可删除这些文件夹，再重新生成各声道 WAV。");
    EXPECT_EQ(workspace->job().noticePath, stems);

    // Named once: the start after that says nothing of it.
    start();
    EXPECT_EQ(workspace->job().notice, std::nullopt);
    EXPECT_TRUE(fs::exists(stems / "未完成.txt"));
}

// An output folder the user renamed while an export filled it, the export then killed before it
// could remove its work: the next start still finds the folder under its new name beside the old
// one, removes that work, and leaves the user's files and everything not listed as they are.
TEST_F(WorkspaceTest, WorkInAnOutputFolderRenamedBeforeAKillIsSweptAtTheNextStart) {
    const WorkRegister listed = EditorHandoff::handoffWorkRegister(backupURL.parent_path());
    const fs::path output = folder / "输出位置" / "Talvian 输出";
    fs::create_directories(output);
    // Listed as the export lists it, for the job's life, which the kill cut short.
    ASSERT_TRUE(listed.remember(output));
    const std::string workName = ".Talvian-" + Uuid::random().string() + ".mp4";
    writeFile(output / workName, "encoded so far");
    writeFile(output / "talk-粗剪.mp4", "the user's");
    const fs::path renamed = folder / "输出位置" / "周一采访";
    fs::rename(output, renamed);
    // Work of another kill in the same place, in a folder no list names.
    const fs::path unlisted =
        folder / "输出位置" / "别的文件夹" / (".Talvian-" + Uuid::random().string() + ".mp4");
    fs::create_directories(unlisted.parent_path());
    writeFile(unlisted, "not listed");

    workspace.reset();
    workspace = nextStartSwept(players, backupURL, folder / "out", analysis, window);
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(fs::exists(renamed / workName));
    EXPECT_EQ(readFile(renamed / "talk-粗剪.mp4"), "the user's");
    EXPECT_EQ(readFile(unlisted), "not listed");
    EXPECT_FALSE(fs::exists(output));
    EXPECT_TRUE(listed.entries().empty());
    // An output folder holds no unfinished stems: nothing is announced.
    EXPECT_EQ(workspace->job().notice, std::nullopt);
}

// A hand-off killed while it copied into a folder other than the output folder: no start
// sweeps that folder, yet the next start removes the work it left, found through the list
// beside the backup; a package the controller finishes there leaves nothing listed.
TEST_F(WorkspaceTest, AHandOffKilledElsewhereIsSweptAtTheNextStart) {
    makeRec709Video(folder / "talk.mp4", "25", 3, "-vf noise=alls=60:allf=t -qp 0");
    ASSERT_GT(fs::file_size(folder / "talk.mp4"), 2 * EditorHandoff::kCopyChunkBytes);
    const fs::path elsewhere = folder / "交付";
    fs::create_directory(elsewhere);
    const WorkRegister listed = EditorHandoff::handoffWorkRegister(backupURL.parent_path());

    HandoffInAnotherProcess killed(folder.path(), "交接包", "交付");
    ASSERT_TRUE(killed.copying);
    killed.killNow();
    const auto before = hiddenEntries(elsewhere);
    ASSERT_EQ(before.size(), 1u);
    const fs::path work = elsewhere / before.begin()->first;
    EXPECT_TRUE(before.begin()->first.starts_with(".TalvianHandoff-"));
    EXPECT_GT(before.begin()->second, 0u);
    EXPECT_EQ(listed.entries(), std::vector<fs::path>{work});

    // The next start.
    workspace.reset();
    workspace = nextStartSwept(players, backupURL, folder / "out", analysis, window);
    EXPECT_FALSE(fs::exists(work));
    EXPECT_TRUE(hiddenEntries(elsewhere).empty());
    EXPECT_TRUE(listed.entries().empty());

    // A package the controller makes there is listed only while it is being made.
    workspace = std::make_unique<Workspace>(players, backupURL,
                                            std::vector<std::string>{"--output", (folder / "out").string()},
                                            analysis.analyzer());
    workspace->setWindow(&window);
    analysis.probeMedia = true;
    analysis.cuts = [](const CutOptions&) { return std::vector<CutRegion>{CutRegion(0.5, 1.0, true)}; };
    open(folder / "talk.mp4");
    window.chosenSaveLocation = elsewhere / "交接包";
    workspace->exportHandoff();
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    ASSERT_EQ(workspace->document().cutOutput, elsewhere / "交接包") << workspace->job().status;
    EXPECT_TRUE(listed.entries().empty());
    EXPECT_TRUE(hiddenEntries(elsewhere).empty());
}
