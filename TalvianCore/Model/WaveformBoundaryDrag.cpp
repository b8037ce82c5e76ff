/*
 * Maps a drag's pointer travel, given as a fraction of the visible window, to a new place for the
 * dragged edge, clamped by edgeAt and always rebuilt from the region the drag began with.
 */
#include "WaveformBoundaryDrag.h"

#include <algorithm>
#include <cmath>

namespace talvian {

namespace {

// Where the dragged edge lands for the pointer at `x` seconds.
double edgeAt(const WaveformBoundaryDrag& drag, double x) {
    // The handle cannot leave the visible window.
    x = std::min(std::max(x, drag.window.start), drag.window.end);
    const CutRegion& original = drag.original;
    // A region shorter than kMinimumKeptLength keeps its own length: 0.05 s stays 0.05, while a 1
    // s region can shrink to 0.081. This clamp comes last, so it wins over the window clamp.
    const double kept =
        std::min(std::max(original.end - original.start, 0.0), WaveformBoundaryDrag::kMinimumKeptLength);
    if (drag.edge == CutBoundary::start) return std::min(std::max(x, 0.0), original.end - kept);
    return std::max(std::min(x, drag.duration), original.start + kept);
}

}  // namespace

void WaveformBoundaryDrag::update(double translationFraction) {
    if (!std::isfinite(translationFraction)) return;
    const double edgeValue = edge == CutBoundary::start ? original.start : original.end;
    // Window 10–20 s, start edge at 12, fraction 0.25: 12 + 0.25 × 10 = 14.5 s before clamping.
    const double x = edgeAt(*this, edgeValue + translationFraction * (window.end - window.start));
    proposed = original;
    (edge == CutBoundary::start ? proposed.start : proposed.end) = x;
}

std::pair<double, double> WaveformBoundaryDrag::reach() const {
    return {edgeAt(*this, window.start), edgeAt(*this, window.end)};
}

}  // namespace talvian
