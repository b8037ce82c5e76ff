/*
 * Derives the window's sizes from the screen: fit computes the room inside the available area, the
 * content's minimum clamped to that room, and the opening size. reopened reuses fit to resize a
 * saved rectangle and move it inside the area.
 */
#include "WindowFit.h"

#include <algorithm>

namespace talvian::WindowFit {

Fit fit(const QSize& available, const QMargins& frame, int menuBarHeight) {
    Fit result;
    // With a 1366×728 area and kAssumedFrame (4, 40, 4, 4), the room is 1358×684; with a 30-pixel
    // menu bar, the content room is 1358×654.
    result.largestWindowSize = QSize(available.width() - frame.left() - frame.right(),
                                     available.height() - frame.top() - frame.bottom());
    const QSize contentRoom(result.largestWindowSize.width(),
                            result.largestWindowSize.height() - menuBarHeight);
    // Continuing the example: the width clamps to 940 and the height 654 stays, since it lies
    // between 400 and 760.
    result.minimumContentSize =
        QSize(std::clamp(contentRoom.width(), kSmallestContentSize.width(), kMinimumContentSize.width()),
              std::clamp(contentRoom.height(), kSmallestContentSize.height(), kMinimumContentSize.height()));
    // The example gives 1280×820 bounded to 1280×684, then expanded to at least 940×684, which
    // leaves 1280×684.
    result.windowSize = kDefaultWindowSize.boundedTo(result.largestWindowSize)
                            .expandedTo(result.minimumContentSize + QSize(0, menuBarHeight));
    return result;
}

QRect reopened(const QRect& saved, const QRect& available, const QMargins& frame, int menuBarHeight) {
    const Fit room = fit(available.size(), frame, menuBarHeight);
    const QSize size = saved.size()
                           .boundedTo(room.largestWindowSize)
                           .expandedTo(room.minimumContentSize + QSize(0, menuBarHeight));
    // When the high bound falls below the low one, max returns the low one, so the window's
    // top-left stays at the frame's edge.
    const auto inside = [](int at, int low, int high) { return std::max(low, std::min(at, high)); };
    const int left = available.left() + frame.left();
    const int top = available.top() + frame.top();
    // QRect's right() and bottom() are inclusive, hence the +1.
    return {inside(saved.x(), left, available.right() + 1 - frame.right() - size.width()),
            inside(saved.y(), top, available.bottom() + 1 - frame.bottom() - size.height()), size.width(),
            size.height()};
}

}  // namespace talvian::WindowFit
