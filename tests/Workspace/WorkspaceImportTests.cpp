/*
 * Tests of how the workspace controller takes in a source. Every refused input must leave a notice
 * and keep the document's source and project as they were: a missing or relative path, a folder, a
 * pipe, a device, or a recording that may not be read. Other tests cover imports resetting the cut
 * options before analysis, a cancelled open panel, an analysis that finds no pauses, and
 * reanalysis archiving the previous edit. When no backup can be written, reanalysis and switching
 * sources are refused so the unbacked edit survives.
 */
#include <sys/stat.h>

#include "Analysis/SourceRelocation.h"
#include "Model/CutMath.h"
#include "Model/ProjectFiles.h"
#include "WorkspaceFixture.h"

using namespace talvian;
using namespace talvian::test;

TEST_F(WorkspaceTest, LoadSourceRefusesWhatCanBeNoRecordingAndChangesNothing) {
    open(sourceA);
    // The copy taken after opening is the baseline every refused case is compared against, so any
    // partial change by a failed load shows up.
    const auto before = *workspace->document().project;
    std::filesystem::create_directory(folder / "work");
    // mkfifo makes a named pipe, a path that exists but is not a regular file, so it reaches the
    // not-a-regular-file notice rather than the missing-file one.
    ASSERT_EQ(::mkfifo((folder / "pipe.wav").c_str(), 0600), 0);
    // A link to a folder is a folder.
    std::filesystem::create_directory_symlink(folder / "work", folder / "shortcut.wav");
    // A relative path gets the same notice as a missing one, and the link to a folder is refused
    // as a folder. The device /dev/null is named in its notice by its last component only.
    const std::pair<std::filesystem::path, std::string> cases[] = {
        {folder / "gone.wav", "找不到素材文件，请重新导入。"},
        {std::filesystem::path("relative.wav"), "找不到素材文件，请重新导入。"},
        {folder / "work", "文件夹不能作为口播素材导入，请选择视频或音频文件，或完整的交接包。"},
        {folder / "shortcut.wav", "文件夹不能作为口播素材导入，请选择视频或音频文件，或完整的交接包。"},
        {folder / "pipe.wav", "“pipe.wav”不是普通文件，不能作为口播素材导入。请选择视频或音频文件。"},
        {"/dev/null", "“null”不是普通文件，不能作为口播素材导入。请选择视频或音频文件。"},
    };
    for (const auto& [url, notice] : cases) {
        SCOPED_TRACE(url.string());
        // In every case loadSource must return false without leaving a job running.
        EXPECT_FALSE(workspace->loadSource(url, true));
        EXPECT_EQ(workspace->job().notice, notice);
        EXPECT_FALSE(workspace->job().busy);
        EXPECT_EQ(workspace->document().source, sourceA);
        EXPECT_EQ(workspace->document().project, before);
        // Clearing the notice between cases keeps one case's notice from satisfying the next
        // case's check.
        workspace->setNotice(std::nullopt);
    }
}

// A recording this user may not read is refused as such wherever it comes in, naming it, and
// the edit on screen stays: not taken for a damaged file or a missing one.
TEST_F(WorkspaceTest, ARecordingThatMayNotBeReadIsRefusedAsSuchEverywhere) {
    if (!WithoutPermissions::bindThisProcess())
        GTEST_SKIP() << "mode bits deny this process (root) nothing; FileSystem tests check the mapping";
    const std::filesystem::path locked = folder / "嘉宾 访谈.wav";
    writeFile(locked, "talk");
    // A project of it, saved while it could still be read.
    const std::filesystem::path projectFile = folder / "访谈.quenlo.json";
    // The project is saved before read permission is withdrawn, so later only its source, not the
    // project file, is refused when it is opened.
    VevazAvezud::save(makeProject(locked, 10, {CutRegion(1, 2, true)}), projectFile);
    const std::string denied = "没有权限读取“嘉宾 访谈.wav”。请检查文件的读取权限，或换一个文件。";
    // On screen: a saved project that records its source's identity, so it can be relocated.
    const std::filesystem::path onScreen = folder / "a.quenlo.json";
    VevazAvezud::save(SourceRelocation::prepareForSave(makeProject(sourceA, 10, {CutRegion(1, 2, true)}),
                                                       std::nullopt, Cancellation())
                          .project,
                      onScreen);
    // The background load sets the document state every case must preserve, so the test waits for
    // the job to end before copying the project.
    workspace->beginProjectLoad(onScreen);
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    ASSERT_TRUE(workspace->document().project);
    const CutProject before = *workspace->document().project;
    // This guard is held for the rest of the test, so every case meets the recording while it may
    // not be read.
    const WithoutPermissions refusing(locked);

    struct Case {
        const char* name;
        std::function<void()> act;
        std::string notice;
    };
    // loadSource reports false for the refused path, while refuseDropped is expected to report
    // true.
    const Case cases[] = {
        {"imported", [&] { EXPECT_FALSE(workspace->loadSource(locked, true)); }, denied},
        {"dropped", [&] { EXPECT_TRUE(workspace->refuseDropped(locked)); }, denied},
        {"the source of a project opened", [&] { workspace->beginProjectLoad(projectFile); }, denied},
        {"chosen as the moved source of the project on screen",
         [&] {
             // The copy is made while readable and locked only afterwards, so relocation meets a
             // file that exists but cannot be read.
             std::filesystem::copy_file(sourceA, folder / "moved.wav");
             const WithoutPermissions moved(folder / "moved.wav");
             window.chosenSource = folder / "moved.wav";
             workspace->relocateSource(std::nullopt);
             // The wait sits inside the lambda because the guard on moved.wav ends when the lambda
             // returns; waiting only afterwards could let the job read the file with permissions
             // restored.
             ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
         },
         "没有权限读取“moved.wav”。请检查文件的读取权限，或换一个文件。"},
        // The analysed source on screen, chosen again once it may no longer be read.
        {"the source on screen chosen again",
         [&] {
             window.chosenSource = sourceA;
             // As with the moved copy, this guard on sourceA must outlive the background job, so
             // the wait comes before the lambda returns.
             const WithoutPermissions alsoRefusing(sourceA);
             workspace->reselectPreviewSource();
             ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
         },
         "没有权限读取“a.wav”。请检查文件的读取权限，或换一个文件。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
        EXPECT_EQ(workspace->job().notice, c.notice);
        // projectRecovery must stay empty: an unreadable source is not treated as a damaged or
        // missing project to recover.
        EXPECT_FALSE(workspace->document().projectRecovery);
        EXPECT_EQ(workspace->document().source, sourceA);
        EXPECT_EQ(workspace->document().project, before);
        workspace->setNotice(std::nullopt);
    }
}

TEST_F(WorkspaceTest, ImportResetsTheSettingsToTheDefaultsBeforeAnalysing) {
    // Options that differ from the defaults are set first, so the reset to CutOptions() can be
    // seen.
    CutOptions edited(-50, 1.5, 0.1, DetectionMode::adaptive);
    workspace->setCutOptions(edited);
    window.chosen = sourceA;
    workspace->importFiles();
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    // The scripted analysis records the options of each call; a single call with default options
    // shows the reset came before the analysis.
    ASSERT_EQ(analysis.calls().size(), 1u);
    EXPECT_EQ(analysis.calls()[0], CutOptions());
    EXPECT_EQ(workspace->detection().cutOptions, CutOptions());
}

TEST_F(WorkspaceTest, ACancelledOpenPanelChangesNothing) {
    // With nothing chosen for the window, the panel yields no file, so no source is set and no
    // analysis runs.
    workspace->importFiles();
    EXPECT_FALSE(workspace->document().source);
    EXPECT_TRUE(analysis.calls().empty());
}

TEST_F(WorkspaceTest, AnalysisWithoutPausesStillInstallsTheProject) {
    // The scripted analysis returns no cut regions, yet open still succeeds, and the status
    // reports that no long pauses were found.
    analysis.cuts = [](const CutOptions&) { return std::vector<CutRegion>{}; };
    open(sourceA);
    EXPECT_EQ(workspace->job().status, "未找到符合条件的长停顿。底噪也可能遮住停顿，可试听后调整参数。");
}

TEST_F(WorkspaceTest, ReanalysisArchivesThePreviousEdit) {
    open(sourceA);
    // Toggling the first cut is the edit the archive must keep: the archived project's first cut
    // has remove false.
    workspace->toggleCut(ids()[0]);
    CutOptions options = workspace->detection().cutOptions;
    options.minimumSilence = 1.2;
    workspace->setCutOptions(options);
    workspace->analyze();
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    EXPECT_EQ(workspace->job().status,
              "找到 3 段停顿。先试听，再决定保留或删除。 重分析前版本可从“最近剪辑”找回。");
    ASSERT_EQ(workspace->document().recentSessions.size(), 1u);
    EXPECT_EQ(workspace->document().recentSessions[0].origin, "reanalysis");
    EXPECT_FALSE(workspace->document().recentSessions[0].project.cuts[0].remove);
    // Reanalysis clears the undo history, so the archived session is the only way back to the
    // toggled edit.
    EXPECT_FALSE(workspace->cutHistory().canUndo());
}

TEST_F(WorkspaceTest, WithoutABackupNeitherReanalysisNorSwitchingDropsTheEdit) {
    // Another instance holds the backup lock: every backup of this controller fails.
    workspace.reset();
    Workspace holder(players, backupURL);
    workspace = makeWorkspace();
    EXPECT_EQ(
        workspace->document().sessionBackupIssue,
        "另一个 Talvian 窗口正在使用本机备份，这个窗口中的剪辑暂时不会自动备份；关闭那个窗口后会恢复。");
    open(sourceA);
    EXPECT_FALSE(workspace->document().sessionBackupSaved);
    const auto current = *workspace->document().project;

    CutOptions options = workspace->detection().cutOptions;
    options.minimumSilence = 1.2;
    workspace->setCutOptions(options);
    workspace->analyze();
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    // With no saved backup, analyze keeps the current project, and the backup issue switches to
    // the message about another instance.
    EXPECT_EQ(workspace->job().status, "当前剪辑保留。请重试备份后重新分析。");
    EXPECT_EQ(workspace->document().project, current);
    EXPECT_EQ(workspace->document().sessionBackupIssue, "另一应用实例正在使用本机备份，请先保存当前项目。");

    // Switching source is refused the same way: a notice is shown, and the document keeps sourceA
    // and the current project.
    workspace->loadSource(sourceB, true);
    EXPECT_EQ(workspace->job().notice, "当前剪辑尚未备份，请先保存剪辑项目，再打开其他原片或剪辑项目。");
    EXPECT_EQ(workspace->document().source, sourceA);
    EXPECT_EQ(workspace->document().project, current);
}
