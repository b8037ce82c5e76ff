/*
 * Tests the grips that move a reviewed pause's edges on the waveform. A pure function,
 * WaveformHandleKeys::decide, maps a key, its modifiers and the grip's state to opening the
 * popover, nudging or passing the key on. GripTest zooms the view to [0, 60] over the reviewed
 * pause [10, 12] and drives real events through the grips: placement and visibility, painting,
 * drags that commit in one undo step or are cancelled, clicks and keys that open the exact-time
 * popover, arrow nudges, keys reaching the window, and accessibility. GripAuditionTest loads a 120
 * s tone so the popover's audition buttons can play, and checks that editing or closing stops only
 * this pause's draft audition.
 */
#include "Views/WaveformBoundaryHandle.h"

#include <gtest/gtest.h>

#include <QAccessible>

#include <functional>

#include "Kit/Studio.h"
#include "Kit/StudioControls.h"
#include "Model/WaveformBoundaryDrag.h"
#include "Player/FakePlayer.h"
#include "Support/NumberText.h"
#include "Views/BoundaryForm.h"
#include "WaveformFixture.h"

using namespace talvian;
using namespace talvian::test;

namespace {

using WaveformHandleKeys::Action;
using WaveformHandleKeys::Decision;

// This is the native modifier bit that capsLockIn reports as Caps Lock, as the checks at the end
// of the first test show. The key tests pass it as the event's native modifiers.
constexpr quint32 kX11Lock = 0x2;

// Turns a colour into its name, so a failed pixel check prints something readable.
std::string name(const QColor& colour) {
    return colour.name().toStdString();
}

// decide opens the popover only for plain Space or Return that are not held and have no Caps Lock.
// Arrows nudge by one step, or coarsely with Shift. They still nudge when held, with Caps Lock or
// with the keypad flag. Ctrl, Alt or Meta pass the key on, as do disabled, unfocused or
// non-adjustable grips and an open popover.
TEST(WaveformHandleKeys, DecideWhatAKeyOnAGripDoes) {
    struct Case {
        const char* what;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool autoRepeat = false;
        bool capsLock = false;
        bool enabled = true;
        bool focused = true;
        bool canAdjust = true;
        bool popoverOpen = false;
        Decision decision;
    };
    // The Decision fields are action, direction (-1 left, +1 right) and coarse. pass is the
    // default Decision, which leaves the key to the window.
    const Decision open{Action::openPopover, 0, false};
    const Decision left{Action::nudge, -1, false};
    const Decision right{Action::nudge, 1, false};
    const Decision coarseRight{Action::nudge, 1, true};
    const Decision pass{};
    const Case cases[] = {
        {"Space", Qt::Key_Space, Qt::NoModifier, false, false, true, true, true, false, open},
        {"Return", Qt::Key_Return, Qt::NoModifier, false, false, true, true, true, false, open},
        {"Space with Caps Lock", Qt::Key_Space, Qt::NoModifier, false, true, true, true, true, false, pass},
        {"Space with Shift", Qt::Key_Space, Qt::ShiftModifier, false, false, true, true, true, false, pass},
        {"Space held down", Qt::Key_Space, Qt::NoModifier, true, false, true, true, true, false, pass},
        {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, false, false, true, true, true, false, pass},
        {"Return with Ctrl", Qt::Key_Return, Qt::ControlModifier, false, false, true, true, true, false,
         pass},
        {"Left", Qt::Key_Left, Qt::NoModifier, false, false, true, true, true, false, left},
        {"Right", Qt::Key_Right, Qt::NoModifier, false, false, true, true, true, false, right},
        {"Right with Shift", Qt::Key_Right, Qt::ShiftModifier, false, false, true, true, true, false,
         coarseRight},
        {"Right held down", Qt::Key_Right, Qt::NoModifier, true, false, true, true, true, false, right},
        {"Right with Caps Lock", Qt::Key_Right, Qt::NoModifier, false, true, true, true, true, false, right},
        {"keypad Left", Qt::Key_Left, Qt::KeypadModifier, false, false, true, true, true, false, left},
        {"Right with Ctrl", Qt::Key_Right, Qt::ControlModifier, false, false, true, true, true, false, pass},
        {"Left with Alt", Qt::Key_Left, Qt::AltModifier, false, false, true, true, true, false, pass},
        {"Right with Meta", Qt::Key_Right, Qt::MetaModifier, false, false, true, true, true, false, pass},
        {"Right with Shift and Ctrl", Qt::Key_Right, Qt::ShiftModifier | Qt::ControlModifier, false, false,
         true, true, true, false, pass},
        {"Right, popover open", Qt::Key_Right, Qt::NoModifier, false, false, true, true, true, true, pass},
        {"Space, popover open", Qt::Key_Space, Qt::NoModifier, false, false, true, true, true, true, pass},
        {"Right, not focused", Qt::Key_Right, Qt::NoModifier, false, false, true, false, true, false, pass},
        {"Right, adjusting not allowed", Qt::Key_Right, Qt::NoModifier, false, false, true, true, false,
         false, pass},
        {"Space, disabled", Qt::Key_Space, Qt::NoModifier, false, false, false, true, true, false, pass},
        {"Up", Qt::Key_Up, Qt::NoModifier, false, false, true, true, true, false, pass},
        {"Escape", Qt::Key_Escape, Qt::NoModifier, false, false, true, true, true, false, pass},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(WaveformHandleKeys::decide(c.key, c.modifiers, c.autoRepeat, c.capsLock, c.enabled,
                                             c.focused, c.canAdjust, c.popoverOpen),
                  c.decision);
    }
    // capsLockIn looks only at the lock bit: it is true with other bits set and false when only
    // other bits are set.
    EXPECT_TRUE(WaveformHandleKeys::capsLockIn(kX11Lock));
    EXPECT_TRUE(WaveformHandleKeys::capsLockIn(kX11Lock | 0x1 | 0x10));
    EXPECT_FALSE(WaveformHandleKeys::capsLockIn(0x1 | 0x10));
}

// The waveform zoomed to [0, 60] with the removed pause [10, 12] under review.
class GripTest : public WaveformTest {
  protected:
    // Every GripTest starts from this state, and tests that change zoom or review restore it.
    void SetUp() override {
        WaveformTest::SetUp();
        openView();
        zoom(0, 60);
        review(removed);
    }
};

}  // namespace

// A 60 s window shows grips and a 60.5 s window does not. A 0.08 s pause gets none. An edge
// outside the window hides only its own grip.
TEST_F(GripTest, GripsShowOnTheVisibleEdgesOfALongEnoughReviewedPause) {
    struct Case {
        const char* what;
        WaveformWindow window;
        const CutRegion& reviewed;
        bool start;
        bool end;
    };
    const Case cases[] = {
        {"both edges in a minute", {0, 60}, removed, true, true},
        {"a window of 60.5 s", {0, 60.5}, removed, false, false},
        {"the whole file", {0, 120}, removed, false, false},
        {"a pause of 0.08 s", {0, 60}, brief, false, false},
        {"the start outside the window", {11, 40}, removed, false, true},
        {"the end outside the window", {0, 11}, removed, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        review(c.reviewed);
        zoom(c.window.start, c.window.end);
        EXPECT_EQ(grip(CutBoundary::start).isVisibleTo(view), c.start);
        EXPECT_EQ(grip(CutBoundary::end).isVisibleTo(view), c.end);
        for (const CutBoundary edge : kAllCutBoundaries) {
            WaveformBoundaryHandle& handle = grip(edge);
            if (!handle.isVisibleTo(view)) continue;
            const double seconds = edge == CutBoundary::start ? c.reviewed.start : c.reviewed.end;
            // Grips are 24×28, so x + 12 is the centre. The centre follows the edge's x, clamped
            // to 16 px inside each side, and sits vertically at 55% of the view height.
            EXPECT_NEAR(handle.x() + 12, std::clamp(xOf(seconds), 16.0, kWidth - 16.0), 0.5);
            EXPECT_NEAR(handle.y() + 14, kHeight * 0.55, 0.5);
            EXPECT_EQ(handle.size(), QSize(24, 28));
        }
    }
    // Near a side the grip is held 16 px inside the view.
    review(removed);
    // With the window at 9.95–69.95, the start at 10 s falls a few pixels from the left side. The
    // clamp puts the grip's centre at 16, so its left edge is 16 − 12 = 4.
    zoom(9.95, 69.95);
    ASSERT_TRUE(grip(CutBoundary::start).isVisibleTo(view));
    EXPECT_EQ(grip(CutBoundary::start).geometry().left(), 4);
    // Another job or changed settings take the grips away.
    zoom(0, 60);
    CutOptions changed = workspace->detection().cutOptions;
    changed.padding = 0.2;
    // A changed padding makes the settings differ from the analysis, and that hides the grips.
    workspace->setCutOptions(changed);
    settle();
    EXPECT_FALSE(grip(CutBoundary::end).isVisibleTo(view));
}

TEST_F(GripTest, AGripLooksLikeACoralTabWithAPauseSymbol) {
    // The window must be shown and active before the grip is grabbed, so the image holds real
    // painting.
    ASSERT_TRUE(showActive());
    WaveformBoundaryHandle& handle = grip(CutBoundary::end);
    const QImage image = grabbed(handle);
    saveShot(host, "waveform-grips");
    // (3, 14) is the middle of the left side and (12, 3) the middle of the top. Both must be coral
    // within a distance of 2.
    EXPECT_LE(distance(at(image, 3, 14), Studio::coral), 2) << name(at(image, 3, 14));
    EXPECT_LE(distance(at(image, 12, 3), Studio::coral), 2);
    // The symbol's bars, left and right of the centre, in black.
    int dark = 0;
    // This scans the central 12×10 block. More than 20 near-black pixels shows the pause symbol's
    // bars are drawn.
    for (int y = 9; y < 19; ++y)
        for (int x = 6; x < 18; ++x) dark += distance(at(image, x, y), Qt::black) < 60;
    EXPECT_GT(dark, 20);
    // The corners are rounded off: the waveform shows through.
    EXPECT_GT(distance(at(image, 0, 0), Studio::coral), 40);
}

TEST_F(GripTest, DraggingAGripMovesItsEdgeByItsShareOfTheWindowInOneUndoStep) {
    ASSERT_TRUE(showActive());
    WaveformBoundaryHandle& handle = grip(CutBoundary::end);
    const int left = handle.x();
    const QPointF start = gripCentre(CutBoundary::end);
    // The false leaves the button held, so the drag is still in progress when the checks below
    // run.
    dragGrip(CutBoundary::end, 40, false);
    // While dragging, the pause is drawn, hit and handled where the drag has put it.
    const double moved = 12 + 40.0 / kWidth * 60;
    ASSERT_TRUE(workspace->waveform().boundaryDrag);
    EXPECT_DOUBLE_EQ(workspace->waveform().boundaryDrag->proposed.end, moved);
    // During the drag the stored cut is unchanged. Only the proposed edge and the drawn scene
    // move.
    EXPECT_EQ(current(removed.id), removed);
    EXPECT_NEAR(handle.x() - left, 40, 1);
    EXPECT_TRUE(handle.hasFocus());
    const auto drawn = std::find_if(view->scene().pauses.begin(), view->scene().pauses.end(),
                                    [&](const CutRegion& region) { return region.id == removed.id; });
    ASSERT_NE(drawn, view->scene().pauses.end());
    EXPECT_DOUBLE_EQ(drawn->end, moved);
    saveShot(host, "waveform-grip-drag");

    const QPointF end = start + QPointF(40, 0);
    // The release is sent 40 px right of where the press began, and it commits the proposed end as
    // the new edit.
    sendMouse(handle, QEvent::MouseButtonRelease, handle.mapFromGlobal(end), Qt::NoModifier, end);
    EXPECT_EQ(workspace->waveform().boundaryDrag, std::nullopt);
    EXPECT_DOUBLE_EQ(current(removed.id).end, moved);
    EXPECT_EQ(current(removed.id).start, 10);
    EXPECT_TRUE(handle.hasFocus());
    // One undo restores the original pause and leaves nothing more to undo, so the whole drag was
    // a single undo step.
    workspace->undoCut();
    EXPECT_EQ(current(removed.id), removed);
    EXPECT_FALSE(workspace->guards().canUndoCut);
}

TEST_F(GripTest, ADragThatEndsWithoutAReleaseChangesNoPause) {
    struct Case {
        const char* what;
        std::function<void()> interrupt;
    };
    const Case cases[] = {
        {"Escape", [&] { sendKey(grip(CutBoundary::start), Qt::Key_Escape); }},
        {"the grip hidden by changed settings",
         [&] {
             CutOptions changed = workspace->detection().cutOptions;
             changed.padding = 0.2;
             workspace->setCutOptions(changed);
         }},
        {"the view destroyed",
         [&] {
             delete view;
             view = nullptr;
         }},
    };
    // Hidden grips get no hide event: the window is shown as it would be.
    ASSERT_TRUE(showActive());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(grip(CutBoundary::start).isVisible());
        WaveformBoundaryHandle& handle = grip(CutBoundary::start);
        // Each way starts a 20 px leftward drag on the start grip and leaves the button held.
        dragGrip(CutBoundary::start, -20, false);
        ASSERT_TRUE(workspace->waveform().boundaryDrag);
        c.interrupt();
        EXPECT_EQ(workspace->waveform().boundaryDrag, std::nullopt);
        // When the view was destroyed, the handle reference belongs to the deleted view, so no
        // release is sent. Otherwise a late release must not commit the cancelled drag.
        if (view) {
            // (12, 14) is the grip's centre in its own coordinates.
            const QPointF end = handle.mapToGlobal(QPointF(12, 14));
            sendMouse(handle, QEvent::MouseButtonRelease, QPointF(12, 14), Qt::NoModifier, end);
        }
        EXPECT_EQ(current(removed.id), removed);
        EXPECT_FALSE(workspace->guards().canUndoCut);
        // Back to the starting state for the next way.
        workspace->restoreAnalyzedOptions();
        if (!view) {
            openView();
            view->show();
        }
        zoom(0, 60);
        review(removed);
    }
}

TEST_F(GripTest, AShortPressIsAClickThatOpensThePopoverAndBeginsNoDrag) {
    ASSERT_TRUE(showActive());
    WaveformBoundaryHandle& handle = grip(CutBoundary::start);
    const int left = handle.x();
    // A 2 px movement stays below the drag threshold, so press and release count as a click.
    dragGrip(CutBoundary::start, 2);
    EXPECT_EQ(workspace->waveform().boundaryDrag, std::nullopt);
    EXPECT_EQ(current(removed.id), removed);
    EXPECT_EQ(handle.x(), left);
    EXPECT_TRUE(handle.popoverOpen());
    EXPECT_FALSE(workspace->guards().canUndoCut);
}

TEST_F(GripTest, ArrowKeysNudgeTheFocusedEdgeAndOtherKeysReachTheWindow) {
    ASSERT_TRUE(showActive());
    WaveformBoundaryHandle& handle = grip(CutBoundary::end);
    handle.setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(handle.hasFocus());
    struct Press {
        const char* what;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool autoRepeat;
        quint32 native;
        double end;  // the end afterwards
        bool reachesWindow;
    };
    const Press presses[] = {
        {"Right", Qt::Key_Right, Qt::NoModifier, false, 0, 12.01, false},
        {"Shift+Right", Qt::Key_Right, Qt::ShiftModifier, false, 0, 12.11, false},
        {"Left held down", Qt::Key_Left, Qt::NoModifier, true, 0, 12.1, false},
        {"Left with Caps Lock", Qt::Key_Left, Qt::NoModifier, false, kX11Lock, 12.09, false},
        {"Ctrl+Right", Qt::Key_Right, Qt::ControlModifier, false, 0, 12.09, true},
        {"Alt+Left", Qt::Key_Left, Qt::AltModifier, false, 0, 12.09, true},
        {"Space with Caps Lock", Qt::Key_Space, Qt::NoModifier, false, kX11Lock, 12.09, true},
        {"Shift+Space", Qt::Key_Space, Qt::ShiftModifier, false, 0, 12.09, true},
        {"a letter", Qt::Key_K, Qt::NoModifier, false, 0, 12.09, true},
    };
    // The presses run in order and each expected end builds on the last. Right gives 12.01,
    // Shift+Right adds 0.1 to make 12.11, and held Left gives 12.1. Left with Caps Lock gives
    // 12.09. Every later press leaves 12.09 and goes to the window instead.
    double end = removed.end;
    for (const Press& press : presses) {
        SCOPED_TRACE(press.what);
        host.keysReceived.clear();
        // The backup file is read before each key. A nudge must rewrite it, and a passed-on key
        // must leave it byte-for-byte the same.
        const std::string backup = readFile(backupURL);
        sendKey(handle, press.key, press.modifiers, press.autoRepeat, press.native);
        EXPECT_NEAR(current(removed.id).end, press.end, 1e-9);
        EXPECT_EQ(host.keysReceived, press.reachesWindow ? std::vector<int>{press.key} : std::vector<int>{});
        // The grip is the same widget after the edit: the focus stays on it.
        EXPECT_TRUE(grip(CutBoundary::end).hasFocus());
        // A change is detected by comparing with the previous press's end. The status line and the
        // accessible value then show it with four decimals.
        if (press.end != end) {
            EXPECT_EQ(workspace->job().status,
                      "已将终点微调至 " + fixedDecimal(press.end, 4) + " 秒，可用Ctrl+Z撤销。");
            EXPECT_NE(readFile(backupURL), backup);
            EXPECT_EQ(QAccessible::queryAccessibleInterface(&handle)->text(QAccessible::Value).toStdString(),
                      fixedDecimal(press.end, 4) + " 秒");
        } else {
            EXPECT_EQ(readFile(backupURL), backup);
        }
        end = press.end;
    }
    saveShot(host, "waveform-grip-focused");
}

TEST_F(GripTest, ArrowKeysPassOnWithoutTheFocusOrOutsideAdjusting) {
    ASSERT_TRUE(showActive());
    WaveformBoundaryHandle& handle = grip(CutBoundary::end);
    // Not focused: the key reaches the window.
    handle.clearFocus();
    sendKey(handle, Qt::Key_Right);
    EXPECT_EQ(host.keysReceived, std::vector<int>{Qt::Key_Right});
    EXPECT_EQ(current(removed.id), removed);
    // Focused, but a job runs: still passed on.
    handle.setFocus();
    host.keysReceived.clear();
    // hold keeps the analysis running, so the job stays busy while the focused grip's key is sent.
    analysis.hold = true;
    workspace->analyze();
    ASSERT_TRUE(workspace->job().busy);
    sendKey(handle, Qt::Key_Right);
    EXPECT_EQ(host.keysReceived, std::vector<int>{Qt::Key_Right});
    EXPECT_EQ(current(removed.id), removed);
    // The analysis is released and waited out, so no job is still running when the test ends.
    analysis.release();
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
}

TEST_F(GripTest, GripsNameTheirEdgeAndTheirTime) {
    EXPECT_EQ(grip(CutBoundary::start).accessibleName(), QStringLiteral("拖动调整起点，点击精确输入"));
    EXPECT_EQ(grip(CutBoundary::end).accessibleName(), QStringLiteral("拖动调整终点，点击精确输入"));
    // Each reads as a slider whose value is its edge's time, between the places a nudge reaches.
    const struct {
        CutBoundary edge;
        QString value;
        double seconds;
    } edges[] = {{CutBoundary::start, QStringLiteral("10.0000 秒"), 10},
                 {CutBoundary::end, QStringLiteral("12.0000 秒"), 12}};
    // The window is read once. It bounds the start grip's minimum and the end grip's maximum.
    const WaveformWindow window = workspace->visibleWaveformWindow();
    for (const auto& edge : edges) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&grip(edge.edge));
        EXPECT_EQ(accessible->role(), QAccessible::Slider);
        EXPECT_EQ(accessible->text(QAccessible::Value), edge.value);
        QAccessibleValueInterface* value = accessible->valueInterface();
        ASSERT_NE(value, nullptr);
        EXPECT_DOUBLE_EQ(value->currentValue().toDouble(), edge.seconds);
        // The value's step is the fine nudge of 0.01 s.
        EXPECT_DOUBLE_EQ(value->minimumStepSize().toDouble(), 0.01);
        // The start reaches from the window's start to the least length before the end; the end
        // from the least length after the start to the window's end.
        const double least = WaveformBoundaryDrag::kMinimumKeptLength;
        // The start's least value is the window start and its greatest is 12 − least. The end
        // spans 10 + least to the window end, so neither edge can come closer to the other than
        // kMinimumKeptLength.
        EXPECT_DOUBLE_EQ(value->minimumValue().toDouble(),
                         edge.edge == CutBoundary::start ? window.start : 10 + least);
        EXPECT_DOUBLE_EQ(value->maximumValue().toDouble(),
                         edge.edge == CutBoundary::start ? 12 - least : window.end);
    }
    EXPECT_EQ(
        grip(CutBoundary::end).toolTip(),
        QStringLiteral("拖动或点击调整；焦点在端点时←/→微调0.01秒，Shift为0.1秒，限当前视野；Ctrl+Z撤销"));
    // StrongFocus lets both Tab and a click give the grip focus, which the arrow keys need.
    EXPECT_EQ(grip(CutBoundary::end).focusPolicy(), Qt::StrongFocus);
}

TEST_F(GripTest, AClickSpaceOrReturnOpenTheExactTimesOfTheDrawnPause) {
    ASSERT_TRUE(showActive());
    WaveformBoundaryHandle& handle = grip(CutBoundary::end);
    struct Way {
        const char* what;
        std::function<void()> open;
    };
    const Way ways[] = {
        {"a click", [&] { dragGrip(CutBoundary::end, 2); }},
        {"Space", [&] { sendKey(handle, Qt::Key_Space); }},
        {"Return", [&] { sendKey(handle, Qt::Key_Return); }},
    };
    // Each way opens the popover on the pause as drawn, with both edges shown at four decimals.
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        host.keysReceived.clear();
        way.open();
        ASSERT_TRUE(handle.popoverOpen());
        BoundaryForm& form = handle.popover()->form();
        EXPECT_EQ(form.startField().text(), QStringLiteral("10.0000"));
        EXPECT_EQ(form.endField().text(), QStringLiteral("12.0000"));
        EXPECT_TRUE(handle.popover()->isVisible());
        saveShot(*handle.popover(), "waveform-grip-popover");
        // While it is open the grip's keys pass on.
        sendKey(handle, Qt::Key_Right);
        EXPECT_EQ(host.keysReceived, std::vector<int>{Qt::Key_Right});
        EXPECT_EQ(current(removed.id), removed);
        // Escape closes it without an edit; the keys come back to the grip.
        QTest::keyClick(&form.startField(), Qt::Key_Escape);
        EXPECT_FALSE(handle.popoverOpen());
        EXPECT_TRUE(waitUntil([&] { return handle.hasFocus(); }));
        EXPECT_EQ(current(removed.id), removed);
    }
    // A typed edge applied from the popover is one edit; the grip follows it and keeps the keys.
    sendKey(handle, Qt::Key_Space);
    ASSERT_TRUE(handle.popoverOpen());
    BoundaryForm& form = handle.popover()->form();
    // Typing 12.5 and pressing Return applies one edit. The grip moves to xOf(12.5) and keeps
    // focus, and a single undo restores the pause.
    form.endField().setText(QStringLiteral("12.5"));
    QTest::keyClick(&form.endField(), Qt::Key_Return);
    settle();
    EXPECT_FALSE(handle.popoverOpen());
    EXPECT_EQ(current(removed.id).end, 12.5);
    EXPECT_NEAR(handle.x() + 12, xOf(12.5), 0.5);
    EXPECT_TRUE(waitUntil([&] { return handle.hasFocus(); }));
    workspace->undoCut();
    EXPECT_EQ(current(removed.id), removed);
}

namespace {

// The grips over a real recording whose preview is ready, so the popover can audition.
class GripAuditionTest : public WaveformTest {
  protected:
    void SetUp() override {
        WaveformTest::SetUp();
        // Makes a 120 s tone as sourceA. The scripted player's loading is finished at the same 120
        // s, and the test waits until the preview is ready.
        makeMedia("-f lavfi -i sine=f=440:r=8000:d=120", sourceA);
        openView();
        players.scripted(&workspace->player())->finishLoading(120);
        ASSERT_TRUE(waitUntil([&] { return workspace->playback().previewReady; }));
        zoom(0, 60);
        review(removed);
        ASSERT_TRUE(showActive());
    }
    // A 1 px press on the start grip is a click, which opens the popover. The form is returned for
    // the test to drive.
    BoundaryForm& openPopover() {
        dragGrip(CutBoundary::start, 1);
        EXPECT_TRUE(grip(CutBoundary::start).popoverOpen());
        return grip(CutBoundary::start).popover()->form();
    }
    // True only while the draft audition belongs to the pause under review.
    bool draftPlaying() const {
        return workspace->auditionIsDraft() && workspace->auditionID() == removed.id;
    }
};

}  // namespace

TEST_F(GripAuditionTest, TypingOrClosingStopsTheDraftAuditionOfThisPauseOnly) {
    BoundaryForm* form = &openPopover();
    form->originalButton().click();
    ASSERT_TRUE(waitUntil([&] { return draftPlaying(); }));
    // Typing appends 5 to the start field, and any edit stops this pause's draft audition.
    QTest::keyClick(&form->startField(), Qt::Key_5);
    EXPECT_EQ(form->startField().text(), QStringLiteral("10.00005"));
    EXPECT_FALSE(workspace->auditionID().has_value());

    form->editedButton().click();
    ASSERT_TRUE(waitUntil([&] { return draftPlaying(); }));
    // Closing with Escape also stops the draft audition that the edited button started.
    QTest::keyClick(&form->startField(), Qt::Key_Escape);
    EXPECT_FALSE(grip(CutBoundary::start).popoverOpen());
    EXPECT_FALSE(workspace->auditionID().has_value());

    // An audition of another pause plays on when the popover closes.
    workspace->audition(wide.id, AuditionMode::original);
    ASSERT_TRUE(waitUntil([&] { return workspace->auditionID() == wide.id; }));
    form = &openPopover();
    form->cancelButton().click();
    EXPECT_FALSE(grip(CutBoundary::start).popoverOpen());
    EXPECT_EQ(workspace->auditionID(), wide.id);
}
