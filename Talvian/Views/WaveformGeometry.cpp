/*
 * Pure functions that turn source seconds and window bounds into view pixels for the review
 * waveform. They cover the lane, the ruler labels, the pauses as drawn during a boundary drag, the
 * per-column removed-pause coverage, the peak outline and the grip positions. The view builds a
 * scene from these and paints it, and the grip placements tell it where to put the boundary
 * handles. The functions share no state, and every pixel result comes from x, which divides by
 * drawnSpan.
 */
#include "WaveformGeometry.h"

#include <algorithm>
#include <cmath>

#include "Model/FileNaming.h"

namespace talvian::WaveformGeometry {

// A zero-length window such as 5.0–5.0 s is drawn as 0.01 s wide, so x never divides by zero.
double drawnSpan(const WaveformWindow& window) {
    return std::max(window.end - window.start, kShortestDrawnSpan);
}

// In a window from 10 to 20 s on a 500 px view, 12 s maps to 500 × 2 / 10 = 100.
double x(double seconds, const WaveformWindow& window, double width) {
    return width * (seconds - window.start) / drawnSpan(window);
}

// A 100 px tall view gives a lane 62 px high with its middle at 30 + 31 = 61.
Lane lane(double height) {
    Lane result;
    result.height = std::max(height - kLaneTop - kLaneBottomMargin, 0.0);
    result.middle = kLaneTop + result.height * 0.5;
    return result;
}

std::optional<Extent> extent(double start, double end, const WaveformWindow& window, double width) {
    const Extent result{std::max(x(start, window, width), 0.0), std::min(x(end, window, width), width)};
    // Written so that a value that is not a number draws nothing.
    if (!(result.x0 < result.x1)) return std::nullopt;
    return result;
}

// On a 501 px view, x 250 gives 0.5 and x 500 gives 1. Views 0 or 1 px wide divide by 1.
double fraction(double x, double width) {
    const double value = x / std::max(width - 1, 1.0);
    if (std::isnan(value)) return 0;
    return std::clamp(value, 0.0, 1.0);
}

// This uses the window's own span, not drawnSpan, and does not clamp the fraction.
double time(double fraction, const WaveformWindow& window) {
    return window.start + fraction * (window.end - window.start);
}

// A move of (3, 4) is exactly 5, so it already counts as a selection drag.
bool movedAtLeast(double dx, double dy, double distance) {
    return std::hypot(dx, dy) >= distance;
}

// With a 500 px view, a position at the window's end maps to 500 and is held at 499. A position
// that is not a number yields none.
std::optional<double> cursorX(double position, const WaveformWindow& window, double width) {
    if (!(window.start <= position && position <= window.end)) return std::nullopt;
    return std::min(std::max(x(position, window, width), 0.0), width - 1);
}

std::vector<RulerMark> rulerMarks(const WaveformWindow& window) {
    const double span = drawnSpan(window);
    std::vector<RulerMark> marks(kRulerMarks);
    for (int mark = 0; mark < kRulerMarks; ++mark)
        // mark / 5.0: the fifths exactly as written (0.6, not 3 × 0.2).
        marks[mark].fraction = mark / static_cast<double>(kRulerMarks - 1);
    const auto sameLabel = [](const RulerMark& a, const RulerMark& b) { return a.label == b.label; };
    // The digit count rises from kRulerDigits, and the loop stops at the first count whose labels
    // all differ. It gives up after trying kFinestRulerDigits.
    for (int digits = kRulerDigits;; ++digits) {
        for (RulerMark& mark : marks) mark.label = timeLabel(window.start + span * mark.fraction, digits);
        // The times rise from mark to mark, so two marks that read alike are neighbours.
        if (std::adjacent_find(marks.begin(), marks.end(), sameLabel) == marks.end()) return marks;
        if (digits == kFinestRulerDigits) break;
    }
    // Labels that still collide are equal neighbours, and unique keeps the first mark of each run.
    marks.erase(std::unique(marks.begin(), marks.end(), sameLabel), marks.end());
    return marks;
}

std::vector<CutRegion> drawnPauses(const std::vector<CutRegion>& cuts,
                                   const std::optional<WaveformBoundaryDrag>& drag) {
    // The copy keeps the project's order. If no id matches the drag's original, nothing is
    // replaced.
    std::vector<CutRegion> drawn = cuts;
    if (!drag) return drawn;
    for (CutRegion& region : drawn)
        if (region.id == drag->original.id) region = drag->proposed;
    return drawn;
}

bool tinted(const CutRegion& pause, const std::optional<Uuid>& reviewed, const std::set<Uuid>& batch,
            const WaveformWindow& window) {
    // The negated test also leaves every pause untinted when the span is not a number.
    if (!(window.end - window.start <= kLongestTintedSpan)) return false;
    return pause.id == reviewed || batch.count(pause.id) > 0;
}

std::vector<float> removedCoverage(const std::vector<CutRegion>& pauses, const WaveformWindow& window,
                                   double width, std::size_t columns) {
    std::vector<float> coverage(columns, 0.0f);
    if (columns == 0 || !(width > 0)) return coverage;
    // Example: a 100 px view at ratio 2 has 200 columns of 0.5 px, so a pause drawn from x 10.25
    // to 10.5 spans columns 20.5 to 21.
    const double columnWidth = width / static_cast<double>(columns);
    // The visible extents in column units; the union is their merge, so an overlap counts once.
    std::vector<std::pair<double, double>> spans;
    spans.reserve(pauses.size());
    for (const CutRegion& pause : pauses) {
        if (!pause.remove) continue;
        if (const auto drawn = extent(pause.start, pause.end, window, width))
            spans.emplace_back(drawn->x0 / columnWidth, drawn->x1 / columnWidth);
    }
    // Analyses write their pauses in order; only edited lists need the sort.
    if (!std::is_sorted(spans.begin(), spans.end())) std::sort(spans.begin(), spans.end());
    const double last = static_cast<double>(columns);
    auto cover = [&](double from, double to) {
        from = std::clamp(from, 0.0, last);
        to = std::clamp(to, 0.0, last);
        if (!(from < to)) return;
        const auto first = static_cast<std::size_t>(from);
        // When a span ends at the last edge, for example to = 200, the cast gives 200, which is
        // held to 199, and that column gains 200 − 199 = 1.
        const auto final = std::min(static_cast<std::size_t>(to), columns - 1);
        // A span inside one column adds only its width, for example 0.3 for 20.2 to 20.5.
        if (first == final) {
            coverage[first] += static_cast<float>(to - from);
            return;
        }
        coverage[first] += static_cast<float>(static_cast<double>(first + 1) - from);
        for (std::size_t column = first + 1; column < final; ++column) coverage[column] = 1.0f;
        coverage[final] += static_cast<float>(to - static_cast<double>(final));
    };
    std::optional<std::pair<double, double>> open;
    for (const auto& span : spans) {
        // Spans are sorted by start, so one that starts inside or at the end of the open run
        // extends it. For example, [2, 5] and [4, 7] merge into [2, 7].
        if (open && span.first <= open->second) {
            open->second = std::max(open->second, span.second);
            continue;
        }
        if (open) cover(open->first, open->second);
        open = span;
    }
    if (open) cover(open->first, open->second);
    // Separate runs that share a column can add past 1, for example 0.6 + 0.6.
    for (float& value : coverage) value = std::min(value, 1.0f);
    return coverage;
}

PeakSource peakSource(const std::vector<double>& overview, double duration,
                      const std::optional<WaveformSlice>& detail, const WaveformWindow& window) {
    // The returned pointer refers into the arguments, so they must outlive the PeakSource.
    if (detail && detail->window == window)
        return {&detail->peaks, detail->window.start, detail->window.end, true};
    return {&overview, 0, duration, false};
}

// Example: 1000 peaks over 100 s, in a 10 s window on 500 px, gives 500 × 100 / (1000 × 10) = 5 px
// per bin.
double binWidth(std::size_t count, double start, double end, const WaveformWindow& window, double width) {
    const double bins = static_cast<double>(std::max<std::size_t>(count, 1));
    return width * (end - start) / (bins * drawnSpan(window));
}

std::vector<OutlinePoint> outline(const std::vector<double>& peaks, double start, double end,
                                  const WaveformWindow& window, double width, double laneHeight) {
    std::vector<OutlinePoint> points;
    if (peaks.empty()) return points;
    const double bin = (end - start) / static_cast<double>(peaks.size());
    const double margin = binWidth(peaks.size(), start, end, window, width);
    // A 62 px lane gives a reach of (62 − 12) × 0.48 = 24, so a peak of 0.5 draws a half-height of
    // 12.
    const double reach = (laneHeight - kPeakMargin) * kPeakScale;
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        const double at = x(start + bin * (static_cast<double>(i) + 0.5), window, width);
        // The negated test also drops a point whose x is not a number.
        if (!(-margin <= at && at <= width + margin)) continue;
        const double peak = std::isfinite(peaks[i]) ? peaks[i] : 0.0;
        points.push_back({at, std::max(reach * peak, kSmallestHalfHeight)});
    }
    return points;
}

double gripCentreX(double seconds, const WaveformWindow& window, double width) {
    // On a 500 px view the centre stays within 16…484, even for a time outside the window.
    return std::min(std::max(x(seconds, window, width), kGripInset), width - kGripInset);
}

std::vector<GripPlacement> grips(bool canAdjust, const std::vector<CutRegion>& drawn,
                                 const std::optional<Uuid>& reviewed, const WaveformWindow& window,
                                 double width, double height) {
    std::vector<GripPlacement> placed;
    if (!canAdjust || !reviewed) return placed;
    const auto found = std::find_if(drawn.begin(), drawn.end(),
                                    [&](const CutRegion& region) { return region.id == *reviewed; });
    // During a drag, drawn holds the proposed region, so the grips follow it and vanish if it
    // shrinks to the minimum length or below.
    if (found == drawn.end() || !(found->end - found->start > CutAdjustmentState::kMinimumLength))
        return placed;
    for (const CutBoundary edge : kAllCutBoundaries) {
        const double seconds = edge == CutBoundary::start ? found->start : found->end;
        // A pause from 9 to 12 s in a 10–20 s window gets only its end grip.
        if (!(window.start <= seconds && seconds <= window.end)) continue;
        placed.push_back({edge, *found, gripCentreX(seconds, window, width), height * kGripHeightFraction});
    }
    return placed;
}

}  // namespace talvian::WaveformGeometry
