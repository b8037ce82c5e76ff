// The detection settings and the export panel as a person using the keyboard and a screen reader
// meets them: the presets, the threshold modes and the formats are each one radio group, the
// sliders read their values with their units, and what a change comes to (a new preview, a new
// folder, the hand-off of a sound alone) is read out once, where the keyboard is. The suites
// named …Announcements record accessibility events and run again on the accessibility bus.

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QTest>

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "../Shell/ShellFixture.h"
#include "AccessibleEvents.h"
#include "Kit/ScreenReaderVoice.h"
#include "Kit/StudioControls.h"
#include "MediaTestSupport.h"
#include "Panels/DetectionSettingsPanel.h"
#include "Panels/ExportPanel.h"
#include "Panels/FittingScrollArea.h"

namespace fs = std::filesystem;

namespace talvian::test {
namespace {

CutOptions presetOptions(DetectionPreset preset) {
    CutOptions options;
    apply(preset, options);
    return options;
}

// Makes `window` the one the keys go to. Without a window manager (the accessibility bus's X
// server) the platform never activates it: the application is told directly.
void activate(QWidget& window) {
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &window; }));
}

// What the voice of `window` was shown with (each is read out once), forgetting the rest.
std::vector<HeardEvent> voiceShows(AccessibleEvents& events, QWidget& window) {
    const QAccessibleInterface* voice = QAccessible::queryAccessibleInterface(&ScreenReaderVoice::of(window));
    return events.take({QAccessible::ObjectShow},
                       [voice](const AccessibleEvents::Recorded& event) { return event.object == voice; });
}

// ---- The detection settings

// The panel over the real window and controller, in the active window, with a scripted analysis
// that finds one pause more for tight settings.
class DetectionSettingsKeysTest : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        analysis.cuts = onePauseMoreWhenTight;
        showWindow();
        view().setPanelFactory([&](ModalPanel modal, std::function<void()> requestClose) -> QWidget* {
            if (modal != ModalPanel::settings) return nullptr;
            return new DetectionSettingsPanel(*workspace, std::move(requestClose));
        });
        activate(*mainWindow);
    }
    // The panel opened over the recording, its draft starting as `options`.
    DetectionSettingsPanel* openPanel(const CutOptions& options) {
        workspace->setCutOptions(options);
        view().setModal(ModalPanel::settings);
        settle();
        return view().panel() ? view().panel()->findChild<DetectionSettingsPanel*>() : nullptr;
    }
    static QWidget* focused() { return QApplication::focusWidget(); }
    // The preset whose card has the focus.
    static std::optional<DetectionPreset> focusedPreset(DetectionSettingsPanel& panel) {
        for (DetectionPreset preset : kAllDetectionPresets)
            if (&panel.presetCard(preset) == focused()) return preset;
        return std::nullopt;
    }
    // The preview of the draft is there (or could not be made).
    bool previewSettled(DetectionSettingsPanel& panel) {
        return waitUntil([&] {
            return !workspace->detection().calculating &&
                   (panel.applyButton().isEnabled() || workspace->detection().issue.has_value());
        });
    }
};

// Tab comes from the close button before the cards, Shift+Tab from "高级" after them: both land
// on the checked card (the first while none is), and the next Tab leaves the cards.
TEST_F(DetectionSettingsKeysTest, TabAndShiftTabLandOnTheCheckedPresetAndLeaveTheCardsAfterIt) {
    open(sourceA);
    struct Case {
        const char* name;
        CutOptions options;
        DetectionPreset entered;
    };
    const Case cases[] = {
        {"gentle", presetOptions(DetectionPreset::gentle), DetectionPreset::gentle},
        {"natural", presetOptions(DetectionPreset::natural), DetectionPreset::natural},
        {"tight", presetOptions(DetectionPreset::tight), DetectionPreset::tight},
        {"beyond every preset", CutOptions(-35, 0.7, 0.3, DetectionMode::fixed), DetectionPreset::gentle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DetectionSettingsPanel* panel = openPanel(c.options);
        ASSERT_NE(panel, nullptr);
        QAbstractButton* closeButton = nullptr;
        for (auto* button : panel->findChildren<StudioButton*>())
            if (button->toolTip() == "关闭") closeButton = button;
        ASSERT_NE(closeButton, nullptr);
        QAbstractButton& advanced = panel->advancedButton();

        closeButton->setFocus(Qt::TabFocusReason);
        QTest::keyClick(closeButton, Qt::Key_Tab);
        EXPECT_EQ(focusedPreset(*panel), c.entered) << "Tab";
        QTest::keyClick(focused(), Qt::Key_Tab);
        EXPECT_EQ(focused(), &advanced) << "the next Tab leaves the cards";
        QTest::keyClick(&advanced, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(focusedPreset(*panel), c.entered) << "Shift+Tab";
        QTest::keyClick(focused(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(focused(), closeButton) << "the next Shift+Tab leaves the cards";
        EXPECT_EQ(panel->draft(), c.options) << "moving through chooses nothing";
        view().setModal(std::nullopt);
        settle();
    }
}

// An arrow on the checked card chooses the next or previous preset, round the three, takes the
// focus there and asks for its preview.
TEST_F(DetectionSettingsKeysTest, AnArrowChoosesTheNextPresetAndTakesTheFocusThere) {
    open(sourceA);
    struct Case {
        DetectionPreset from;
        Qt::Key key;
        DetectionPreset to;
    };
    const Case cases[] = {
        {DetectionPreset::natural, Qt::Key_Right, DetectionPreset::tight},
        {DetectionPreset::natural, Qt::Key_Down, DetectionPreset::tight},
        {DetectionPreset::natural, Qt::Key_Left, DetectionPreset::gentle},
        {DetectionPreset::natural, Qt::Key_Up, DetectionPreset::gentle},
        {DetectionPreset::tight, Qt::Key_Right, DetectionPreset::gentle},
        {DetectionPreset::gentle, Qt::Key_Left, DetectionPreset::tight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << rawValue(c.from) << " key " << c.key);
        DetectionSettingsPanel* panel = openPanel(presetOptions(c.from));
        ASSERT_NE(panel, nullptr);
        QAbstractButton& from = panel->presetCard(c.from);
        from.setFocus(Qt::TabFocusReason);
        const std::size_t calls = analysis.calls().size();
        QTest::keyClick(&from, c.key);
        EXPECT_EQ(panel->draft(), presetOptions(c.to));
        EXPECT_TRUE(panel->presetHighlighted(c.to));
        EXPECT_TRUE(panel->presetCard(c.to).isChecked());
        EXPECT_FALSE(from.isChecked());
        EXPECT_EQ(focusedPreset(*panel), c.to);
        ASSERT_TRUE(previewSettled(*panel));
        EXPECT_EQ(analysis.calls().size(), calls + 1);
        EXPECT_EQ(analysis.calls().back(), presetOptions(c.to));
        view().setModal(std::nullopt);
        settle();
    }
}

// The two threshold modes are one radio group as the presets are: Tab from "高级" and Shift+Tab
// from the first slider land on the draft's mode, the next Tab leaves them, and an arrow chooses
// the other mode, takes the focus there and asks for its preview.
TEST_F(DetectionSettingsKeysTest, TheModesAreOneTabStopAndAnArrowChoosesTheOther) {
    open(sourceA);
    struct Case {
        DetectionMode from;
        Qt::Key key;
        DetectionMode to;
    };
    const Case cases[] = {
        {DetectionMode::fixed, Qt::Key_Right, DetectionMode::adaptive},
        {DetectionMode::fixed, Qt::Key_Up, DetectionMode::adaptive},
        {DetectionMode::adaptive, Qt::Key_Left, DetectionMode::fixed},
        {DetectionMode::adaptive, Qt::Key_Down, DetectionMode::fixed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << rawValue(c.from) << " key " << c.key);
        CutOptions options = presetOptions(DetectionPreset::natural);
        options.mode = c.from;
        DetectionSettingsPanel* panel = openPanel(options);
        ASSERT_NE(panel, nullptr);
        if (!panel->advancedOpen()) panel->advancedButton().click();
        settle();
        const auto modeButton = [&](DetectionMode mode) {
            return buttonWithText(*panel, mode == DetectionMode::fixed ? "手动阈值" : "自动（测试版）");
        };
        QAbstractButton* from = modeButton(c.from);
        QAbstractButton* to = modeButton(c.to);
        ASSERT_NE(from, nullptr);
        ASSERT_NE(to, nullptr);
        QAbstractButton& advanced = panel->advancedButton();

        advanced.setFocus(Qt::TabFocusReason);
        QTest::keyClick(&advanced, Qt::Key_Tab);
        EXPECT_EQ(focused(), from) << "Tab";
        QTest::keyClick(focused(), Qt::Key_Tab);
        EXPECT_EQ(focused(), &panel->thresholdSlider()) << "the next Tab leaves the modes";
        QTest::keyClick(focused(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(focused(), from) << "Shift+Tab";
        EXPECT_EQ(panel->draft(), options) << "moving through chooses nothing";

        const std::size_t calls = analysis.calls().size();
        QTest::keyClick(from, c.key);
        EXPECT_EQ(panel->draft().mode, c.to);
        EXPECT_TRUE(to->isChecked());
        EXPECT_FALSE(from->isChecked());
        EXPECT_EQ(focused(), to);
        ASSERT_TRUE(previewSettled(*panel));
        ASSERT_EQ(analysis.calls().size(), calls + 1);
        EXPECT_EQ(analysis.calls().back().mode, c.to);
        view().setModal(std::nullopt);
        settle();
    }
}

// Each slider's value is read with the unit its row shows: decibels as the row writes them,
// seconds in words; also after a step, as the row's label follows. The platform's bridge hands
// screen readers the bare number instead, so each slider's name ends with its unit too.
TEST_F(DetectionSettingsKeysTest, EachSliderReadsItsValueWithItsUnit) {
    open(sourceA);
    DetectionSettingsPanel* panel = openPanel(CutOptions(-40, 0.35, 0.3, DetectionMode::fixed));
    ASSERT_NE(panel, nullptr);
    const auto read = [](StudioSlider& slider) {
        return QAccessible::queryAccessibleInterface(&slider)->text(QAccessible::Value);
    };
    struct Case {
        const char* name;
        StudioSlider& slider;
        QString read;
        QString named;
    };
    const Case cases[] = {
        {"threshold", panel->thresholdSlider(), "-40 dB", "静音阈值（dB）"},
        {"minimum pause", panel->minimumSilenceSlider(), "0.35 秒", "最短停顿（秒）"},
        {"edge", panel->paddingSlider(), "0.30 秒", "保留边缘（秒）"},
        // Hidden while the sides are kept alike, the right edge holds the edge.
        {"right edge", panel->paddingRightSlider(), "0.30 秒", "右侧保留（秒）"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read(c.slider), c.read);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(&c.slider)->text(QAccessible::Name), c.named);
    }
    panel->minimumSilenceSlider().setFocus(Qt::TabFocusReason);
    QTest::keyClick(&panel->minimumSilenceSlider(), Qt::Key_Right);
    EXPECT_EQ(read(panel->minimumSilenceSlider()), "0.38 秒");
    panel->thresholdSlider().setFocus(Qt::TabFocusReason);
    QTest::keyClick(&panel->thresholdSlider(), Qt::Key_Right);
    EXPECT_EQ(read(panel->thresholdSlider()), panel->thresholdValue().text());
    EXPECT_EQ(read(panel->thresholdSlider()), "-39 dB");
}

class DetectionSettingsAnnouncements : public DetectionSettingsKeysTest {};

// What a change comes to is said once, when its preview is there: not on opening, not while it
// is calculated, not for a change whose preview reads as the one before, and not once the panel
// was closed before its preview came. A step on a slider is heard with its unit.
TEST_F(DetectionSettingsAnnouncements, ThePreviewAChangeCameToIsSaidOnceWhenItSettles) {
    TALVIAN_REQUIRE_ACCESSIBILITY();
    open(sourceA);
    AccessibleEvents events;
    DetectionSettingsPanel* panel = openPanel(presetOptions(DetectionPreset::natural));
    ASSERT_NE(panel, nullptr);
    ScreenReaderVoice& voice = ScreenReaderVoice::of(*mainWindow);
    EXPECT_EQ(voiceShows(events, *mainWindow), std::vector<HeardEvent>{}) << "opening";

    QAbstractButton& natural = panel->presetCard(DetectionPreset::natural);
    natural.setFocus(Qt::TabFocusReason);
    QTest::keyClick(&natural, Qt::Key_Right);
    ASSERT_TRUE(previewSettled(*panel));
    settle();
    const QString result = panel->summaryLabel().text();
    EXPECT_TRUE(result.startsWith("2 → 3 段停顿")) << result.toStdString();
    EXPECT_EQ(voice.said(), result);
    EXPECT_EQ(voiceShows(events, *mainWindow),
              (std::vector<HeardEvent>{{QAccessible::ObjectShow, result.toStdString()}}));

    // The threshold finds the same pauses here: its step is heard on the slider, with its unit,
    // and the preview that reads as before is not said again.
    panel->advancedButton().click();
    settle();
    StudioSlider& threshold = panel->thresholdSlider();
    threshold.setFocus(Qt::TabFocusReason);
    settle();
    events.clear();
    QTest::keyClick(&threshold, Qt::Key_Right);
    const QAccessibleInterface* slider = QAccessible::queryAccessibleInterface(&threshold);
    EXPECT_EQ(events
                  .take({QAccessible::ValueChanged},
                        [&](const AccessibleEvents::Recorded& event) {
                            return event.object == slider && event.value == "-34 dB";
                        })
                  .size(),
              1u);
    ASSERT_TRUE(previewSettled(*panel));
    settle();
    EXPECT_EQ(panel->summaryLabel().text(), result);
    EXPECT_EQ(voiceShows(events, *mainWindow), std::vector<HeardEvent>{}) << "the same result";

    // Closed while the preview is calculated: the line the panel falls back to is not said.
    analysis.hold = true;
    const std::size_t calls = analysis.calls().size();
    QTest::mouseClick(&panel->presetCard(DetectionPreset::gentle), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return analysis.calls().size() == calls + 1; }));
    QTest::keyClick(panel, Qt::Key_Escape);
    EXPECT_NE(view().modal(), ModalPanel::settings);
    analysis.hold = false;
    analysis.release();
    ASSERT_TRUE(waitUntil([&] { return !workspace->detection().calculating; }));
    settle();
    EXPECT_EQ(voiceShows(events, *mainWindow), std::vector<HeardEvent>{}) << "closed first";
}

// ---- The export panel

class ExportPanelSpeechTest : public ShellTest {
  protected:
    QPointer<ExportPanel> current;

    void SetUp() override {
        ShellTest::SetUp();
        useExportingWorkspace({});
        showWindow();
        // The folder chooser answers from the test (the window would show a real one).
        workspace->setWindow(&window);
        view().setPanelFactory([this](ModalPanel modal, std::function<void()> requestClose) -> QWidget* {
            if (modal != ModalPanel::exportPanel) return nullptr;
            auto* panel = new ExportPanel(*workspace, std::move(requestClose));
            current = panel;
            return panel;
        });
        activate(*mainWindow);
    }
    // Two seconds of a stereo sound alone, as an M4A.
    fs::path soundAlone() {
        const fs::path file = folder / "talk.m4a";
        makeMedia("-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 -ac 2 -c:a aac", file);
        return file;
    }
    // The panel opened over `source`, once it has read the sound.
    ExportPanel* openPanel(const fs::path& source) {
        open(source);
        view().setModal(ModalPanel::exportPanel);
        if (!current || !waitUntil([&] { return workspace->exportAudioSpecLabel().has_value(); }))
            return nullptr;
        settle();
        return current;
    }
    // Presses `button` by the keyboard, as a person on it does.
    static void pressByKeys(QAbstractButton& button) {
        button.setFocus(Qt::TabFocusReason);
        QTest::keyClick(&button, Qt::Key_Return);
        settle();
    }
    static QAbstractButton& button(QWidget& root, const QString& text) {
        QAbstractButton* found = buttonWithText(root, text);
        EXPECT_NE(found, nullptr) << text.toStdString();
        return *found;
    }
};

// 导出到其他剪辑软件… for a sound alone answers inside the panel, at its end: a short window
// scrolls the note and 导出 WAV into view, and the keyboard goes to the button, which reads the
// note with its name.
TEST_F(ExportPanelSpeechTest, TheHandOffOfASoundAloneBringsItsNoteAndButtonIntoViewWithTheFocus) {
    // The smallest window: the panel's body scrolls.
    mainWindow->resize(mainWindow->minimumSize());
    ExportPanel* panel = openPanel(soundAlone());
    ASSERT_NE(panel, nullptr);
    auto* area = panel->findChild<FittingScrollArea*>();
    ASSERT_NE(area, nullptr);
    ASSERT_EQ(area->verticalScrollBar()->value(), 0);
    const QString note = "纯音频请导出 WAV，再导入剪辑软件。";
    QLabel* noteLabel = nullptr;
    for (auto* label : panel->findChildren<QLabel*>())
        if (label->text() == note) noteLabel = label;
    ASSERT_NE(noteLabel, nullptr);
    QAbstractButton& exportWAV = button(*panel, "导出 WAV");
    EXPECT_FALSE(exportWAV.isVisible());

    pressByKeys(button(*panel, "导出到其他剪辑软件…"));
    ASSERT_EQ(view().modal(), ModalPanel::exportPanel);
    ASSERT_TRUE(exportWAV.isVisible());
    EXPECT_GT(area->verticalScrollBar()->value(), 0) << "the case needs a panel that scrolls to them";
    for (QWidget* shown : {static_cast<QWidget*>(noteLabel), static_cast<QWidget*>(&exportWAV)}) {
        const QRect place(shown->mapTo(area->viewport(), QPoint(0, 0)), shown->size());
        EXPECT_TRUE(area->viewport()->rect().contains(place))
            << place.y() << "+" << place.height() << " of " << area->viewport()->height();
    }
    EXPECT_EQ(QApplication::focusWidget(), &exportWAV);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&exportWAV);
    EXPECT_EQ(accessible->text(QAccessible::Name), "导出 WAV");
    EXPECT_EQ(accessible->text(QAccessible::Description), note);
    saveShot(*mainWindow, "export-panel-audio-handoff-in-view");
}

class ExportPanelAnnouncements : public ExportPanelSpeechTest {};

// A folder the person chooses with 更改… is heard: read with 更改… as the window comes back from a
// chooser that took it (the keyboard returns there), else said by the window's voice at once. A
// chooser cancelled, or answered with the folder already set, says nothing new.
TEST_F(ExportPanelAnnouncements, AFolderChosenWithChangeIsHeard) {
    TALVIAN_REQUIRE_ACCESSIBILITY();
    ExportPanel* panel = openPanel(soundAlone());
    ASSERT_NE(panel, nullptr);
    const fs::path first = folder / "交付";
    const fs::path second = folder / "交付 2";
    const std::string sayFirst = "保存到 " + first.string();
    const std::string saySecond = "保存到 " + second.string();
    struct Case {
        const char* name;
        std::optional<fs::path> answer;
        bool chooserTakesTheWindow;
        std::vector<HeardEvent> voice;
        std::optional<std::string> readWithChange;  // as the window comes back
    };
    const Case cases[] = {
        {"a new folder from a chooser window", first, true, {}, sayFirst},
        {"a new folder, the window kept",
         second,
         false,
         {{QAccessible::ObjectShow, saySecond}},
         std::nullopt},
        {"the folder already set", second, true, {}, std::nullopt},
        {"cancelled", std::nullopt, false, {}, std::nullopt},
    };
    QAbstractButton& change = button(*panel, "更改…");
    QWidget chooser;
    AccessibleEvents events;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.chosenFolder = c.answer;
        window.whilePanelShown = [&] {
            if (!c.chooserTakesTheWindow) return;
            chooser.show();
            QApplication::setActiveWindow(&chooser);
        };
        change.setFocus(Qt::TabFocusReason);
        events.clear();
        QTest::keyClick(&change, Qt::Key_Return);
        settle();
        EXPECT_EQ(voiceShows(events, *mainWindow), c.voice);
        if (!c.chooserTakesTheWindow) continue;
        EXPECT_FALSE(mainWindow->isActiveWindow());
        chooser.hide();
        activate(*mainWindow);
        settle();
        EXPECT_EQ(QApplication::focusWidget(), &change);
        std::vector<std::string> readOnChange;
        for (const auto& event : events.all())
            if (event.type == QAccessible::Focus && event.name == "更改…")
                readOnChange.push_back(event.description.toStdString());
        if (c.readWithChange) {
            EXPECT_EQ(readOnChange, std::vector<std::string>{*c.readWithChange});
        }
        EXPECT_EQ(voiceShows(events, *mainWindow), std::vector<HeardEvent>{}) << "as the window comes back";
    }
    EXPECT_EQ(workspace->exports().outputFolder, second);
}

// The focus that 导出到其他剪辑软件… moves to 导出 WAV carries the note, which a screen reader
// reads with the button.
TEST_F(ExportPanelAnnouncements, TheHandOffOfASoundAloneIsHeardOnItsButtonWithTheNote) {
    TALVIAN_REQUIRE_ACCESSIBILITY();
    ExportPanel* panel = openPanel(soundAlone());
    ASSERT_NE(panel, nullptr);
    AccessibleEvents events;
    pressByKeys(button(*panel, "导出到其他剪辑软件…"));
    std::vector<QString> descriptions;
    for (const auto& event : events.all())
        if (event.type == QAccessible::Focus && event.name == "导出 WAV")
            descriptions.push_back(event.description);
    EXPECT_EQ(descriptions, std::vector<QString>{"纯音频请导出 WAV，再导入剪辑软件。"});
}

}  // namespace
}  // namespace talvian::test
