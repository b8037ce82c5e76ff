#pragma once
// The editor's rules without widgets: the heights and width it gives its parts for the height
// of the window's content, and which status banner shows. The banner shown and the room taken
// for it both come from banner(), so the two cannot disagree. Pure; any thread.

namespace talvian::EditorLayout {

// Fixed parts of the window the editor shares its height with, logical pixels.
constexpr double kHeaderHeight = 64;
constexpr double kFooterHeight = 40;
// The editor's stack: 16 padding above and below, 14 between its items.
constexpr double kStackPadding = 16;
constexpr double kStackSpacing = 14;
// What a banner takes from the main row: its row and one spacing of the stack.
constexpr double kBannerAllowance = 44;
// The smallest main row and timeline, and the window height from which the list widens.
constexpr double kMinimumMainRowHeight = 220;
constexpr double kMinimumTimelineHeight = 260;
// Below this content height (a short screen: a laptop's, or one scaled up) the two least heights
// above give way to these, so that the stack still ends above the footer; from it up the sizes
// are the ones above.
constexpr double kShortWindowBelowHeight = 760;
constexpr double kShortMinimumMainRowHeight = 160;
constexpr double kShortMinimumTimelineHeight = 130;
constexpr double kWideListFromHeight = 790;
// The least content height the editor lays its parts out for. In a shorter window (a 1024×600
// screen) its page keeps the height this leaves it and scrolls between the header and the
// footer.
constexpr double kLeastContentHeight = 600;
constexpr double kListWidth = 300;
constexpr double kWideListWidth = 330;

// The status banner under the timeline; the first rule that applies wins.
enum class Banner {
    none,
    busy,             // a job runs on an open edit
    sourceRead,       // reading the source timed out
    relocated,        // the source was found elsewhere and the project not saved since
    changedSettings,  // the settings differ from those the project was analysed with
};

Banner banner(bool cutBusy, bool hasProject, bool hasSourceReadIssue, bool sourceLocationNeedsSaving,
              bool needsAnalysis);

// The editor's sizes, unrounded; widgets round each once (std::lround) when they apply them.
// From h = 760 up:
//   W = max(0.24 h + 78, 260), P = max(S − W, 220), S = h − 64 − 40 − 32 − 14 − B − R,
//   B = 44 with a banner, R the recovery card's allowance.
// Below h = 760 the timeline follows its share alone and the main row takes the rest, down to
// 160; where a recovery card leaves less, the timeline gives up room down to 130:
//   P = max(S − (0.24 h + 78), 160), W = max(min(0.24 h + 78, S − P), 130).
// Without a card both rules meet at h = 760.
struct Sizes {
    double timelineHeight = 0;
    double mainRowHeight = 0;
    double listWidth = 0;  // L = 300 below h = 790, else 330
    bool operator==(const Sizes&) const = default;
};

// `contentHeight` is h, the height of the whole window content: header, page and footer.
// `recoveryCardHeight` is the height of a recovery card above the main row (0 without one);
// the card and one spacing of the stack come out of the main row (in a short window, past its
// least height, out of the timeline too), so that the timeline stays above the footer.
Sizes sizes(double contentHeight, bool bannerShown, double recoveryCardHeight = 0);

}  // namespace talvian::EditorLayout
