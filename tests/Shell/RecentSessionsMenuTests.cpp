// The "最近剪辑" submenu: its model for every kind of backup state, and the real submenu over the
// controller's session backup, including choices the controller refuses.

#include <QAction>
#include <QMessageBox>

#include <gtest/gtest.h>

#include "NameCases.h"
#include "Shell/RecentSessionsMenu.h"
#include "ShellFixture.h"

namespace talvian::test {
namespace {

namespace fs = std::filesystem;

using Menu = RecentSessionsMenu;
using Kind = Menu::Kind;
using Action = Menu::Action;

// The notice the controller posts when it refuses to replace an edit that is not backed up; both
// refusal tests below compare `job().notice` and the alert text against it.
const std::string kRefused = "当前剪辑尚未备份，请先保存剪辑项目，再打开其他原片或剪辑项目。";

// Builds an item that only shows text: no source path, `Action::none` and no session id. Notes and
// the status line are built this way, so they compare equal to what `Menu::of` produces for them.
Menu::Item text(Kind kind, const std::string& shown) {
    return {kind, shown, {}, Action::none, std::nullopt};
}
// Items are compared with `==`, so the expected divider must carry empty text, no action and no
// id, exactly as the model emits it.
const Menu::Item kDivider{Kind::separator, {}, {}, Action::none, std::nullopt};
const Menu::Item kNothingYet = text(Kind::note, "还没有先前剪辑");
const Menu::Item kKeepsEight = text(Kind::note, "保留最近8份切换或重分析前的剪辑");

// Each case maps a `State` to the whole `Model`. In the cases, the first bool is busy, then the
// backup name, whether an edit is open, whether it is saved, and the earlier entries. Example:
// `{false, "talk.wav", true, true, {three[0]}}` yields the backed-up status, a divider, one entry,
// a divider and the keeps-eight note.
TEST(RecentSessionsMenuModel, ShowsTheBackupStateAndTheEarlierEdits) {
    const Uuid first = Uuid::random(), second = Uuid::random(), third = Uuid::random();
    const std::vector<Menu::Entry> three = {
        {first, "自动保存 · a.wav · 01-02 03:04:05 · 1段待删 · 剪后00:09.0", "/x/a.wav"},
        {second, "重新分析前 · b.wav · 01-02 03:04:06 · 2段待删 · 剪后00:08.0", "/y/b.wav"},
        {third, "先前版本 · c.wav · 01-02 03:04:07 · 0段待删 · 剪后00:10.0", "/z/c.wav"}};
    // Turns an entry into the button the model is expected to build for it: its label as text, its
    // source path, `resumeRecent`, and its id so the controller knows which session to reopen.
    const auto entry = [](const Menu::Entry& e) {
        return Menu::Item{Kind::button, e.label, e.sourcePath, Action::resumeRecent, e.id};
    };
    // Resuming the last session names no id; `Action::resumeLast` alone selects it.
    const Menu::Item resume{Kind::button, "继续最近一次：talk.wav", {}, Action::resumeLast, std::nullopt};
    const Menu::Item backedUp = text(Kind::status, "当前剪辑已自动备份");

    const struct {
        const char* name;
        Menu::State state;
        Menu::Model expected;
    } cases[] = {
        {"nothing", {}, {false, {kNothingYet}}},
        {"a backup name only",
         {false, "talk.wav", false, false, {}},
         {true, {resume, kDivider, kNothingYet}}},
        {"the open edit backed up",
         {false, "talk.wav", true, true, {}},
         {true, {backedUp, kDivider, kNothingYet}}},
        {"the open edit not backed up",
         {false, "talk.wav", true, false, {}},
         {true, {resume, kDivider, kNothingYet}}},
        // "Saved" without an open edit names no current edit: the resume button stays.
        {"saved but nothing open",
         {false, "talk.wav", false, true, {}},
         {true, {resume, kDivider, kNothingYet}}},
        {"earlier edits without a name: no divider above them",
         {false, std::nullopt, false, false, three},
         {true, {entry(three[0]), entry(three[1]), entry(three[2]), kDivider, kKeepsEight}}},
        {"a name and earlier edits",
         {false, "talk.wav", true, true, {three[0]}},
         {true, {backedUp, kDivider, entry(three[0]), kDivider, kKeepsEight}}},
        {"busy with nothing", {true, std::nullopt, false, false, {}}, {false, {kNothingYet}}},
        {"busy with everything",
         {true, "talk.wav", false, false, three},
         {false,
          {resume, kDivider, entry(three[0]), entry(three[1]), entry(three[2]), kDivider, kKeepsEight}}},
    };
    // Sizes are asserted before the item loop, so indexing `c.expected.items` with the model's
    // index stays in range.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Menu::Model model = Menu::of(c.state);
        EXPECT_EQ(model.enabled, c.expected.enabled);
        ASSERT_EQ(model.items.size(), c.expected.items.size());
        for (std::size_t i = 0; i < model.items.size(); ++i) {
            EXPECT_EQ(model.items[i], c.expected.items[i]) << "item " << i << ": " << model.items[i].text;
        }
    }
}

// The shown items of a submenu: text, whether it acts, and whether it is a divider.
struct Shown {
    // `enabled` is forced false for separators by `shownItems`, so a divider always compares as
    // `{"", false, true}`.
    QString text;
    bool enabled;
    bool separator;
    bool operator==(const Shown&) const = default;
};

// gtest uses this overload to print `Shown` values in failure messages; separators print as a dash
// rather than their empty text.
void PrintTo(const Shown& shown, std::ostream* out) {
    *out << (shown.separator ? "—" : shown.text.toStdString()) << (shown.enabled ? " (acts)" : "");
}

// Reads the submenu's actions in their shown order, as a test would see them on screen.
std::vector<Shown> shownItems(const QMenu& menu) {
    std::vector<Shown> items;
    for (const QAction* action : menu.actions())
        items.push_back(
            {action->text(), !action->isSeparator() && action->isEnabled(), action->isSeparator()});
    return items;
}

// Entry labels hold times that the tests cannot predict, so actions are found by their known
// prefix. Returns null when nothing matches, which the callers assert against.
QAction* actionStartingWith(const QMenu& menu, const QString& text) {
    for (QAction* action : menu.actions())
        if (action->text().startsWith(text)) return action;
    return nullptr;
}

class RecentSessionsMenuTest : public ShellTest {
  protected:
    // Waits for the job, then lets the menu follow the controller.
    void waitIdle() {
        // Settling after the job lets the submenu rebuild from the controller's new state before
        // it is inspected.
        ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
        settle();
    }
};

TEST_F(RecentSessionsMenuTest, ListsTheArchivedEditsAndReopensTheChosenOne) {
    // The `&` in the name checks that the menu escapes it instead of treating it as a mnemonic
    // marker.
    const fs::path named = folder / "x&y.wav";
    writeFile(named, "x");
    RecentSessionsMenu menu(*workspace);
    EXPECT_EQ(menu.title(), "最近剪辑");
    EXPECT_EQ(menu.accessibleName(), "最近剪辑，找回切换或重分析前的修改");
    EXPECT_FALSE(menu.icon().isNull());
    EXPECT_FALSE(menu.model().enabled);

    // Opening `sourceB` over the edit of `named` archives that edit, which is why exactly one
    // recent session is expected.
    open(named);
    open(sourceB);
    ASSERT_EQ(workspace->document().recentSessions.size(), 1u);
    const RecentSession archived = workspace->document().recentSessions[0];
    // File names in labels are wrapped in the Unicode isolate marks U+2068 and U+2069.
    ASSERT_TRUE(archived.menuLabel().starts_with("自动保存 · \u2068x&y.wav\u2069 · "));
    EXPECT_TRUE(menu.model().enabled);
    // A file name's "&" is shown as itself, not as the underline of the next letter.
    const QString label = QString::fromStdString(archived.menuLabel()).replace("&", "&&");
    EXPECT_EQ(shownItems(menu), (std::vector<Shown>{{"当前剪辑已自动备份", false, false},
                                                    {"", false, true},
                                                    {label, true, false},
                                                    {"", false, true},
                                                    {"保留最近8份切换或重分析前的剪辑", false, false}}));
    // The entry's tooltip is the archived source's full path, isolated the same way; index 2 is
    // the entry after the status line and the divider.
    EXPECT_EQ(shownToolTip(menu.actions().at(2)->toolTip()),
              QString::fromStdString("\u2068" + named.string() + "\u2069"));
    saveMenuShot(menu, "menu-recent-sessions");

    // Choosing the entry opens that state; the items it came from are replaced meanwhile.
    actionStartingWith(menu, "自动保存")->trigger();
    waitIdle();
    EXPECT_EQ(workspace->document().source, named);
    EXPECT_EQ(workspace->document().project->source, named.string());
    // b.wav's edit was archived in turn and is offered now.
    ASSERT_NE(actionStartingWith(menu, "自动保存 · \u2068b.wav\u2069"), nullptr);
    EXPECT_EQ(shownToolTip(actionStartingWith(menu, "自动保存 · \u2068b.wav\u2069")->toolTip()),
              QString::fromStdString("\u2068" + sourceB.string() + "\u2069"));
}

// The last-session backup is written while no controller exists, and a second instance's lock then
// keeps the new controller from backing up its own edit.
TEST_F(RecentSessionsMenuTest, ResumingTheLastSessionNeverDropsAnEditThatCouldNotBeBackedUp) {
    // The last session names b.wav; then another instance holds the backup.
    workspace.reset();
    SessionBackup(backupURL).write(makeProject(sourceB, 10, {CutRegion(1, 2, true)}), false,
                                   RecentSession::Origin::switching);
    const ForeignBackupLock lock(backupURL);
    ASSERT_TRUE(lock.held);
    workspace = makeWorkspace();
    showWindow();
    RecentSessionsMenu menu(*workspace);
    open(sourceA);
    workspace->toggleCut(ids()[0]);
    // The edit must be unsaved for resuming to be refused; otherwise the controller could replace
    // it.
    ASSERT_FALSE(workspace->document().sessionBackupSaved);
    const CutProject edit = *workspace->document().project;

    QAction* resume = actionStartingWith(menu, "继续最近一次：\u2068b.wav\u2069");
    ASSERT_NE(resume, nullptr);
    resume->trigger();
    waitIdle();
    // On refusal, the source, the project and the undo history all stay as they were before the
    // click.
    EXPECT_EQ(workspace->job().notice, kRefused);
    EXPECT_TRUE(waitUntil([&] { return view().noticeShown(); }));
    EXPECT_EQ(view().noticeAlert()->text(), QString::fromStdString(kRefused));
    EXPECT_EQ(workspace->document().source, sourceA);
    EXPECT_EQ(workspace->document().project, edit);
    EXPECT_TRUE(workspace->guards().canUndoCut);
}

TEST_F(RecentSessionsMenuTest, AnEarlierEditIsNotOpenedOverAnEditThatCouldNotBeBackedUp) {
    showWindow();
    RecentSessionsMenu menu(*workspace);
    open(sourceA);
    open(sourceB);
    workspace->toggleCut(ids()[0]);
    // Backups must work at first, so that the later unsaved state comes only from the folder
    // placed in the way.
    ASSERT_TRUE(workspace->document().sessionBackupSaved);
    // A folder in the way of the last-session file: every later backup of the edit fails.
    fs::remove(backupURL);
    fs::create_directory(backupURL);
    workspace->toggleCut(ids()[1]);
    settle();
    ASSERT_FALSE(workspace->document().sessionBackupSaved);
    const CutProject edit = *workspace->document().project;
    // The edit is not backed up: the submenu offers the last session again, and the entry.
    EXPECT_NE(actionStartingWith(menu, "继续最近一次：\u2068b.wav\u2069"), nullptr);

    // The `a.wav` entry was archived when `sourceB` was opened over it.
    QAction* earlier = actionStartingWith(menu, "自动保存 · \u2068a.wav\u2069");
    ASSERT_NE(earlier, nullptr);
    earlier->trigger();
    waitIdle();
    EXPECT_EQ(workspace->job().notice, kRefused);
    EXPECT_TRUE(waitUntil([&] { return view().noticeShown(); }));
    // The refused choice leaves `sourceB` and its unsaved edit in place.
    EXPECT_EQ(workspace->document().source, sourceB);
    EXPECT_EQ(workspace->document().project, edit);
}

}  // namespace
}  // namespace talvian::test
