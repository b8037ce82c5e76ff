#pragma once
// The menus' pure model: every item of 文件, 编辑, 复核 and 帮助 (text, shortcut, enabled,
// checked, present) for the controller's values, the window's state and the services. The
// window's menu bar is built from it, and the shortcut sheet quotes its
// chords, so the sheet and the menus never disagree. No Qt.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace talvian {

class MenuModel {
  public:
    // Every item that acts; separators have none.
    enum class Command {
        // 文件
        importFiles,
        openProject,
        recentSessions,
        saveProject,
        exportHandoff,
        reselectSource,
        relocateSource,
        revealBackup,
        quit,
        // 编辑
        undo,
        redo,
        // 复核
        previousReview,
        nextReview,
        auditionOriginal,
        auditionEdited,
        repeatAudition,
        toggleReviewCut,
        captureManualStart,
        captureManualEnd,
        addManualCut,
        // 帮助
        about,
        checkForUpdates,
        automaticChecks,
        contactSupport,
        openGuide,
        exportDiagnostics,
        shortcutHelp,
    };

    struct Item {
        enum class Kind { command, submenu, separator };
        Kind kind = Kind::command;
        std::optional<Command> command;  // none for separators
        std::string text;
        // Portable QKeySequence text ("Ctrl+Shift+O"); empty for none.
        std::string shortcut;
        bool enabled = true;
        bool checkable = false;
        bool checked = false;
        // Why a disabled item cannot act, as its tooltip and read after its name; empty for none.
        std::string reason;
        // A missing link or updater removes its items rather than disabling them.
        bool present = true;
        bool operator==(const Item&) const = default;
    };
    struct Menu {
        std::string title;
        // The letter that opens the menu with Alt; the menu bar writes it after the title,
        // "文件(&F)", as Chinese menus do (the title's own characters have no letter to mark).
        char accessKey = 0;
        std::vector<Item> items;
        bool operator==(const Menu&) const = default;
    };

    // Everything the items' texts and enabling read.
    struct State {
        // The controller.
        bool cutBusy = false;
        bool hasProject = false;
        bool projectHasVideo = false;
        bool needsAnalysis = true;
        // Why the hand-off would be refused, known before it is asked for.
        std::optional<std::string> handoffRefusal;
        bool hasSource = false;
        bool canRelocateSource = false;
        bool canReview = false;
        bool canReviewNext = false;
        std::optional<std::size_t> reviewIndex;
        // The reviewed pause's mark (true: removed); none without a reviewed pause.
        std::optional<bool> reviewCutRemoved;
        bool canRepeatAudition = false;
        bool repeatAudition = false;
        bool canCaptureManualPosition = false;
        bool canAddManualCut = false;
        // The recent-sessions submenu's own rule.
        bool recentSessionsEnabled = false;
        // A sheet (the shortcuts', About's) or one of the window's panels is shown.
        bool blocked = false;
        // The services.
        bool hasUpdater = false;
        bool canCheckForUpdates = false;
        bool automaticChecks = false;
        bool hasSupportLink = false;
        bool hasGuideLink = false;
        bool operator==(const State&) const = default;
    };

    // The command's chord as portable QKeySequence text ("Ctrl+Shift+O"), written as the menus
    // show it; empty for none. The shortcut sheet quotes the same chords.
    static std::string shortcut(Command command);
    // The key that opens the first menu from the keyboard, as portable QKeySequence text ("F10");
    // the shortcut sheet quotes it too.
    static std::string menuBarKey();
    // The menu's title as the menu bar shows it: the title, then its access key marked, "文件(&F)".
    static std::string shownTitle(const Menu& menu);
    // Pure: the four menus, in menu-bar order. Every state gives the same items in the same
    // order (absent ones have present = false), so the actions are built once.
    static std::vector<Menu> model(const State& state);
};

}  // namespace talvian
