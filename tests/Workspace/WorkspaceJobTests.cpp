/*
 * Tests of the workspace controller's jobs and settings, starting with the idle state and how the
 * output folder comes from command-line arguments. Others check the tolerance used when comparing
 * options with the analysed ones and the lowered priority of the job's thread. The rest cover
 * refusing a second job while one runs, cancelling, and reporting failures. Jobs run off the test
 * thread, so tests wait with waitUntil until busy clears before checking the document. The
 * scripted analysis can be held and released to pin a job in the middle of its run.
 */
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "Process/Runner.h"
#include "WorkspaceFixture.h"

#include "Support/Localization.h"

using namespace talvian;
using namespace talvian::test;
namespace fs = std::filesystem;

TEST_F(WorkspaceTest, StartsIdleWithTheWelcomeTextAndNoSession) {
    EXPECT_FALSE(workspace->job().busy);
    EXPECT_EQ(workspace->job().status, "导入一段口播，先看看哪些停顿可以省去。");
    EXPECT_TRUE(workspace->guards().needsAnalysis);
    EXPECT_FALSE(workspace->document().sessionBackupName);
    EXPECT_FALSE(workspace->document().sessionBackupIssue);
    EXPECT_TRUE(workspace->document().recentSessions.empty());
    EXPECT_EQ(workspace->review().manualStart, "0");
    EXPECT_EQ(workspace->review().manualEnd, "1");
}

TEST(WorkspaceSettings, OutputFolderComesFromTheFirstOutputArgument) {
    TempDir folder;
    FakeMediaBackend players{linkedMediaEntries()};
    // Each call builds a throwaway Workspace with no backup path and the given arguments, and
    // keeps only its output folder.
    const auto made = [&players](std::vector<std::string> arguments) {
        return Workspace(players, std::nullopt, std::move(arguments)).exports().outputFolder;
    };
    // Only the first --output counts, so /tmp/y is ignored; a --output with no value falls back to
    // the default folder name.
    EXPECT_EQ(made({"Talvian", "--output", "/tmp/x", "--output", "/tmp/y"}), "/tmp/x");
    EXPECT_EQ(made({"Talvian", "--output"}).filename(), "Talvian 输出");
    // A relative folder is taken from the folder the program starts in, and kept whole.
    const fs::path start = fs::current_path();
    // Relative arguments resolve against the starting folder and are normalised: "." and a
    // trailing slash drop out and ".." climbs. For example, "../a/./b" started in /home/u/x
    // becomes /home/u/a/b.
    const struct {
        std::string argument;
        fs::path expected;
    } relative[] = {
        {"out", start / "out"},
        {"./输出/", start / "输出"},
        {"../a/./b", start.parent_path() / "a" / "b"},
        {"/tmp/x/../y", "/tmp/y"},
    };
    for (const auto& [argument, expected] : relative)
        EXPECT_EQ(made({"Talvian", "--output", argument}), expected) << argument;
    // An empty argument list, without even the program name, also gives the default folder.
    EXPECT_EQ(made({}).filename(), "Talvian 输出");
    // Without a backup path, no backup issue is reported and there are no recent sessions.
    Workspace withoutBackup(players, std::nullopt);
    EXPECT_FALSE(withoutBackup.document().sessionBackupIssue);
    EXPECT_TRUE(withoutBackup.document().recentSessions.empty());
}

TEST_F(WorkspaceTest, NeedsAnalysisComparesSettingsWithTheAnalysedOnes) {
    open(sourceA);
    EXPECT_FALSE(workspace->guards().needsAnalysis);
    CutOptions options = workspace->detection().cutOptions;
    // A padding change of 1e-13 still counts as equal to the analysed options, while a further
    // 1e-11 counts as a change, so the comparison tolerates differences between those sizes.
    options.padding += 1e-13;
    workspace->setCutOptions(options);
    EXPECT_FALSE(workspace->guards().needsAnalysis);
    options.padding += 1e-11;
    workspace->setCutOptions(options);
    EXPECT_TRUE(workspace->guards().needsAnalysis);
    // restoreAnalyzedOptions puts back the options the project was analysed with; paddingRight is
    // then checked as a setting of its own.
    workspace->restoreAnalyzedOptions();
    EXPECT_FALSE(workspace->guards().needsAnalysis);
    options = workspace->detection().cutOptions;
    options.paddingRight = 0.3;
    workspace->setCutOptions(options);
    EXPECT_TRUE(workspace->guards().needsAnalysis);
}

// The window's thread keeps the processor beside its work: a job runs below the usual
// priority, and whatever threads and processes it starts inherit that.
TEST_F(WorkspaceTest, AJobRunsBelowTheWindowsPriority) {
    std::optional<int> niceness;
    // The scripted analysis runs on the job's thread, so the niceness read for gettid() inside it
    // is the job's. errno is cleared first because getpriority may return -1 as a valid value, and
    // only errno tells failure apart.
    analysis.cuts = [&niceness](const CutOptions&) {
        errno = 0;
        const int value = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
        if (errno == 0) niceness = value;
        return std::vector<CutRegion>{CutRegion(1, 2, true)};
    };
    open(sourceA);
    ASSERT_TRUE(niceness);
    // A larger niceness is a lower priority, so the job's value must exceed the test thread's.
    EXPECT_GT(*niceness, ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())));
}

TEST_F(WorkspaceTest, ASecondJobIsRefusedWhileTheFirstRuns) {
    // hold keeps the scripted analysis from finishing until release, pinning the job at progress
    // 0.5 with the decoding status.
    analysis.hold = true;
    workspace->loadSource(sourceA, true);
    ASSERT_TRUE(workspace->job().busy);
    ASSERT_TRUE(waitUntil([&] { return workspace->job().progress == 0.5; }));
    EXPECT_EQ(workspace->job().status, "解码原始音频");

    // While busy, loadSource, analyze and sample are all refused; the call count staying at one
    // shows none of them started a second analysis.
    workspace->loadSource(sourceB, true);
    EXPECT_EQ(workspace->job().notice, "请等待当前任务完成，或先取消任务。");
    EXPECT_EQ(workspace->document().source, sourceA);
    workspace->analyze();
    workspace->sample();
    EXPECT_EQ(analysis.calls().size(), 1u);

    analysis.release();
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    ASSERT_TRUE(workspace->document().project);
    EXPECT_EQ(workspace->document().project->source, sourceA.string());
    EXPECT_EQ(workspace->job().progress, 1.0);
    EXPECT_EQ(workspace->job().status, "找到 3 段停顿。先试听，再决定保留或删除。");
}

TEST_F(WorkspaceTest, CancelDuringAnalysisStaysBusyUntilTheAnalysisReportsBack) {
    analysis.hold = true;
    workspace->loadSource(sourceA, true);
    ASSERT_TRUE(waitUntil([&] { return workspace->job().progress == 0.5; }));
    // cancelCut only asks for cancellation: busy stays true until the held analysis is released
    // and reports back, after which there is no project and progress is back at 0.
    workspace->cancelCut();
    EXPECT_TRUE(workspace->job().busy);
    analysis.release();
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    EXPECT_EQ(workspace->job().status, "任务已取消，原文件未改动。");
    EXPECT_EQ(workspace->job().notice, "任务已取消，原文件未改动。");
    EXPECT_FALSE(workspace->document().project);
    EXPECT_EQ(workspace->job().progress, 0);
}

TEST_F(WorkspaceTest, FailuresReachStatusAndNoticeAndKeepTheProject) {
    open(sourceA);
    const auto before = *workspace->document().project;
    // A ProcessFailure of kind interrupted is turned into the same interruption text in both
    // notice and status, and the project from the first open stays unchanged.
    analysis.thrown = std::make_exception_ptr(
        ProcessFailure(ProcessFailure::Kind::interrupted, "Exiting normally, received signal 15.\n"));
    CutOptions options = workspace->detection().cutOptions;
    options.thresholdDB = -40;
    workspace->setCutOptions(options);
    workspace->analyze();
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    EXPECT_EQ(workspace->job().notice, "处理被中断。原片和已有剪辑已保留，可稍后重试。");
    EXPECT_EQ(workspace->job().status, "处理被中断。原片和已有剪辑已保留，可稍后重试。");
    EXPECT_EQ(workspace->document().project, before);
}
