// The menu bar: its model for the states the edit goes through, and the real menus over the
// controller in the window, driven by their shortcuts and actions.

#include <QAccessible>
#include <QAction>
#include <QDialog>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "AccessibleEvents.h"
#include "App/QuitTeardown.h"
#include "HandoffFixtures.h"
#include "Panels/ShortcutReference.h"
#include "Shell/MainWindow.h"
#include "Shell/MenuCommands.h"
#include "Shell/RecentSessionsMenu.h"
#include "ShellFixture.h"
#include "Update/UpdateService.h"

namespace talvian::test {
namespace {

namespace fs = std::filesystem;

using Command = MenuCommands::Command;
using Item = MenuCommands::Item;
using State = MenuCommands::State;

// ---- The model

const Item& itemOf(const std::vector<MenuCommands::Menu>& menus, Command command) {
    // Walks every menu in order and returns the first item bound to `command`; the reference
    // points into `menus`, so the vector must outlive its use.
    for (const auto& menu : menus)
        for (const auto& item : menu.items)
            if (item.command == command) return item;
    // Every Command is expected to have an item in every state, present or not, so a missing one
    // stops the test here rather than being read as absent.
    throw std::logic_error("no such item");
}

// Each Command exactly once, 27 in all; the layout test compares this count with the distinct
// commands the model holds, so a command the model gains without being listed here fails there.
const Command kAll[] = {
    Command::importFiles,
    Command::openProject,
    Command::recentSessions,
    Command::saveProject,
    Command::exportHandoff,
    Command::reselectSource,
    Command::relocateSource,
    Command::revealBackup,
    Command::quit,
    Command::undo,
    Command::redo,
    Command::previousReview,
    Command::nextReview,
    Command::auditionOriginal,
    Command::auditionEdited,
    Command::repeatAudition,
    Command::toggleReviewCut,
    Command::captureManualStart,
    Command::captureManualEnd,
    Command::addManualCut,
    Command::about,
    Command::checkForUpdates,
    Command::automaticChecks,
    Command::contactSupport,
    Command::openGuide,
    Command::exportDiagnostics,
    Command::shortcutHelp,
};

// An analysed project of a recording without picture, its preview ready, no pause reviewed.
State analysedAudio() {
    // Fields not set here keep their defaults: no video, no relocatable source, no audition to
    // repeat, no updater. That is why the analysed-audio case expects relocateSource,
    // repeatAudition and the update items off.
    State s;
    s.hasProject = true;
    s.needsAnalysis = false;
    s.hasSource = true;
    s.canReview = true;
    s.canReviewNext = true;
    s.canCaptureManualPosition = true;
    s.recentSessionsEnabled = true;
    s.hasSupportLink = true;
    s.hasGuideLink = true;
    return s;
}

// Puts a pause under review on top of the analysed project; the cases read index 0 as "no
// previous", and `removed` picks which of the two toggle texts the model shows.
State reviewing(std::size_t index, bool removed) {
    State s = analysedAudio();
    s.reviewIndex = index;
    s.reviewCutRemoved = removed;
    return s;
}

// Table-driven: each case is a State, the exact set of present items it enables and a few texts to
// check; every present item outside the set must be disabled.
TEST(MenuCommandsModel, EnablingAndTextsFollowTheState) {
    // A default State with only the recent-sessions and link flags set stands for the window
    // before any recording is open.
    State start;
    start.recentSessionsEnabled = true;
    start.hasSupportLink = true;
    start.hasGuideLink = true;

    // Video with a relocatable source; the expected set is the analysed one plus relocateSource,
    // and the hand-off text switches back to the project export.
    State video = analysedAudio();
    video.projectHasVideo = true;
    video.canRelocateSource = true;

    // The export panel's link is off for the video's sound: the item too, with the same reason.
    State refusedVideo = video;
    // Any value in handoffRefusal disables the hand-off item and becomes its reason; the last loop
    // of this test checks that no other item gets a reason.
    refusedVideo.handoffRefusal = "工程交接目前支持单声道或立体声音轨；环绕声尚未验证，不能静默混为双声道。";

    // Options changed after the analysis: the controller's review guards are off too.
    State stale = reviewing(0, false);
    // Only needsAnalysis and the three controller guards change, yet the expected set also loses
    // exportHandoff, the review moves and both auditions, so the model derives those from
    // needsAnalysis itself.
    stale.needsAnalysis = true;
    stale.canReview = stale.canReviewNext = stale.canCaptureManualPosition = false;

    // A job runs: every controller guard says no, the submenu is off by its own rule.
    State busy = reviewing(1, true);
    // cutBusy leaves only the `always` four plus shortcutHelp and about enabled, even though
    // hasProject and the links stay set.
    busy.cutBusy = true;
    busy.canReview = busy.canReviewNext = busy.canCaptureManualPosition = false;
    busy.recentSessionsEnabled = false;

    // A pause that is kept, with the loop allowed and on and a manual range ready; the expected
    // set adds repeatAudition and addManualCut to the review items.
    State auditioning = reviewing(1, false);
    auditioning.canRepeatAudition = true;
    auditioning.repeatAudition = true;
    auditioning.canAddManualCut = true;

    // Index 2 is not the last by itself: the model takes "no next" from canReviewNext being false,
    // not from counting pauses.
    State lastReviewed = reviewing(2, false);
    lastReviewed.canReviewNext = false;

    // Blocked on top of the richest review state, so the expected set shows which items survive a
    // sheet or panel whatever else is allowed.
    State blocked = auditioning;
    blocked.blocked = true;

    // With both link flags off, the two help items are not present, and the loop below then skips
    // their enabled check.
    State noLinks = analysedAudio();
    noLinks.hasSupportLink = noLinks.hasGuideLink = false;

    // An updater that can check, with automatic checks on; both update items join the analysed
    // set.
    State updates = analysedAudio();
    updates.hasUpdater = true;
    updates.canCheckForUpdates = true;
    updates.automaticChecks = true;
    // Blocked and unable to check: the expected set keeps automaticChecks enabled but not
    // checkForUpdates, so blocking alone does not turn the update items off.
    State updatesBlocked = updates;
    updatesBlocked.blocked = true;
    updatesBlocked.canCheckForUpdates = false;

    // Enabled in every case whose set is built with `with`; the blocked cases list their sets in
    // full and leave revealBackup out.
    const std::set<Command> always = {Command::revealBackup, Command::quit, Command::contactSupport,
                                      Command::openGuide};
    // Takes the set by value so each case gets its own copy with the four `always` commands added.
    const auto with = [&](std::set<Command> more) {
        more.insert(always.begin(), always.end());
        return more;
    };
    // The enabled set of analysedAudio(); most cases below derive theirs from it with plus and
    // minus.
    const std::set<Command> analysedSet = with(
        {Command::importFiles, Command::openProject, Command::recentSessions, Command::saveProject,
         Command::exportHandoff, Command::reselectSource, Command::undo, Command::redo, Command::nextReview,
         Command::auditionOriginal, Command::auditionEdited, Command::captureManualStart,
         Command::captureManualEnd, Command::exportDiagnostics, Command::shortcutHelp, Command::about});
    // Both helpers copy their input, so analysedSet stays the same for every case built from it.
    const auto plus = [](std::set<Command> set, std::initializer_list<Command> more) {
        set.insert(more);
        return set;
    };
    const auto minus = [](std::set<Command> set, std::initializer_list<Command> less) {
        for (Command c : less) set.erase(c);
        return set;
    };

    // texts checks only the commands it names; the other items' texts are not compared in that
    // case.
    const struct {
        const char* name;
        State state;
        std::set<Command> enabled;  // every other present item is disabled
        std::map<Command, std::string> texts;
    } cases[] = {
        {"start, no recording",
         start,
         with({Command::importFiles, Command::openProject, Command::recentSessions, Command::undo,
               Command::redo, Command::exportDiagnostics, Command::shortcutHelp, Command::about}),
         {{Command::exportHandoff, "导出剪映工程（试验）…"},
          {Command::auditionOriginal, "听第一段原音"},
          {Command::auditionEdited, "听第一段剪后"},
          {Command::toggleReviewCut, "保留当前区间"}}},
        {"analysed audio, no pause reviewed",
         analysedAudio(),
         analysedSet,
         {{Command::exportHandoff, "音频交接说明…"}, {Command::auditionOriginal, "听第一段原音"}}},
        {"analysed video with a source identity",
         video,
         plus(analysedSet, {Command::relocateSource}),
         {{Command::exportHandoff, "导出剪映工程（试验）…"}}},
        {"a video whose sound the hand-off refuses",
         refusedVideo,
         minus(plus(analysedSet, {Command::relocateSource}), {Command::exportHandoff}),
         {{Command::exportHandoff, "导出剪映工程（试验）…"}}},
        {"needs analysis: no hand-off and no keep/delete although a project is open",
         stale,
         with({Command::importFiles, Command::openProject, Command::recentSessions, Command::saveProject,
               Command::reselectSource, Command::undo, Command::redo, Command::exportDiagnostics,
               Command::shortcutHelp, Command::about}),
         {{Command::toggleReviewCut, "删除当前区间"}}},
        {"busy",
         busy,
         with({Command::shortcutHelp, Command::about}),
         {{Command::toggleReviewCut, "保留当前区间"}}},
        {"first pause reviewed: no previous",
         reviewing(0, false),
         plus(analysedSet, {Command::toggleReviewCut}),
         {{Command::auditionOriginal, "听当前段原音"},
          {Command::auditionEdited, "听当前段剪后"},
          {Command::toggleReviewCut, "删除当前区间"}}},
        {"a removed pause reviewed",
         reviewing(1, true),
         plus(analysedSet, {Command::previousReview, Command::toggleReviewCut}),
         {{Command::toggleReviewCut, "保留当前区间"}}},
        {"the last pause reviewed: no next",
         lastReviewed,
         minus(plus(analysedSet, {Command::previousReview, Command::toggleReviewCut}), {Command::nextReview}),
         {}},
        {"an audition with its loop on and a manual range",
         auditioning,
         plus(analysedSet, {Command::previousReview, Command::toggleReviewCut, Command::repeatAudition,
                            Command::addManualCut}),
         {}},
        {"sheet or panel shown: only the help items and quitting",
         blocked,
         {Command::quit, Command::contactSupport, Command::openGuide, Command::exportDiagnostics},
         {{Command::toggleReviewCut, "删除当前区间"}, {Command::auditionOriginal, "听当前段原音"}}},
        {"no support or guide link",
         noLinks,
         minus(analysedSet, {Command::contactSupport, Command::openGuide}),
         {}},
        {"updates configured",
         updates,
         plus(analysedSet, {Command::checkForUpdates, Command::automaticChecks}),
         {}},
        {"updates are never blocked",
         updatesBlocked,
         {Command::quit, Command::contactSupport, Command::openGuide, Command::exportDiagnostics,
          Command::automaticChecks},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The model is rebuilt from the State alone for each case, so no case depends on the one
        // before.
        const auto menus = MenuCommands::model(c.state);
        for (Command command : kAll) {
            const Item& item = itemOf(menus, command);
            // An absent item must not be expected enabled; its own enabled flag is not compared,
            // since it is never shown.
            if (!item.present) {
                EXPECT_FALSE(c.enabled.contains(command)) << item.text << " is missing";
                continue;
            }
            // Streams the item's text so a failure names the item rather than an enum value.
            EXPECT_EQ(item.enabled, c.enabled.contains(command)) << item.text;
        }
        // Compares only the texts a case names, e.g. in "busy" only the toggle's text is checked.
        for (const auto& [command, text] : c.texts) EXPECT_EQ(itemOf(menus, command).text, text);
        // Only an item that cannot act says why.
        for (Command command : kAll) {
            const Item& item = itemOf(menus, command);
            // Only the hand-off item may carry a reason, and only when the state holds a refusal;
            // in refusedVideo its reason equals that string, in every other case every reason is
            // empty.
            const bool refused = command == Command::exportHandoff && c.state.handoffRefusal;
            EXPECT_EQ(item.reason, refused ? *c.state.handoffRefusal : std::string()) << item.text;
        }
    }
}

// Checks the help menu's present entries, separators included, for each mix of updater and links.
TEST(MenuCommandsModel, MissingLinksAndUpdaterRemoveTheirItems) {
    const struct {
        const char* name;
        bool updater, support, guide;
        std::vector<std::string> help;  // the present items of 帮助, "—" for a separator
    } cases[] = {
        {"everything",
         true,
         true,
         true,
         {"关于 Talvian", "—", "检查更新…", "每天自动检查更新", "—", "联系支持…", "使用指南", "导出诊断信息…",
          "—", "键盘快捷键…"}},
        {"no updater",
         false,
         true,
         true,
         {"关于 Talvian", "—", "联系支持…", "使用指南", "导出诊断信息…", "—", "键盘快捷键…"}},
        {"no support address",
         false,
         false,
         true,
         {"关于 Talvian", "—", "使用指南", "导出诊断信息…", "—", "键盘快捷键…"}},
        {"no guide",
         true,
         true,
         false,
         {"关于 Talvian", "—", "检查更新…", "每天自动检查更新", "—", "联系支持…", "导出诊断信息…", "—",
          "键盘快捷键…"}},
        {"nothing", false, false, false, {"关于 Talvian", "—", "导出诊断信息…", "—", "键盘快捷键…"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Everything but the three flags stays default, so no project is open and nothing is
        // blocked.
        State s;
        s.hasUpdater = c.updater;
        s.hasSupportLink = c.support;
        s.hasGuideLink = c.guide;
        const auto menus = MenuCommands::model(s);
        // The help menu is the fourth; the layout test below shows the menu count does not change
        // with the state.
        ASSERT_EQ(menus.size(), 4u);
        EXPECT_EQ(menus[3].title, "帮助");
        std::vector<std::string> help;
        for (const Item& item : menus[3].items)
            if (item.present) help.push_back(item.kind == Item::Kind::separator ? "—" : item.text);
        EXPECT_EQ(help, c.help);
        // The automatic-checks item stays checkable even in cases where the updater is missing and
        // the item is not present.
        EXPECT_TRUE(itemOf(menus, Command::automaticChecks).checkable);
    }
}

TEST(MenuCommandsModel, EveryStateHasTheSameItemsAndDistinctShortcuts) {
    // Kind and command of every entry in order, ignoring text, presence and enabling: two equal
    // layouts mean the same entries in the same places.
    const auto layout = [](const std::vector<MenuCommands::Menu>& menus) {
        std::vector<std::pair<Item::Kind, std::optional<Command>>> items;
        for (const auto& menu : menus)
            for (const auto& item : menu.items) items.emplace_back(item.kind, item.command);
        return items;
    };
    // Blocked, reviewing and with an updater, so blocking and the updater's presence are both
    // shown to leave the layout unchanged.
    State blocked = reviewing(1, false);
    blocked.blocked = true;
    blocked.hasUpdater = true;
    // The default State's model is the reference for the other states and the menu and shortcut
    // checks below.
    const auto first = MenuCommands::model(State());
    for (const State& s : {analysedAudio(), reviewing(0, true), blocked})
        EXPECT_EQ(layout(MenuCommands::model(s)), layout(first));

    std::vector<std::string> titles;
    for (const auto& menu : first) titles.push_back(menu.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"文件", "编辑", "复核", "帮助"}));
    // The menu bar marks each title's access key after it, as Chinese menus write them; no two
    // menus share a key.
    std::vector<std::string> shown;
    // shownTitle adds the access key to the plain title that the model keeps free of '&'.
    for (const auto& menu : first) shown.push_back(MenuCommands::shownTitle(menu));
    EXPECT_EQ(shown, (std::vector<std::string>{"文件(&F)", "编辑(&E)", "复核(&R)", "帮助(&H)"}));

    // Every item of every kind is there once; no text carries a mnemonic (the titles carry their
    // access keys apart).
    std::set<Command> seen;
    std::map<QKeySequence, std::string> shortcuts;
    for (const auto& menu : first) {
        // Neither title nor item text may hold '&', which Qt would otherwise read as a mnemonic
        // marker.
        EXPECT_EQ(menu.title.find('&'), std::string::npos);
        for (const auto& item : menu.items) {
            EXPECT_EQ(item.text.find('&'), std::string::npos) << item.text;
            if (item.command) {
                // insert returns false for a command already seen, so a command on two entries
                // fails here.
                EXPECT_TRUE(seen.insert(*item.command).second) << item.text;
            }
            // Entries without a shortcut, separators among them, are skipped.
            if (item.shortcut.empty()) continue;
            // Portable text is the platform-neutral form; exactly one key in the sequence means a
            // single chord, not a multi-step sequence.
            const QKeySequence keys(QString::fromStdString(item.shortcut), QKeySequence::PortableText);
            ASSERT_EQ(keys.count(), 1) << item.shortcut;
            // Every menu shortcut holds Ctrl, so none takes a single key of the window.
            EXPECT_TRUE(keys[0].keyboardModifiers() & Qt::ControlModifier) << item.shortcut;
            // emplace keeps the first item to claim a chord; on a clash `at` points at that
            // earlier item so the message names both.
            const auto [at, fresh] = shortcuts.emplace(keys, item.text);
            EXPECT_TRUE(fresh) << item.text << " shares " << item.shortcut << " with " << at->second;
        }
    }
    // 27 distinct commands seen means the model holds each listed command and nothing beyond them.
    EXPECT_EQ(seen.size(), std::size(kAll));

    // The full shortcut map: any command in kAll absent from it must have an empty shortcut.
    const std::map<Command, std::string> expected = {
        {Command::importFiles, "Ctrl+O"},
        {Command::openProject, "Ctrl+Shift+O"},
        {Command::saveProject, "Ctrl+S"},
        {Command::quit, "Ctrl+Q"},
        {Command::undo, "Ctrl+Z"},
        {Command::redo, "Ctrl+Shift+Z"},
        {Command::previousReview, "Ctrl+Alt+P"},
        {Command::nextReview, "Ctrl+Alt+N"},
        {Command::auditionOriginal, "Ctrl+Alt+1"},
        {Command::auditionEdited, "Ctrl+Alt+2"},
        {Command::repeatAudition, "Ctrl+Shift+L"},
        {Command::toggleReviewCut, "Ctrl+Shift+R"},
        {Command::captureManualStart, "Ctrl+Alt+I"},
        {Command::captureManualEnd, "Ctrl+Alt+O"},
    };
    for (Command command : kAll) {
        const auto found = expected.find(command);
        // Compares strings, so the model's spelling of each chord must match these exactly.
        EXPECT_EQ(itemOf(first, command).shortcut, found == expected.end() ? "" : found->second)
            << itemOf(first, command).text;
    }
}

// The default global shortcuts of the desktops this runs on: a chord a desktop takes never
// reaches the window. The bindings with Ctrl, which every menu chord holds.
struct DesktopBinding {
    const char* desktop;
    const char* keys;  // portable QKeySequence text
    // Names the desktop's own action, used only in the failure message.
    const char* what;
};
// One chord can appear under several desktops, as Ctrl+Alt+Del does under all four, which is why
// the lookup below maps each chord to a list.
const DesktopBinding kDesktopBindings[] = {
    // GNOME. gsettings-desktop-schemas: schemas/org.gnome.desktop.wm.keybindings.gschema.xml.in
    {"GNOME", "Ctrl+Alt+Left", "switch-to-workspace-left"},
    {"GNOME", "Ctrl+Alt+Right", "switch-to-workspace-right"},
    {"GNOME", "Ctrl+Alt+Up", "switch-to-workspace-up"},
    {"GNOME", "Ctrl+Alt+Down", "switch-to-workspace-down"},
    {"GNOME", "Ctrl+Alt+Tab", "switch-panels"},
    {"GNOME", "Ctrl+Alt+Shift+Tab", "switch-panels-backward"},
    {"GNOME", "Ctrl+Alt+Esc", "cycle-panels"},
    {"GNOME", "Ctrl+Alt+Shift+Esc", "cycle-panels-backward"},
    {"GNOME", "Ctrl+Alt+Shift+Left", "move-to-workspace-left"},
    {"GNOME", "Ctrl+Alt+Shift+Right", "move-to-workspace-right"},
    {"GNOME", "Ctrl+Alt+Shift+Up", "move-to-workspace-up"},
    {"GNOME", "Ctrl+Alt+Shift+Down", "move-to-workspace-down"},
    // gnome-settings-daemon: data/org.gnome.settings-daemon.plugins.media-keys.gschema.xml.in
    {"GNOME", "Ctrl+Alt+Del", "logout"},
    // gnome-shell: data/org.gnome.shell.gschema.xml.in
    {"GNOME", "Ctrl+Alt+Shift+R", "show-screen-recording-ui"},

    // KDE Plasma 5. kscreenlocker: kscreensaversettings.cpp (ksmserver "Lock Session")
    {"KDE Plasma", "Ctrl+Alt+L", "Lock Session"},
    // kwin: src/kwinbindings.cpp
    {"KDE Plasma", "Ctrl+Alt+A", "Activate Window Demanding Attention"},
    {"KDE Plasma", "Ctrl+Alt+Esc", "Kill Window"},
    // plasma-workspace: klipper/klipper.cpp
    {"KDE Plasma", "Ctrl+Alt+X", "clipboard_action"},
    {"KDE Plasma", "Ctrl+Alt+R", "repeat_action"},
    // plasma-workspace: ksmserver
    {"KDE Plasma", "Ctrl+Alt+Del", "Log Out"},

    // Xfce. libxfce4ui: libxfce4kbd-private/xfce4-keyboard-shortcuts.xml, the default
    // xfce4-keyboard-shortcuts channel that xfce4-settings' xfsettingsd (commands) and xfwm4 read.
    // Its Ctrl+Alt+KP_1 … KP_9 are keypad keys, apart from the digit row.
    {"Xfce", "Ctrl+Alt+Del", "xfce4-session-logout"},
    {"Xfce", "Ctrl+Alt+L", "xflock4"},
    {"Xfce", "Ctrl+Alt+T", "exo-open --launch TerminalEmulator"},
    {"Xfce", "Ctrl+Esc", "xfdesktop --menu"},
    {"Xfce", "Ctrl+Alt+F", "thunar"},
    {"Xfce", "Ctrl+Alt+Esc", "xkill"},
    {"Xfce", "Ctrl+Shift+Esc", "xfce4-taskmanager"},
    {"Xfce", "Ctrl+Alt+Down", "down_workspace_key"},
    {"Xfce", "Ctrl+Alt+Left", "left_workspace_key"},
    {"Xfce", "Ctrl+Alt+Right", "right_workspace_key"},
    {"Xfce", "Ctrl+Alt+Up", "up_workspace_key"},
    {"Xfce", "Ctrl+Alt+Shift+Left", "move_window_left_key"},
    {"Xfce", "Ctrl+Alt+Shift+Right", "move_window_right_key"},
    {"Xfce", "Ctrl+Alt+Shift+Up", "move_window_up_key"},
    {"Xfce", "Ctrl+Alt+End", "move_window_next_workspace_key"},
    {"Xfce", "Ctrl+Alt+Home", "move_window_prev_workspace_key"},
    {"Xfce", "Ctrl+Alt+D", "show_desktop_key"},
    {"Xfce", "Ctrl+F1", "workspace_1_key"},
    {"Xfce", "Ctrl+F12", "workspace_12_key"},

    // Cinnamon. cinnamon-desktop: schemas/org.cinnamon.desktop.keybindings.media-keys.gschema.xml.in
    {"Cinnamon", "Ctrl+Alt+Del", "logout"},
    {"Cinnamon", "Ctrl+Alt+End", "shutdown"},
    {"Cinnamon", "Ctrl+Alt+Esc", "restart-cinnamon"},
    {"Cinnamon", "Ctrl+Alt+L", "screensaver"},
    {"Cinnamon", "Ctrl+Print", "screenshot-clip"},
    {"Cinnamon", "Ctrl+Alt+Print", "window-screenshot-clip"},
    {"Cinnamon", "Ctrl+Shift+Print", "area-screenshot-clip"},
    {"Cinnamon", "Ctrl+Alt+T", "terminal"},
    // cinnamon-desktop: schemas/org.cinnamon.desktop.keybindings.wm.gschema.xml.in (muffin's)
    {"Cinnamon", "Ctrl+Alt+Shift+R", "toggle-recording"},
    {"Cinnamon", "Ctrl+Alt+Left", "switch-to-workspace-left"},
    {"Cinnamon", "Ctrl+Alt+Right", "switch-to-workspace-right"},
    {"Cinnamon", "Ctrl+Alt+Up", "switch-to-workspace-up"},
    {"Cinnamon", "Ctrl+Alt+Down", "switch-to-workspace-down"},
    {"Cinnamon", "Ctrl+Alt+Tab", "switch-panels"},
    {"Cinnamon", "Ctrl+Alt+Shift+Tab", "switch-panels-backward"},
    {"Cinnamon", "Ctrl+Alt+Shift+Left", "move-to-workspace-left"},
    {"Cinnamon", "Ctrl+Alt+Shift+Right", "move-to-workspace-right"},
    {"Cinnamon", "Ctrl+Alt+Shift+Up", "move-to-workspace-up"},
    {"Cinnamon", "Ctrl+Alt+Shift+Down", "move-to-workspace-down"},
};

// Any menu chord, or the sheet's search chord, that a listed desktop binds by default fails,
// naming every desktop that takes it.
TEST(MenuCommandsModel, NoChordIsOneADesktopTakesByDefault) {
    // Keyed by parsed QKeySequence so that differently written forms of the same chord meet in one
    // entry.
    std::map<QKeySequence, std::vector<const DesktopBinding*>> taken;
    for (const DesktopBinding& binding : kDesktopBindings) {
        const QKeySequence keys(QString::fromLatin1(binding.keys), QKeySequence::PortableText);
        // A table entry that does not parse as a single chord stops the test rather than silently
        // matching nothing.
        ASSERT_EQ(keys.count(), 1) << binding.keys;
        taken[keys].push_back(&binding);
    }
    // The chords the menus once had, which locked the screen or ran the clipboard's actions.
    EXPECT_EQ(taken.count(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_L)), 1u);
    EXPECT_EQ(taken.count(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_R)), 1u);

    std::vector<std::pair<std::string, QKeySequence>> ours;
    // The default state suffices: the layout test shows every state has the same items, and the
    // shortcut list does not depend on the state.
    for (const auto& menu : MenuCommands::model({}))
        for (const auto& item : menu.items)
            if (!item.shortcut.empty())
                ours.emplace_back(item.text, QKeySequence(QString::fromStdString(item.shortcut),
                                                          QKeySequence::PortableText));
    // The shortcut sheet's return to its search.
    ours.emplace_back("查找快捷键", QKeySequence(Qt::CTRL | Qt::Key_F));
    // Chords no desktop takes are skipped; each desktop that takes one adds its own failure, so
    // all clashes show in one run.
    for (const auto& [what, keys] : ours) {
        const auto found = taken.find(keys);
        if (found == taken.end()) continue;
        for (const DesktopBinding* binding : found->second)
            ADD_FAILURE() << what << " (" << keys.toString().toStdString() << ") is " << binding->desktop
                          << "'s " << binding->what;
    }
}

// ---- The menus in the window

// An updater that counts checks and reports the automatic-check setting it accepts.
class TestUpdater : public Updater {
  public:
    // Switches the fake's answers: whether a check is possible, the current automatic setting, and
    // whether a new setting is taken.
    bool canCheck = true;
    bool automatic = false;
    bool acceptsChanges = true;
    // Counts checkForUpdates calls so the test can see a menu trigger reached the updater.
    int checks = 0;
    bool canCheckForUpdates() const override { return canCheck; }
    bool automaticallyChecksForUpdates() const override { return automatic; }
    // When acceptsChanges is false it neither changes nor reports anything, so the menu has to
    // fall back on the updater's own value; the update-items test relies on that.
    void setAutomaticallyChecksForUpdates(bool on) override {
        if (!acceptsChanges) return;
        automatic = on;
        emit automaticallyChecksForUpdatesChanged(on);
    }
    // Only counts; no check is actually made.
    void checkForUpdates() override { ++checks; }
};

// Builds the real window with its menus over the shell fixture's controller, with sheet and about
// dialogs the test can count and inspect.
class MenuCommandsTest : public ShellTest {
  protected:
    // The service owns the Updater; `updater` is only a view into it, set when the service's
    // factory runs, so it stays null when the service builds none.
    std::unique_ptr<UpdateService> updates;
    TestUpdater* updater = nullptr;
    // Counts the sheet factory's calls; QPointer turns null once the dialog is deleted, which the
    // sheet test checks.
    int sheetsMade = 0;
    QPointer<QDialog> sheet;
    int aboutsMade = 0;
    QPointer<QDialog> about;
    // Points at the MenuCommands that installMenus hands back by reference; it is cleared before
    // the base teardown.
    MenuCommands* menus = nullptr;

    void SetUp() override {
        ShellTest::SetUp();
        // Auditions read the recording's tracks: a real sound.
        makeMedia("-f lavfi -i sine=f=440:r=48000:d=10", sourceA);
    }
    void TearDown() override {
        // Cleared before the base teardown so the fixture holds no pointer into menus after the
        // window is gone.
        menus = nullptr;
        ShellTest::TearDown();
    }

    // The window with its menus, the update service made from `info`.
    void install(const nlohmann::json& info = nlohmann::json::object(), AppServiceConfiguration links = {},
                 bool realSheet = false) {
        // The factory records a raw pointer to the updater it makes and then hands ownership to
        // the service.
        updates = std::make_unique<UpdateService>(info, [this](const AppServiceConfiguration&) {
            auto made = std::make_unique<TestUpdater>();
            updater = made.get();
            return std::unique_ptr<Updater>(std::move(made));
        });
        // The window has to be shown before installMenus is called on it.
        showWindow();
        // installMenus receives the links, a getter that looks the update service up each time it
        // is called, and the factories for the shortcut sheet and the about dialog.
        menus = &mainWindow->installMenus({std::move(links), [this]() -> UpdateService& { return *updates; },
                                           [this, realSheet](QWidget* parent) {
                                               ++sheetsMade;
                                               // realSheet selects the actual shortcut reference;
                                               // otherwise a bare dialog parented to the window is
                                               // enough to test blocking.
                                               sheet = realSheet ? new ShortcutReference(parent)
                                                                 : new QDialog(parent);
                                               return sheet.data();
                                           },
                                           [this](QWidget* parent) {
                                               ++aboutsMade;
                                               about = new QDialog(parent);
                                               return about.data();
                                           }});
    }
    // Dereferences without a check, so it is used only for commands the menus hold.
    QAction& action(Command command) { return *menus->action(command); }
    void activate() {
        // Keyboard shortcuts only reach the active window, so each test that presses keys first
        // waits for activation.
        QApplication::setActiveWindow(mainWindow.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(mainWindow.get(), test::kWaitDeadlineMilliseconds));
    }
    // Each lets the window follow the controller before the test reads it.
    void press(int key, Qt::KeyboardModifiers modifiers) {
        QTest::keyClick(mainWindow.get(), Qt::Key(key), modifiers);
        // settle lets the menus follow the controller's new state before the test reads them.
        settle();
    }
    void openReady() {
        // Opens the tone, finishes the scripted player's loading with the analysis's duration and
        // waits until the preview is ready.
        open(sourceA);
        players.last()->finishLoading(analysis.duration);
        ASSERT_TRUE(waitUntil([&] { return workspace->playback().previewReady; }));
        settle();
    }
    void waitIdle() {
        // Waits for the controller's job to finish, then lets the menus catch up.
        ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
        settle();
    }
    // The file, edit and review items (the groups the window blocks), without the separators.
    std::vector<QAction*> blockableActions() {
        // Separators and quit are left out because quit stays enabled while the window is blocked.
        std::vector<QAction*> list;
        for (const char* title : {"文件", "编辑", "复核"})
            for (QAction* item : menus->menu(title)->actions())
                if (!item->isSeparator() && item != &action(Command::quit)) list.push_back(item);
        return list;
    }
};

TEST_F(MenuCommandsTest, TheMenusAreBuiltOnceAndFollowTheController) {
    install();
    std::vector<QString> titles;
    // The bar's actions carry the shown titles with their access keys, not the model's plain
    // titles.
    for (QAction* menu : mainWindow->menuBar()->actions()) titles.push_back(menu->text());
    EXPECT_EQ(titles, (std::vector<QString>{"文件(&F)", "编辑(&E)", "复核(&R)", "帮助(&H)"}));
    // The first object associated with a menu item is the menu that holds it, here the review
    // menu.
    EXPECT_EQ(menus->menu("复核"), action(Command::previousReview).associatedObjects().front());
    std::map<Command, QAction*> built;
    // Pointers taken before a project opens; the same pointers after opening show the menus are
    // updated in place, not rebuilt.
    for (Command command : kAll) built[command] = menus->action(command);
    EXPECT_EQ(action(Command::importFiles).shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    EXPECT_EQ(action(Command::captureManualEnd).shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_O));
    EXPECT_EQ(action(Command::recentSessions).menu(), &menus->recentSessions());
    EXPECT_FALSE(action(Command::saveProject).isEnabled());
    // Enabling follows the controller's state, not merely the presence of the submenu.
    EXPECT_FALSE(action(Command::recentSessions).isEnabled()) << "nothing backed up yet";
    EXPECT_EQ(action(Command::exportHandoff).text(), "导出剪映工程（试验）…");

    openReady();
    for (Command command : kAll) EXPECT_EQ(menus->action(command), built[command]);
    EXPECT_TRUE(action(Command::saveProject).isEnabled());
    EXPECT_TRUE(action(Command::recentSessions).isEnabled());
    EXPECT_EQ(action(Command::exportHandoff).text(), "音频交接说明…");
    EXPECT_EQ(action(Command::auditionOriginal).text(), "听第一段原音");
    EXPECT_TRUE(action(Command::nextReview).isEnabled());
    EXPECT_FALSE(action(Command::previousReview).isEnabled());

    // Ctrl+Alt+N reviews the first pause of the review order; Ctrl+Shift+R toggles it.
    activate();
    // With no pause under review, Ctrl+Alt+N goes to the first of the review order.
    press(Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_EQ(workspace->review().reviewID, workspace->reviewCuts().front().id);
    EXPECT_EQ(action(Command::auditionOriginal).text(), "听当前段原音");
    // The analysis removes every pause it finds.
    EXPECT_EQ(action(Command::toggleReviewCut).text(), "保留当前区间");
    press(Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(workspace->reviewCut()->remove);
    EXPECT_EQ(action(Command::toggleReviewCut).text(), "删除当前区间");
    // The window's single keys still reach it.
    press(Qt::Key_Down, Qt::NoModifier);
    EXPECT_EQ(workspace->reviewIndex(), 1u);
    EXPECT_TRUE(action(Command::previousReview).isEnabled());

    // The audio hand-off's explanation is in the export panel, which the item opens.
    action(Command::exportHandoff).trigger();
    EXPECT_TRUE(workspace->exports().audioHandoffInfoPresented);
    EXPECT_EQ(view().modal(), ModalPanel::exportPanel);
}

// The menus from the keyboard alone: Alt with a title's letter opens that menu, F10 the first,
// its first item current so that the arrows and Return go on from there; F10 opens nothing
// while a panel covers the window.
TEST_F(MenuCommandsTest, AccessKeysAndTheMenuKeyOpenTheMenus) {
    install();
    openReady();
    activate();
    // Closes popups one by one until none is active, so each case starts with no menu open.
    const auto closeMenus = [] {
        while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
        settle();
    };
    const struct {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        std::string menu;
    } cases[] = {
        {"Alt+F", Qt::Key_F, Qt::AltModifier, "文件"}, {"Alt+E", Qt::Key_E, Qt::AltModifier, "编辑"},
        {"Alt+R", Qt::Key_R, Qt::AltModifier, "复核"}, {"Alt+H", Qt::Key_H, Qt::AltModifier, "帮助"},
        {"F10", Qt::Key_F10, Qt::NoModifier, "文件"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        press(c.key, c.modifiers);
        QMenu* opened = menus->menu(c.menu);
        // Menus open asynchronously after the key event, so the test waits before comparing the
        // active popup.
        ASSERT_TRUE(waitUntil([&] { return opened->isVisible(); }));
        EXPECT_EQ(QApplication::activePopupWidget(), opened);
        closeMenus();
    }
    // The menu key makes the first item that acts the current one.
    press(Qt::Key_F10, Qt::NoModifier);
    ASSERT_TRUE(waitUntil([&] { return menus->menu("文件")->isVisible(); }));
    EXPECT_EQ(menus->menu("文件")->activeAction(), &action(Command::importFiles));
    closeMenus();

    // With a panel shown, F10 opens nothing; the panel is closed again at the end so teardown sees
    // a normal window.
    view().setModal(ModalPanel::settings);
    settle();
    press(Qt::Key_F10, Qt::NoModifier);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_FALSE(menus->menu("文件")->isVisible());
    view().setModal(std::nullopt);
    settle();
}

// A 7.1 video: opening 文件 reads its sound's facts, as the export panel does, and the hand-off
// item is then off with the panel's reason, shown as its tooltip and read after its name.
TEST_F(MenuCommandsTest, TheHandOffItemOfASurroundVideoIsOffWithThePanelsReason) {
    const fs::path video = folder / "surround.mp4";
    // Eight audio channels, a surround layout the hand-off refuses.
    makeRec709Video(video, "30", 2, "-ac 8");
    // Lets the analysis fake read the media's real facts, which the refusal depends on.
    analysis.probeMedia = true;
    install();
    open(video);
    waitIdle();
    QAction& item = action(Command::exportHandoff);
    // Before the sound is probed the item is still enabled, so the refusal comes only from the
    // probe.
    EXPECT_TRUE(item.isEnabled()) << "nothing is known of its sound yet";

    // Emits the signal Qt sends when the menu is about to open, which starts the same audio probe
    // the export panel uses.
    emit menus->menu("文件")->aboutToShow();
    ASSERT_TRUE(waitUntil([&] { return workspace->exports().audioInfo.has_value(); }));
    settle();
    const std::string refusal =
        "工程交接目前支持单声道或立体声音轨；环绕声尚未验证，不能静默混为双声道。请先在剪辑软件中将声道处理为"
        "双声道，"
        "再重新导入。";
    // The controller's refusal is longer than the text in the model test; the item must show this
    // exact string.
    ASSERT_EQ(workspace->exportHandoffRefusal(), refusal);
    EXPECT_FALSE(item.isEnabled());
    EXPECT_EQ(item.toolTip().toStdString(), refusal);
    // The tooltip also has to reach assistive technology as the item's accessible description.
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(&item);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->text(QAccessible::Description).toStdString(), refusal);
}

TEST_F(MenuCommandsTest, NoShortcutActsWhileAPanelIsOpen) {
    install();
    openReady();
    // A cut change gives undo something to revert, so a leaking Ctrl+Z would change the project.
    workspace->toggleCut(ids()[0]);
    const CutProject edited = *workspace->document().project;
    activate();

    view().setModal(ModalPanel::settings);
    settle();
    // The settings panel has to put up the studio overlay, the state that blocks the menus.
    ASSERT_TRUE(workspace->job().studioOverlayPresented);
    for (QAction* item : blockableActions()) EXPECT_FALSE(item->isEnabled()) << item->text().toStdString();
    EXPECT_FALSE(action(Command::shortcutHelp).isEnabled());
    EXPECT_TRUE(action(Command::quit).isEnabled());
    // Exporting diagnostics stays open under a panel, like quitting.
    EXPECT_TRUE(action(Command::exportDiagnostics).isEnabled());
    saveMenuShot(*menus->menu("复核"), "menu-review-blocked");
    const auto reviewed = workspace->reviewIndex();
    // Both chords are sent while blocked; the project and review position must stay as they were.
    press(Qt::Key_Z, Qt::ControlModifier);
    press(Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(workspace->document().project, edited);
    EXPECT_EQ(workspace->reviewIndex(), reviewed);

    view().setModal(std::nullopt);
    settle();
    EXPECT_TRUE(action(Command::undo).isEnabled());
    press(Qt::Key_Z, Qt::ControlModifier);
    // Once the panel closes, the same chords act again, undo and redo restoring the edited
    // project.
    EXPECT_NE(workspace->document().project, edited) << "Ctrl+Z undoes once the panel is closed";
    press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(workspace->document().project, edited) << "Ctrl+Shift+Z redoes";
    press(Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
    // value_or(0) gives the expected index a value even when nothing was under review.
    EXPECT_EQ(workspace->reviewIndex(), reviewed.value_or(0) + 1);
}

TEST_F(MenuCommandsTest, CtrlZInATextFieldUndoesTheTypingNotTheEdit) {
    install();
    openReady();
    workspace->toggleCut(ids()[0]);
    const CutProject edited = *workspace->document().project;
    // A child of the view, so its key events pass through the window whose menus hold Ctrl+Z.
    auto* field = new QLineEdit(&view());
    field->show();
    activate();
    field->setFocus();
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
    QTest::keyClicks(field, QStringLiteral("12"));
    ASSERT_EQ(field->text(), "12");

    // A focused text field takes Ctrl+Z for its own undo, which clears the typed text and leaves
    // the project edited.
    press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(workspace->document().project, edited);
}

TEST_F(MenuCommandsTest, TheLoopToggleShowsWhatTheControllerAccepted) {
    install();
    openReady();
    QAction& loop = action(Command::repeatAudition);
    ASSERT_TRUE(loop.isCheckable());
    // Without an audition the item is off; offered anyway (as a stale menu would), the
    // controller refuses and the item shows unchecked again.
    EXPECT_FALSE(loop.isEnabled());
    // Forced on to act like a stale menu; the controller must refuse and the check mark must
    // follow its refusal.
    loop.setEnabled(true);
    loop.trigger();
    EXPECT_FALSE(workspace->playback().repeatAudition);
    EXPECT_FALSE(loop.isChecked());

    activate();
    // Ctrl+Alt+1 starts an audition of the original sound for the current pause.
    press(Qt::Key_1, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(waitUntil([&] { return workspace->auditionPlayer() != nullptr; }));
    auto* player = players.scripted(workspace->auditionPlayer());
    // The scripted player loads only when told; the loop guard turns on once it has.
    player->finishLoading(player->timeline()->durationSeconds());
    ASSERT_TRUE(waitUntil([&] { return workspace->guards().canRepeatAudition; }));
    settle();
    EXPECT_EQ(player->timeline()->mode, AuditionMode::original);
    EXPECT_TRUE(loop.isEnabled());
    // Ctrl+Shift+L turns the loop on; the trigger below turns it off, and the check mark follows
    // each.
    press(Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(workspace->playback().repeatAudition);
    EXPECT_TRUE(loop.isChecked());
    loop.trigger();
    EXPECT_FALSE(workspace->playback().repeatAudition);
    EXPECT_FALSE(loop.isChecked());
}

TEST_F(MenuCommandsTest, WhileAJobRunsOnlyTheBackupLinksAndQuittingAct) {
    install({}, AppServiceConfiguration(nlohmann::json{{"TalvianSupportEmail", "help@example.org"},
                                                       {"TalvianGuideURL", "https://example.org/guide"}}));
    open(sourceA);
    // Opening a second recording puts the first in recent sessions, so that submenu is enabled
    // before the job starts.
    open(sourceB);
    ASSERT_EQ(workspace->document().recentSessions.size(), 1u);
    ASSERT_TRUE(action(Command::recentSessions).isEnabled());
    // Holding the analysis keeps the job busy until release, so the menus can be read mid-job.
    analysis.hold = true;
    workspace->analyze();
    ASSERT_TRUE(workspace->job().busy);
    settle();
    // Even diagnostics export is off during a job, unlike under a panel.
    for (Command command :
         {Command::importFiles, Command::openProject, Command::recentSessions, Command::saveProject,
          Command::exportHandoff, Command::reselectSource, Command::undo, Command::redo,
          Command::toggleReviewCut, Command::exportDiagnostics})
        EXPECT_FALSE(action(command).isEnabled()) << action(command).text().toStdString();
    for (Command command : {Command::revealBackup, Command::contactSupport, Command::openGuide, Command::quit,
                            Command::shortcutHelp})
        EXPECT_TRUE(action(command).isEnabled()) << action(command).text().toStdString();
    // Releasing lets the job end, and the items come back.
    analysis.release();
    waitIdle();
    EXPECT_TRUE(action(Command::importFiles).isEnabled());
}

TEST_F(MenuCommandsTest, HelpLinksAndTheBackupGoThroughTheDesktop) {
    install({}, AppServiceConfiguration(nlohmann::json{{"TalvianSupportEmail", "help@example.org"},
                                                       {"TalvianGuideURL", "https://example.org/guide"}}));
    // Under a panel the help links must still act.
    mainWindow->view().setModal(ModalPanel::settings);
    settle();
    // Help is never blocked.
    ASSERT_TRUE(action(Command::contactSupport).isVisible());
    action(Command::contactSupport).trigger();
    action(Command::openGuide).trigger();
    // Both links reach the desktop in trigger order, the support address as a mail link.
    EXPECT_EQ(desktop.openedLinks,
              (std::vector<std::string>{"mailto:help@example.org", "https://example.org/guide"}));
    mainWindow->view().setModal(std::nullopt);
    settle();
    // Revealing the backup asks the desktop to show the backup file rather than opening it.
    action(Command::revealBackup).trigger();
    EXPECT_EQ(desktop.revealedFiles, std::vector<fs::path>{backupURL});

    // Without the links their items are gone, not disabled.
    mainWindow.reset();
    install();
    EXPECT_FALSE(action(Command::contactSupport).isVisible());
    EXPECT_FALSE(action(Command::openGuide).isVisible());
    EXPECT_TRUE(action(Command::exportDiagnostics).isVisible());
}

TEST_F(MenuCommandsTest, TheShortcutSheetBlocksTheMenusUntilItCloses) {
    install();
    openReady();
    workspace->toggleCut(ids()[0]);
    settle();
    const CutProject edited = *workspace->document().project;
    activate();
    std::map<QAction*, bool> before;
    // Records enabling before the sheet, since closing it must restore each item exactly, not
    // enable all.
    for (QAction* item : blockableActions()) before[item] = item->isEnabled();

    action(Command::shortcutHelp).trigger();
    ASSERT_EQ(sheetsMade, 1);
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->parentWidget(), mainWindow.get());
    // Window-modal on the main window, so only that window is blocked.
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(menus->blocked());
    for (QAction* item : blockableActions()) EXPECT_FALSE(item->isEnabled()) << item->text().toStdString();
    EXPECT_FALSE(action(Command::shortcutHelp).isEnabled());
    EXPECT_FALSE(action(Command::about).isEnabled());
    EXPECT_TRUE(action(Command::quit).isEnabled());
    // Neither a second sheet (of either kind) nor a shortcut of the window.
    action(Command::shortcutHelp).trigger();
    action(Command::about).trigger();
    EXPECT_EQ(sheetsMade, 1);
    EXPECT_EQ(aboutsMade, 0);
    press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(workspace->document().project, edited);

    // Rejecting the sheet unblocks at once, before its deletion.
    sheet->reject();
    EXPECT_FALSE(menus->blocked());
    for (QAction* item : blockableActions())
        EXPECT_EQ(item->isEnabled(), before[item]) << item->text().toStdString();
    EXPECT_TRUE(action(Command::shortcutHelp).isEnabled());
    // Deleted later: a test outside any event loop delivers that by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(sheet.isNull());
    action(Command::shortcutHelp).trigger();
    EXPECT_EQ(sheetsMade, 2);
    // Destroyed without finishing (the window's own teardown, say), it unblocks as well.
    delete sheet.data();
    EXPECT_FALSE(menus->blocked());
    EXPECT_TRUE(action(Command::undo).isEnabled());

    // About's sheet takes the same one place: it blocks the window and the other sheet alike.
    action(Command::about).trigger();
    ASSERT_EQ(aboutsMade, 1);
    ASSERT_TRUE(about);
    // Only one sheet slot exists: the about dialog fills it, and the shortcut sheet cannot open
    // beside it.
    EXPECT_EQ(menus->sheet(), about.data());
    EXPECT_EQ(about->parentWidget(), mainWindow.get());
    EXPECT_TRUE(menus->blocked());
    EXPECT_FALSE(action(Command::undo).isEnabled());
    EXPECT_FALSE(action(Command::shortcutHelp).isEnabled());
    action(Command::shortcutHelp).trigger();
    EXPECT_EQ(sheetsMade, 2);
    about->reject();
    EXPECT_FALSE(menus->blocked());
    EXPECT_TRUE(action(Command::about).isEnabled());
}

TEST_F(MenuCommandsTest, TheRealSheetKeepsTheKeysUntilEscapeGivesTheMenusBack) {
    install({}, {}, true);
    openReady();
    activate();
    QAction& importItem = action(Command::importFiles);
    ASSERT_TRUE(importItem.isEnabled());

    action(Command::shortcutHelp).trigger();
    // The factory was told to build the real reference, so the cast succeeds and its widgets can
    // be driven.
    auto* reference = qobject_cast<ShortcutReference*>(sheet.data());
    ASSERT_NE(reference, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(reference, test::kWaitDeadlineMilliseconds));
    QLineEdit& field = reference->searchField();
    // The sheet puts focus in its search field when it opens.
    EXPECT_TRUE(waitUntil([&] { return field.hasFocus(); }));
    EXPECT_FALSE(importItem.isEnabled());

    // Ctrl+F brings the focus back from anywhere in the sheet.
    reference->closeButton().setFocus();
    ASSERT_FALSE(field.hasFocus());
    QTest::keyClick(reference, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(field.hasFocus());

    // Enter in the search field neither closes the sheet nor reaches the window.
    QTest::keyClicks(&field, "cmd s");
    QTest::keyClick(&field, Qt::Key_Return);
    QTest::keyClick(&field, Qt::Key_Enter);
    EXPECT_TRUE(reference->isVisible());
    EXPECT_TRUE(menus->blocked());
    EXPECT_EQ(reference->query(), "cmd s");

    // Escape closes the sheet and gives the menus back at once.
    QTest::keyClick(&field, Qt::Key_Escape);
    EXPECT_FALSE(reference->isVisible());
    EXPECT_FALSE(menus->blocked());
    EXPECT_TRUE(importItem.isEnabled());
    EXPECT_TRUE(action(Command::shortcutHelp).isEnabled());
}

// This platform has no application menu: About leads 帮助, and the update items follow it.
TEST_F(MenuCommandsTest, TheUpdateItemsFollowAboutAndFollowTheUpdater) {
    // Both keys are present, which makes the service build an updater; the values themselves are
    // not examined here.
    const nlohmann::json info = {{"SUFeedURL", "https://example.org/feed"},
                                 {"SUPublicEDKey", "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="}};
    install(info);
    ASSERT_NE(updater, nullptr);
    const QList<QAction*> help = menus->menu("帮助")->actions();
    // At least About, a separator, the two update items and a separator must lead the help menu.
    ASSERT_GE(help.size(), 5);
    EXPECT_EQ(help[0], &action(Command::about));
    EXPECT_TRUE(help[1]->isSeparator() && help[1]->isVisible());
    EXPECT_EQ(help[2], &action(Command::checkForUpdates));
    EXPECT_EQ(help[3], &action(Command::automaticChecks));
    EXPECT_TRUE(help[4]->isSeparator() && help[4]->isVisible());
    EXPECT_TRUE(action(Command::checkForUpdates).isVisible());
    // Starts unchecked because the fake updater reports automatic checks off.
    EXPECT_FALSE(action(Command::automaticChecks).isChecked());

    view().setModal(ModalPanel::settings);
    settle();
    // A panel is shown, yet checking for updates stays enabled and its trigger reaches the
    // updater.
    ASSERT_TRUE(action(Command::checkForUpdates).isEnabled()) << "never blocked";
    action(Command::checkForUpdates).trigger();
    EXPECT_EQ(updater->checks, 1);
    action(Command::automaticChecks).trigger();
    EXPECT_TRUE(updater->automatic);
    EXPECT_TRUE(action(Command::automaticChecks).isChecked());
    saveMenuShot(*menus->menu("帮助"), "menu-help-updates");
    // A setting the updater does not take shows its own value again.
    updater->acceptsChanges = false;
    action(Command::automaticChecks).trigger();
    EXPECT_TRUE(action(Command::automaticChecks).isChecked());
    // The updater's reports reach the items.
    updater->canCheck = false;
    // The item follows the updater's signal, not a fresh read made at trigger time.
    emit updater->canCheckForUpdatesChanged(false);
    EXPECT_FALSE(action(Command::checkForUpdates).isEnabled());

    // Without the update keys: no updater, no items.
    mainWindow.reset();
    updater = nullptr;
    install();
    EXPECT_EQ(updater, nullptr);
    EXPECT_FALSE(action(Command::checkForUpdates).isVisible());
    EXPECT_FALSE(action(Command::automaticChecks).isVisible());
    EXPECT_EQ(menus->menu("帮助")->actions()[0], &action(Command::about));
    // The separator after the update group is hidden with it, so the help menu does not show two
    // separators in a row.
    EXPECT_FALSE(menus->menu("帮助")->actions()[4]->isVisible());
}

TEST_F(MenuCommandsTest, QuittingClosesTheWindowAndTearsTheWorkDown) {
    install();
    open(sourceA);
    // Installs the quit teardown on the application with a 200 ms grace period before the quit
    // proceeds.
    quitWithTeardown(*qApp, *workspace, std::chrono::milliseconds(200));
    bool aboutToQuit = false;
    // Records whether the application really reached aboutToQuit; disconnected after exec returns.
    const auto watch = QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&] { aboutToQuit = true; });
    analysis.hold = true;
    workspace->analyze();
    ASSERT_TRUE(workspace->job().busy);

    // Queued with zero delay so quit is triggered from inside the event loop that exec starts
    // below.
    QTimer::singleShot(0, mainWindow.get(), [&] { action(Command::quit).trigger(); });
    // Only a deadline in case the application does not quit.
    bool gaveUp = false;
    // Thirty seconds at most; if it fires, gaveUp marks the test as failed, since the quit never
    // happened.
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&] {
        gaveUp = true;
        QCoreApplication::quit();
    });
    deadline.start(30000);
    // Returns once the application quits, either from the menu's quit or from the deadline.
    QApplication::exec();
    QObject::disconnect(watch);

    EXPECT_FALSE(gaveUp);
    EXPECT_TRUE(aboutToQuit);
    EXPECT_FALSE(mainWindow->isVisible());
    // The analysis held through the quit finds its job cancelled by the teardown.
    analysis.release();
    waitIdle();
    EXPECT_EQ(workspace->job().status, "任务已取消，原文件未改动。");
}

// ---- Under a screen reader

class MenusUnderAScreenReader : public MenuCommandsTest {
  protected:
    // The object of the last focus event heard on the accessibility bus: what a screen reader
    // speaks once a key's events are done.
    static std::string lastFocusHeard() {
        // Reads the whole log each call and keeps its last non-empty line, the most recent focus
        // event heard.
        std::ifstream log(std::getenv("TALVIAN_FOCUS_EVENTS"));
        std::string line;
        std::string last;
        while (std::getline(log, line))
            if (!line.empty()) last = line;
        return last;
    }
    // The bus path of `menu`'s item `item`, as the bridge names it.
    static std::string pathOf(QMenu& menu, QAction* item) {
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(&menu);
        // The menu's accessible children follow the order of its actions, so the action's index
        // selects its child.
        QAccessibleInterface* child =
            read ? read->child(static_cast<int>(menu.actions().indexOf(item))) : nullptr;
        // Built from Qt's unique id of the child, the same id the path names on the bus.
        return child ? "/org/a11y/atspi/accessible/" + std::to_string(QAccessible::uniqueId(child))
                     : "no item";
    }
};

// F10 opens the first menu, → and ← the next and the one before: each menu that opens is
// heard with its current item, not with the control the window had before the menu opened.
TEST_F(MenusUnderAScreenReader, EachMenuThatOpensIsHeardWithItsCurrentItem) {
    // Runs only on X11 with both session variables set; otherwise the test is skipped, not failed.
    if (QGuiApplication::platformName() != QLatin1String("xcb") ||
        !std::getenv("TALVIAN_SCREEN_READER_SESSION") || !std::getenv("TALVIAN_FOCUS_EVENTS"))
        GTEST_SKIP() << "needs a desktop with a screen reader: run under tests/screen-reader-session.sh";
    TALVIAN_REQUIRE_ACCESSIBILITY();
    install();
    openReady();
    // The window must be active with a focused widget, so there is a previous focus the menu has
    // to replace.
    mainWindow->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return mainWindow->isActiveWindow() && QApplication::focusWidget(); }));
    const struct {
        const char* key;
        std::string menu;
    } steps[] = {{"F10", "文件"},  {"Right", "编辑"}, {"Right", "复核"},
                 {"Left", "编辑"}, {"Left", "文件"},  {"Left", "帮助"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.key) + " to " + step.menu);
        // Sends the key through the X server, so it travels the same path a real key press does.
        xdotool({QStringLiteral("key"), QString::fromLatin1(step.key)});
        QMenu* opened = menus->menu(step.menu);
        // Waits for a current item too, since the expected focus path is built from it.
        ASSERT_TRUE(waitUntil([&] { return opened->isVisible() && opened->activeAction() != nullptr; }));
        const std::string item = pathOf(*opened, opened->activeAction());
        // The listener walks each event's tree as slowly as a screen reader: on a loaded machine
        // the menu's event can come long after the key, so the wait lasts as long as any other.
        EXPECT_TRUE(waitUntil([&] { return lastFocusHeard() == item; }))
            << "last heard " << lastFocusHeard() << ", not " << opened->activeAction()->text().toStdString();
        // Nothing later (the window manager's answer to the menu's grab) takes the focus back.
        QTest::qWait(1500);
        EXPECT_EQ(lastFocusHeard(), item);
    }
    // Two Escapes: the first closes the open menu, the second leaves the menu bar.
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    settle();
}

}  // namespace
}  // namespace talvian::test
