/*
 * Tests the pure drawing arithmetic of the review waveform: where times fall on the width, the
 * lane, clipped ranges, click fractions, drag thresholds, the cursor, ruler labels, pause tinting,
 * removed coverage, the choice and outline of peaks, and grip placement. Each test lists its cases
 * in a local table and checks them in a loop, with SCOPED_TRACE naming the failing case. The
 * geometry functions take every input as an argument, so the tests share no state and may run in
 * any order. Many cases feed empty, inverted, NaN or infinite input to show what the geometry
 * returns instead of a broken value.
 */
#include "Views/WaveformGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Model/FileNaming.h"

namespace talvian {
namespace {

namespace Geometry = WaveformGeometry;
using Geometry::Extent;

// Fed in as a time or x to show that NaN input yields no extent, no cursor, a fraction of 0, a
// one-pixel peak or a single ruler mark.
constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();
// Shows that an x beyond every width still gives a fraction of exactly 1.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// x is width × (seconds − start) / drawn span; for example, 12 s in {10, 20} at 500 px gives 500 ×
// 2 / 10 = 100. Times outside the window are not clamped and give negative x or x past the width.
TEST(WaveformGeometry, PlacesTimesOnTheWidth) {
    struct Case {
        const char* what;
        WaveformWindow window;
        double seconds;
        double width;
        double x;
    };
    // The last two cases show that a window shorter than 0.01 s or inverted is also drawn as 0.01
    // s: 100 × (4.01 − 4) / 0.01 = 100.
    const Case cases[] = {
        {"window start", {10, 20}, 10, 500, 0},
        {"window end", {10, 20}, 20, 500, 500},
        {"a fifth in", {10, 20}, 12, 500, 100},
        {"before the window", {10, 20}, 5, 500, -250},
        {"after the window", {10, 20}, 25, 500, 750},
        // A window of zero length is drawn as if it lasted 0.01 s.
        {"zero-length window", {4, 4}, 4.005, 600, 300},
        {"shorter than 0.01 s", {4, 4.002}, 4.01, 100, 100},
        {"inverted window", {4, 3}, 4.01, 100, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(Geometry::x(c.seconds, c.window, c.width), c.x, 1e-9);
    }
    EXPECT_DOUBLE_EQ(Geometry::drawnSpan({4, 4}), 0.01);
    EXPECT_DOUBLE_EQ(Geometry::drawnSpan({0, 3600}), 3600);
}

// At height 190 the lane starts at 30, is 190 − 30 − 8 = 152 tall, and its third value, 30 + 152 /
// 2 = 106, is its middle. Lower views keep the start at 30 and clamp the height to 0.
TEST(WaveformGeometry, TheLaneRunsFromThirtyToEightAboveTheBottom) {
    struct Case {
        double height;
        Geometry::Lane lane;
    };
    const Case cases[] = {
        {190, {30, 152, 106}},
        {38, {30, 0, 30}},
        // Lower than the ruler: a lane of height 0, not a negative one.
        {20, {30, 0, 30}},
        {0, {30, 0, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        EXPECT_EQ(Geometry::lane(c.height), c.lane);
    }
}

// At 500 px over 10 s, each second is 50 px, so 12..14 maps to 100..200. Parts outside the window
// are cut off at 0 and 500, and an empty, inverted, NaN or merely touching range yields no extent
// at all.
TEST(WaveformGeometry, ARangeIsDrawnOnlyWhereItIsVisible) {
    const WaveformWindow window{10, 20};
    struct Case {
        const char* what;
        double start;
        double end;
        std::optional<Extent> extent;
    };
    const Case cases[] = {
        {"inside", 12, 14, Extent{100, 200}},
        {"over the left side", 5, 11, Extent{0, 50}},
        {"over the right side", 19, 30, Extent{450, 500}},
        {"over both sides", 0, 100, Extent{0, 500}},
        {"before the window", 1, 9, std::nullopt},
        {"ends at the window's start", 5, 10, std::nullopt},
        {"after the window", 21, 22, std::nullopt},
        {"empty", 12, 12, std::nullopt},
        {"inverted", 14, 12, std::nullopt},
        {"not a number", kNotANumber, 12, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Geometry::extent(c.start, c.end, window, 500), c.extent);
    }
}

// The fraction is x / (width − 1), clamped to 0..1: 300 / 600 = 0.5, and 600 is already 1. NaN
// gives 0. A width of 1 or less divides by 1, so 0.25 at width 0 stays 0.25.
TEST(WaveformGeometry, TheClickFractionReachesBothEnds) {
    struct Case {
        double x;
        double width;
        double fraction;
    };
    const Case cases[] = {
        {0, 601, 0},
        {300, 601, 0.5},
        // The last pixel column is the right end of the window.
        {600, 601, 1},
        {650, 601, 1},
        {-3, 601, 0},
        {kNotANumber, 601, 0},
        {kInfinity, 601, 1},
        // A view one pixel wide or less divides by 1.
        {0.5, 1, 0.5},
        {0.25, 0, 0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "x " << c.x << " width " << c.width);
        EXPECT_DOUBLE_EQ(Geometry::fraction(c.x, c.width), c.fraction);
    }
    // time maps a fraction back onto the window as start + fraction × length: 10 + 0.25 × 10 =
    // 12.5.
    EXPECT_DOUBLE_EQ(Geometry::time(0, {10, 20}), 10);
    EXPECT_DOUBLE_EQ(Geometry::time(1, {10, 20}), 20);
    EXPECT_DOUBLE_EQ(Geometry::time(0.25, {10, 20}), 12.5);
}

// A press becomes a drag once the straight-line distance reaches the threshold, boundary included:
// (3, 4) is exactly 5 and drags, while (3, 3) is about 4.24 and does not.
TEST(WaveformGeometry, PressesBecomeDragsAtTheirDistance) {
    struct Case {
        double dx;
        double dy;
        double distance;
        bool drag;
    };
    const Case cases[] = {
        {4, 0, 5, false}, {5, 0, 5, true},  {-5, 0, 5, true}, {3, 4, 5, true},
        {3, 3, 5, false}, {2, 0, 3, false}, {0, -3, 3, true}, {0, 0, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy << " of " << c.distance);
        EXPECT_EQ(Geometry::movedAtLeast(c.dx, c.dy, c.distance), c.drag);
    }
}

// Inside 10..20 at 500 px, 15 s is 250. The right end is held on the last column, 499, so 20 and
// 19.999 (499.95) both land there. Anything outside the window, or NaN, shows no cursor.
TEST(WaveformGeometry, TheCursorShowsOnlyInsideTheWindowAndStaysOnTheView) {
    const WaveformWindow window{10, 20};
    struct Case {
        double position;
        std::optional<double> x;
    };
    const Case cases[] = {
        {10, 0},
        {15, 250},
        {20, 499},
        {19.999, 499},
        {9.99, std::nullopt},
        {20.01, std::nullopt},
        {kNotANumber, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        const auto x = Geometry::cursorX(c.position, window, 500);
        ASSERT_EQ(x.has_value(), c.x.has_value());
        if (x) {
            EXPECT_NEAR(*x, *c.x, 1e-9);
        }
    }
}

// The labels of the six marks, left to right.
std::vector<std::string> rulerLabels(const WaveformWindow& window) {
    std::vector<std::string> labels;
    for (const auto& mark : Geometry::rulerMarks(window)) labels.push_back(mark.label);
    return labels;
}

// A short recording is shown whole: its ruler reads in hundredths or thousandths where tenths
// would repeat a label, down to the 0.01 s drawn for a window of no length.
TEST(WaveformGeometry, TheRulerReadsFinerWhereTenthsWouldRepeatALabel) {
    using Labels = std::vector<std::string>;
    struct Case {
        const char* what;
        WaveformWindow window;
        Labels labels;
    };
    // Six marks split the drawn span into fifths. For 0.12 s each step is 0.024 s, and hundredths
    // read .00, .02, .05, .07, .10, .12. Tenths would read .0 twice, and the 0.01 s drawn for {4,
    // 4} needs thousandths (0.002 s steps).
    const Case cases[] = {
        {"a 0.05 s recording",
         {0, 0.05},
         {"00:00.00", "00:00.01", "00:00.02", "00:00.03", "00:00.04", "00:00.05"}},
        {"no length: 0.01 s drawn",
         {4, 4},
         {"00:04.000", "00:04.002", "00:04.004", "00:04.006", "00:04.008", "00:04.010"}},
        {"0.1 s, the shortest recording exported",
         {0, 0.1},
         {"00:00.00", "00:00.02", "00:00.04", "00:00.06", "00:00.08", "00:00.10"}},
        {"0.12 s", {0, 0.12}, {"00:00.00", "00:00.02", "00:00.05", "00:00.07", "00:00.10", "00:00.12"}},
        {"0.3 s", {0, 0.3}, {"00:00.00", "00:00.06", "00:00.12", "00:00.18", "00:00.24", "00:00.30"}},
        // Tenths tell these marks apart already: they read as they always did.
        {"0.49 s", {0, 0.49}, {"00:00.0", "00:00.1", "00:00.2", "00:00.3", "00:00.4", "00:00.5"}},
        {"half a second", {0, 0.5}, {"00:00.0", "00:00.1", "00:00.2", "00:00.3", "00:00.4", "00:00.5"}},
        {"a minute", {0, 60}, {"00:00.0", "00:12.0", "00:24.0", "00:36.0", "00:48.0", "01:00.0"}},
        {"zoomed across the hour",
         {3598, 3601},
         {"59:58.0", "59:58.6", "59:59.2", "59:59.8", "1:00:00.4", "1:00:01.0"}},
        {"a whole hour-long file",
         {0, 3725.5},
         {"00:00.0", "12:25.1", "24:50.2", "37:15.3", "49:40.4", "1:02:05.5"}},
        // No count of seconds exists for these: one mark, not six that read alike.
        {"a time too large to count", {1e300, 1e300}, {"00:00.000"}},
        {"not a number", {kNotANumber, kNotANumber}, {"00:00.000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rulerLabels(c.window), c.labels);
        const auto marks = Geometry::rulerMarks(c.window);
        // Only results with six marks are checked for place; each fraction must equal mark / 5
        // exactly, not merely nearly.
        if (marks.size() == 6) {
            for (std::size_t mark = 0; mark < marks.size(); ++mark)
                EXPECT_EQ(marks[mark].fraction, mark / 5.0);
        }
    }
}

// Every window a person can reach reads six labels that all differ; every window of a second or
// more reads exactly the tenths it did before, timeLabel of start + S × k / 5.
TEST(WaveformGeometry, NoTwoRulerLabelsReadTheSameAndLongerWindowsReadAsBefore) {
    // Five starts, some just short of a minute or an hour, times every length from 0 to 1 s in 1
    // ms steps, zero length included.
    for (const double start : {0.0, 0.05, 12.345, 59.99, 3599.97}) {
        for (int thousandths = 0; thousandths <= 1000; ++thousandths) {
            const WaveformWindow window{start, start + thousandths / 1000.0};
            const auto labels = rulerLabels(window);
            ASSERT_EQ(labels.size(), 6u) << start << " + " << thousandths << " ms";
            const std::set<std::string> distinct(labels.begin(), labels.end());
            EXPECT_EQ(distinct.size(), labels.size()) << start << " + " << thousandths << " ms";
        }
        // From 1 s up the labels must equal timeLabel at start + drawn span × k / 5, so finer
        // digits only ever appear below a second.
        for (const double span :
             {1.0, 1.5, 2.0, 2.5, 7.3, 12.0, 60.0, 61.0, 600.0, 3725.5, 7200.0, 36000.0}) {
            const WaveformWindow window{start, start + span};
            std::vector<std::string> before;
            const double drawn = Geometry::drawnSpan(window);
            for (int mark = 0; mark < 6; ++mark) before.push_back(timeLabel(start + drawn * (mark / 5.0)));
            EXPECT_EQ(rulerLabels(window), before) << start << " + " << span;
        }
    }
}

// Without a drag the pauses come back as given. With one, the pause the drag started from is drawn
// in its proposed form, here with its end moved from 4 to 4.5, and the others are left as they
// are.
TEST(WaveformGeometry, ADraggedPauseIsDrawnWhereTheDragPutsIt) {
    const CutRegion first(1, 2, true), second(3, 4, false);
    WaveformBoundaryDrag drag;
    drag.original = second;
    drag.proposed = second;
    drag.proposed.end = 4.5;
    EXPECT_EQ(Geometry::drawnPauses({first, second}, std::nullopt), (std::vector<CutRegion>{first, second}));
    EXPECT_EQ(Geometry::drawnPauses({first, second}, drag), (std::vector<CutRegion>{first, drag.proposed}));
}

// A pause is tinted when it is the reviewed one or in the batch, and only while the window lasts
// 60 s or less; 60.5 s already turns the tint off.
TEST(WaveformGeometry, PausesAreTintedOnlyInWindowsOfAtMostSixtySeconds) {
    const CutRegion reviewed(1, 2, true), batched(3, 4, true), other(5, 6, true);
    const std::set<Uuid> batch{batched.id};
    struct Case {
        const char* what;
        const CutRegion& pause;
        WaveformWindow window;
        bool tinted;
    };
    const Case cases[] = {
        {"reviewed", reviewed, {0, 60}, true},
        {"batch-selected", batched, {0, 60}, true},
        {"neither", other, {0, 60}, false},
        {"reviewed, 60.5 s window", reviewed, {0, 60.5}, false},
        {"batch-selected, whole hour", batched, {0, 3600}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Geometry::tinted(c.pause, reviewed.id, batch, c.window), c.tinted);
    }
}

// Each column holds the share of its time covered by removed pauses, overlaps counted once. For
// example, 1..3, 2..3.5 and 2.5..2.7 join to 1..3.5: columns 1 and 2 are full and column 3 is half
// covered.
TEST(WaveformGeometry, RemovedCoverageIsTheUnionOfTheRemovedPausesPerColumn) {
    const WaveformWindow window{0, 10};
    struct Case {
        const char* what;
        std::vector<CutRegion> pauses;
        std::vector<float> coverage;  // 10 columns of one second each
    };
    const Case cases[] = {
        {"whole columns", {CutRegion(2, 4, true)}, {0, 0, 1, 1, 0, 0, 0, 0, 0, 0}},
        {"kept pauses draw nothing", {CutRegion(2, 4, false)}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"part columns", {CutRegion(2.5, 4.25, true)}, {0, 0, 0.5, 1, 0.25, 0, 0, 0, 0, 0}},
        {"narrower than a column", {CutRegion(6.2, 6.3, true)}, {0, 0, 0, 0, 0, 0, 0.1f, 0, 0, 0}},
        {"overlaps count once",
         {CutRegion(1, 3, true), CutRegion(2, 3.5, true), CutRegion(2.5, 2.7, true)},
         {0, 1, 1, 0.5, 0, 0, 0, 0, 0, 0}},
        {"two in one column",
         {CutRegion(5.1, 5.3, true), CutRegion(5.6, 5.7, true)},
         {0, 0, 0, 0, 0, 0.3f, 0, 0, 0, 0}},
        {"out of order", {CutRegion(8, 9, true), CutRegion(0, 1, true)}, {1, 0, 0, 0, 0, 0, 0, 0, 1, 0}},
        {"beyond the sides",
         {CutRegion(-5, 0.5, true), CutRegion(9.5, 50, true)},
         {0.5, 0, 0, 0, 0, 0, 0, 0, 0, 0.5}},
        {"outside the window", {CutRegion(11, 12, true)}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // 100 px drawn as 10 columns, so each column stands for one second of the 0..10 window.
        const std::vector<float> coverage = Geometry::removedCoverage(c.pauses, window, 100, 10);
        ASSERT_EQ(coverage.size(), c.coverage.size());
        for (std::size_t column = 0; column < coverage.size(); ++column)
            EXPECT_NEAR(coverage[column], c.coverage[column], 1e-5) << "column " << column;
    }
}

// 9999 pauses of 0.2 s cover 1999.8 s, that is 1999.8 × 1280 / 3600 ≈ 711.0 columns' worth in
// total. No column may exceed 1 even where a pause crosses a column boundary.
TEST(WaveformGeometry, NineThousandPausesOverAnHourCoverTheirShareOfTheView) {
    // A pause of 0.2 s every 0.36 s over an hour: each column of 1280 holds about eight.
    std::vector<CutRegion> pauses;
    for (int i = 0; i < 9999; ++i) pauses.emplace_back(i * 0.36, i * 0.36 + 0.2, true);
    const std::vector<float> coverage = Geometry::removedCoverage(pauses, {0, 3600}, 1280, 1280);
    const double covered = std::accumulate(coverage.begin(), coverage.end(), 0.0);
    EXPECT_NEAR(covered, 9999 * 0.2 * 1280 / 3600, 0.05);
    for (const float value : coverage) ASSERT_LE(value, 1.0f);
}

// Detail peaks are chosen only when their window equals the view's window exactly; a difference of
// 1e-9 s falls back to the overview, which spans 0 to the 120 s passed in.
TEST(WaveformGeometry, DetailPeaksAreUsedOnlyForExactlyTheirWindow) {
    const std::vector<double> overview(320, 0.5);
    WaveformSlice slice;
    slice.window = {30, 60};
    slice.peaks.assign(1024, 0.25);
    struct Case {
        const char* what;
        std::optional<WaveformSlice> detail;
        WaveformWindow window;
        bool detailUsed;
    };
    const Case cases[] = {
        {"same window", slice, {30, 60}, true},
        {"end 1e-9 later", slice, {30, 60 + 1e-9}, false},
        {"start 1e-9 earlier", slice, {30 - 1e-9, 60}, false},
        {"no detail", std::nullopt, {30, 60}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Geometry::PeakSource source = Geometry::peakSource(overview, 120, c.detail, c.window);
        EXPECT_EQ(source.detail, c.detailUsed);
        if (c.detailUsed) {
            // Pointer comparison: the source refers to the vector it was given rather than to a
            // copy of it.
            EXPECT_EQ(source.peaks, &c.detail->peaks);
            EXPECT_EQ(source.start, 30);
            EXPECT_EQ(source.end, 60);
        } else {
            EXPECT_EQ(source.peaks, &overview);
            EXPECT_EQ(source.start, 0);
            EXPECT_EQ(source.end, 120);
        }
    }
}

// Each peak is drawn at its bin's centre, where a bin is (end − start) / count. In the zoomed case
// bins are 11.25 s long; bin 88 spans 990..1001.25, so its centre at 995.625 s lies left of 1000
// and is kept. Bin 87's centre at 984.375 s is more than one bin away and is dropped.
TEST(WaveformGeometry, PeaksAreKeptWithinOneBinOfEitherSide) {
    struct Case {
        const char* what;
        std::size_t peaks;
        double start;
        double end;
        WaveformWindow window;
        std::size_t firstKept;
        std::size_t kept;
        bool pastBothSides;
    };
    const Case cases[] = {
        // The whole file: every peak, the first and last half a bin inside the view.
        {"overview of the whole file", 320, 0, 3600, {0, 3600}, 0, 320, false},
        // Detail peaks of exactly the window: one bin is W / n wide, every peak is inside.
        {"detail of the window", 1024, 30, 60, {30, 60}, 0, 1024, false},
        // Overview bins of 11.25 s in a 60 s window are 240 px wide: the bins around the window
        // are kept, so the outline reaches past both sides. Kept within W / n = 4 px of the view,
        // only peaks 89 … 93 would remain and both sides would stay empty.
        {"overview in a zoomed window", 320, 0, 3600, {1000, 1060}, 88, 7, true},
        // A window inside one overview bin still shows that bin and its neighbour.
        {"overview in a window inside one bin", 320, 0, 3600, {1001, 1003}, 88, 2, true},
        {"overview of a window at the file's end", 320, 0, 3600, {3540, 3600}, 314, 6, false},
        {"no peaks", 0, 0, 3600, {0, 60}, 0, 0, false},
    };
    constexpr double kWidth = 1280;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> peaks(c.peaks);
        // Peaks run 0, 0.1 … 0.9 repeatedly, so the outline has values of different heights.
        for (std::size_t i = 0; i < peaks.size(); ++i) peaks[i] = static_cast<double>(i % 10) / 10;
        const auto points = Geometry::outline(peaks, c.start, c.end, c.window, kWidth, 152);
        ASSERT_EQ(points.size(), c.kept);
        if (points.empty()) continue;
        // The first kept point is checked against the centre of bin firstKept, placed with the
        // same x as the view uses.
        const double bin = (c.end - c.start) / static_cast<double>(c.peaks);
        EXPECT_NEAR(points.front().x,
                    Geometry::x(c.start + bin * (static_cast<double>(c.firstKept) + 0.5), c.window, kWidth),
                    1e-9);
        if (c.pastBothSides) {
            EXPECT_LT(points.front().x, 0);
            EXPECT_GT(points.back().x, kWidth);
        }
    }
}

TEST(WaveformGeometry, PeakHeightsFillTheLaneWithAOnePixelFloor) {
    struct Case {
        double peak;
        double laneHeight;
        double halfHeight;
    };
    const Case cases[] = {
        {1, 152, 67.2}, {0.5, 152, 33.6}, {0, 152, 1},           {0.02, 152, 1.344},
        {1, 0, 1},      {1, 10, 1},       {kNotANumber, 152, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.peak << " in " << c.laneHeight);
        // One peak over 0..10 s sits at its bin's centre, 5 s, which is x 50 of 100.
        const auto points = Geometry::outline({c.peak}, 0, 10, {0, 10}, 100, c.laneHeight);
        ASSERT_EQ(points.size(), 1u);
        EXPECT_NEAR(points[0].x, 50, 1e-9);
        EXPECT_NEAR(points[0].halfHeight, c.halfHeight, 1e-9);
    }
}

// At 200 px over 10..20, each second is 20 px, so the pause 12..14 gets grips at 40 and 80. A
// pause needs more than 0.08 s for grips. 16..16.0801 qualifies, with its end at 20 × 6.0801 =
// 121.602.
TEST(WaveformGeometry, GripsSitOnTheVisibleEdgesOfALongEnoughReviewedPause) {
    const CutRegion pause(12, 14, true);
    const CutRegion shortest(17, 17.08, true);  // 0.0799999999999983 s in binary
    const CutRegion justLonger(16, 16.0801, true);
    const CutRegion nearSides(10.1, 19.9, true);
    const CutRegion leaving(8, 12, true);
    const std::vector<CutRegion> drawn{pause, shortest, justLonger, nearSides, leaving};
    const WaveformWindow window{10, 20};
    struct Case {
        const char* what;
        bool canAdjust;
        std::optional<Uuid> reviewed;
        std::vector<std::pair<CutBoundary, double>> grips;  // edge and centre x
    };
    // Grips come in start-then-end order, and an edge outside the window gets none: 8..12 keeps
    // only its end at 40.
    const Case cases[] = {
        {"both edges", true, pause.id, {{CutBoundary::start, 40}, {CutBoundary::end, 80}}},
        {"adjusting not allowed", false, pause.id, {}},
        {"nothing reviewed", true, std::nullopt, {}},
        {"a pause of 0.08 s", true, shortest.id, {}},
        {"a pause just over 0.08 s",
         true,
         justLonger.id,
         {{CutBoundary::start, 120}, {CutBoundary::end, 121.602}}},
        // 1 px and 99 px from the sides: held 16 px inside.
        {"near the sides", true, nearSides.id, {{CutBoundary::start, 16}, {CutBoundary::end, 184}}},
        {"an edge outside the window", true, leaving.id, {{CutBoundary::end, 40}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Arguments: whether adjusting is allowed, the drawn pauses, the reviewed pause, the
        // window, and a view of 200 × 100.
        const auto placed = Geometry::grips(c.canAdjust, drawn, c.reviewed, window, 200, 100);
        ASSERT_EQ(placed.size(), c.grips.size());
        for (std::size_t i = 0; i < placed.size(); ++i) {
            EXPECT_EQ(placed[i].edge, c.grips[i].first);
            EXPECT_NEAR(placed[i].centreX, c.grips[i].second, 1e-9);
            EXPECT_DOUBLE_EQ(placed[i].centreY, 55);
            // Every grip carries the reviewed pause it belongs to.
            EXPECT_EQ(placed[i].pause.id, *c.reviewed);
        }
    }
    // The window's ends count as inside.
    const CutRegion framed(10, 20, true);
    EXPECT_EQ(Geometry::grips(true, {framed}, framed.id, window, 200, 100).size(), 2u);
    // A pause of exactly 0.08 s has none either.
    const CutRegion exact(0, 0.08, true);
    EXPECT_TRUE(Geometry::grips(true, {exact}, exact.id, {0, 10}, 200, 100).empty());
    // Grip centres are held 16 px inside each side: 20 s maps to 200 and is held at 200 − 16 =
    // 184, while 10 s maps to 0 and is held at 16.
    EXPECT_DOUBLE_EQ(Geometry::gripCentreX(20, window, 200), 184);
    EXPECT_DOUBLE_EQ(Geometry::gripCentreX(10, window, 200), 16);
}

}  // namespace
}  // namespace talvian
