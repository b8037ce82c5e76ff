// Closing the window while the edit on screen is neither in the backup nor in a saved project
// file asks first; with the edit safe it closes at once. The backup is made to fail the two ways
// a user meets: something in the way of the backup file, another instance holding its lock.

#include <QElapsedTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>

#include <memory>
#include <optional>
#include <ostream>

#include "Model/ProjectFiles.h"
#include "Panels/FilePanel.h"
#include "ShellFixture.h"

namespace talvian::test {
namespace {

namespace fs = std::filesystem;

enum class BackupFailure { none, folderInTheWay, lockHeldElsewhere };
enum class Answer { cancel, save, quitWithoutSaving };

void PrintTo(BackupFailure failure, std::ostream* out) {
    *out << (failure == BackupFailure::none             ? "BackupWorks"
             : failure == BackupFailure::folderInTheWay ? "FolderInTheWay"
                                                        : "LockHeldElsewhere");
}
void PrintTo(Answer answer, std::ostream* out) {
    *out << (answer == Answer::cancel ? "Cancel" : answer == Answer::save ? "Save" : "QuitWithoutSaving");
}

// Acts on the next file panel once it runs modally: `file` chosen, or cancelled without one.
// A polling timer, so that it also fires inside the panel's own event loop.
void answerNextPanel(std::optional<fs::path> file) {
    auto* poll = new QTimer(qApp);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(poll, &QTimer::timeout, poll, [poll, clock, file] {
        auto* panel = qobject_cast<FilePanel*>(QApplication::activeModalWidget());
        if (!panel && clock->elapsed() < 10000) return;
        poll->stop();
        poll->deleteLater();
        ASSERT_NE(panel, nullptr) << "no file panel";
        // The close question's answer "save" opens the project's save panel, titled as its item.
        EXPECT_EQ(panel->windowTitle(), QStringLiteral("保存剪辑项目"));
        if (!file) return panel->files().reject();
        panel->files().selectFile(QString::fromStdString(file->string()));
        QMetaObject::invokeMethod(&panel->files(), "accept");
    });
    poll->start(20);
}

class CloseWithEdit : public ShellTest {
  protected:
    std::unique_ptr<ForeignBackupLock> foreignLock;
    fs::path projectFile = folder / "saved" / "口播剪辑.quenlo.json";

    // The window with an analysed recording and one pause kept, the backup failing as asked.
    void editWith(BackupFailure failure) {
        if (failure == BackupFailure::folderInTheWay) fs::create_directories(backupURL);
        if (failure == BackupFailure::lockHeldElsewhere) {
            // The controller made in SetUp holds the lock itself; the other instance takes it first.
            workspace.reset();
            foreignLock = std::make_unique<ForeignBackupLock>(backupURL);
            ASSERT_TRUE(foreignLock->held);
            workspace = makeWorkspace();
        }
        showWindow();
        open(sourceA);
        workspace->toggleCut(ids().front());
        settle();
        ASSERT_EQ(workspace->document().sessionBackupSaved, failure == BackupFailure::none);
        fs::create_directories(projectFile.parent_path());
    }

    QMessageBox* question() { return qobject_cast<QMessageBox*>(mainWindow->closeQuestion()); }
};

class CloseWithFailingBackup : public CloseWithEdit,
                               public testing::WithParamInterface<std::tuple<BackupFailure, Answer>> {};

TEST_P(CloseWithFailingBackup, AsksAndDoesWhatTheAnswerSays) {
    const auto [failure, answer] = GetParam();
    editWith(failure);
    const CutProject edit = *workspace->document().project;

    mainWindow->close();
    settle();
    ASSERT_TRUE(question()) << "closed without asking";
    EXPECT_TRUE(mainWindow->isVisible());
    EXPECT_TRUE(question()->isVisible());
    EXPECT_EQ(
        question()->text(),
        QStringLiteral("当前剪辑尚未备份，也没有保存为剪辑项目，退出后将无法找回。要先保存剪辑项目吗？"));
    QStringList buttons;
    for (auto* button : question()->buttons()) buttons << button->text();
    buttons.sort();
    QStringList expected{"保存剪辑项目…", "不保存，直接退出", "取消"};
    expected.sort();
    EXPECT_EQ(buttons, expected);
    // Closing again while it is up asks no second question.
    QWidget* first = mainWindow->closeQuestion();
    mainWindow->close();
    settle();
    EXPECT_EQ(mainWindow->closeQuestion(), first);

    switch (answer) {
        case Answer::cancel:
            buttonWithText(*question(), "取消")->click();
            settle();
            EXPECT_TRUE(mainWindow->isVisible());
            EXPECT_EQ(workspace->document().project, edit);
            EXPECT_FALSE(fs::exists(projectFile));
            // Asked again on the next close.
            mainWindow->close();
            settle();
            EXPECT_TRUE(question());
            EXPECT_TRUE(mainWindow->isVisible());
            break;
        case Answer::save: {
            answerNextPanel(projectFile);
            buttonWithText(*question(), "保存剪辑项目…")->click();
            EXPECT_TRUE(waitUntil([&] { return !mainWindow->isVisible(); }))
                << "still open; notice: " << workspace->job().notice.value_or("(none)");
            ASSERT_TRUE(fs::exists(projectFile));
            const CutProject saved = VevazAvezud::load(projectFile, Cancellation()).project;
            EXPECT_EQ(saved.cuts, edit.cuts);
            EXPECT_FALSE(saved.cuts.front().remove);
            break;
        }
        case Answer::quitWithoutSaving:
            buttonWithText(*question(), "不保存，直接退出")->click();
            EXPECT_TRUE(waitUntil([&] { return !mainWindow->isVisible(); }));
            EXPECT_FALSE(fs::exists(projectFile));
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    FailureAndAnswer, CloseWithFailingBackup,
    testing::Combine(testing::Values(BackupFailure::folderInTheWay, BackupFailure::lockHeldElsewhere),
                     testing::Values(Answer::cancel, Answer::save, Answer::quitWithoutSaving)),
    [](const testing::TestParamInfo<CloseWithFailingBackup::ParamType>& info) {
        return testing::PrintToString(std::get<0>(info.param)) +
               testing::PrintToString(std::get<1>(info.param));
    });

// A save cancelled in its panel leaves the window and the edit where they are.
TEST_F(CloseWithEdit, ASaveCancelledInItsPanelKeepsTheWindow) {
    editWith(BackupFailure::folderInTheWay);
    const CutProject edit = *workspace->document().project;
    mainWindow->close();
    settle();
    ASSERT_TRUE(question());
    answerNextPanel(std::nullopt);
    buttonWithText(*question(), "保存剪辑项目…")->click();
    EXPECT_TRUE(waitUntil([&] { return !question(); }));
    settle();
    EXPECT_TRUE(mainWindow->isVisible());
    EXPECT_EQ(workspace->document().project, edit);
    EXPECT_FALSE(fs::exists(projectFile));
}

// What 保存剪辑项目… in the question leads to, however the save goes: the window closes only once
// the edit is in a project file; otherwise it stays with the edit and says why (a cancelled
// panel says nothing, as nothing happened). While another job runs no save starts: the question
// and then the notice say to wait for the job or cancel it, and that job's end saves nothing.
TEST_F(CloseWithEdit, SaveFromTheQuestionAlwaysLeadsSomewhere) {
    const QString waitOrCancel = QStringLiteral("请等待当前任务完成，或先取消任务。");
    enum class Situation { runningJob, failingSave, cancelledPanel, successfulSave };
    struct Case {
        const char* name;
        Situation situation;
        bool windowOpen;
        std::optional<std::string> notice;
    };
    const std::string sourceGone = "找不到项目的原素材。请将原素材放回此路径后重试：\n" + sourceA.string();
    for (const Case& c : {
             Case{"a re-analysis runs", Situation::runningJob, true, waitOrCancel.toStdString()},
             Case{"the save fails", Situation::failingSave, true, sourceGone},
             Case{"the panel is cancelled", Situation::cancelledPanel, true, std::nullopt},
             Case{"the save succeeds", Situation::successfulSave, false, std::nullopt},
         }) {
        SCOPED_TRACE(c.name);
        mainWindow.reset();
        workspace.reset();
        fs::remove_all(backupURL.parent_path());
        fs::remove_all(projectFile.parent_path());
        if (!fs::exists(sourceA)) writeFile(sourceA, "a");
        workspace = makeWorkspace();
        editWith(BackupFailure::folderInTheWay);
        const CutProject edit = *workspace->document().project;
        if (c.situation == Situation::runningJob) {
            analysis.hold = true;
            workspace->analyze();
            ASSERT_TRUE(workspace->job().busy);
        }

        mainWindow->close();
        settle();
        ASSERT_TRUE(question());
        EXPECT_EQ(question()->informativeText(),
                  c.situation == Situation::runningJob ? waitOrCancel : QString());
        if (c.situation == Situation::runningJob)
            saveShotWithAlert(*mainWindow, *question(), "close-question-while-a-job-runs");

        // Every panel that opens is recorded and answered as the case says.
        std::vector<QString> panels;
        // A polling timer, so that it also fires inside the panel's own event loop; it ends with
        // the case.
        const auto poll = std::make_unique<QTimer>();
        poll->callOnTimeout([&panels, &c, this] {
            auto* panel = qobject_cast<FilePanel*>(QApplication::activeModalWidget());
            if (!panel || panel->property("answered").toBool()) return;
            panel->setProperty("answered", true);
            panels.push_back(panel->windowTitle());
            if (c.situation == Situation::failingSave) fs::remove(sourceA);
            if (c.situation != Situation::failingSave && c.situation != Situation::successfulSave)
                return panel->files().reject();
            panel->files().selectFile(QString::fromStdString(projectFile.string()));
            QMetaObject::invokeMethod(&panel->files(), "accept");
        });
        poll->start(20);
        buttonWithText(*question(), "保存剪辑项目…")->click();
        ASSERT_TRUE(waitUntil([&] { return !question(); }));
        if (c.situation == Situation::runningJob)
            EXPECT_TRUE(waitUntil([&] { return view().noticeShown(); }));
        else
            EXPECT_TRUE(waitUntil(
                [&] { return !workspace->job().busy && (c.windowOpen || !mainWindow->isVisible()); }));
        settle();

        EXPECT_EQ(panels, c.situation == Situation::runningJob ? std::vector<QString>{}
                                                               : std::vector<QString>{"保存剪辑项目"});
        EXPECT_EQ(mainWindow->isVisible(), c.windowOpen);
        EXPECT_EQ(workspace->job().notice, c.notice);
        EXPECT_EQ(view().noticeShown(), c.notice.has_value());
        EXPECT_EQ(fs::exists(projectFile), !c.windowOpen);
        if (c.windowOpen) {
            EXPECT_EQ(workspace->document().project, edit);
            if (auto* notice = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                notice && c.notice)
                saveShotWithAlert(*mainWindow, *notice, std::string("close-question-") + c.name);
        } else {
            EXPECT_EQ(VevazAvezud::load(projectFile, Cancellation()).project.cuts, edit.cuts);
        }
        if (c.situation == Situation::runningJob) {
            analysis.hold = false;
            analysis.release();
            ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
        }
    }
}

// The question follows the running job: it says to wait while the job runs and no more once it
// ended; the end of a job that 保存剪辑项目… met saves and closes nothing behind the user's back.
TEST_F(CloseWithEdit, TheQuestionFollowsTheRunningJob) {
    const QString waitOrCancel = QStringLiteral("请等待当前任务完成，或先取消任务。");
    editWith(BackupFailure::folderInTheWay);
    analysis.hold = true;
    workspace->analyze();
    ASSERT_TRUE(workspace->job().busy);
    mainWindow->close();
    settle();
    ASSERT_TRUE(question());
    buttonWithText(*question(), "保存剪辑项目…")->click();
    ASSERT_TRUE(waitUntil([&] { return view().noticeShown(); }));

    analysis.release();
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    settle();
    EXPECT_TRUE(mainWindow->isVisible());
    EXPECT_FALSE(qobject_cast<FilePanel*>(QApplication::activeModalWidget()));
    EXPECT_FALSE(fs::exists(projectFile));
    EXPECT_EQ(workspace->job().notice, waitOrCancel.toStdString());

    // Asked while a job runs, which ends before the answer: the question stops saying to wait.
    workspace->setNotice(std::nullopt);
    workspace->analyze();
    ASSERT_TRUE(workspace->job().busy);
    mainWindow->close();
    settle();
    ASSERT_TRUE(question());
    EXPECT_EQ(question()->informativeText(), waitOrCancel);
    analysis.release();
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    settle();
    ASSERT_TRUE(question());
    EXPECT_EQ(question()->informativeText(), QString());
}

// The edit is safe in the backup, or equals the project file it was saved to: no question.
TEST_F(CloseWithEdit, ASafeEditClosesAtOnce) {
    struct Case {
        const char* name;
        BackupFailure failure;
        bool saveFirst;
    };
    for (const Case& c : {Case{"backed up", BackupFailure::none, false},
                          Case{"saved while the backup fails", BackupFailure::folderInTheWay, true}}) {
        SCOPED_TRACE(c.name);
        mainWindow.reset();
        workspace.reset();
        fs::remove_all(backupURL.parent_path());
        fs::remove_all(projectFile.parent_path());
        workspace = makeWorkspace();
        editWith(c.failure);
        if (c.saveFirst) {
            workspace->beginProjectSave(*workspace->document().project, projectFile);
            ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
            ASSERT_TRUE(fs::exists(projectFile));
        }
        mainWindow->close();
        settle();
        EXPECT_FALSE(question());
        EXPECT_FALSE(mainWindow->isVisible());
    }
}

}  // namespace
}  // namespace talvian::test
