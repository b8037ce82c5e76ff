#include <QObject>

#include "Analysis/SourceRelocation.h"
#include "FileChanges.h"
#include "MediaTestSupport.h"
#include "Model/ProjectFiles.h"
#include "Process/MediaProbe.h"
#include "ProjectFixtures.h"
#include "Support/Localization.h"
#include "Support/MediaFingerprint.h"
#include "Workspace/PlaybackClock.h"
#include "WorkspaceFixture.h"

using namespace talvian;
using namespace talvian::test;
namespace fs = std::filesystem;

namespace {

const std::string kMissingSourceStatus = "项目尚未打开：找不到原素材。";
const std::string kRelocatedStatus = "已核对并找回同一原片，剪辑已保留。请保存项目以记录新位置。";

// Project files on disk beside the controller's sources.
class WorkspaceProjectTest : public WorkspaceTest {
  protected:
    // A saved project of `source` (a digest project when `withDigest`), written to `file`.
    CutProject saveProjectOf(const fs::path& source, const fs::path& file, bool withDigest) {
        CutProject project = makeProject(source, 10, {CutRegion(1, 2, true), CutRegion(4, 5, false)},
                                         CutOptions(-40, 1.0, 0.2, DetectionMode::fixed));
        if (withDigest)
            project = SourceRelocation::prepareForSave(project, std::nullopt, Cancellation()).project;
        return VevazAvezud::save(project, file);
    }

    void waitIdle() {
        ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    }

    // The project as the backup keeps it once its source was hashed after the analysis.
    static CutProject withSourceDigest(CutProject project) {
        project.sourceSHA256 = MediaFingerprint::sha256(project.source, Cancellation());
        project.version = project.versionForBase(CutProject::kBaseDigest);
        return project;
    }

    // A fresh start with an empty recovery folder.
    void restartWithoutBackup() {
        workspace.reset();
        fs::remove_all(backupURL.parent_path());
        workspace = makeWorkspace();
    }
};

}  // namespace

TEST_F(WorkspaceProjectTest, AProjectWhoseDurationIsNotItsSourcesOpensLikeAChangedSource) {
    const fs::path talk = folder / "talk.wav";
    makeMedia("-f lavfi -i sine=frequency=440:sample_rate=48000:duration=5", talk);
    const MediaInfo probed = MediaProbe::probe(talk, std::make_shared<Cancellation>());
    ASSERT_EQ(probed.duration, 5.0);
    const std::string changedStatus = "项目尚未打开：原素材信息已变化，请重新定位并核对。";
    const std::string changedWithoutDigest = "源文件已变化，请重新导入并分析，避免用旧时间点剪错内容。";

    enum class Outcome { opens, card, refused };
    struct Case {
        const char* name;
        double duration;
        bool withDigest;
        bool fromBackup;
        Outcome outcome;
    };
    const double tolerance = kSourceDurationTolerance;
    const Case cases[] = {
        {"absurd", 1e300, true, false, Outcome::card},
        {"absurd, resumed from the backup", 1e300, true, true, Outcome::card},
        {"a few seconds longer", 8, true, false, Outcome::card},
        {"a few seconds shorter, no digest", 2, false, false, Outcome::refused},
        {"a few seconds shorter, resumed", 2, false, true, Outcome::refused},
        {"just over the tolerance", 5.03, true, false, Outcome::card},
        {"exactly the tolerance longer", 5 + tolerance, true, false, Outcome::opens},
        {"exactly the tolerance shorter", 5 - tolerance, false, false, Outcome::opens},
        {"the probed duration, resumed", 5, true, true, Outcome::opens},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CutProject project = makeProject(talk, c.duration, {CutRegion(1, 2, true)});
        project.info = probed;
        project.info.duration = c.duration;
        if (c.withDigest)
            project = SourceRelocation::prepareForSave(project, std::nullopt, Cancellation()).project;
        fs::path selection = folder / ("talk-" + std::to_string(++index) + ".quenlo.json");
        if (c.fromBackup) {
            workspace.reset();
            fs::remove_all(backupURL.parent_path());
            fs::create_directories(backupURL.parent_path());
            writeFile(backupURL, SessionBackup::encoded(project));
            workspace = makeWorkspace();
            ASSERT_EQ(workspace->document().sessionBackupName, "talk.wav");
            workspace->resumeSessionBackup();
            selection = backupURL;
        } else {
            VevazAvezud::save(project, selection);
            workspace->beginProjectLoad(selection);
        }
        waitIdle();
        switch (c.outcome) {
            case Outcome::opens:
                ASSERT_TRUE(workspace->document().project);
                EXPECT_EQ(workspace->document().project->info.duration, c.duration);
                EXPECT_EQ(workspace->document().source, talk);
                EXPECT_FALSE(workspace->document().projectRecovery);
                EXPECT_EQ(workspace->job().status, "已恢复项目，可继续调整和导出。");
                break;
            case Outcome::card:
                ASSERT_TRUE(workspace->document().projectRecovery);
                EXPECT_EQ(*workspace->document().projectRecovery,
                          (ProjectRecovery{selection, talk.string(), true, true}));
                EXPECT_EQ(workspace->job().status, changedStatus);
                EXPECT_TRUE(!workspace->document().project ||
                            workspace->document().project->info.duration == 5);
                break;
            case Outcome::refused:
                EXPECT_FALSE(workspace->document().projectRecovery);
                EXPECT_EQ(workspace->job().status, changedWithoutDigest);
                EXPECT_TRUE(!workspace->document().project ||
                            workspace->document().project->info.duration == 5);
                break;
        }
        workspace->setNotice(std::nullopt);
        if (workspace->document().projectRecovery) workspace->dismissProjectRecovery();
    }
}

// A raw stream of sound frames only guesses its length; its project keeps the decoded one,
// which the probe cannot confirm and the export checks instead.
TEST_F(WorkspaceProjectTest, AProjectOfASoundWhoseContainerGuessesItsLengthOpens) {
    const fs::path memo = folder / "memo.mp3";
    makeMedia(
        "-f lavfi -i \"aevalsrc='0.3*(2*random(0)-1)*lt(t,3)':d=8:s=44100\" -c:a libmp3lame -q:a 4 "
        "-write_xing 0",
        memo);
    const MediaInfo probed = MediaProbe::probe(memo, std::make_shared<Cancellation>());
    ASSERT_GT(8 - probed.duration, 1) << "the guess is far from the sound";
    CutProject project = makeProject(memo, 8.02, {CutRegion(3.3, 7.7, true)});
    project.info = probed;
    project.info.duration = 8.02;
    project = SourceRelocation::prepareForSave(project, std::nullopt, Cancellation()).project;
    const fs::path selection = folder / "memo.quenlo.json";
    VevazAvezud::save(project, selection);
    workspace->beginProjectLoad(selection);
    waitIdle();
    ASSERT_TRUE(workspace->document().project);
    EXPECT_EQ(workspace->document().project->info.duration, 8.02);
    EXPECT_FALSE(workspace->document().projectRecovery);
}

TEST_F(WorkspaceProjectTest, SelectionsThatAreNoProjectStartNoJob) {
    const fs::path text = folder / "notes.txt";
    writeFile(text, "not a project");
    const fs::path linked = folder / "linked-package";
    fs::create_directories(linked);
    saveProjectOf(sourceB, folder / "elsewhere.quenlo.json", false);
    fs::create_symlink(folder / "elsewhere.quenlo.json", linked / "review.quenlo.json");
    const fs::path empty = folder / "empty-package";
    fs::create_directories(empty);

    const std::string invalid = "请选择剪辑项目 JSON 文件，或完整的交接文件夹。";
    const std::string noProject =
        "此文件夹内没有有效的 review.quenlo.json。请选择完整的交接文件夹，或直接选择剪辑项目文件。";
    const std::pair<fs::path, std::string> cases[] = {
        {text, invalid}, {linked, noProject}, {empty, noProject}, {"relative.json", invalid}};
    for (const auto& [selection, message] : cases) {
        workspace->beginProjectLoad(selection);
        EXPECT_FALSE(workspace->job().busy) << selection;
        EXPECT_EQ(workspace->job().notice, message) << selection;
        EXPECT_EQ(workspace->lastDiagnosticError(), "发生错误。为保护隐私，详细错误文案已省略。")
            << selection;
    }
    EXPECT_EQ(ProjectSelection::projectURL(linked.parent_path() / "elsewhere.quenlo.json"),
              folder / "elsewhere.quenlo.json");
}

TEST_F(WorkspaceProjectTest, OpensProjectFilesOfAnyJsonCaseAndHandOffFolders) {
    const fs::path upper = folder / "SAVED.JSON";
    const CutProject saved = saveProjectOf(sourceB, upper, false);
    window.chosenProject = upper;
    workspace->openProject();
    ASSERT_EQ(window.openPanels.size(), 1u);
    EXPECT_EQ(window.openPanels[0].title, "打开剪辑项目或交接包");
    EXPECT_TRUE(workspace->job().busy);
    EXPECT_EQ(workspace->job().status, "正在检查项目与原素材");
    waitIdle();
    EXPECT_EQ(workspace->document().project, saved);
    EXPECT_EQ(workspace->document().source, sourceB);
    EXPECT_EQ(workspace->detection().cutOptions, saved.options);
    EXPECT_FALSE(workspace->guards().canUndoOptions);
    EXPECT_EQ(workspace->job().progress, 1.0);
    EXPECT_EQ(workspace->job().status, "已恢复项目，可继续调整和导出。");

    const fs::path package = folder / "Talk 剪映交接";
    writePackage(package, "talk.wav", "packaged sound");
    workspace->beginProjectLoad(package);
    waitIdle();
    ASSERT_TRUE(workspace->document().project);
    EXPECT_EQ(workspace->document().source, package / "media/talk.wav");
    EXPECT_TRUE(workspace->document().project->packagedSource);
}

TEST_F(WorkspaceProjectTest, AMissingSourceLeavesTheCardAndTheOpenEditAndARetryOpensIt) {
    open(sourceA);
    workspace->toggleCut(ids()[0]);
    const auto edit = *workspace->document().project;
    const fs::path file = folder / "b.quenlo.json";
    const CutProject saved = saveProjectOf(sourceB, file, false);
    fs::rename(sourceB, folder / "away.wav");

    workspace->beginProjectLoad(file);
    waitIdle();
    ASSERT_TRUE(workspace->document().projectRecovery);
    EXPECT_EQ(*workspace->document().projectRecovery,
              (ProjectRecovery{file, sourceB.string(), false, false}));
    EXPECT_EQ(workspace->job().status, kMissingSourceStatus);
    EXPECT_EQ(workspace->job().progress, 0);
    EXPECT_EQ(workspace->document().project, edit);
    EXPECT_EQ(workspace->document().source, sourceA);
    EXPECT_TRUE(workspace->guards().canUndoCut);

    // Without a recorded identity the card offers no relocation.
    window.chosenSource = folder / "away.wav";
    workspace->relocateSource(workspace->document().projectRecovery);
    EXPECT_TRUE(window.openPanels.empty());
    EXPECT_FALSE(workspace->job().busy);

    fs::rename(folder / "away.wav", sourceB);
    workspace->retryProjectLoad();
    waitIdle();
    EXPECT_FALSE(workspace->document().projectRecovery);
    EXPECT_EQ(workspace->document().project, saved);
    EXPECT_EQ(workspace->document().source, sourceB);
    ASSERT_EQ(workspace->document().recentSessions.size(), 1u);
    EXPECT_EQ(workspace->document().recentSessions[0].project, withSourceDigest(edit));
}

TEST_F(WorkspaceProjectTest, ASourceThatVanishesAfterTheCheckNeverReceivesTheProject) {
    open(sourceA);
    workspace->toggleCut(ids()[0]);
    const auto edit = *workspace->document().project;
    const fs::path file = folder / "b.quenlo.json";
    saveProjectOf(sourceB, file, true);

    // The check passes; the file goes the moment the load's completion reaches the main thread,
    // after the reports of its reading (the last one says it was read whole).
    workspace->beginProjectLoad(file);
    const BeforeNextQueuedCall removal([&] { fs::remove(sourceB); },
                                       [&] { return workspace->job().progress >= 1.0; });
    waitIdle();
    ASSERT_FALSE(fs::exists(sourceB));
    EXPECT_EQ(workspace->document().projectRecovery, (ProjectRecovery{file, sourceB.string(), true, false}));
    EXPECT_EQ(workspace->job().status, kMissingSourceStatus);
    EXPECT_EQ(workspace->document().source, sourceA);
    EXPECT_EQ(workspace->document().project, edit);
    EXPECT_TRUE(workspace->guards().canUndoCut);
}

TEST_F(WorkspaceProjectTest, AProjectIsNotOpenedOverAnEditThatCannotBeBackedUp) {
    workspace.reset();
    Workspace holder(players, backupURL);
    workspace = makeWorkspace();
    open(sourceA);
    const auto edit = *workspace->document().project;
    const fs::path file = folder / "b.quenlo.json";
    saveProjectOf(sourceB, file, false);

    workspace->beginProjectLoad(file);
    waitIdle();
    EXPECT_EQ(workspace->job().notice, "当前剪辑尚未备份，请先保存剪辑项目，再打开其他原片或剪辑项目。");
    EXPECT_EQ(workspace->job().status, "当前剪辑尚未备份，请先保存剪辑项目，再打开其他原片或剪辑项目。");
    EXPECT_EQ(workspace->document().source, sourceA);
    EXPECT_EQ(workspace->document().project, edit);
    EXPECT_NE(workspace->detection().cutOptions, (CutOptions(-40, 1.0, 0.2, DetectionMode::fixed)));
}

TEST_F(WorkspaceProjectTest, AChangedSourceIsRelocatedFromTheCardAndSavingRecordsTheNewPlace) {
    const fs::path file = folder / "b.quenlo.json";
    const CutProject saved = saveProjectOf(sourceB, file, true);
    const fs::path moved = folder / "moved/b renamed.wav";
    fs::create_directories(moved.parent_path());
    fs::copy_file(sourceB, moved);
    writeFile(sourceB, "another recording");

    workspace->beginProjectLoad(file);
    waitIdle();
    EXPECT_EQ(workspace->document().projectRecovery, (ProjectRecovery{file, sourceB.string(), true, true}));
    EXPECT_EQ(workspace->job().status, "项目尚未打开：原素材信息已变化，请重新定位并核对。");

    window.chosenSource = moved;
    workspace->relocateSource(workspace->document().projectRecovery);
    ASSERT_EQ(window.openPanels.size(), 1u);
    EXPECT_EQ(window.openPanels[0].title, "重新定位原素材，保留剪辑");
    EXPECT_EQ(workspace->job().status, "正在核对所选原片");
    waitIdle();
    EXPECT_EQ(workspace->job().status, kRelocatedStatus);
    EXPECT_FALSE(workspace->document().projectRecovery);
    EXPECT_TRUE(workspace->document().sourceLocationNeedsSaving);
    EXPECT_EQ(workspace->document().source, moved);
    ASSERT_TRUE(workspace->document().project);
    EXPECT_EQ(workspace->document().project->cuts, saved.cuts);
    EXPECT_EQ(workspace->document().project->source, moved.string());
    // The file on disk still names the old place until it is saved.
    EXPECT_EQ(readProjectFile(file).source, sourceB.string());

    window.chosenSaveLocation = file;
    workspace->saveProject();
    ASSERT_EQ(window.savePanels.size(), 1u);
    EXPECT_EQ(window.savePanels[0].defaultName, "口播剪辑.quenlo.json");
    waitIdle();
    EXPECT_EQ(workspace->job().status, "已保存项目与原片身份，搬移后可重新定位原素材。");
    EXPECT_FALSE(workspace->document().sourceLocationNeedsSaving);
    EXPECT_EQ(readProjectFile(file).source, moved.string());
}

TEST_F(WorkspaceProjectTest, RelocatingTheOpenProjectRepointsItAndAWrongFileChangesNothing) {
    const fs::path file = folder / "a.quenlo.json";
    saveProjectOf(sourceA, file, true);
    workspace->beginProjectLoad(file);
    waitIdle();
    const auto opened = *workspace->document().project;
    EXPECT_TRUE(workspace->guards().canRelocateSource);

    window.chosenSource = sourceB;
    workspace->relocateSource(std::nullopt);
    waitIdle();
    EXPECT_EQ(workspace->job().notice, "所选文件内容与原片不同，不能沿用这些切点。文件同名也不能替代原片。");
    EXPECT_EQ(workspace->document().project, opened);

    const fs::path moved = folder / "a-moved.wav";
    fs::rename(sourceA, moved);
    window.chosenSource = moved;
    // The playhead, moved as the typed jump moves it, stays where it was.
    players.scripted(&workspace->player())->finishLoading(10);
    ASSERT_TRUE(waitUntil([&] { return workspace->playback().previewReady; }));
    ASSERT_TRUE(workspace->jumpToSourceTime("3.5"));
    workspace->relocateSource(std::nullopt);
    EXPECT_EQ(window.openPanels.back().startFolder, folder.path());
    waitIdle();
    EXPECT_EQ(workspace->job().status, kRelocatedStatus);
    EXPECT_EQ(workspace->document().source, moved);
    EXPECT_EQ(workspace->document().project->source, moved.string());
    EXPECT_EQ(workspace->document().project->cuts, opened.cuts);
    EXPECT_EQ(workspace->playbackClock().position(), 3.5);
    EXPECT_FALSE(workspace->document().cutOutput);
    EXPECT_TRUE(workspace->document().sourceLocationNeedsSaving);
}

TEST_F(WorkspaceProjectTest, CancellingChecksEndsTheLoadLaterAndTheSaveAtOnce) {
    const fs::path file = folder / "a.quenlo.json";
    saveProjectOf(sourceA, file, false);
    workspace->beginProjectLoad(file);
    workspace->cancelCut();
    EXPECT_TRUE(workspace->job().busy);
    waitIdle();
    EXPECT_EQ(workspace->job().status, "已取消项目校验，原片未改动。");
    EXPECT_FALSE(workspace->document().project);

    open(sourceA);
    const fs::path target = folder / "saved.quenlo.json";
    workspace->beginProjectSave(*workspace->document().project, target);
    EXPECT_EQ(workspace->job().status, "正在核对原片并保存项目");
    workspace->cancelCut();
    EXPECT_FALSE(workspace->job().busy);
    EXPECT_EQ(workspace->job().status, "已取消原片核对，当前剪辑与项目文件未改动。");
    ASSERT_TRUE(workspace->shutdown(std::chrono::seconds(10)));
    QCoreApplication::processEvents();
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(workspace->job().status, "已取消原片核对，当前剪辑与项目文件未改动。");
}

TEST_F(WorkspaceProjectTest, SavingOverTheSourceFailsAndKeepsTheEdit) {
    open(sourceA);
    const auto edit = *workspace->document().project;
    workspace->beginProjectSave(edit, sourceA);
    waitIdle();
    EXPECT_EQ(workspace->job().notice, "项目文件不能覆盖原始素材，请另选保存位置。");
    EXPECT_EQ(workspace->document().project, edit);
    EXPECT_EQ(readFile(sourceA), "a");
}

TEST_F(WorkspaceProjectTest, ReselectingThroughALinkKeepsTheProjectsOwnSourcePath) {
    open(sourceA);
    const auto edit = *workspace->document().project;
    const fs::path link = folder / "link.wav";
    fs::create_symlink(sourceA, link);

    window.chosenSource = sourceB;
    workspace->reselectPreviewSource();
    EXPECT_EQ(workspace->job().notice, "请选择当前的原素材。要换成其他素材，请使用“导入口播素材…”。");
    EXPECT_FALSE(workspace->job().busy);

    window.chosenSource = link;
    workspace->reselectPreviewSource();
    EXPECT_EQ(window.openPanels.back().title, "重新选择当前素材，保留剪辑");
    EXPECT_EQ(workspace->job().status, "正在检查原素材");
    waitIdle();
    EXPECT_EQ(workspace->job().status, "已重新选择原素材，剪辑已保留。可继续试听或分析。");
    EXPECT_EQ(workspace->document().source, sourceA);
    EXPECT_EQ(workspace->document().project, edit);

    writeFile(sourceA, "changed recording");
    workspace->reselectPreviewSource();
    waitIdle();
    EXPECT_EQ(workspace->job().notice, "源文件已变化，请重新导入并分析，避免用旧时间点剪错内容。");
    EXPECT_EQ(workspace->document().project, edit);
}

// Without an edit, choosing the recording again is worth saying only when an import could open
// it: a file the import refused is refused again with the import's sentence, never greeted as
// found.
TEST_F(WorkspaceProjectTest, ReselectingARecordingWithoutAnEditChecksItAsAnImportDoes) {
    const std::string unrecognised = "无法识别原片，可能已损坏或不是音视频。请选择视频或音频文件。";
    const fs::path talk = folder / "talk.wav";
    makeMedia("-f lavfi -i sine=frequency=440:sample_rate=48000:duration=1", talk);
    const fs::path text = folder / "text.mp4";
    writeFile(text, "not a recording at all");
    const fs::path empty = folder / "empty.mp3";
    writeFile(empty, "");
    struct Case {
        const char* name;
        fs::path file;
        std::string status;
    };
    const Case cases[] = {
        {"a text file named as a video", text, unrecognised},
        {"an empty file", empty, unrecognised},
        {"a recording", talk, "已重新选择原素材，剪辑已保留。可继续试听或分析。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The import's own refusal leaves the recording on screen with no edit.
        analysis.failure = unrecognised;
        workspace->loadSource(c.file, true);
        waitIdle();
        ASSERT_FALSE(workspace->document().project);
        ASSERT_EQ(workspace->document().source, c.file);

        window.chosenSource = c.file;
        workspace->reselectPreviewSource();
        waitIdle();
        EXPECT_EQ(workspace->job().status, c.status);
        EXPECT_EQ(workspace->document().source, c.file);
    }
}

TEST_F(WorkspaceProjectTest, DismissingTheCardSaysWhetherAnEditIsOpen) {
    const fs::path file = folder / "b.quenlo.json";
    saveProjectOf(sourceB, file, false);
    fs::remove(sourceB);
    workspace->beginProjectLoad(file);
    waitIdle();
    ASSERT_TRUE(workspace->document().projectRecovery);
    workspace->dismissProjectRecovery();
    EXPECT_FALSE(workspace->document().projectRecovery);
    EXPECT_EQ(workspace->job().status, "已关闭恢复提示，可重新打开项目。");

    open(sourceA);
    workspace->beginProjectLoad(file);
    waitIdle();
    workspace->dismissProjectRecovery();
    EXPECT_EQ(workspace->job().status, "已关闭恢复提示，当前剪辑未改动。");
}

TEST_F(WorkspaceProjectTest, TheLastSessionAndRecentSessionsReopenThroughTheLoadPath) {
    open(sourceA);
    workspace->toggleCut(ids()[0]);
    const auto editA = *workspace->document().project;
    open(sourceB);
    const auto editB = *workspace->document().project;
    ASSERT_EQ(workspace->document().recentSessions.size(), 1u);

    workspace->resumeRecentSession(workspace->document().recentSessions[0].id);
    waitIdle();
    EXPECT_EQ(workspace->document().project, withSourceDigest(editA));
    ASSERT_EQ(workspace->document().recentSessions.size(), 1u);
    EXPECT_EQ(workspace->document().recentSessions[0].project, withSourceDigest(editB));
    EXPECT_EQ(workspace->document().recentSessions[0].origin, "switching");

    workspace->resumeRecentSession(Uuid::random());
    EXPECT_EQ(workspace->job().notice, "这份先前剪辑已不在列表中，请打开已保存的项目。");

    workspace.reset();
    workspace = makeWorkspace();
    EXPECT_EQ(workspace->document().sessionBackupName, "a.wav");
    workspace->resumeSessionBackup();
    waitIdle();
    EXPECT_EQ(workspace->document().project, withSourceDigest(editA));
    EXPECT_EQ(workspace->document().recentSessions.size(), 1u);

    workspace->revealSessionBackup();
    EXPECT_EQ(desktop.revealedFiles, std::vector<fs::path>{backupURL});
}

TEST_F(WorkspaceProjectTest, ATouchedSourceIsResumedWithEveryDecisionAndAChangedOneIsNot) {
    const std::string changedStatus = "项目尚未打开：原素材信息已变化，请重新定位并核对。";
    const std::string changedWithoutDigest = "源文件已变化，请重新导入并分析，避免用旧时间点剪错内容。";
    const auto touch = [this] {
        test::setModifiedAt(sourceA, SourceMetadata::read(sourceA).modifiedAt + 3600);
    };
    const auto changeAByte = [this, touch] {
        test::changeByteInPlace(sourceA, 0);
        touch();
    };
    const auto untouched = [] {};
    enum class Via { lastSession, recentSessions };
    enum class Outcome { opens, card, refused };
    struct Case {
        const char* name;
        Via via;
        bool olderBackup;  // written before backups recorded the digest
        std::function<void()> change;
        Outcome outcome;
    };
    const Case cases[] = {
        {"touched, the last session", Via::lastSession, false, touch, Outcome::opens},
        {"touched, a recent session", Via::recentSessions, false, touch, Outcome::opens},
        {"a changed byte, the last session", Via::lastSession, false, changeAByte, Outcome::card},
        {"a changed byte, a recent session", Via::recentSessions, false, changeAByte, Outcome::card},
        {"an older backup, untouched", Via::lastSession, true, untouched, Outcome::opens},
        {"an older backup, touched", Via::lastSession, true, touch, Outcome::refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(sourceA, "a recording of the same size");
        restartWithoutBackup();
        open(sourceA);
        workspace->toggleCut(ids()[0]);
        workspace->toggleCut(ids()[2]);
        const CutProject edit = *workspace->document().project;
        ASSERT_TRUE(workspace->document().sessionBackupSaved);
        if (c.via == Via::recentSessions) open(sourceB);
        if (c.olderBackup) {
            writeFile(backupURL, SessionBackup::encoded(edit));
        } else if (c.via == Via::lastSession) {
            EXPECT_EQ(*SessionBackup::project(backupURL), withSourceDigest(edit));
        }

        workspace.reset();
        c.change();
        workspace = makeWorkspace();
        if (c.via == Via::lastSession) {
            ASSERT_EQ(workspace->document().sessionBackupName, "a.wav");
            workspace->resumeSessionBackup();
        } else {
            ASSERT_EQ(workspace->document().recentSessions.size(), 1u);
            workspace->resumeRecentSession(workspace->document().recentSessions[0].id);
        }
        waitIdle();
        switch (c.outcome) {
            case Outcome::opens:
                EXPECT_EQ(workspace->job().status, "已恢复项目，可继续调整和导出。");
                ASSERT_TRUE(workspace->document().project);
                EXPECT_EQ(workspace->document().project->cuts, edit.cuts);
                EXPECT_EQ(workspace->document().project->options, edit.options);
                EXPECT_EQ(workspace->document().source, sourceA);
                EXPECT_EQ(workspace->document().project->modifiedAt,
                          SourceMetadata::read(sourceA).modifiedAt);
                EXPECT_NO_THROW(workspace->document().project->validateSource());
                // The backup now records the file as it is, so the next start opens it directly.
                EXPECT_EQ(SessionBackup::project(backupURL)->modifiedAt,
                          SourceMetadata::read(sourceA).modifiedAt);
                break;
            case Outcome::card:
                EXPECT_EQ(workspace->job().status, changedStatus);
                ASSERT_TRUE(workspace->document().projectRecovery);
                EXPECT_TRUE(workspace->document().projectRecovery->sourceChanged);
                EXPECT_FALSE(workspace->document().project);
                break;
            case Outcome::refused:
                EXPECT_EQ(workspace->job().status, changedWithoutDigest);
                EXPECT_FALSE(workspace->document().projectRecovery);
                EXPECT_FALSE(workspace->document().project);
                break;
        }
    }
}

// A save records the digest of the version the session analysed, never whatever the file holds
// now: a file only touched, or the same bytes written back, is saved with the analysed digest at
// its new time; other content under the name is refused, and neither the project file nor the
// session backup records its digest. What a save proved is what the session checks next: a rewrite
// with the time put back after it is refused by the next save.
TEST_F(WorkspaceProjectTest, ASaveRecordsTheAnalysedDigestAndRefusesOtherContent) {
    const std::string changed = "源文件已变化，请重新导入并分析，避免用旧时间点剪错内容。";
    const fs::path file = folder / "saved.quenlo.json";
    for (const FileChange& change : fileChanges()) {
        SCOPED_TRACE(change.name);
        writeFile(sourceA, "a recording of the same size");
        restartWithoutBackup();
        fs::remove(file);
        open(sourceA);
        const std::string analysed = MediaFingerprint::sha256(sourceA, Cancellation());
        change.apply(sourceA);

        window.chosenSaveLocation = file;
        workspace->saveProject();
        waitIdle();
        if (change.sameContent) {
            EXPECT_EQ(workspace->job().status, "已保存项目与原片身份，搬移后可重新定位原素材。");
            const CutProject saved = readProjectFile(file);
            EXPECT_EQ(saved.sourceSHA256, analysed);
            EXPECT_EQ(saved.modifiedAt, SourceMetadata::read(sourceA).modifiedAt);

            rewriteInPlaceWithTimePutBack(sourceA, false);
            fs::remove(file);
            workspace->saveProject();
            waitIdle();
            // The saved project records the digest: the refusal offers to find the recording again.
            EXPECT_EQ(workspace->job().status,
                      "原素材的文件信息已变化。可重新定位并核对原片，保留已有剪辑。\n" +
                          pathForMessage(sourceA.string()));
        } else {
            EXPECT_EQ(workspace->job().status, changed);
        }
        EXPECT_FALSE(fs::exists(file));
        ASSERT_TRUE(waitUntil([&] { return workspace->document().sessionBackupSaved; }));
        EXPECT_EQ(SessionBackup::project(backupURL)->sourceSHA256, analysed);
    }
}

TEST_F(WorkspaceProjectTest, ResumingATouchedSourceAgainAndAgainAddsNoRecentEntry) {
    enum class Via { lastSession, recentSessions };
    struct Case {
        const char* name;
        Via via;
        std::vector<std::string> recentSources;  // listed after every resume
    };
    const Case cases[] = {
        {"the last session", Via::lastSession, {}},
        {"a recent session", Via::recentSessions, {"b.wav"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(sourceA, "a recording of the same size");
        restartWithoutBackup();
        open(sourceA);
        workspace->toggleCut(ids()[0]);
        const CutProject edit = *workspace->document().project;
        if (c.via == Via::recentSessions) open(sourceB);
        for (int resume = 1; resume <= 3; ++resume) {
            SCOPED_TRACE(resume);
            workspace.reset();
            test::setModifiedAt(sourceA, SourceMetadata::read(sourceA).modifiedAt + 3600);
            workspace = makeWorkspace();
            if (c.via == Via::recentSessions && resume == 1) {
                ASSERT_EQ(workspace->document().recentSessions.size(), 1u);
                workspace->resumeRecentSession(workspace->document().recentSessions[0].id);
            } else {
                ASSERT_EQ(workspace->document().sessionBackupName, "a.wav");
                workspace->resumeSessionBackup();
            }
            waitIdle();
            ASSERT_EQ(workspace->job().status, "已恢复项目，可继续调整和导出。");
            EXPECT_EQ(workspace->document().project->cuts, edit.cuts);
            std::vector<std::string> sources;
            for (const RecentSession& session : workspace->document().recentSessions)
                sources.push_back(fs::path(session.project.source).filename());
            EXPECT_EQ(sources, c.recentSources);
        }
    }
}

TEST_F(WorkspaceProjectTest, CancellingTheResumeOfATouchedSourceOpensNothing) {
    writeFile(sourceA, std::string(8 * MediaFingerprint::kChunkBytes, 'x'));
    restartWithoutBackup();
    open(sourceA);
    workspace.reset();
    test::setModifiedAt(sourceA, SourceMetadata::read(sourceA).modifiedAt + 60);
    workspace = makeWorkspace();
    workspace->resumeSessionBackup();
    EXPECT_EQ(workspace->job().status, "正在检查项目与原素材");
    workspace->cancelCut();
    waitIdle();
    EXPECT_EQ(workspace->job().status, "已取消项目校验，原片未改动。");
    EXPECT_FALSE(workspace->document().project);
    EXPECT_FALSE(workspace->document().projectRecovery);
}

TEST_F(WorkspaceProjectTest, RelocationChecksTheStoredDurationAgainstTheSource) {
    const fs::path talk = folder / "talk.wav";
    makeMedia("-f lavfi -i sine=frequency=440:sample_rate=48000:duration=5", talk);
    const MediaInfo probed = MediaProbe::probe(talk, std::make_shared<Cancellation>());
    ASSERT_EQ(probed.duration, 5.0);
    struct Case {
        const char* name;
        double duration;
        bool relocates;
    };
    const Case cases[] = {
        {"absurd", 1e300, false},
        {"a few seconds off", 8, false},
        {"exact", 5, true},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restartWithoutBackup();
        CutProject project = makeProject(talk, c.duration, {CutRegion(1, 2, true)});
        project.info = probed;
        project.info.duration = c.duration;
        project = SourceRelocation::prepareForSave(project, std::nullopt, Cancellation()).project;
        const fs::path selection = folder / ("talk-" + std::to_string(++index) + ".quenlo.json");
        VevazAvezud::save(project, selection);
        // Touched since the save: the open offers to find the same recording again.
        test::setModifiedAt(talk, SourceMetadata::read(talk).modifiedAt + 60);
        workspace->beginProjectLoad(selection);
        waitIdle();
        const auto recovery = workspace->document().projectRecovery;
        ASSERT_TRUE(recovery);
        EXPECT_TRUE(recovery->sourceChanged);

        window.chosenSource = talk;
        workspace->relocateSource(recovery);
        waitIdle();
        if (c.relocates) {
            EXPECT_EQ(workspace->job().status, kRelocatedStatus);
            ASSERT_TRUE(workspace->document().project);
            EXPECT_EQ(workspace->document().project->info.duration, 5.0);
            EXPECT_EQ(workspace->document().project->cuts, project.cuts);
            EXPECT_FALSE(workspace->document().projectRecovery);
            EXPECT_EQ(SessionBackup::project(backupURL)->info.duration, 5.0);
        } else {
            // The content is proven the same: the wrong value is the project's, and the sentence
            // sends the user to a fresh import, not to another relocation.
            EXPECT_EQ(
                workspace->job().notice,
                "所选文件就是原片，但剪辑项目中记录的时长与它不符，剪辑项目可能已损坏。请重新导入原片并分"
                "析；原片和剪辑项目都未改动。");
            EXPECT_NE(workspace->job().status, kRelocatedStatus);
            EXPECT_FALSE(workspace->document().project);
            EXPECT_EQ(workspace->document().projectRecovery, recovery) << "the card stays for another try";
            EXPECT_FALSE(SessionBackup::project(backupURL)) << "nothing of it became the last session";
        }
    }
}

TEST_F(WorkspaceProjectTest, WithTheBackupHeldElsewhereOnlyAnEditEqualToItsSavedFileIsReplaced) {
    // The last session names b.wav; then another instance takes the backup for good.
    const CutProject lastSession = makeProject(sourceB, 10, {CutRegion(1, 2, true)});
    workspace.reset();
    SessionBackup(backupURL).write(lastSession, false, RecentSession::Origin::switching);
    const ForeignBackupLock lock(backupURL);
    ASSERT_TRUE(lock.held);
    const fs::path projectOfB = folder / "b.quenlo.json";
    saveProjectOf(sourceB, projectOfB, false);
    const fs::path sampleFile = resourcesFolder() / "Samples" / "sample-talk.mp4";
    const std::string refused = "当前剪辑尚未备份，请先保存剪辑项目，再打开其他原片或剪辑项目。";

    const struct {
        const char* name;
        std::function<void()> switchMaterial;
        fs::path arrives;
    } switches[] = {
        {"import",
         [&] {
             window.chosen = sourceB;
             workspace->importFiles();
         },
         sourceB},
        {"sample", [&] { workspace->sample(); }, sampleFile},
        {"open",
         [&] {
             window.chosenProject = projectOfB;
             workspace->openProject();
         },
         sourceB},
        {"resume", [&] { workspace->resumeSessionBackup(); }, sourceB},
    };
    for (const auto& [name, switchMaterial, arrives] : switches) {
        SCOPED_TRACE(name);
        workspace = makeWorkspace();
        ASSERT_EQ(workspace->document().sessionBackupName, "b.wav");
        open(sourceA);
        workspace->toggleCut(ids()[0]);
        ASSERT_FALSE(workspace->document().sessionBackupSaved);
        const auto edit = *workspace->document().project;

        switchMaterial();
        waitIdle();
        EXPECT_EQ(workspace->job().notice, refused);
        EXPECT_EQ(workspace->document().source, sourceA);
        EXPECT_EQ(workspace->document().project, edit);

        window.chosenSaveLocation = folder / "a.quenlo.json";
        workspace->saveProject();
        waitIdle();
        ASSERT_EQ(workspace->job().status, "已保存项目与原片身份，搬移后可重新定位原素材。");
        // An edit after the save is not in the file: still refused, until it is undone.
        workspace->toggleCut(ids()[1]);
        workspace->setNotice(std::nullopt);
        switchMaterial();
        waitIdle();
        EXPECT_EQ(workspace->job().notice, refused);
        EXPECT_EQ(workspace->document().source, sourceA);

        workspace->undoCut();
        workspace->setNotice(std::nullopt);
        switchMaterial();
        waitIdle();
        EXPECT_EQ(workspace->document().source, arrives);
        EXPECT_FALSE(workspace->job().notice);
        ASSERT_TRUE(workspace->document().project);
        EXPECT_EQ(workspace->document().project->source, arrives.string());
        EXPECT_FALSE(workspace->document().sessionBackupSaved) << "the backup is still held elsewhere";
    }
}
