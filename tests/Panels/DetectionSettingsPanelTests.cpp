/*
 * Tests the detection-settings draft, the texts built from it, and the settings panel inside the
 * shell window. DetectionDraft edits return the options a preview should be requested for, or
 * nothing when the draft did not change. DetectionSettingsTexts turns a draft, a preview and the
 * current project into labels, the summary line, the quiet-recording hint and whether apply is
 * allowed. The panel tests open the panel through the window's modal factory and drive it with
 * clicks and keys. They then check the analysis calls, the workspace's preview state and what
 * apply installs, waiting on posted events and on the scripted analysis, which can be held and
 * released.
 */
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <functional>

#include "../Shell/ShellFixture.h"
#include "Kit/StudioControls.h"
#include "MediaTestSupport.h"
#include "Panels/DetectionSettingsPanel.h"

using namespace talvian;
using namespace talvian::test;

namespace {

// Builds CutOptions from a threshold in dB and a minimum pause and padding in seconds. The mode
// defaults to fixed and there is no separate right padding unless one is given, so each expected
// draft in the tables below fits in one short call.
CutOptions options(double threshold, double minimum, double padding,
                   std::optional<double> right = std::nullopt, DetectionMode mode = DetectionMode::fixed) {
    CutOptions made(threshold, minimum, padding, mode);
    made.paddingRight = right;
    return made;
}

}  // namespace

// Which edits ask for a preview: only those after which the draft differs in any of its five
// fields, and then with exactly the new draft.
TEST(DetectionDraftTest, AnEditRequestsAPreviewOnlyWhenTheDraftReallyChanged) {
    using Edit = std::function<std::optional<CutOptions>(DetectionDraft&)>;
    // Moves a value one slider step up within [lower, upper], as an arrow key would. The table
    // expects -35 to become -34.3, -10 at the top to stay put, and 5 in [0.15, 3] to land on 3.
    const auto stepRight = [](double value, double lower, double upper) {
        return StudioSlider::stepped(value, +1, lower, upper);
    };
    // Each case starts a draft from start, runs edit on it and expects edit to return request. A
    // null request means the edit must leave the draft exactly as it was.
    struct Case {
        const char* name;
        CutOptions start;
        Edit edit;
        std::optional<CutOptions> request;
    };
    const Case cases[] = {
        {"the card of the preset the draft already matches", options(-42, 0.8, 0.3),
         [](DetectionDraft& d) { return d.choose(DetectionPreset::natural); }, std::nullopt},
        {"another card keeps mode and threshold",
         options(-42, 0.8, 0.3, std::nullopt, DetectionMode::adaptive),
         [](DetectionDraft& d) { return d.choose(DetectionPreset::tight); },
         options(-42, 0.5, 0.16, std::nullopt, DetectionMode::adaptive)},
        {"the matching card clears a right edge", options(-35, 0.8, 0.3, 0.3),
         [](DetectionDraft& d) { return d.choose(DetectionPreset::natural); }, options(-35, 0.8, 0.3)},
        {"right edge on starts at the edge", options(-35, 0.5, 0.16),
         [](DetectionDraft& d) { return d.setSeparateSides(true); }, options(-35, 0.5, 0.16, 0.16)},
        {"right edge on while on", options(-35, 0.5, 0.16, 0.4),
         [](DetectionDraft& d) { return d.setSeparateSides(true); }, std::nullopt},
        {"right edge off", options(-35, 0.5, 0.16, 0.4),
         [](DetectionDraft& d) { return d.setSeparateSides(false); }, options(-35, 0.5, 0.16)},
        {"right edge off while off", options(-35, 0.5, 0.16),
         [](DetectionDraft& d) { return d.setSeparateSides(false); }, std::nullopt},
        {"reset on the defaults", CutOptions(), [](DetectionDraft& d) { return d.reset(); }, std::nullopt},
        {"reset from a custom threshold", options(-50, 0.8, 0.3), [](DetectionDraft& d) { return d.reset(); },
         CutOptions()},
        {"reset from adaptive mode alone", options(-35, 0.8, 0.3, std::nullopt, DetectionMode::adaptive),
         [](DetectionDraft& d) { return d.reset(); }, CutOptions()},
        {"reset from a right edge alone", options(-35, 0.8, 0.3, 0.3),
         [](DetectionDraft& d) { return d.reset(); }, CutOptions()},
        {"a threshold step", options(-35, 0.8, 0.3),
         [&](DetectionDraft& d) { return d.setThreshold(stepRight(d.options().thresholdDB, -80, -10)); },
         options(-34.3, 0.8, 0.3)},
        {"a threshold step at the slider's end", options(-10, 0.8, 0.3),
         [&](DetectionDraft& d) { return d.setThreshold(stepRight(d.options().thresholdDB, -80, -10)); },
         std::nullopt},
        {"a step brings a loaded minimum pause into the slider's range", options(-35, 5, 0.3),
         [&](DetectionDraft& d) {
             // The loaded 5 s pause lies above the slider's 3 s top, so one step up brings it down
             // to 3 rather than adding a step to 5.
             return d.setMinimumSilence(stepRight(d.options().minimumSilence, 0.15, 3));
         },
         options(-35, 3, 0.3)},
        {"the same mode again", options(-35, 0.8, 0.3),
         [](DetectionDraft& d) { return d.setMode(DetectionMode::fixed); }, std::nullopt},
        {"the other mode", options(-35, 0.8, 0.3),
         [](DetectionDraft& d) { return d.setMode(DetectionMode::adaptive); },
         options(-35, 0.8, 0.3, std::nullopt, DetectionMode::adaptive)},
        {"a right edge equal to the edge is still a change", options(-35, 0.8, 0.3),
         [](DetectionDraft& d) { return d.setPaddingRight(0.3); }, options(-35, 0.8, 0.3, 0.3)},
        {"the smallest padding change", options(-35, 0.8, 0.3),
         [](DetectionDraft& d) { return d.setPadding(std::nextafter(0.3, 1.0)); },
         options(-35, 0.8, std::nextafter(0.3, 1.0))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DetectionDraft draft(c.start);
        // The returned request must equal the expected one, nullopt included.
        EXPECT_EQ(c.edit(draft), c.request);
        // After the edit the draft holds the requested options, or its start when nothing was
        // requested. This catches an edit that changes the draft without asking for a preview, or
        // asks for one without changing it.
        EXPECT_EQ(draft.options(), c.request.value_or(c.start));
    }
}

// opensAdvanced compares only minimum pause, padding and the right edge against the preset cards.
// -60 dB adaptive with 1.2 s and 0.3 s still matches a card, while a 0.31 s padding, a 0.7 s pause
// or any right edge does not.
TEST(DetectionDraftTest, OnlyOptionsMatchingNoPresetOpenTheAdvancedSection) {
    const std::pair<CutOptions, bool> cases[] = {
        {options(-35, 0.8, 0.3), false},
        {options(-60, 1.2, 0.3, std::nullopt, DetectionMode::adaptive),
         false},  // threshold and mode not compared
        {options(-35, 0.5, 0.16), false},
        {options(-35, 0.8, 0.3, 0.3), true},  // a right edge matches no preset
        {options(-35, 0.8, 0.31), true},
        {options(-35, 0.7, 0.3), true},
    };
    for (const auto& [start, open] : cases) {
        SCOPED_TRACE(start.minimumSilence);
        EXPECT_EQ(DetectionDraft::opensAdvanced(start), open);
    }
}

// Card pauses show one decimal, edges and seconds two, decibels none. So -34.3 shows as -34 dB,
// 0.155 as 0.15 s and 5 as 5.00 s, and spokenSecondsText keeps two decimals with its own unit.
TEST(DetectionSettingsTextsTest, NumbersUseThePanelsFormats) {
    using namespace DetectionSettingsTexts;
    const std::pair<std::string, std::string> cases[] = {
        {pauseText(DetectionPreset::gentle), "停顿 1.2 s"},
        {pauseText(DetectionPreset::natural), "停顿 0.8 s"},
        {pauseText(DetectionPreset::tight), "停顿 0.5 s"},
        {edgeText(DetectionPreset::gentle), "边缘 0.30 s"},
        {edgeText(DetectionPreset::tight), "边缘 0.16 s"},
        {decibelText(-35), "-35 dB"},
        {decibelText(-34.3), "-34 dB"},
        {decibelText(-10), "-10 dB"},
        {secondsText(0.8), "0.80 s"},
        {secondsText(5), "5.00 s"},
        {secondsText(0.155), "0.15 s"},
        {spokenSecondsText(0.35), "0.35 秒"},
        {spokenSecondsText(5), "5.00 秒"},
    };
    for (const auto& [shown, expected] : cases) EXPECT_EQ(shown, expected);
}

// "应用" is enabled only for a finished preview of exactly the draft.
TEST(DetectionSettingsTextsTest, ApplyNeedsAFinishedPreviewOfExactlyTheDraft) {
    const CutOptions draft = options(-45, 0.8, 0.3);
    CutProject made;
    made.options = draft;
    CutProject other = made;
    // One representable double above 0.3, so apply must compare options exactly rather than within
    // a tolerance.
    other.options.padding = std::nextafter(0.3, 1.0);
    CutProject rightEdge = made;
    // Same numbers plus a right edge equal to the padding, which still differs from a draft
    // without one.
    rightEdge.options.paddingRight = 0.3;
    struct Case {
        const char* name;
        bool calculating;
        std::optional<CutProject> preview;
        bool enabled;
    };
    const Case cases[] = {
        {"no preview", false, std::nullopt, false},
        {"still calculating", true, std::nullopt, false},
        {"a preview while the next one is calculated", true, made, false},
        {"a preview of other options", false, other, false},
        {"a preview with a right edge the draft lacks", false, rightEdge, false},
        {"a preview of the draft", false, made, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // canApply needs calculating to be false and a preview whose options equal the draft. A
        // matching preview held while the next one is calculated is not enough.
        EXPECT_EQ(DetectionSettingsTexts::canApply(c.calculating, c.preview, draft), c.enabled);
    }
}

TEST(DetectionSettingsTextsTest, TheSummaryLineAndTheQuietHintFollowThePreview) {
    using DetectionSettingsTexts::SummaryLine;
    CutProject current;
    current.info.duration = 60;
    // The current project has two regions, one removed and one not; both are counted as the 2
    // before the arrow.
    current.cuts = {CutRegion(1, 2, true), CutRegion(3, 4, false)};
    CutProject preview;
    preview.info.duration = 60;
    // Regions [1,3] and [2,4] overlap into one 3 s removal and [10,11] is kept, so 60 − 3 gives
    // 00:57.0, while all three count as pauses.
    preview.cuts = {CutRegion(1, 3, true), CutRegion(2, 4, true), CutRegion(10, 11, false)};
    CutProject overCut = preview;
    // A 5 s removal on a 2 s file: the kept time stops at 00:00.0 instead of going negative.
    overCut.info.duration = 2;
    overCut.cuts = {CutRegion(0, 5, true)};
    const std::string issue = "无法读取音频。";
    struct Case {
        const char* name;
        bool calculating;
        std::optional<CutProject> preview;
        std::optional<std::string> issue;
        std::optional<CutProject> project;
        SummaryLine line;
    };
    // The cases fix the order: calculating first, then a preview, then an issue, then the idle
    // prompt. The bool of SummaryLine is true only while calculating.
    const Case cases[] = {
        {"calculating wins", true, preview, issue, current, {true, "正在计算…"}},
        // Overlapping removals count once: 60 − 3 s kept.
        {"a preview", false, preview, issue, current, {false, "2 → 3 段停顿，剪后 00:57.0"}},
        {"a preview without a project",
         false,
         preview,
         std::nullopt,
         std::nullopt,
         {false, "0 → 3 段停顿，剪后 00:57.0"}},
        {"removals longer than the file",
         false,
         overCut,
         std::nullopt,
         current,
         {false, "2 → 1 段停顿，剪后 00:00.0"}},
        {"an issue", false, std::nullopt, issue, current, {false, issue}},
        {"nothing yet", false, std::nullopt, std::nullopt, current, {false, "修改参数即可预览结果。"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DetectionSettingsTexts::summaryLine(c.calculating, c.preview, c.issue, c.project), c.line);
    }

    // The hint speaks only of a project made with exactly the draft.
    CutProject quiet;
    quiet.options = options(-35, 0.8, 0.3);
    // With -41.3 dB effective against -35 dB chosen, this project must yield a hint; the assertion
    // guards that premise for the checks below.
    quiet.effectiveThresholdDB = -41.3;
    ASSERT_TRUE(quiet.quietRecordingHint());
    CutProject quietPreview = quiet;
    quietPreview.options.thresholdDB = -30;
    const CutOptions draft = quiet.options;
    // Without a preview, the current project's hint shows only while the draft equals its options;
    // a draft at -30 dB hides it.
    EXPECT_EQ(DetectionSettingsTexts::quietHint(std::nullopt, quiet, draft), quiet.quietRecordingHint());
    EXPECT_FALSE(DetectionSettingsTexts::quietHint(std::nullopt, quiet, quietPreview.options));
    // A preview of other options hides the current project's hint.
    EXPECT_FALSE(DetectionSettingsTexts::quietHint(quietPreview, quiet, draft));
    // A preview made with exactly the draft speaks for itself, so its own hint is the one
    // returned.
    EXPECT_EQ(DetectionSettingsTexts::quietHint(quietPreview, quiet, quietPreview.options),
              quietPreview.quietRecordingHint());
}

// The panel over the real window and controller, with the scripted analysis behind the preview.
class DetectionSettingsPanelTest : public ShellTest {
  protected:
    // Uses the scripted cut list onePauseMoreWhenTight, shows the window and installs a panel
    // factory. Settings builds the real panel with the workspace and its close callback;
    // exportPanel builds a placeholder label so another modal can replace this panel; any other
    // modal gets nothing.
    void SetUp() override {
        ShellTest::SetUp();
        analysis.cuts = onePauseMoreWhenTight;
        showWindow();
        view().setPanelFactory([&](ModalPanel modal, std::function<void()> requestClose) -> QWidget* {
            if (modal == ModalPanel::settings)
                return new DetectionSettingsPanel(*workspace, std::move(requestClose));
            if (modal == ModalPanel::exportPanel) return new QLabel("x");
            return nullptr;
        });
    }
    // Asks the window for the settings modal and finds the panel inside the window's panel host.
    // One event turn lets the panel take the workspace's state before the test reads it; the
    // result is null when no host or panel exists.
    DetectionSettingsPanel* openPanel() {
        view().setModal(ModalPanel::settings);
        auto* panel = view().panel() ? view().panel()->findChild<DetectionSettingsPanel*>() : nullptr;
        if (panel) QCoreApplication::processEvents();
        return panel;
    }
    // Delivers what the panel and the window posted (their refreshes, and what those post in
    // turn). A preview asked for then, or before, shows at once as `calculating`, which only its
    // result clears, and then as that result: no later event can hide one.
    static void deliverRefreshes() {
        // Four rounds of sendPostedEvents, because events posted while one round is being
        // delivered wait for the next round.
        for (int turn = 0; turn < 4; ++turn) QCoreApplication::sendPostedEvents();
    }
    // Waits until the analysis call `index` has delivered its completion, then lets the panels
    // closed before it go.
    void deliverCompletionOf(std::size_t index) {
        ASSERT_TRUE(waitUntil([&] { return analysis.completionDelivered(index); }));
        // Closed panels are only scheduled for deletion; flushing DeferredDelete is what lets a
        // QPointer to one of them become null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

TEST_F(DetectionSettingsPanelTest, OpeningRequestsNothingAndTheMatchingCardRequestsNothing) {
    open(sourceA);
    // Calls made while opening the source; nothing that follows may add to them.
    const std::size_t calls = analysis.calls().size();
    auto* panel = openPanel();
    ASSERT_TRUE(panel);
    deliverRefreshes();
    EXPECT_EQ(analysis.calls().size(), calls);
    EXPECT_FALSE(workspace->detection().calculating);
    EXPECT_FALSE(workspace->detection().preview);
    EXPECT_EQ(panel->summaryLabel().text(), "修改参数即可预览结果。");
    EXPECT_FALSE(panel->applyButton().isEnabled());
    EXPECT_FALSE(panel->advancedOpen());
    EXPECT_TRUE(panel->presetHighlighted(DetectionPreset::natural));
    EXPECT_FALSE(panel->presetHighlighted(DetectionPreset::tight));

    // Clicking the card the draft already matches is an edit that changes nothing, so the call
    // count, calculating and preview all stay as they were.
    QTest::mouseClick(&panel->presetCard(DetectionPreset::natural), Qt::LeftButton);
    deliverRefreshes();
    EXPECT_EQ(analysis.calls().size(), calls);
    EXPECT_FALSE(workspace->detection().calculating);
    EXPECT_FALSE(workspace->detection().preview);
    saveShot(*view().panel(), "detection-settings-natural");
}

TEST_F(DetectionSettingsPanelTest, ApplyingTightInstallsTheDraftAndKeepsTheReplacedEdit) {
    // A real recording, whose facts the analysis reads with ffprobe.
    makeMedia("-f lavfi -i sine=f=440:r=16000:d=10 -c:a pcm_s16le", sourceA);
    // With probeMedia on, the summary's kept time follows the generated 10 s tone: the tight
    // preview leaves 00:07.0 of it.
    analysis.probeMedia = true;
    open(sourceA);
    const auto before = workspace->document().project->cuts;
    auto* panel = openPanel();
    ASSERT_TRUE(panel);
    QTest::mouseClick(&panel->presetCard(DetectionPreset::tight), Qt::LeftButton);
    // One turn: the panel follows the controller, the preview's debounce has not run out yet.
    QCoreApplication::processEvents();
    EXPECT_TRUE(panel->presetHighlighted(DetectionPreset::tight));
    EXPECT_FALSE(panel->presetHighlighted(DetectionPreset::natural));
    EXPECT_TRUE(workspace->detection().calculating);
    EXPECT_EQ(panel->summaryLabel().text(), "正在计算…");
    EXPECT_FALSE(panel->applyButton().isEnabled());
    // The debounce runs out and the preview completes, which is what enables apply.
    ASSERT_TRUE(waitUntil([&] { return panel->applyButton().isEnabled(); }));
    EXPECT_EQ(panel->summaryLabel().text(), "2 → 3 段停顿，剪后 00:07.0");
    const CutOptions draft = panel->draft();
    EXPECT_EQ(draft, options(-35, 0.5, 0.16));

    // Apply closes the modal without waiting and installs the draft as both the detection options
    // and the project's options. It also takes over the preview's three cuts and records the
    // replaced edit as one recent session of origin "reanalysis".
    QTest::mouseClick(&panel->applyButton(), Qt::LeftButton);
    EXPECT_FALSE(view().modal());
    EXPECT_EQ(workspace->detection().cutOptions, draft);
    EXPECT_EQ(workspace->document().project->options, draft);
    EXPECT_EQ(workspace->document().project->cuts.size(), 3u);
    ASSERT_EQ(workspace->document().recentSessions.size(), 1u);
    EXPECT_EQ(workspace->document().recentSessions[0].origin, "reanalysis");
}

TEST_F(DetectionSettingsPanelTest, ChangingTheDraftAfterAPreviewDisablesApplyUntilTheNextOne) {
    open(sourceA);
    auto* panel = openPanel();
    ASSERT_TRUE(panel);
    QTest::mouseClick(&panel->presetCard(DetectionPreset::gentle), Qt::LeftButton);
    // Wait for the gentle preview so that the call count taken next starts from a finished state.
    ASSERT_TRUE(waitUntil([&] { return panel->applyButton().isEnabled(); }));
    const std::size_t calls = analysis.calls().size();

    // Turning on the right edge: a new slider at the edge, no card highlighted, a new preview.
    panel->advancedButton().click();
    // click() opens the section at once, but the right-edge row stays hidden until separate sides
    // is switched on.
    ASSERT_TRUE(panel->advancedOpen());
    QCoreApplication::processEvents();
    EXPECT_FALSE(panel->paddingRightRow().isVisible());
    QTest::mouseClick(&panel->separateSidesToggle(), Qt::LeftButton);
    EXPECT_TRUE(panel->paddingRightRow().isVisible());
    // The right edge starts at the current padding, which is 0.3 for gentle.
    EXPECT_EQ(panel->draft().paddingRight, 0.3);
    for (DetectionPreset preset : kAllDetectionPresets) EXPECT_FALSE(panel->presetHighlighted(preset));
    EXPECT_FALSE(panel->applyButton().isEnabled());
    ASSERT_TRUE(waitUntil([&] { return panel->applyButton().isEnabled(); }));
    // Exactly one new analysis call, and it carries the draft with its right edge.
    EXPECT_EQ(analysis.calls().size(), calls + 1);
    EXPECT_EQ(analysis.calls().back(), panel->draft());

    // An arrow step on the threshold slider.
    panel->thresholdSlider().setFocus();
    // One Right arrow moves -35 dB to -34.3 dB; the label rounds it to -34 dB, and apply goes off
    // because the finished preview no longer matches the draft.
    QTest::keyClick(&panel->thresholdSlider(), Qt::Key_Right);
    EXPECT_NEAR(panel->draft().thresholdDB, -34.3, 1e-9);
    EXPECT_EQ(panel->thresholdValue().text(), "-34 dB");
    EXPECT_FALSE(panel->applyButton().isEnabled());
    saveShot(*view().panel(), "detection-settings-advanced");

    // A card afterwards turns the right edge off again.
    QTest::mouseClick(&panel->presetCard(DetectionPreset::natural), Qt::LeftButton);
    // A card drops the right edge, so the toggle unchecks and its row hides. Natural is
    // highlighted again because the pause and padding now match it.
    EXPECT_FALSE(panel->separateSidesToggle().isChecked());
    EXPECT_FALSE(panel->paddingRightRow().isVisible());
    EXPECT_TRUE(panel->presetHighlighted(DetectionPreset::natural));
}

TEST_F(DetectionSettingsPanelTest, OptionsBeyondThePresetsOpenAdvancedAndResetRequestsTheDefaults) {
    open(sourceA);
    CutOptions custom = options(-50, 5, 0.3, 0.45);
    // Previewing and then applying the same options installs custom through the workspace itself,
    // so the panel opens on options no card matches.
    workspace->previewDetection(custom);
    ASSERT_TRUE(waitUntil([&] { return workspace->detection().preview.has_value(); }));
    ASSERT_TRUE(workspace->applyDetectionPreview(custom));
    // Counted after apply, so only the request made by reset is added below.
    const std::size_t calls = analysis.calls().size();
    auto* panel = openPanel();
    ASSERT_TRUE(panel);
    // The right edge and the 5 s pause match no preset, so advanced opens with the right-edge row
    // shown.
    EXPECT_TRUE(panel->advancedOpen());
    EXPECT_TRUE(panel->paddingRightRow().isVisible());
    // Outside its slider's range the value is shown as it is.
    EXPECT_EQ(panel->thresholdValue().text(), "-50 dB");
    saveShot(*view().panel(), "detection-settings-custom");

    // Reset puts the defaults into the draft at once, highlights natural and hides the right-edge
    // row. It then asks for exactly one preview of CutOptions().
    QTest::mouseClick(buttonWithText(*panel, "重置"), Qt::LeftButton);
    EXPECT_EQ(panel->draft(), CutOptions());
    EXPECT_TRUE(panel->presetHighlighted(DetectionPreset::natural));
    EXPECT_FALSE(panel->paddingRightRow().isVisible());
    ASSERT_TRUE(waitUntil([&] { return !workspace->detection().calculating; }));
    EXPECT_EQ(analysis.calls().size(), calls + 1);
    EXPECT_EQ(analysis.calls().back(), CutOptions());
}

// Escape, the close button, "取消", a refused apply and another panel replacing this one.
TEST_F(DetectionSettingsPanelTest, EveryWayOutCancelsThePreviewAndLeavesTheOptions) {
    open(sourceA);
    const CutOptions before = workspace->detection().cutOptions;
    // Each way leaves the settings modal: Escape on the panel, the "取消" button, the button whose
    // tooltip is "关闭", and the export modal opened in its place.
    const std::function<void(DetectionSettingsPanel&)> ways[] = {
        [](DetectionSettingsPanel& panel) { QTest::keyClick(&panel, Qt::Key_Escape); },
        [](DetectionSettingsPanel& panel) {
            QTest::mouseClick(buttonWithText(panel, "取消"), Qt::LeftButton);
        },
        [](DetectionSettingsPanel& panel) {
            for (auto* button : panel.findChildren<StudioButton*>())
                if (button->toolTip() == "关闭") QTest::mouseClick(button, Qt::LeftButton);
        },
        [this](DetectionSettingsPanel&) { view().setModal(ModalPanel::exportPanel); },
    };
    for (std::size_t i = 0; i < std::size(ways); ++i) {
        SCOPED_TRACE(i);
        auto* panel = openPanel();
        ASSERT_TRUE(panel);
        // Tracks whether the closed panel has actually been deleted.
        QPointer<DetectionSettingsPanel> alive(panel);
        // hold keeps the analysis call from completing, so a preview is still calculating when the
        // panel goes.
        analysis.hold = true;
        const std::size_t calls = analysis.calls().size();
        QTest::mouseClick(&panel->presetCard(DetectionPreset::gentle), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return analysis.calls().size() == calls + 1; }));
        ways[i](*panel);
        EXPECT_NE(view().modal(), ModalPanel::settings);
        // Leaving cancels at once: calculating is false even before the held call finishes.
        EXPECT_FALSE(workspace->detection().calculating);
        analysis.hold = false;
        // The held call now completes late; its result must install neither a preview nor an
        // issue.
        analysis.release();
        // Index calls is the call the gentle click started, the first one after the count was
        // taken.
        deliverCompletionOf(calls);
        EXPECT_FALSE(alive);
        EXPECT_FALSE(workspace->detection().preview);
        EXPECT_FALSE(workspace->detection().issue);
        EXPECT_EQ(workspace->detection().cutOptions, before);
        // Clears whatever modal the way left, the export placeholder included, so the next way
        // opens settings afresh.
        view().setModal(std::nullopt);
    }

    // Apply refused while the next preview is calculated: the panel stays with its draft.
    auto* panel = openPanel();
    ASSERT_TRUE(panel);
    QTest::mouseClick(&panel->presetCard(DetectionPreset::tight), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return panel->applyButton().isEnabled(); }));
    QTest::mouseClick(&panel->presetCard(DetectionPreset::gentle), Qt::LeftButton);
    // Gentle starts a new preview, so the finished tight preview no longer matches the draft.
    // Calling apply() directly gets past the disabled button, and the call must be refused.
    panel->apply();
    EXPECT_EQ(view().modal(), ModalPanel::settings);
    // The draft is gentle's (-35 dB, 1.2 s, 0.3 s), and the workspace's options are untouched.
    EXPECT_EQ(panel->draft(), options(-35, 1.2, 0.3));
    EXPECT_EQ(workspace->detection().cutOptions, before);
}
