/*
 * Pixel and input tests of the waveform view over the shared waveform fixture, which holds the
 * pauses removed, kept, brief and wide in a recording of 120 s drawn kWidth columns wide. Each
 * test opens the view, zooms the workspace to a window and reads colours back from picture(), or
 * sends mouse events and checks the review selection, the batch and the recorded seeks. In a
 * window from s to e, second t lies at column (t - s) / (e - s) * (kWidth - 1), so 30 s in 0…60 is
 * column 300. Colours are compared within a small distance, because edges and fractional columns
 * are blended.
 */
#include "Views/WaveformView.h"

#include <QAccessible>

#include <gtest/gtest.h>

#include <cmath>

#include "../Workspace/PlaybackFixture.h"
#include "Kit/Studio.h"
#include "WaveformFixture.h"
#include "Workspace/PlaybackClock.h"

using namespace talvian;
using namespace talvian::test;

namespace {

// Largest colour distance still counted as the same colour, to absorb antialiased blending.
constexpr int kFillTolerance = 3;
// Rows of the lane: inside the outline of the 0.5 overview peaks (106 ± 33.6) yet above the
// grips (centred at 104.5, 28 tall), and above the outline.
constexpr int kOutlineRow = 80;
constexpr int kLaneRow = 50;

// Compares by the fixture's distance(), not QColor equality, so blends within kFillTolerance
// match.
bool near(const QColor& a, const QColor& b) {
    return distance(a, b) <= kFillTolerance;
}

// Hex form of the colour for failure messages.
std::string name(const QColor& colour) {
    return colour.name().toStdString();
}

}  // namespace

TEST_F(WaveformTest, OnlyTheWaveformInsideRemovedPausesIsCoral) {
    openView();
    struct Case {
        const char* what;
        WaveformWindow window;
    };
    const Case cases[] = {{"zoomed to a minute", {0, 60}}, {"the whole file", {0, 120}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zoom(c.window.start, c.window.end);
        const QImage image = picture();
        // The screenshot's name follows the window: an end of 60 s is the minute, anything else
        // the whole file.
        saveShot(host, std::string("waveform-removed-") + (c.window.end == 60 ? "minute" : "whole"));
        int coral = 0;
        // Four columns at each side are left out, away from the view's edges.
        for (int x = 4; x < kWidth - 4; ++x) {
            auto within = [&](const CutRegion& region, double margin) {
                // True when the column [x, x + 1) lies inside a removed region widened by margin
                // pixels; a kept region never matches.
                return region.remove && xOf(region.start) - margin <= x && x + 1 <= xOf(region.end) + margin;
            };
            // A margin of -1 demands the column lie a pixel inside the pause, so partly covered
            // edge columns are not checked as pure coral.
            const bool inside = within(removed, -1) || within(brief, -1) || within(wide, -1);
            // Columns within a pixel of a pause's edge are blended, so they are checked for
            // neither colour.
            const bool nearby = within(removed, 1) || within(brief, 1) || within(wide, 1);
            const QColor outline = at(image, x, kOutlineRow);
            if (inside) {
                EXPECT_TRUE(near(outline, Studio::coral)) << "x " << x << ": " << name(outline);
                ++coral;
            } else if (!nearby) {
                EXPECT_TRUE(near(outline, Studio::wave)) << "x " << x << ": " << name(outline);
            }
            // The lane around the waveform never turns coral.
            EXPECT_TRUE(near(at(image, x, kLaneRow), Studio::background)) << "x " << x;
        }
        // At least 20 coral columns per window, so the check above cannot pass with no pause drawn
        // at all.
        EXPECT_GT(coral, 20);
    }
    // In the whole file a pixel column is 0.2 s: the 0.08 s pause at 30 s covers 0.4 of column
    // 150 (x 150.25 … 150.65), which mixes the two colours by that share.
    const QColor mixed = over(Studio::coral, 0.4, Studio::wave);
    // picture() is taken after the loop, so it still shows the last case, the whole file.
    const QColor column = at(picture(), 150, kOutlineRow);
    EXPECT_TRUE(near(column, mixed)) << name(column) << " for " << name(mixed);
}

TEST_F(WaveformTest, TheReviewedAndBatchPausesAreTintedInWindowsUpToSixtySeconds) {
    openView();
    // Coral laid at 12 % opacity, the expected tint behind a reviewed or batch-selected pause.
    const QColor tint = over(Studio::coral, 0.12);
    struct Case {
        const char* what;
        WaveformWindow window;
        bool batch;
        bool tinted;
    };
    const Case cases[] = {
        {"reviewed, 60 s", {0, 60}, false, true},         {"reviewed, 60.5 s", {0, 60.5}, false, false},
        {"reviewed, whole file", {0, 120}, false, false}, {"batch-selected, 30 s", {30, 60}, true, true},
        {"batch-selected, 61 s", {0, 61}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The batch is cleared and the removed pause reviewed again in each case, so no selection
        // carries over from the case before.
        workspace->resetBatchSelection();
        review(removed);
        // This range lies inside the wide pause, which the batch cases then check for the tint.
        if (c.batch) workspace->selectWaveformRange(40.5, 41);
        zoom(c.window.start, c.window.end);
        const CutRegion& region = c.batch ? wide : removed;
        const QImage image = picture();
        // The region's middle column, read in the lane row above the waveform where only the tint
        // can show.
        const int middle = static_cast<int>(xOf((region.start + region.end) / 2));
        const QColor behind = at(image, middle, kLaneRow);
        EXPECT_TRUE(near(behind, c.tinted ? tint : Studio::background)) << name(behind);
        // Outside every pause the lane stays clear.
        EXPECT_TRUE(near(at(image, 5, kLaneRow), Studio::background));
    }
    workspace->resetBatchSelection();
    review(removed);
    // A window of 20 s, under the 60 s limit, so the saved screenshot shows the tint.
    zoom(5, 25);
    saveShot(host, "waveform-reviewed-tint");
}

TEST_F(WaveformTest, TheRulerLabelsTheWindowAtEveryFifth) {
    openView();
    // A window of 60 s, so each fifth of the width is a tick 120 px apart when kWidth - 1 is 600.
    zoom(30, 90);
    const QImage image = picture();
    // Label ink in the top band at the left, middle and right; the ticks at y 21 … 27.
    auto inkIn = [&](int from, int to) {
        int ink = 0;
        for (int y = 0; y < 19; ++y)
            for (int x = from; x < to; ++x) ink += distance(at(image, x, y), Studio::background) > 40;
        return ink;
    };
    EXPECT_GT(inkIn(0, 50), 10);
    EXPECT_GT(inkIn(240 - 25, 240 + 25), 10);  // the label of 0.4
    EXPECT_GT(inkIn(kWidth - 50, kWidth), 10);
    const QColor tick = over(Studio::secondary, 0.35);
    // Ticks at each fifth of the width, the last on the final column; column 60 lies halfway
    // between ticks and must stay clear.
    for (const int x : {120, 240, 360, 480, kWidth - 1})
        EXPECT_TRUE(near(at(image, x, 24), tick)) << "tick at " << x << ": " << name(at(image, x, 24));
    EXPECT_TRUE(near(at(image, 60, 24), Studio::background));
    saveShot(host, "waveform-ruler");
}

TEST_F(WaveformTest, TheDetailPeaksAreDrawnOnlyForExactlyTheirWindow) {
    // Silence for 30 s, then a tone: the detail shows the silence, the scripted overview does not.
    makeMedia("-f lavfi -i " + shellQuote("aevalsrc=exprs='0.5*sin(2*PI*300*t)*gte(t\\,30)':s=8000:d=120"),
              sourceA);
    // With no delay the detail peaks are computed as soon as the window is set.
    workspace->setWaveformDetailDelay(std::chrono::milliseconds(0));
    openView();
    zoom(0, 60);
    // The detail is computed asynchronously; the pixels are read only once it has arrived.
    ASSERT_TRUE(waitUntil([&] { return workspace->waveform().detail.has_value(); }));
    QImage image = picture();
    saveShot(host, "waveform-detail");
    // 20 px above the middle at 15 s: the 1-pixel floor of silence; at 45 s the tone's full peak.
    const int quiet = static_cast<int>(xOf(15));
    const int loud = static_cast<int>(xOf(45));
    // Row 86 is 20 px above the middle row and row 56 is 50 px above it: in silence the quiet
    // column is clear at 86, the tone reaches 56.
    EXPECT_TRUE(near(at(image, quiet, 86), Studio::background)) << name(at(image, quiet, 86));
    EXPECT_TRUE(near(at(image, loud, 56), Studio::wave)) << name(at(image, loud, 56));
    // 1024 peaks mark the detail for this window, against the 320 of the overview checked below.
    EXPECT_EQ(view->scene().peaks.size(), 1024u);

    // A window 1e-9 s longer is another window: until its own detail arrives, the overview
    // of the whole file is drawn, not the other window's peaks stretched over it.
    zoom(0, 60 + 1e-9);
    image = picture();
    EXPECT_EQ(view->scene().peaks.size(), 320u);
    // The overview has no silence, so the quiet column is filled at row 86 and the loud column's
    // peak stays below row 56.
    EXPECT_TRUE(near(at(image, quiet, 86), Studio::wave)) << name(at(image, quiet, 86));
    EXPECT_TRUE(near(at(image, loud, 56), Studio::background)) << name(at(image, loud, 56));
}

TEST_F(WaveformTest, AClickSelectsThePauseUnderItOrSeeksThere) {
    openView();
    zoom(0, 60);
    struct Case {
        const char* what;
        double x;
        std::optional<Uuid> reviewed;
        std::optional<double> seek;
    };
    const Case cases[] = {
        {"a removed pause", xOf(11), removed.id, std::nullopt},
        {"a kept pause", xOf(20.5), kept.id, std::nullopt},
        {"between pauses", 350, std::nullopt, 350.0 / 600},
        {"the first column", 0, std::nullopt, 0.0},
        {"the last column", kWidth - 1, std::nullopt, 1.0},
        {"past the right side", kWidth + 20, std::nullopt, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Sending the playhead to 100 s, outside the window, leaves no pause reviewed, so each
        // case starts from the same state.
        workspace->navigateWaveform(100);  // reviews nothing
        settle();
        // Cleared after settling, so only the seek of this click is counted.
        seeks.clear();
        // Row 120 lies on the waveform, below the lane and the ruler.
        sendMouse(*view, QEvent::MouseButtonPress, QPointF(c.x, 120));
        sendMouse(*view, QEvent::MouseButtonRelease, QPointF(c.x, 120));
        EXPECT_EQ(workspace->review().reviewID, c.reviewed);
        if (c.seek) {
            // A seek is recorded as a share of the view, x / (kWidth - 1), clamped to 1 past the
            // right edge, not as seconds.
            ASSERT_EQ(seeks.size(), 1u);
            EXPECT_DOUBLE_EQ(seeks[0], *c.seek);
        } else {
            EXPECT_TRUE(seeks.empty());
        }
    }
}

TEST_F(WaveformTest, AFourPixelMoveIsAClickAndAFivePixelMoveADragSelection) {
    openView();
    zoom(0, 60);
    struct Case {
        const char* what;
        double from;
        double to;
        std::optional<Uuid> reviewed;
        std::set<Uuid> batch;
    };
    const Case cases[] = {
        // 97 → 101: a click at 101, that is 10.1 s, inside the removed pause.
        {"four pixels", 97, 101, removed.id, {}},
        {"five pixels", 96, 101, std::nullopt, {removed.id}},
        {"left to right", 90, 205, std::nullopt, {removed.id, kept.id}},
        {"right to left", 205, 90, std::nullopt, {removed.id, kept.id}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        workspace->resetBatchSelection();
        workspace->navigateWaveform(100);
        settle();
        seeks.clear();
        // A press at from, moves to to, and a release: under five pixels of travel the gesture is
        // a click at to.
        pointerDrag(*view, QPointF(c.from, 120), QPointF(c.to, 120));
        // Batch mode is on only for a drag that caught at least one pause; neither a click nor a
        // drag seeks.
        EXPECT_EQ(workspace->review().batchMode, !c.batch.empty());
        EXPECT_EQ(workspace->review().batchIDs, c.batch);
        if (c.batch.empty()) {
            EXPECT_EQ(workspace->review().reviewID, c.reviewed);
        }
        EXPECT_TRUE(seeks.empty());
        // The band is gone once the button is released.
        EXPECT_FALSE(view->scene().dragBand.has_value());
    }
}

TEST_F(WaveformTest, TheDragBandLiesBetweenThePressAndThePointer) {
    openView();
    zoom(0, 60);
    const QColor band = over(Studio::coral, 0.1);
    sendMouse(*view, QEvent::MouseButtonPress, QPointF(300, 120));
    // The pointer moves left one pixel at a time, so the band is drawn from the press back towards
    // the pointer.
    for (int x = 299; x >= 250; --x) sendMouse(*view, QEvent::MouseMove, QPointF(x, 120));
    QImage image = picture();
    saveShot(host, "waveform-drag-band");
    // Column 275 lies between 250 and 300 and shows the band; 240 and 310 lie outside it.
    EXPECT_TRUE(near(at(image, 275, kLaneRow), band)) << name(at(image, 275, kLaneRow));
    EXPECT_TRUE(near(at(image, 240, kLaneRow), Studio::background));
    EXPECT_TRUE(near(at(image, 310, kLaneRow), Studio::background));
    sendMouse(*view, QEvent::MouseButtonRelease, QPointF(250, 120));
    image = picture();
    // After the release the band is no longer drawn.
    EXPECT_TRUE(near(at(image, 275, kLaneRow), Studio::background));
}

TEST_F(WaveformTest, CtrlAddsToTheBatchAndShiftExtendsIt) {
    openView();
    zoom(0, 60);
    auto click = [&](double seconds, Qt::KeyboardModifiers modifiers) {
        sendMouse(*view, QEvent::MouseButtonPress, QPointF(xOf(seconds), 120), modifiers);
        sendMouse(*view, QEvent::MouseButtonRelease, QPointF(xOf(seconds), 120), modifiers);
    };
    click(11, Qt::NoModifier);
    EXPECT_EQ(workspace->review().reviewID, removed.id);
    EXPECT_FALSE(workspace->review().batchMode);
    // Ctrl adds the wide pause at 42 s to the batch; the second Ctrl-click on it takes it out
    // again.
    click(42, Qt::ControlModifier);
    EXPECT_EQ(workspace->review().batchIDs, (std::set<Uuid>{removed.id, wide.id}));
    click(42, Qt::ControlModifier);
    EXPECT_EQ(workspace->review().batchIDs, (std::set<Uuid>{removed.id}));
    // Shift extends from the anchor (the pause clicked last) through the review order.
    click(11, Qt::ControlModifier);
    click(11, Qt::ControlModifier);
    click(42, Qt::ShiftModifier);
    // Shift from the anchor at 11 s to 42 s takes in every pause between them in the review order.
    EXPECT_EQ(workspace->review().batchIDs, (std::set<Uuid>{removed.id, kept.id, brief.id, wide.id}));
    saveShot(host, "waveform-batch");
    // Empty waveform seeks whatever the modifiers.
    click(50, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(seeks.size(), 1u);
    // The seek is the share of column xOf(50), as in the click test.
    EXPECT_NEAR(seeks[0], xOf(50) / (kWidth - 1), 1e-12);
}

TEST_F(WaveformTest, PlaybackMovesOnlyTheCursor) {
    openView();
    zoom(0, 60);
    // A scripted player, so the test decides when the preview loads and how far it moves.
    FakePlayer& preview = *players.scripted(&workspace->player());
    preview.finishLoading(120);
    ASSERT_TRUE(waitUntil([&] { return workspace->playback().previewReady; }));
    workspace->navigateWaveform(1);
    ASSERT_TRUE(waitUntil([&] { return workspace->playbackClock().position() == 1; }));
    // The host window is shown and exposed, so the cursor widget has a real geometry.
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host, test::kWaitDeadlineMilliseconds));
    settle();
    // Layer builds before playback, to show below that only the cursor moves.
    const int builds = view->layerBuilds();
    workspace->togglePlayback();
    settle();
    double last = workspace->playbackClock().position();
    int ticks = 0;
    for (int i = 0; i < 100; ++i) {
        preview.advance(0.05);
        // Each advance of 0.05 s must reach the playback clock before the next one, so no tick is
        // merged with another.
        ASSERT_TRUE(waitUntil([&] { return workspace->playbackClock().position() != last; }));
        last = workspace->playbackClock().position();
        ++ticks;
        QCoreApplication::processEvents();
    }
    settle();
    EXPECT_EQ(ticks, 100);
    // From 1 s, 100 advances of 0.05 s end at 6 s.
    EXPECT_NEAR(last, 6, 1e-6);
    EXPECT_EQ(view->layerBuilds(), builds);
    ASSERT_TRUE(view->cursor()->isVisible());
    EXPECT_EQ(view->cursor()->geometry(),
              QRect(static_cast<int>(std::floor(xOf(last))), 16, 1, kHeight - 16));
    const QImage image = picture();
    EXPECT_TRUE(near(at(image, view->cursor()->x(), kLaneRow), Studio::text));
    saveShot(host, "waveform-cursor");
}

TEST_F(WaveformTest, TheCursorFollowsTheWindowAndStaysOnTheView) {
    openView();
    players.scripted(&workspace->player())->finishLoading(120);
    ASSERT_TRUE(waitUntil([&] { return workspace->playback().previewReady; }));
    struct Case {
        WaveformWindow window;
        double position;
        std::optional<int> x;
    };
    const Case cases[] = {
        {{0, 60}, 30, 300},          {{0, 60}, 60, kWidth - 1},  // the window's end: on the last column
        {{0, 60}, 61, std::nullopt}, {{30, 90}, 29, std::nullopt}, {{30, 90}, 30, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.position << " in " << c.window.start << "…" << c.window.end);
        zoom(c.window.start, c.window.end);
        // A click's seek: the playhead follows once the player has landed.
        workspace->navigateWaveform(c.position);
        ASSERT_TRUE(waitUntil([&] { return workspace->playbackClock().position() == c.position; }));
        settle();
        ASSERT_EQ(workspace->visibleWaveformWindow(), c.window);
        // A position outside the window hides the cursor: 61 s in 0…60 and 29 s in 30…90.
        EXPECT_EQ(view->cursor()->isVisibleTo(view), c.x.has_value());
        if (c.x) {
            EXPECT_EQ(view->cursor()->x(), *c.x);
        }
    }
}

TEST_F(WaveformTest, TheAuditionedRangeIsMarkedAboveTheLane) {
    // A 120 s tone at 48 kHz, so the audition has a full recording to play.
    makeMedia("-f lavfi -i sine=f=440:r=48000:d=120", sourceA);
    openView();
    zoom(0, 60);
    FakePlayer& preview = *players.scripted(&workspace->player());
    preview.finishLoading(120);
    ASSERT_TRUE(waitUntil([&] { return workspace->playback().previewReady; }));
    const int builds = view->layerBuilds();
    // Auditioning the wide pause as it stands in the original publishes the source range it plays.
    workspace->audition(wide.id, AuditionMode::original);
    ASSERT_TRUE(waitUntil([&] { return workspace->auditionSourceRange().has_value(); }));
    const auto [from, to] = *workspace->auditionSourceRange();
    const QImage image = picture();
    saveShot(host, "waveform-audition");
    // Unlike playback, the audition mark rebuilds the layer.
    EXPECT_GT(view->layerBuilds(), builds);
    const int middle = static_cast<int>(xOf((from + to) / 2));
    // Rows 28 and 29, above the lane, carry the mark; three pixels beyond either end the row stays
    // clear.
    EXPECT_TRUE(near(at(image, middle, 28), Studio::text)) << name(at(image, middle, 28));
    EXPECT_TRUE(near(at(image, middle, 29), Studio::text));
    EXPECT_TRUE(near(at(image, static_cast<int>(xOf(from)) - 3, 28), Studio::background));
    EXPECT_TRUE(near(at(image, static_cast<int>(xOf(to)) + 3, 28), Studio::background));
    workspace->stopAudition(false);
    ASSERT_FALSE(workspace->auditionSourceRange().has_value());
    // Stopping the audition clears its range, and with it the mark.
    EXPECT_TRUE(near(at(picture(), middle, 28), Studio::background));
}

TEST_F(WaveformTest, TheLayerIsRedrawnOnlyWhenWhatItShowsChanges) {
    openView();
    zoom(0, 60);
    review(removed);
    // The layer is built once before counting, so each step counts only its own rebuild.
    picture();
    struct Step {
        const char* what;
        std::function<void()> change;
        bool redraws;
    };
    const Step steps[] = {
        {"the same window again", [&] { zoom(0, 60); }, false},
        {"a status line", [&] { workspace->setNotice(std::string("提示")); }, false},
        {"another reviewed pause", [&] { review(wide); }, true},
        {"a toggled pause", [&] { workspace->toggleCut(kept.id); }, true},
        {"another window", [&] { zoom(10, 40); }, true},
        {"another size", [&] { view->resize(kWidth - 1, kHeight); }, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const int builds = view->layerBuilds();
        step.change();
        picture();
        // picture() is called twice so that repaints without a change are seen not to build the
        // layer again.
        picture();
        EXPECT_EQ(view->layerBuilds(), builds + (step.redraws ? 1 : 0));
    }
}

TEST_F(WaveformTest, TheWaveformNamesItsGesturesForAssistiveTechnology) {
    openView();
    EXPECT_EQ(view->accessibleName(), QStringLiteral("音频波形，点击停顿选中，拖选或按住 Ctrl 多选。"));
    // The view takes no keyboard focus.
    EXPECT_EQ(view->focusPolicy(), Qt::NoFocus);
    // Clicks pass through the cursor widget to the view beneath it.
    EXPECT_TRUE(view->cursor()->testAttribute(Qt::WA_TransparentForMouseEvents));
}
