#include "WindowFit.h"

#include <algorithm>

namespace talvian::WindowFit {

Fit fit(const QSize& available, const QMargins& frame, int menuBarHeight) {
    Fit result;
    result.largestWindowSize = QSize(available.width() - frame.left() - frame.right(),
                                     available.height() - frame.top() - frame.bottom());
    const QSize contentRoom(result.largestWindowSize.width(),
                            result.largestWindowSize.height() - menuBarHeight);
    result.minimumContentSize =
        QSize(std::clamp(contentRoom.width(), kSmallestContentSize.width(), kMinimumContentSize.width()),
              std::clamp(contentRoom.height(), kSmallestContentSize.height(), kMinimumContentSize.height()));
    result.windowSize = kDefaultWindowSize.boundedTo(result.largestWindowSize)
                            .expandedTo(result.minimumContentSize + QSize(0, menuBarHeight));
    return result;
}

}  // namespace talvian::WindowFit
