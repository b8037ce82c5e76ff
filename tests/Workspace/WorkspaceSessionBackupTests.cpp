#include <sys/wait.h>
#include <unistd.h>
#include <QTimer>
#include <csignal>

#include "FileChanges.h"
#include "Support/MediaFingerprint.h"
#include "WorkspaceFixture.h"

using namespace talvian;
using namespace talvian::test;
namespace fs = std::filesystem;

namespace {

class SessionBackupTest : public ::testing::Test {
  protected:
    TempDir folder;
    fs::path url = folder / "Recovery/last-session.quenlo.json";

    void SetUp() override { writeFile(folder / "talk.wav", "x"); }
};

}  // namespace

TEST_F(SessionBackupTest, AGarbledLastSessionOffersNoResumeAtStart) {
    fs::create_directories(url.parent_path());
    writeFile(url, "{garbled");
    FakeMediaBackend players{linkedMediaEntries()};
    Workspace workspace(players, url);
    // The backup itself still works: the note that says so stays beside the loss.
    EXPECT_EQ(workspace.document().sessionBackupIssue,
              "上次备份无法读取。原文件已保留，可打开已保存的项目。你的剪辑会自动备份在这台电脑上。");
    EXPECT_FALSE(workspace.document().sessionBackupName);
}

TEST_F(WorkspaceTest, SwitchingSourcesArchivesThePreviousEdit) {
    open(sourceA);
    workspace->toggleCut(ids()[0]);
    EXPECT_TRUE(workspace->document().sessionBackupSaved);
    EXPECT_EQ(workspace->document().sessionBackupName, "a.wav");
    open(sourceB);
    ASSERT_EQ(workspace->document().recentSessions.size(), 1u);
    EXPECT_EQ(workspace->document().recentSessions[0].origin, "switching");
    EXPECT_EQ(workspace->document().recentSessions[0].project.source, sourceA.string());
    EXPECT_EQ(SessionBackup::project(backupURL)->source, sourceB.string());

    // A restart offers the last session and lists the earlier one.
    workspace.reset();
    workspace = makeWorkspace();
    EXPECT_EQ(workspace->document().sessionBackupName, "b.wav");
    EXPECT_EQ(workspace->document().recentSessions.size(), 1u);
}

TEST_F(WorkspaceTest, ImportingTheSameFileAgainWithTheSameDecisionsKeepsOneRecentEntry) {
    // Steps: 'a' and 'b' import that file (a fresh analysis, new pause ids each time); 't'
    // deletes the first pause, a decision of its own.
    struct Case {
        const char* name;
        std::string steps;
        std::vector<std::string> recentSources;  // newest first
    };
    const Case cases[] = {
        {"a three times, then b", "aaab", {"a.wav"}},
        {"a and b in turn", "ababab", {"a.wav"}},
        {"a with another decision is another edit", "atab", {"a.wav", "a.wav"}},
        {"a, a with another decision, a again", "aataab", {"a.wav", "a.wav"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        workspace.reset();
        fs::remove_all(backupURL.parent_path());
        workspace = makeWorkspace();
        for (char step : c.steps) {
            if (step == 't')
                workspace->toggleCut(ids()[0]);
            else
                open(step == 'a' ? sourceA : sourceB);
        }
        std::vector<std::string> sources;
        for (const RecentSession& session : workspace->document().recentSessions) {
            sources.push_back(fs::path(session.project.source).filename());
        }
        EXPECT_EQ(sources, c.recentSources);
        // The same after a restart, which reads the history file back.
        workspace.reset();
        workspace = makeWorkspace();
        EXPECT_EQ(workspace->document().recentSessions.size(), c.recentSources.size());
    }
}

TEST_F(WorkspaceTest, TheBackupRecordsTheDigestOfTheAnalysedVersionOnly) {
    for (const FileChange& change : fileChanges()) {
        SCOPED_TRACE(change.name);
        workspace.reset();
        fs::remove_all(backupURL.parent_path());
        writeFile(sourceA, "a recording of some size");
        const std::string analysed = MediaFingerprint::sha256(readFile(sourceA));
        workspace = makeWorkspace();
        // The change lands once the analysis took the file's facts, before its digest is taken.
        analysis.finish = [&](CutProject&) { change.apply(sourceA); };
        open(sourceA);
        analysis.finish = {};
        const std::optional<CutProject> stored = SessionBackup::project(backupURL);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->sourceSHA256,
                  change.sameVersion ? std::optional<std::string>(analysed) : std::nullopt);
    }
}

// Another window's lock on the backup: said at the start and at every backup; an edit made
// meanwhile is backed up as soon as that window lets go, without a further edit.
TEST_F(WorkspaceTest, ALockHeldByAnotherProcessIsReportedAndTheEditBackedUpOnceItIsFree) {
    workspace.reset();
    const fs::path lock = backupURL.string() + ".lock";
    fs::create_directories(backupURL.parent_path());
    const pid_t holder = fork();
    if (holder == 0) {
        // A group of its own, so that the test can end flock and its sleeping child together
        // (a child left running would keep the test's output open for 30 s).
        setpgid(0, 0);
        // -o: only flock itself holds the lock, so killing it frees the lock.
        execlp("flock", "flock", "-o", "-x", lock.c_str(), "sleep", "30", static_cast<char*>(nullptr));
        _exit(127);
    }
    const auto lockIsHeld = [&] {
        try {
            SessionBackup backup(backupURL);
            return false;
        } catch (const MediaError&) {
            return true;
        }
    };
    ASSERT_TRUE(waitUntil(lockIsHeld));
    workspace = makeWorkspace();
    // Nothing is open yet: the start page's words.
    EXPECT_EQ(
        workspace->document().sessionBackupIssue,
        "另一个 Talvian 窗口正在使用本机备份，这个窗口中的剪辑暂时不会自动备份；关闭那个窗口后会恢复。");
    open(sourceA);
    EXPECT_FALSE(workspace->document().sessionBackupSaved);
    EXPECT_EQ(workspace->document().sessionBackupIssue, "另一应用实例正在使用本机备份，请先保存当前项目。");
    // An edit while the other window holds the lock.
    workspace->toggleCut(ids()[0]);
    const CutProject edited = *workspace->document().project;
    EXPECT_FALSE(workspace->document().sessionBackupSaved);
    kill(-holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    // Once the other window lets go, the edit is backed up without another one.
    ASSERT_TRUE(waitUntil([&] { return workspace->document().sessionBackupSaved; }));
    EXPECT_EQ(workspace->document().sessionBackupIssue, std::nullopt);
    const auto backedUp = SessionBackup::project(backupURL);
    ASSERT_TRUE(backedUp);
    EXPECT_EQ(backedUp->cuts, edited.cuts);
}

// A backup that failed for a cause that passes by itself (a folder this user may not write until
// its mode is given back, a folder removed while the window is open): the edit is backed up once
// the cause is gone, without a further edit, the footer says why meanwhile, and the cause is
// written to standard error once however often it is tried. Root writes every folder: the first
// case runs as another account.
TEST_F(WorkspaceTest, ABackupThatFailedForAPassingCauseIsTriedAgainUntilItSucceedsMayNotWrite) {
    struct Case {
        const char* name;
        bool needsPermissions;
        std::function<void(const fs::path&)> fail;
        // Run a while after the failure, so that timed tries fail before it; none: the cause passes
        // by itself.
        std::function<void(const fs::path&)> recover;
        std::string issue;
    };
    const Case cases[] = {
        {"a folder this user may not write", true,
         [](const fs::path& recovery) {
             fs::permissions(recovery, fs::perms::owner_read | fs::perms::owner_exec);
         },
         [](const fs::path& recovery) { fs::permissions(recovery, fs::perms::owner_all); },
         "无法写入“last-session.quenlo.json”：没有访问权限。"},
        {"a folder removed, made again",
         false,
         [](const fs::path& recovery) { fs::remove_all(recovery); },
         {},
         "无法写入“last-session.quenlo.json”：文件或文件夹不存在。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsPermissions && ::geteuid() == 0) continue;
        workspace.reset();
        fs::remove_all(backupURL.parent_path());
        workspace = makeWorkspace();
        workspace->setBackupRetryDelay(std::chrono::milliseconds(20));
        open(sourceA);
        ASSERT_TRUE(workspace->document().sessionBackupSaved);

        testing::internal::CaptureStderr();
        c.fail(backupURL.parent_path());
        workspace->toggleCut(ids()[0]);
        const CutProject edited = *workspace->document().project;
        const bool failed = !workspace->document().sessionBackupSaved;
        const std::optional<std::string> issue = workspace->document().sessionBackupIssue;
        if (c.recover) QTimer::singleShot(300, [&] { c.recover(backupURL.parent_path()); });
        const bool backedUp = waitUntil([&] { return workspace->document().sessionBackupSaved; });
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(failed);
        EXPECT_EQ(issue, c.issue);
        ASSERT_TRUE(backedUp);
        EXPECT_EQ(workspace->document().sessionBackupIssue, std::nullopt);
        const auto stored = SessionBackup::project(backupURL);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->cuts, edited.cuts);

        const std::string failure =
            "talvian: the session backup failed and is tried again until it succeeds: " + c.issue;
        const auto first = said.find(failure);
        ASSERT_NE(first, std::string::npos) << said;
        EXPECT_EQ(said.find(failure, first + 1), std::string::npos) << said;
        EXPECT_NE(said.find("talvian: the session backup is written again\n"), std::string::npos) << said;
    }
}

// An account whose home is unknown has no backup: the start page and every edit say so, and
// nothing is written anywhere in its place (the current folder, the shared temporary folder).
TEST_F(WorkspaceTest, WithoutAHomeFolderEditsAreNotBackedUpAndTheWindowSaysSo) {
    workspace.reset();
    backupURL = fs::path();
    const fs::path before = fs::current_path();
    fs::current_path(folder.path());
    const auto entries = std::distance(fs::directory_iterator(folder.path()), {});
    workspace = makeWorkspace();
    EXPECT_EQ(workspace->document().sessionBackupIssue,
              "找不到当前用户的主文件夹，无法在本机备份。这个窗口中的剪辑不会自动备份。请在剪辑时自行保存剪辑"
              "项目。");
    open(sourceA);
    EXPECT_FALSE(workspace->document().sessionBackupSaved);
    EXPECT_EQ(workspace->document().sessionBackupIssue, "找不到当前用户的主文件夹，无法在本机备份。");
    EXPECT_FALSE(workspace->backUpForClosing());
    fs::current_path(before);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), {}), entries);
}

// Run in a child process by the test below: edits, then waits to be killed.
TEST(SessionBackupCrash, EditsUntilKilled) {
    const char* folder = std::getenv("TALVIAN_CRASH_FOLDER");
    if (!folder) GTEST_SKIP() << "runs only as the child of KillBetweenTwoEditsKeepsTheFirst";
    const fs::path source = fs::path(folder) / "talk.wav";
    ScriptedAnalysis analysis;
    FakeMediaBackend players{linkedMediaEntries()};
    Workspace workspace(players, fs::path(folder) / "Recovery/last-session.quenlo.json", {},
                        analysis.analyzer());
    workspace.loadSource(source, true);
    waitUntil([&] { return !workspace.job().busy; });
    workspace.toggleCut(workspace.document().project->cuts[1].id);
    writeFile(fs::path(folder) / "edited", "1");
    waitUntil([] { return false; });  // the parent kills it
}

TEST_F(SessionBackupTest, KillBetweenTwoEditsKeepsTheFirst) {
    const pid_t child = fork();
    if (child == 0) {
        setenv("TALVIAN_CRASH_FOLDER", folder.path().c_str(), 1);
        const auto self = fs::read_symlink("/proc/self/exe");
        execl(self.c_str(), self.c_str(), "--gtest_filter=SessionBackupCrash.EditsUntilKilled",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_TRUE(waitUntil([&] { return fs::exists(folder / "edited"); }));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    const auto saved = SessionBackup::project(url);
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->cuts.size(), 3u);
    EXPECT_FALSE(saved->cuts[1].remove);
    // The next instance takes the lock the killed one held.
    FakeMediaBackend nextPlayers{linkedMediaEntries()};
    Workspace next(nextPlayers, url);
    EXPECT_EQ(next.document().sessionBackupName, "talk.wav");
    EXPECT_FALSE(next.document().sessionBackupIssue);
}

// "显示备份" and "打开文件夹" on a desktop with no file manager and no xdg-open: the calls are made,
// and the notice names the folder and offers its path to copy.
TEST_F(WorkspaceTest, WithoutAFileOpenerTheNoticeNamesTheFolder) {
    const fs::path output = folder / "输出 folder";
    fs::create_directories(output);
    workspace = std::make_unique<Workspace>(players, backupURL,
                                            std::vector<std::string>{"Talvian", "--output", output.string()});
    workspace->setDesktopServices(&desktop);
    desktop.opens = false;
    const std::string sentence = "无法自动打开文件夹。可复制路径后自行打开：";
    struct Case {
        const char* name;
        std::function<void()> command;
        fs::path folder;
    };
    const Case cases[] = {
        {"show backup (no backup written yet)", [&] { workspace->revealSessionBackup(); },
         backupURL.parent_path()},
        {"open folder", [&] { workspace->openOutput(); }, output},
        {"a folder revealed is named itself", [&] { workspace->revealInFileBrowser(output); }, output},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        workspace->setNotice(std::nullopt);
        c.command();
        EXPECT_EQ(workspace->job().notice, sentence + c.folder.string());
        EXPECT_EQ(workspace->job().noticePath, c.folder);
    }
    EXPECT_EQ(desktop.revealedFiles, (std::vector<fs::path>{backupURL, output}));
    EXPECT_EQ(desktop.openedFolders, std::vector<fs::path>{output});

    // A desktop that opens them shows no notice; any other notice names no path.
    desktop.opens = true;
    workspace->setNotice(std::nullopt);
    workspace->revealSessionBackup();
    workspace->openOutput();
    EXPECT_FALSE(workspace->job().notice);
    workspace->setNotice(std::string("提示。"));
    EXPECT_FALSE(workspace->job().noticePath);
}
