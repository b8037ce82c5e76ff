// The clock and its time jump: the clock's text, the field's prefill (never refused for the
// current position), the popover's check of typed times, the jump itself, and that position
// ticks reach the clock without passing through the controller's change signal.

#include <QAccessible>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>

#include "../Workspace/PlaybackFixture.h"
#include "Kit/StudioControls.h"
#include "Pixels.h"
#include "Views/PlaybackTimecode.h"
#include "WaveformFixture.h"
#include "Workspace/PlaybackClock.h"

namespace talvian::test {
namespace {

const std::string kUnavailable = "当前原片时间不可用";
const std::string kUnreadable = "填写秒数、分:秒或时:分:秒";
const std::string kOutside725 = "时间须在原片范围内：0 秒至片尾（约 725.000 秒）";

TEST(StudioClockText, PositionThenDuration) {
    EXPECT_EQ(PlaybackTimecode::clockText(83.3, 725), "01:23.3 / 12:05.0");
    EXPECT_EQ(PlaybackTimecode::clockText(0, 0), "00:00.0 / 00:00.0");
    EXPECT_EQ(PlaybackTimecode::clockText(3725.25, 7200), "1:02:05.2 / 2:00:00.0");
}

// Each case's position is clamped to the range from 0 to the duration before being written with
// three decimals. Infinity clamps to the end and NaN to the start. With a duration of 9.9996,
// three decimals would give 10.000, which lies past the end, so the exact value is written
// instead.
TEST(StudioTimecodePrefill, IsThePositionClampedAndNeverRoundedPastTheEnd) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double position, duration;
        std::string text;
    };
    const Case cases[] = {
        {83.25, 725, "83.250"},
        {0, 725, "0.000"},
        {-0.4, 725, "0.000"},
        {725, 725, "725.000"},
        {800, 725, "725.000"},
        {inf, 725, "725.000"},
        {nan, 725, "0.000"},
        // Three decimals would round up past the end: the exact value is written instead.
        {9.9996, 9.9996, "9.9996"},
        {9.99951, 9.99952, "9.99951"},
        {20, 9.99952, "9.99952"},
        // Rounding that stays inside the file keeps three decimals.
        {9.9994, 9.9996, "9.999"},
        {9.99949, 9.9996, "9.999"},
        // Without a usable duration only the start bounds it.
        {12.5, nan, "12.500"},
        {-3, 0, "0.000"},
        {4, 0, "4.000"},
    };
    for (const Case& c : cases) {
        const std::string text = PlaybackTimecode::prefill(c.position, c.duration);
        EXPECT_EQ(text, c.text) << c.position << " of " << c.duration;
        // The prefill is run through sourceTimeIssue only when the duration is finite and
        // positive. That is the same check the popover applies to typed text, so a passing case
        // proves the field never opens showing an issue.
        if (std::isfinite(c.duration) && c.duration > 0) {
            EXPECT_EQ(Workspace::sourceTimeIssue(text, c.duration), std::nullopt)
                << "opens in an error state at " << c.position << " of " << c.duration;
        }
    }
}

// Every test here works on a 725-second recording, shown as 12:05.0. Its two pauses span 100–102 s
// and 200–201.5 s.
class StudioTimecodeTest : public PlaybackTest {
  protected:
    CutRegion first{100, 102, true};
    CutRegion second{200, 201.5, true};
    Host host;
    PlaybackTimecode* timecode = nullptr;

    void SetUp() override {
        PlaybackTest::SetUp();
        analysis.duration = 725;
        // The cuts callback returns these two regions whatever options it gets. As a result,
        // cuts.at(0) in the jump test is the pause from 100 to 102 s.
        analysis.cuts = [this](const CutOptions&) { return std::vector<CutRegion>{first, second}; };
        // Setting the waveform detail delay to an hour keeps detail work from starting within any
        // of these tests.
        workspace->setWaveformDetailDelay(std::chrono::hours(1));
    }
    // A project of 12:05 with its preview ready, the clock on a shown window.
    void openClock() {
        open(sourceA);
        preview().finishLoading(725);
        // The wait for previewReady is needed because, as the no-project test shows, the clock
        // stays disabled until the preview is ready.
        ASSERT_TRUE(waitUntil([&] { return workspace->playback().previewReady; }));
        makeClock();
    }
    void makeClock() {
        // The timecode is created with host as its parent, so it lives as long as the window that
        // shows it.
        timecode = new PlaybackTimecode(*workspace, &host);
        host.hold(*timecode);
        host.resize(400, 60);
        host.show();
        settle();
    }
    QString clockText() const { return timecode->clockButton().label(); }
    // A click opens the popover, which the timecode holds while it is open. The returned reference
    // is only valid until timecode->popover() turns null.
    TimeJumpPopover& clickClock() {
        QTest::mouseClick(&timecode->clockButton(), Qt::LeftButton);
        EXPECT_NE(timecode->popover(), nullptr);
        return *timecode->popover();
    }
    // Typed as keys; text beyond ASCII (which the test's key events cannot carry) as one input.
    void type(StudioField& field, const QString& text) {
        // Selecting all first makes the typed text replace what the field holds, including the
        // prefill. Text such as "1：05", with a full-width colon, goes through insert instead.
        field.selectAll();
        bool ascii = true;
        for (const QChar c : text) ascii = ascii && c.unicode() < 0x80;
        if (ascii)
            QTest::keyClicks(&field, text);
        else
            field.insert(text);
    }
    // This polls until the timecode no longer holds a popover, which is the sign that the popover
    // has closed.
    bool closed() {
        return waitUntil([&] { return timecode->popover() == nullptr; });
    }
};

// After a jump to 83 s and the start of playback, a 0.3 s advance sends at least one
// positionChanged tick but no Workspace::changed signal. The clock text still moves to 01:23.3 (83
// + 0.3).
TEST_F(StudioTimecodeTest, TheClockFollowsPlaybackTicksOutsideTheControllersChangeSignal) {
    openClock();
    EXPECT_EQ(clockText(), "00:00.0 / 12:05.0");
    EXPECT_EQ(timecode->clockButton().accessibleName(), "跳转到原片时间");
    ASSERT_TRUE(workspace->jumpToSourceTime("83"));
    settle();
    workspace->togglePlayback();
    settle();
    // Both spies are made after the jump and the toggle, so they count only what the advance
    // causes.
    QSignalSpy changed(workspace.get(), &Workspace::changed);
    QSignalSpy ticks(&workspace->playbackClock(), &PlaybackClock::positionChanged);
    preview().advance(0.3);
    settle();
    EXPECT_GE(ticks.count(), 1);
    EXPECT_EQ(changed.count(), 0) << "a tick went through the controller's change signal";
    EXPECT_EQ(clockText(), "01:23.3 / 12:05.0");
    saveShot(host, "clock");
}

// The clock is named for what it does; its description says the time it shows when a screen
// reader comes to it (the focus), when playback stops and at a seek while it has the focus, but
// never follows playback's ticks.
TEST_F(StudioTimecodeTest, TheClocksDescriptionSaysTheTimeWhenItIsReadNotAtEveryTick) {
    openClock();
    host.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return host.isActiveWindow(); }));
    // Taking the focus off the clock leaves its description at its last reading, which is why the
    // jump to 83 s below does not change it.
    timecode->clockButton().clearFocus();
    QAccessibleInterface* clock = QAccessible::queryAccessibleInterface(&timecode->clockButton());
    ASSERT_NE(clock, nullptr);
    const auto description = [&] { return clock->text(QAccessible::Description).toStdString(); };
    EXPECT_EQ(clock->text(QAccessible::Name), QStringLiteral("跳转到原片时间"));
    EXPECT_EQ(description(), "播放位置 00:00.0，共 12:05.0");
    ASSERT_TRUE(workspace->jumpToSourceTime("83"));
    settle();
    EXPECT_EQ(description(), "播放位置 00:00.0，共 12:05.0") << "nobody is on the clock";
    // Moving the focus onto the clock refreshes the description to the current position, which is
    // 83 s, shown as 01:23.0.
    timecode->clockButton().setFocus(Qt::TabFocusReason);
    EXPECT_EQ(description(), "播放位置 01:23.0，共 12:05.0");
    ASSERT_TRUE(workspace->jumpToSourceTime("84"));
    settle();
    EXPECT_EQ(description(), "播放位置 01:24.0，共 12:05.0") << "a seek on the focused clock";

    workspace->togglePlayback();
    settle();
    QSignalSpy ticks(&workspace->playbackClock(), &PlaybackClock::positionChanged);
    // The four 0.1 s advances take the clock text to 01:24.4, while the description stays at
    // 01:24.0 throughout.
    for (int i = 0; i < 4; ++i) {
        preview().advance(0.1);
        settle();
        EXPECT_EQ(description(), "播放位置 01:24.0，共 12:05.0");
    }
    EXPECT_GE(ticks.count(), 4);
    EXPECT_EQ(clockText(), "01:24.4 / 12:05.0");
    // Stopping playback makes the description catch up with the position the ticks reached.
    workspace->togglePlayback();
    settle();
    EXPECT_EQ(description(), "播放位置 01:24.4，共 12:05.0") << "playback stopped";
}

// With no project, the clock shows a zero duration and stays disabled, and openJump leaves
// popover() null.
TEST_F(StudioTimecodeTest, WithoutAProjectTheClockShowsNoDurationAndIsDisabled) {
    makeClock();
    EXPECT_EQ(clockText(), "00:00.0 / 00:00.0");
    EXPECT_FALSE(timecode->clockButton().isEnabled());
    timecode->openJump();
    EXPECT_EQ(timecode->popover(), nullptr) << "a refused jump opens nothing";
    // The analysis alone is not enough: the preview must be ready too.
    open(sourceA);
    settle();
    // Opening the source gives the duration 12:05.0 from the analysis, but the button stays
    // disabled until finishLoading marks the preview ready.
    EXPECT_EQ(clockText(), "00:00.0 / 12:05.0");
    EXPECT_FALSE(timecode->clockButton().isEnabled());
    preview().finishLoading(725);
    ASSERT_TRUE(waitUntil([&] { return workspace->playback().previewReady; }));
    settle();
    EXPECT_TRUE(timecode->clockButton().isEnabled());
}

TEST_F(StudioTimecodeTest, TheFieldOpensOnTheCurrentPositionWithoutAnIssue) {
    openClock();
    ASSERT_TRUE(workspace->jumpToSourceTime("83.25"));
    settle();
    TimeJumpPopover& popover = clickClock();
    // The position 83.25 is prefilled as 83.250, which opens with the issue line hidden and the
    // jump button enabled.
    EXPECT_EQ(popover.field().text(), "83.250");
    EXPECT_FALSE(popover.issueLabel().isVisibleTo(&popover));
    EXPECT_TRUE(popover.jumpButton().isEnabled());
    EXPECT_EQ(popover.width(), 330);
    EXPECT_EQ(popover.field().placeholderText(), "秒 / 分:秒");
    // Every opening takes the position again.
    type(popover.field(), "12");
    QTest::mouseClick(&popover.cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(closed());
    EXPECT_EQ(workspace->playbackClock().position(), 83.25) << "cancel moves nothing";
    EXPECT_EQ(clickClock().field().text(), "83.250");
}

TEST_F(StudioTimecodeTest, TheIssueLineAndTheJumpButtonFollowEveryKeystroke) {
    openClock();
    TimeJumpPopover& popover = clickClock();
    struct Case {
        QString text;
        std::optional<std::string> issue;
    };
    // These texts are accepted: plain seconds, minutes:seconds, hours:minutes:seconds, a
    // full-width colon, surrounding spaces, and both bounds, 0 and 725 (which is 12:05). Anything
    // just past the end, and negative values, gives the out-of-range issue. Seventy-five in the
    // seconds place, letters, and an empty field give the unreadable issue.
    const Case cases[] = {
        {"65", std::nullopt},      {"1:05", std::nullopt}, {"0:01:05", std::nullopt}, {"1：05", std::nullopt},
        {"  1:05 ", std::nullopt}, {"0", std::nullopt},    {"725", std::nullopt},     {"12:05", std::nullopt},
        {"725.001", kOutside725},  {"12:06", kOutside725}, {"-1", kOutside725},       {"1:75", kUnreadable},
        {"abc", kUnreadable},      {"", kUnreadable},
    };
    for (const Case& c : cases) {
        type(popover.field(), c.text);
        // Typing an empty string sends no keys and leaves the previous "abc" selected, so the
        // field has to be cleared explicitly.
        if (c.text.isEmpty()) popover.field().clear();
        EXPECT_EQ(popover.issueLabel().isVisibleTo(&popover), c.issue.has_value()) << c.text.toStdString();
        EXPECT_EQ(popover.issueLabel().text().toStdString(), c.issue.value_or("")) << c.text.toStdString();
        EXPECT_EQ(popover.jumpButton().isEnabled(), !c.issue) << c.text.toStdString();
    }
    type(popover.field(), "-1");
    saveShot(popover, "time-jump-issue");
}

// The time 1:40.5 is 100.5 s, which falls inside the first pause (100–102 s). The jump therefore
// puts that pause under review, pauses playback that was running, and closes the popover.
TEST_F(StudioTimecodeTest, AJumpClosesThePopoverAndReviewsThePauseUnderTheTime) {
    openClock();
    workspace->togglePlayback();
    settle();
    TimeJumpPopover& popover = clickClock();
    type(popover.field(), "1:40.5");
    saveShot(popover, "time-jump");
    QTest::mouseClick(&popover.jumpButton(), Qt::LeftButton);
    ASSERT_TRUE(closed());
    EXPECT_EQ(workspace->review().reviewID, workspace->document().project->cuts.at(0).id);
    EXPECT_EQ(workspace->playbackClock().position(), 100.5);
    EXPECT_FALSE(workspace->playback().isPlaying);
    settle();
    EXPECT_EQ(clockText(), "01:40.5 / 12:05.0");

    // Return jumps as well; a time between the pauses reviews none.
    TimeJumpPopover& again = clickClock();
    // The time 3:00 is 180 s, which lies between the first pause's end at 102 s and the second's
    // start at 200 s, so no pause is reviewed.
    type(again.field(), "3:00");
    QTest::keyClick(&again.field(), Qt::Key_Return);
    ASSERT_TRUE(closed());
    EXPECT_EQ(workspace->review().reviewID, std::nullopt);
    EXPECT_EQ(workspace->playbackClock().position(), 180);
}

TEST_F(StudioTimecodeTest, AnInvalidTextOrARefusedJumpKeepsThePopoverOpen) {
    openClock();
    TimeJumpPopover& popover = clickClock();
    // The time 13:00 is 780 s, which is past the 725 s end. Return is refused, the typed text
    // stays, and the position remains 0.
    type(popover.field(), "13:00");
    QTest::keyClick(&popover.field(), Qt::Key_Return);
    settle();
    ASSERT_EQ(timecode->popover(), &popover);
    EXPECT_EQ(popover.field().text(), "13:00");
    EXPECT_EQ(workspace->playbackClock().position(), 0);

    // A job starts while the popover is open: the clock is disabled, the popover stays and
    // neither the button nor Return moves anything.
    analysis.hold = true;
    workspace->analyze();
    ASSERT_TRUE(workspace->job().busy);
    settle();
    EXPECT_FALSE(timecode->clockButton().isEnabled());
    ASSERT_EQ(timecode->popover(), &popover);
    type(popover.field(), "1:40.5");
    QTest::mouseClick(&popover.jumpButton(), Qt::LeftButton);
    QTest::keyClick(&popover.field(), Qt::Key_Return);
    settle();
    EXPECT_EQ(timecode->popover(), &popover);
    EXPECT_EQ(workspace->playbackClock().position(), 0);
    EXPECT_EQ(workspace->review().reviewID, std::nullopt);
    // The analysis is released and the job is awaited so that it finishes before the fixture is
    // torn down.
    analysis.release();
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
}

TEST_F(StudioTimecodeTest, ThePopoverSaysWhenTheSourceTimeIsGone) {
    openClock();
    TimeJumpPopover& popover = clickClock();
    QSignalSpy editing(timecode, &PlaybackTimecode::jumpEditingChanged);
    // Loading a source without analysing it leaves no project.
    ASSERT_TRUE(workspace->loadSource(sourceB, false));
    settle();
    ASSERT_FALSE(workspace->document().project);
    ASSERT_EQ(timecode->popover(), &popover);
    EXPECT_EQ(popover.issueLabel().text().toStdString(), kUnavailable);
    EXPECT_FALSE(popover.jumpButton().isEnabled());
    EXPECT_EQ(clockText().right(7), "00:00.0");
    popover.close();
    ASSERT_TRUE(closed());
    // Closing the popover emits jumpEditingChanged exactly once, carrying false.
    ASSERT_EQ(editing.count(), 1);
    EXPECT_EQ(editing.at(0).at(0).toBool(), false);
}

}  // namespace
}  // namespace talvian::test
