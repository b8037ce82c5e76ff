#pragma once
// How big the window opens and how small it may be made, for the screen it is on. The content's
// usual minimum suits most screens; a short one (a 1366×768 or 1280×720 laptop, or a larger screen
// scaled up) cannot hold it beside a desktop panel, the window's frame and the menu bar, and there
// the minimum follows the room the screen leaves, so that the footer and the busy row stay on
// screen. Pure; logical pixels; any thread.

#include <QMargins>
#include <QRect>
#include <QSize>

namespace talvian::WindowFit {

// The window's size at its first showing, menu bar included, frame not.
constexpr QSize kDefaultWindowSize{1280, 820};
// The minimum of the window's content (everything below the menu bar) wherever the screen
// holds it.
constexpr QSize kMinimumContentSize{940, 760};
// The least the minimum follows a short screen down to. A 1280×720 screen leaves about 650 of
// content height beside a panel, a title bar and the menu bar, a 1024×600 one about 500. Below
// the editor's least height (EditorLayout::kLeastContentHeight) its page scrolls between the
// header and the footer; the panels scroll their bodies above their buttons.
constexpr QSize kSmallestContentSize{800, 400};
// The frame taken for granted while the window manager has not told it (before the first
// showing): a title bar and thin borders.
constexpr QMargins kAssumedFrame{4, 40, 4, 4};

struct Fit {
    // The opening size: the default, shrunk to the room where the screen is smaller.
    QSize windowSize;
    // The room: the largest window (menu bar included, frame not) inside the available area.
    QSize largestWindowSize;
    // The content's minimum: the usual one where the room holds it, else the room, down to
    // kSmallestContentSize.
    QSize minimumContentSize;
    bool operator==(const Fit&) const = default;
};

// `available` is the screen's available area (without its panels), `frame` the window's frame
// and `menuBarHeight` the height of the menu bar above the content (0 without one).
Fit fit(const QSize& available, const QMargins& frame, int menuBarHeight);

// Where a window last closed at `saved` (its rectangle without the frame, menu bar included)
// opens again in `available` (the area of the screen it goes to): at its size where the room
// holds it, never below the minimum, and moved inside the area together with its frame.
QRect reopened(const QRect& saved, const QRect& available, const QMargins& frame, int menuBarHeight);

}  // namespace talvian::WindowFit
