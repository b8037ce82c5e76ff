/*
 * Checks the header's title, duration line, export and undo states, the start screen's recent
 * edits and its one backup line for each damaged or blocked backup, the footer's backup display
 * and retry, and the recovery card. Table tests call the static helpers durationText, canExport,
 * backupLine, listedSessions, showsBackupNote and backupDisplay directly; the rest drive the
 * ShellTest fixture's `workspace`, `mainWindow`, `folder` and `backupURL`. Where a window is
 * rebuilt, `mainWindow` goes before `workspace`, and the backup files are damaged before
 * makeWorkspace() so the new workspace finds them. sys/stat.h and unistd.h supply mkfifo and
 * chown.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <QAccessible>
#include <QLabel>
#include <QMessageBox>

#include <gtest/gtest.h>

#include "Kit/QtText.h"
#include "Kit/StudioControls.h"
#include "Kit/StudioLabel.h"
#include "NameCases.h"
#include "ProjectFixtures.h"
#include "Shell/FooterBar.h"
#include "Shell/HeaderBar.h"
#include "Shell/StartScreen.h"
#include "ShellFixture.h"

namespace talvian::test {
namespace {

// Only regions whose third argument is true are subtracted: 90.4 s less the 10–20.2 cut is 80.2 s,
// shown 01:20. Times are truncated, not rounded (59.99 shows 00:59, 58.99 shows 00:58), and from
// an hour up the hours come first unpadded.
TEST(HeaderBar, DurationTextTable) {
    struct Case {
        double duration;
        std::vector<CutRegion> cuts;
        const char* text;
    };
    const Case cases[] = {
        {90.4, {CutRegion(10, 20.2, true), CutRegion(30, 31, false)}, "01:30 → 01:20"},
        {90.4, {CutRegion(0, 90.4, true)}, "01:30 → 00:00"},
        {3600.5, {}, "1:00:00 → 1:00:00"},
        {59.99, {CutRegion(1, 2, true)}, "00:59 → 00:58"},
    };
    for (const Case& c : cases) {
        CutProject project;
        project.info.duration = c.duration;
        project.cuts = c.cuts;
        EXPECT_EQ(HeaderBar::durationText(project), c.text);
    }
}

// Export needs the first flag true and the other three false; each of the last three alone blocks
// it.
TEST(HeaderBar, ExportIsOfferedOnlyForAnAnalysedProjectOutsideJobsAndPanels) {
    EXPECT_TRUE(HeaderBar::canExport(true, false, false, false));
    EXPECT_FALSE(HeaderBar::canExport(false, false, false, false));
    EXPECT_FALSE(HeaderBar::canExport(true, true, false, false));
    EXPECT_FALSE(HeaderBar::canExport(true, false, true, false));
    EXPECT_FALSE(HeaderBar::canExport(true, false, false, true));
}

class HeaderStartTest : public ShellTest {};

TEST_F(HeaderStartTest, HeaderFollowsTheSourceAndTheProject) {
    showWindow();
    auto& header = view().header();
    // findChild takes the first ElidedLabel under the header, which here is the title.
    auto* title = header.findChild<ElidedLabel*>();
    EXPECT_EQ(title->text(), QStringLiteral("Talvian"));
    EXPECT_EQ(shownToolTip(title->toolTip()), QStringLiteral("Talvian"));
    auto* exportButton = buttonWithText(header, QStringLiteral("导出"));
    ASSERT_NE(exportButton, nullptr);
    EXPECT_FALSE(exportButton->isEnabled());
    // With nothing open, no duration line with its arrow is shown.
    EXPECT_FALSE(visibleTexts(header).join("|").contains("→"));

    // A 200-character name is far too long for the bar, so the elision can be seen.
    const auto longName = folder / (std::string(200, 'x') + "-end.wav");
    writeFile(longName, "x");
    open(longName);
    // The name is wrapped in the Unicode isolate marks U+2068 and U+2069 so that right-to-left
    // text cannot reorder what surrounds it; the title shows the file name, the tooltip the full
    // path.
    EXPECT_EQ(title->text().toStdString(), "\u2068" + longName.filename().string() + "\u2069");
    EXPECT_EQ(shownToolTip(title->toolTip()).toStdString(), "\u2068" + longName.string() + "\u2069");
    // Too long for the bar: the beginning and the end stay, the middle is elided.
    EXPECT_TRUE(title->shownText().startsWith("\u2068xxx"));
    EXPECT_TRUE(title->shownText().endsWith("-end.wav\u2069"));
    EXPECT_TRUE(title->shownText().contains(QStringLiteral("…")));
    EXPECT_TRUE(visibleTexts(header).contains(QStringLiteral("00:10 → 00:07")));
    EXPECT_TRUE(exportButton->isEnabled());
    saveShot(*mainWindow, "editor-idle");

    // Undo follows the cut history.
    auto undo = header.findChildren<StudioButton*>();
    const auto undoButton = std::find_if(undo.begin(), undo.end(),
                                         [](auto* b) { return b->toolTip() == QStringLiteral("撤销"); });
    ASSERT_NE(undoButton, undo.end());
    EXPECT_FALSE((*undoButton)->isEnabled());
    // Toggling the first cut is one history step; undoing it must leave `remove` true, so the
    // first cut starts out removed.
    workspace->toggleCut(workspace->document().project->cuts.front().id);
    settle();
    EXPECT_TRUE((*undoButton)->isEnabled());
    (*undoButton)->click();
    EXPECT_TRUE(workspace->document().project->cuts.front().remove);

    // Changed settings that were not applied: no export.
    CutOptions options = workspace->detection().cutOptions;
    // Lowering the threshold without applying it leaves the settings out of step with the pauses
    // in use, and that alone must disable export.
    options.thresholdDB -= 5;
    workspace->setCutOptions(options);
    settle();
    EXPECT_FALSE(exportButton->isEnabled());
}

TEST_F(HeaderStartTest, StartScreenListsTwoRecentEditsAndTheNoteOnlyWithNothingToResume) {
    showWindow();
    auto* start = view().findChild<StartScreen*>();
    EXPECT_TRUE(visibleTexts(*start).contains(QStringLiteral("你的剪辑会自动备份在这台电脑上。")));
    EXPECT_FALSE(buttonWithText(*start, QStringLiteral("试用示例")) == nullptr);

    // Three edits of three recordings: the last is the backup, the two before are recent.
    const auto sourceC = folder / "c.wav";
    writeFile(sourceC, "c");
    // The three sources are opened in turn, so the last one is the backup and the two before it
    // are recent sessions.
    for (const auto& source : {sourceA, sourceB, sourceC}) open(source);
    ASSERT_GE(workspace->document().recentSessions.size(), 2u);
    // Back on the start screen with nothing open: a fresh window over the same backup.
    mainWindow.reset();
    workspace.reset();
    workspace = makeWorkspace();
    showWindow();
    start = view().findChild<StartScreen*>();
    const QStringList texts = visibleTexts(*start);
    EXPECT_FALSE(texts.contains(QStringLiteral("你的剪辑会自动备份在这台电脑上。")));
    EXPECT_TRUE(texts.contains(QStringLiteral("继续上次剪辑")));
    EXPECT_TRUE(texts.contains(QStringLiteral("\u2068c.wav\u2069")));
    // Each recent session whose menu label is shown counts once; no more than two may be listed,
    // however many sessions are stored.
    int listed = 0;
    for (const auto& session : workspace->document().recentSessions)
        listed += texts.contains(QString::fromStdString(session.menuLabel()));
    EXPECT_EQ(listed,
              static_cast<int>(std::min<std::size_t>(workspace->document().recentSessions.size(), 2)));
    saveShot(*mainWindow, "start-screen-recent");
}

// Every state of the backup as the start page finds it in the data folder, and the one line it
// shows for it. Nothing is open there: a backup that cannot be written says what that means for
// the edits to come, before any edit; a stored file that is lost keeps the note wherever the
// note would stand (nothing to resume) while backups still work; "可继续" only beside the row
// that continues.
TEST_F(HeaderStartTest, TheStartScreenSaysWhatIsWrongWithTheBackupBesideTheNote) {
    const QString note = QStringLiteral("你的剪辑会自动备份在这台电脑上。");
    const QString lastUnreadable = QStringLiteral("上次备份无法读取。原文件已保留，可打开已保存的项目。");
    const QString historyContinue =
        QStringLiteral("先前剪辑备份无法读取，旧文件已保留。可继续或打开已保存的项目。");
    const QString historyOpen =
        QStringLiteral("先前剪辑备份无法读取，旧文件已保留。可打开已保存的剪辑项目。");
    const QString bothUnreadable =
        QStringLiteral("上次备份和先前剪辑备份都无法读取，旧文件已保留，可打开已保存的剪辑项目。");
    const QString heldElsewhere = QStringLiteral(
        "另一个 Talvian 窗口正在使用本机备份，这个窗口中的剪辑暂时不会自动备份；关闭那个窗口后会恢复。");
    const QString folderInTheWay = QStringLiteral(
                                       "“%1”是一个文件夹，占用了本机备份文件的位置，剪辑无法自动备份。"
                                       "请移走这个文件夹，或自行保存剪辑项目。")
                                       .arg(QString::fromStdString(backupURL.string()));
    // `usualURL` keeps the fixture's path, because one case points `backupURL` below a file and
    // each loop round sets it back.
    const std::filesystem::path usualURL = backupURL;
    const std::filesystem::path recovery = backupURL.parent_path();
    const std::filesystem::path history = recovery / "recent-sessions.json";
    // The lock file sits beside the backup: `+=` appends ".lock" to the file name rather than
    // adding a path element.
    std::filesystem::path lock = backupURL;
    lock += ".lock";
    const QString lockUnopenable = QStringLiteral(
                                       "本机备份的锁定文件“%1”是一个文件夹，这个窗口中的剪辑不会自动备份。"
                                       "请移走它，或在剪辑时自行保存剪辑项目。")
                                       .arg(QString::fromStdString(lock.string()));
    const auto notAFolder = [](const std::filesystem::path& place) {
        return QStringLiteral(
                   "本机备份位置“%1”不是文件夹，为安全起见不再使用，剪辑无法自动备份。"
                   "请移走它，或自行保存剪辑项目。")
            .arg(QString::fromStdString(place.string()));
    };
    // A data folder whose "Talvian" is a file: the backup lies below it.
    const std::filesystem::path dataFolder = folder / "data";
    const std::filesystem::path talvianFile = dataFolder / "Talvian";
    const QString anotherUsers = QStringLiteral(
                                     "本机备份文件夹“%1”属于其他用户，为安全起见不再使用，剪辑无法自动备份。"
                                     "请移走这个文件夹，或自行保存剪辑项目。")
                                     .arg(QString::fromStdString(recovery.string()));
    // Another instance's writer: the lock is held until it goes.
    std::optional<SessionBackup> holder;
    // The lock is taken by a real SessionBackup kept in `holder`; a second one on the same path
    // must throw SessionBackupLockError, which proves the lock holds within this process too.
    const auto hold = [&] {
        holder.emplace(backupURL);
        EXPECT_THROW(SessionBackup second(backupURL), SessionBackupLockError);
    };
    const auto footerTexts = [&] { return visibleTexts(*view().findChild<FooterBar*>()); };

    // `damage` runs before the workspace is made; `line` must be among the start screen's texts;
    // `note` and `resumable` tell whether the note and the 继续上次剪辑 row show; `shot` names a
    // screenshot or is null; `then` runs further checks on the live window.
    struct Case {
        const char* name;
        std::function<void()> damage;
        QString line;
        bool note;
        bool resumable;
        const char* shot;
        std::function<void()> then;
    };
    const Case cases[] = {
        {"no backup yet", [] {}, note, true, false, nullptr, nullptr},
        {"last session not JSON", [&] { writeFile(backupURL, "{\"version\": 5, \"cuts\": ["); },
         lastUnreadable + note, true, false, "start-backup-last-damaged", nullptr},
        {"last session not JSON beside recent sessions",
         [&] {
             // A throwaway workspace makes real recent sessions before the last session is
             // damaged; with sessions listed the note is gone and only the message shows.
             workspace = makeWorkspace();
             open(sourceA);
             open(sourceB);
             workspace.reset();
             writeFile(backupURL, "{");
         },
         lastUnreadable, false, false, nullptr, nullptr},
        {"recent sessions not JSON", [&] { writeFile(history, "{\"entries\": [{"); }, historyOpen + note,
         true, false, "start-backup-history-damaged", nullptr},
        {"recent sessions a FIFO", [&] { ASSERT_EQ(::mkfifo(history.c_str(), 0600), 0); }, historyOpen + note,
         true, false, nullptr, nullptr},
        {"a resumable last session beside damaged recent sessions",
         [&] {
             // One opened source leaves a resumable last session; "{}" parses as JSON but is not
             // taken as a history, so the message with 可继续 stands beside the resume row.
             workspace = makeWorkspace();
             open(sourceA);
             workspace.reset();
             writeFile(history, "{}");
         },
         historyContinue, false, true, "start-backup-history-damaged-resumable", nullptr},
        {"both damaged",
         [&] {
             // "[]" and "null" are valid JSON, yet neither is taken as a last session or a
             // history.
             writeFile(backupURL, "[]");
             writeFile(history, "null");
         },
         bothUnreadable + note, true, false, "start-backup-both-damaged", nullptr},
        {"a folder in the last session's place",
         [&] {
             // A non-empty folder stands in the backup's place; `then` checks it is neither moved
             // nor written over.
             std::filesystem::create_directories(backupURL);
             writeFile(backupURL / "kept.txt", "kept");
         },
         folderInTheWay, false, false, "start-backup-folder",
         [&] {
             // The first backup fails with the start page's words; the folder and the edit stay.
             open(sourceA);
             ASSERT_TRUE(workspace->document().project);
             EXPECT_FALSE(workspace->document().sessionBackupSaved);
             EXPECT_EQ(qt(workspace->document().sessionBackupIssue.value_or("")), folderInTheWay);
             EXPECT_TRUE(footerTexts().contains(QStringLiteral("备份失败，重试")));
             EXPECT_TRUE(std::filesystem::is_directory(backupURL));
             EXPECT_EQ(readFile(backupURL / "kept.txt"), "kept");
         }},
        {"held by another instance", hold, heldElsewhere, false, false, "start-backup-held", nullptr},
        {"held by another instance, last session not JSON",
         [&] {
             // The file is damaged before the lock is taken, and the two messages join with the
             // lost-backup one first.
             writeFile(backupURL, "{");
             hold();
         },
         lastUnreadable + heldElsewhere, false, false, nullptr, nullptr},
        {"held by another instance, then released", hold, heldElsewhere, false, false, nullptr,
         [&] {
             open(sourceA);
             EXPECT_FALSE(workspace->document().sessionBackupSaved);
             EXPECT_TRUE(footerTexts().contains(QStringLiteral("备份失败，重试")));
             // The other instance ends: this window's next backup takes the lock and succeeds.
             holder.reset();
             workspace->toggleCut(workspace->document().project->cuts.front().id);
             settle();
             EXPECT_TRUE(workspace->document().sessionBackupSaved);
             EXPECT_FALSE(workspace->document().sessionBackupIssue);
             EXPECT_TRUE(footerTexts().contains(QStringLiteral("已备份到本机")));
             EXPECT_FALSE(footerTexts().contains(QStringLiteral("备份失败，重试")));
             // The backup holds the edit as it is now.
             const auto backedUp = SessionBackup::project(backupURL);
             ASSERT_TRUE(backedUp);
             EXPECT_EQ(backedUp->cuts, workspace->document().project->cuts);
         }},
        {"lock cannot be opened (a folder in its place)", [&] { std::filesystem::create_directories(lock); },
         lockUnopenable, false, false, "start-backup-lock-unopenable", nullptr},
        // Nothing was ever backed up in these: the folder's problem is said, no lost backup.
        {"the backup folder a file",
         [&] {
             // The loop has just made `recovery` a folder, so it is removed before a file takes
             // its place.
             std::filesystem::remove_all(recovery);
             writeFile(recovery, "not a folder");
         },
         notAFolder(recovery), false, false, "start-backup-folder-a-file", nullptr},
        {"the application's data folder a file",
         [&] {
             std::filesystem::create_directories(dataFolder);
             writeFile(talvianFile, "not a folder");
             // `backupURL` is pointed below the file, so the message names `talvianFile`, the path
             // element that is a file; the loop restores `backupURL` each round.
             backupURL = talvianFile / "Recovery" / "last-session.quenlo.json";
         },
         notAFolder(talvianFile), false, false, "start-backup-data-folder-a-file", nullptr},
        {"the backup folder another user's",
         [&] {
             writeFile(backupURL, SessionBackup::encoded(test::projectFor(sourceA)));
             // Changing the owner needs privilege, which is why the failure message says the tests
             // run as root.
             ASSERT_EQ(::chown(recovery.c_str(), 65534, 65534), 0) << "the tests run as root";
         },
         anotherUsers, false, false, "start-backup-folder-another-user", nullptr},
    };
    // Each case starts over: window and workspace gone, any lock released, `backupURL` restored,
    // the data folder removed and the recovery folder made new and empty.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mainWindow.reset();
        workspace.reset();
        holder.reset();
        backupURL = usualURL;
        std::filesystem::remove_all(dataFolder);
        // A file in the folder's place is removed, a folder (another user's too) with all it holds.
        std::filesystem::remove_all(recovery);
        std::filesystem::create_directories(recovery);
        c.damage();
        workspace = makeWorkspace();
        showWindow();
        auto* start = view().findChild<StartScreen*>();
        ASSERT_TRUE(start && start->isVisible());
        const QStringList texts = visibleTexts(*start);
        EXPECT_TRUE(texts.contains(c.line)) << texts.join("|").toStdString();
        EXPECT_EQ(texts.join("|").contains(note), c.note);
        const bool resumeRow = texts.contains(QStringLiteral("继续上次剪辑"));
        EXPECT_EQ(resumeRow, c.resumable);
        // "可继续" points at a row that is there.
        EXPECT_TRUE(resumeRow || !texts.join("|").contains(QStringLiteral("可继续")));
        // Said once: the advice to open a saved project never comes twice.
        EXPECT_LE(c.line.count(QStringLiteral("打开已保存的")), 1);
        // A backup is said to be lost only where a file of it was there to be read.
        const bool fileThere = c.line.contains(QStringLiteral("上次备份无法读取"));
        EXPECT_EQ(texts.join("|").contains(QStringLiteral("上次备份无法读取")), fileThere);
        if (c.shot) saveShot(*mainWindow, c.shot);
        if (c.then) c.then();
    }
}

// Once an edit is open, a backup that cannot be written says so in the edit's own words.
TEST_F(HeaderStartTest, AnOpenEditKeepsItsOwnSentenceForABackupHeldElsewhere) {
    // The lock is taken before the workspace exists, so the opened edit meets it on its first
    // backup and reports the edit's own sentence, not the start screen's.
    mainWindow.reset();
    workspace.reset();
    ForeignBackupLock holder(backupURL);
    ASSERT_TRUE(holder.held);
    workspace = makeWorkspace();
    showWindow();
    open(sourceA);
    EXPECT_EQ(workspace->document().sessionBackupIssue, "另一应用实例正在使用本机备份，请先保存当前项目。");
}

// Arguments are a resumable source, the recent sessions and an issue: the note only when all three
// are empty, an issue always shown whatever else there is, and a source or sessions alone giving
// no line.
TEST(StartScreen, TheBackupIssueTakesThePlaceOfTheNote) {
    const std::vector<RecentSession> sessions(1);
    const std::string note = "你的剪辑会自动备份在这台电脑上。";
    const std::string issue = "上次备份无法读取。原文件已保留，可打开已保存的项目。";
    EXPECT_EQ(StartScreen::backupLine(std::nullopt, {}, std::nullopt), note);
    EXPECT_EQ(StartScreen::backupLine(std::string("a.wav"), {}, std::nullopt), std::nullopt);
    EXPECT_EQ(StartScreen::backupLine(std::nullopt, sessions, std::nullopt), std::nullopt);
    EXPECT_EQ(StartScreen::backupLine(std::nullopt, {}, issue), issue);
    EXPECT_EQ(StartScreen::backupLine(std::string("a.wav"), sessions, issue), issue);
}

TEST(StartScreen, ListedSessionsAndBackupNote) {
    std::vector<RecentSession> sessions(3);
    // Each session gets its own id, so the expected first two can be told apart from the third.
    for (std::size_t i = 0; i < sessions.size(); ++i) sessions[i].id = Uuid::random();
    EXPECT_EQ(StartScreen::listedSessions(sessions),
              std::vector<RecentSession>(sessions.begin(), sessions.begin() + 2));
    EXPECT_EQ(StartScreen::listedSessions({}), std::vector<RecentSession>{});
    EXPECT_TRUE(StartScreen::showsBackupNote(std::nullopt, {}));
    EXPECT_FALSE(StartScreen::showsBackupNote(std::string("a.wav"), {}));
    EXPECT_FALSE(StartScreen::showsBackupNote(std::nullopt, sessions));
}

// No project shows nothing whatever the other flags; an issue shows retry even when a backup was
// saved; saved with no issue shows saved; neither shows nothing.
TEST(FooterBar, BackupDisplayTable) {
    using Display = FooterBar::BackupDisplay;
    struct Case {
        bool project, saved, issue;
        Display display;
    };
    const Case cases[] = {
        {false, true, true, Display::none},  {true, false, false, Display::none},
        {true, true, false, Display::saved}, {true, false, true, Display::retry},
        {true, true, true, Display::retry},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FooterBar::backupDisplay(c.project, c.saved, c.issue), c.display)
            << c.project << c.saved << c.issue;
}

TEST_F(HeaderStartTest, FooterShowsTheBackupAndRetriesAFailure) {
    // Another instance holds the backup until it goes.
    workspace.reset();
    // A second Workspace on the same `backupURL` takes the backup first, so the fixture's
    // workspace cannot.
    auto holder = std::make_unique<Workspace>(players, backupURL);
    workspace = makeWorkspace();
    showWindow();
    auto* footer = view().findChild<FooterBar*>();
    EXPECT_TRUE(visibleTexts(*footer).contains(QStringLiteral("本机处理 · 原文件保留")));
    // No edit open: no backup state, even with a backup issue.
    EXPECT_FALSE(visibleTexts(*footer).contains(QStringLiteral("备份失败，重试")));
    open(sourceA);
    EXPECT_TRUE(visibleTexts(*footer).contains(QStringLiteral("备份失败，重试")));
    EXPECT_FALSE(visibleTexts(*footer).contains(QStringLiteral("已备份到本机")));
    saveShot(*mainWindow, "footer-retry");
    holder.reset();
    // With the holder gone, the retry's backup succeeds and the footer switches to saved.
    buttonWithText(*footer, QStringLiteral("备份失败，重试"))->click();
    settle();
    EXPECT_TRUE(visibleTexts(*footer).contains(QStringLiteral("已备份到本机")));
    EXPECT_FALSE(visibleTexts(*footer).contains(QStringLiteral("备份失败，重试")));
}

TEST_F(HeaderStartTest, ABackupThatKeepsFailingSaysWhyOnTheButtonAndAfterARetry) {
    const std::filesystem::path history = backupURL.parent_path() / "recent-sessions.json";
    // Declared outside the cases so a lock taken in `before` lasts through the case; each round
    // resets it.
    std::unique_ptr<ForeignBackupLock> holder;
    struct Case {
        const char* name;
        std::function<void()> before;  // before the controller starts
        std::function<void()> edit;    // the edits whose backup fails
        std::string reason;
    };
    const Case cases[] = {
        {"another instance holds the backup",
         [&] {
             holder = std::make_unique<ForeignBackupLock>(backupURL);
             ASSERT_TRUE(holder->held);
         },
         [&] { open(sourceA); }, "另一应用实例正在使用本机备份，请先保存当前项目。"},
        // A folder is never moved or written over: the first session that is archived fails.
        {"a folder in place of the recent sessions", [&] { std::filesystem::create_directories(history); },
         [&] {
             open(sourceA);
             open(sourceB);
         },
         "先前剪辑备份位置不可写，请先保存当前项目。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mainWindow.reset();
        workspace.reset();
        holder.reset();
        std::filesystem::remove_all(backupURL.parent_path());
        c.before();
        workspace = makeWorkspace();
        showWindow();
        c.edit();
        auto* footer = view().findChild<FooterBar*>();
        QAbstractButton* retry = buttonWithText(*footer, QStringLiteral("备份失败，重试"));
        ASSERT_TRUE(retry && retry->isVisible());
        const QString reason = QString::fromStdString(c.reason);
        // The failure reason is both the tooltip and the accessible description, while the
        // accessible name stays the button's text.
        EXPECT_EQ(shownToolTip(retry->toolTip()), reason);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(retry);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("备份失败，重试"));
        EXPECT_EQ(accessible->text(QAccessible::Description), reason);
        EXPECT_EQ(accessible->role(), QAccessible::Button);

        // The retry fails the same way and says so.
        const CutProject edit = *workspace->document().project;
        retry->click();
        ASSERT_TRUE(waitUntil([&] { return view().noticeShown(); }));
        settle();
        EXPECT_EQ(workspace->job().notice, c.reason);
        EXPECT_EQ(view().noticeAlert()->text(), reason);
        EXPECT_TRUE(retry->isVisible());
        EXPECT_EQ(shownToolTip(retry->toolTip()), reason);
        EXPECT_EQ(workspace->document().project, edit);
        if (holder) saveShot(*view().noticeAlert(), "footer-retry-failed");
        // Rejecting the alert clears the notice, which the next case needs before it begins.
        view().noticeAlert()->reject();
        ASSERT_TRUE(waitUntil([&] { return !workspace->job().notice; }));
    }

    // Once the other instance has gone, the retry succeeds without a notice.
    mainWindow.reset();
    workspace.reset();
    std::filesystem::remove_all(backupURL.parent_path());
    // The lock is held while the edit opens and released only afterwards, so the first backup
    // fails and the retry click is what succeeds.
    holder = std::make_unique<ForeignBackupLock>(backupURL);
    workspace = makeWorkspace();
    showWindow();
    open(sourceA);
    holder.reset();
    auto* footer = view().findChild<FooterBar*>();
    buttonWithText(*footer, QStringLiteral("备份失败，重试"))->click();
    settle();
    EXPECT_TRUE(visibleTexts(*footer).contains(QStringLiteral("已备份到本机")));
    EXPECT_FALSE(workspace->job().notice);
}

TEST_F(HeaderStartTest, RecoveryCardOffersRelocationOnlyWhenPossible) {
    showWindow();
    RecoveryCard card(*workspace);
    card.show();
    ProjectRecovery recovery;
    recovery.selection = folder / "p.quenlo.json";
    // A missing source without `canRelocate` shows the card's other actions but no 重新定位….
    recovery.sourcePath = "/media/gone/talk.wav";
    recovery.canRelocate = false;
    card.setRecovery(recovery);
    QStringList texts = visibleTexts(card);
    EXPECT_TRUE(texts.contains(QStringLiteral("找不到原素材")));
    EXPECT_TRUE(texts.contains(QStringLiteral("\u2068/media/gone/talk.wav\u2069")));
    EXPECT_TRUE(texts.contains(QStringLiteral("恢复后重试")));
    EXPECT_TRUE(texts.contains(QStringLiteral("关闭")));
    EXPECT_FALSE(texts.contains(QStringLiteral("重新定位…")));
    recovery.canRelocate = true;
    card.setRecovery(recovery);
    EXPECT_TRUE(visibleTexts(card).contains(QStringLiteral("重新定位…")));
    // The path can be selected and copied.
    for (auto* label : card.findChildren<QLabel*>()) {
        if (label->text() == QStringLiteral("\u2068/media/gone/talk.wav\u2069")) {
            EXPECT_TRUE(label->textInteractionFlags() & Qt::TextSelectableByMouse);
        }
    }
    saveShot(card, "recovery-card");
    // A source that is there but changed is named as changed, not as missing.
    recovery.sourceChanged = true;
    card.setRecovery(recovery);
    texts = visibleTexts(card);
    EXPECT_TRUE(texts.contains(QStringLiteral("原片已变化")));
    EXPECT_FALSE(texts.contains(QStringLiteral("找不到原素材")));
    EXPECT_TRUE(texts.contains(QStringLiteral("重新定位…")));
    saveShot(card, "recovery-card-changed");
    recovery.sourceChanged = false;
    card.setRecovery(recovery);
    EXPECT_TRUE(visibleTexts(card).contains(QStringLiteral("找不到原素材")));
    // A null recovery hides the card.
    card.setRecovery(std::nullopt);
    EXPECT_FALSE(card.isVisible());
}

}  // namespace
}  // namespace talvian::test
