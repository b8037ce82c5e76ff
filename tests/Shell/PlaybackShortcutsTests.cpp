#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "Kit/ScreenReaderVoice.h"
#include "Kit/StudioControls.h"
#include "MediaTestSupport.h"
#include "Panels/FilePanel.h"
#include "Shell/EditorView.h"
#include "Shell/PlaybackShortcuts.h"
#include "Shell/TimelineArea.h"
#include "ShellFixture.h"
#include "Views/CutRow.h"
#include "Views/PauseListPanel.h"
#include "Views/PauseListView.h"
#include "Views/WaveformBoundaryHandle.h"
#include "Views/WaveformView.h"

namespace talvian::test {
namespace {

// One event as the window hands it to the responder.
struct Step {
    QEvent::Type type;
    int key;
    Qt::KeyboardModifiers modifiers;
    bool autoRepeat;
    bool consumed;  // expected
};

struct Routing {
    const char* name;
    bool focusInField;
    bool keyHandlerConsumes;
    std::vector<Step> steps;
    int toggles;  // expected
};

constexpr auto press = QEvent::KeyPress;
constexpr auto release = QEvent::KeyRelease;

class RoutingTable : public ::testing::TestWithParam<Routing> {};

TEST_P(RoutingTable, ConsumesAndTogglesAsAResponderAfterTheWindow) {
    const Routing& routing = GetParam();
    QLineEdit field;
    PlaybackSpaceResponder responder;
    int toggles = 0;
    responder.onToggle = [&] { ++toggles; };
    responder.onKey = [&](const QKeyEvent&) { return routing.keyHandlerConsumes; };
    for (std::size_t i = 0; i < routing.steps.size(); ++i) {
        const Step& step = routing.steps[i];
        const QKeyEvent event = keyEvent(step.type, step.key, step.modifiers, {}, step.autoRepeat);
        const bool consumed = step.type == press
                                  ? responder.keyDown(event, routing.focusInField ? &field : nullptr)
                                  : responder.keyUp(event);
        EXPECT_EQ(consumed, step.consumed) << routing.name << ", step " << i;
    }
    EXPECT_EQ(toggles, routing.toggles) << routing.name;
    EXPECT_FALSE(responder.handledSpaceDown()) << routing.name;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, RoutingTable,
    ::testing::Values(
        Routing{"space press and release",
                false,
                false,
                {{press, Qt::Key_Space, {}, false, true}, {release, Qt::Key_Space, {}, false, true}},
                1},
        // X11 auto-repeat: every repeat is a release/press pair marked as repeats.
        Routing{"held space on X11",
                false,
                false,
                {{press, Qt::Key_Space, {}, false, true},
                 {release, Qt::Key_Space, {}, true, true},
                 {press, Qt::Key_Space, {}, true, true},
                 {release, Qt::Key_Space, {}, true, true},
                 {press, Qt::Key_Space, {}, true, true},
                 {release, Qt::Key_Space, {}, false, true}},
                1},
        Routing{"space typed into a field",
                true,
                false,
                {{press, Qt::Key_Space, {}, false, false}, {release, Qt::Key_Space, {}, false, false}},
                0},
        Routing{"letters and arrows stay in a field even when the window would take them",
                true,
                true,
                {{press, Qt::Key_O, {}, false, false}, {press, Qt::Key_Down, {}, false, false}},
                0},
        Routing{"shift+space travels on",
                false,
                false,
                {{press, Qt::Key_Space, Qt::ShiftModifier, false, false},
                 {release, Qt::Key_Space, Qt::ShiftModifier, false, false}},
                0},
        Routing{"ctrl+space and alt+space travel on",
                false,
                false,
                {{press, Qt::Key_Space, Qt::ControlModifier, false, false},
                 {press, Qt::Key_Space, Qt::AltModifier, false, false},
                 {press, Qt::Key_Space, Qt::MetaModifier, false, false}},
                0},
        Routing{"a release without its press travels on",
                false,
                false,
                {{release, Qt::Key_Space, {}, false, false}},
                0},
        Routing{"the window's single keys come first",
                false,
                true,
                {{press, Qt::Key_Space, {}, false, true}, {release, Qt::Key_Space, {}, false, false}},
                0},
        Routing{"other keys travel on", false, false, {{press, Qt::Key_A, {}, false, false}}, 0}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

TEST(PlaybackShortcuts, TextInputsKeepTheirKeysButButtonsDoNot) {
    QLineEdit line;
    QPushButton button;
    EXPECT_TRUE(PlaybackSpaceResponder::isTextInput(&line));
    EXPECT_FALSE(PlaybackSpaceResponder::isTextInput(&button));
    EXPECT_FALSE(PlaybackSpaceResponder::isTextInput(nullptr));
}

// Which focused controls keep which keys from the window, before and after they saw them.
TEST(PlaybackShortcuts, TextInputsKeepEveryKeyAndArrowControlsTheirArrows) {
    QLineEdit line;
    QComboBox editable;
    editable.setEditable(true);
    QComboBox choices;
    QPushButton button;
    StudioSlider slider(0, 1);
    QMenuBar menuBar;
    struct Case {
        const char* name;
        const QWidget* focus;
        bool keepsArrows;
        bool keepsLetters;
    };
    const Case cases[] = {
        {"line edit", &line, true, true},     {"editable combo box", &editable, true, true},
        {"combo box", &choices, true, false}, {"slider", &slider, true, false},
        {"menu bar", &menuBar, true, false},  {"button", &button, false, false},
        {"no focus", nullptr, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int consumed = 0;
        PlaybackSpaceResponder responder;
        responder.onKey = [&](const QKeyEvent&) { return ++consumed, true; };
        for (int key : {Qt::Key_Up, Qt::Key_Down, Qt::Key_Left, Qt::Key_Right}) {
            const QKeyEvent arrow = keyEvent(QEvent::KeyPress, key);
            EXPECT_EQ(PlaybackSpaceResponder::keepsKey(c.focus, arrow), c.keepsArrows) << key;
            EXPECT_EQ(responder.keyBeforeFocus(arrow, c.focus), !c.keepsArrows) << key;
            EXPECT_EQ(responder.keyDown(arrow, c.focus), !c.keepsArrows) << key;
        }
        const QKeyEvent letter = keyEvent(QEvent::KeyPress, Qt::Key_O, Qt::NoModifier, QStringLiteral("o"));
        EXPECT_EQ(PlaybackSpaceResponder::keepsKey(c.focus, letter), c.keepsLetters);
        EXPECT_EQ(responder.keyBeforeFocus(letter, c.focus), !c.keepsLetters);
        EXPECT_EQ(consumed, (c.keepsArrows ? 0 : 8) + (c.keepsLetters ? 0 : 1));
    }
}

class WindowKeys : public ShellTest {};

// An activated window gives its keys to the window itself, not to its first button: the space
// bar plays instead of pressing the export button.
TEST_F(WindowKeys, TheSpaceBarPlaysRightAfterTheWindowOpens) {
    open(sourceA);
    players.last()->finishLoading(10);
    ASSERT_TRUE(waitUntil([&] { return workspace->playback().previewReady; }));
    showWindow();
    mainWindow->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() != nullptr; }));
    QWidget* focus = QApplication::focusWidget();
    EXPECT_EQ(focus, &view());
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(focus, &space);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(focus, &release);
    EXPECT_TRUE(workspace->playback().isPlaying);
    EXPECT_FALSE(workspace->job().studioOverlayPresented);
}

// Through the real window: a space typed into a field is text, the same space elsewhere plays.
TEST_F(WindowKeys, ASpaceInAFieldIsTextAndElsewhereItPlays) {
    open(sourceA);
    players.last()->finishLoading(10);
    ASSERT_TRUE(waitUntil([&] { return workspace->playback().previewReady; }));
    showWindow();
    auto* field = new QLineEdit(&view());
    field->show();
    mainWindow->activateWindow();
    field->setFocus();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == field; }));

    QKeyEvent typed(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(field, &typed);
    EXPECT_EQ(field->text(), QStringLiteral(" "));
    EXPECT_FALSE(players.last()->playCount());

    field->clearFocus();
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(mainWindow.get(), &space);
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(mainWindow.get(), &up);
    EXPECT_TRUE(space.isAccepted());
    EXPECT_TRUE(workspace->playback().isPlaying);
}

// The review keys through the real window, from wherever the focus was left: by a keyboard
// import, by the sample button, by an audition that disabled the play button for a moment, and
// in the controls that keep their own arrows.
class ReviewKeys : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        // Auditions read the recording's tracks.
        makeMedia("-f lavfi -i sine=f=440:r=48000:d=10", sourceA);
    }

    // Presses and releases `key` on the focused control, as the keyboard does.
    void press(Qt::Key key) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, key);
        settle();
    }
    void showActive() {
        showWindow();
        mainWindow->activateWindow();
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() != nullptr; }));
    }
    // Waits for the analysis of what the window loaded and for the preview.
    void analysed() {
        ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy && workspace->document().project; }));
        players.last()->finishLoading(10);
        ASSERT_TRUE(waitUntil([&] { return workspace->playback().previewReady; }));
        settle();
    }
    // The editor of sourceA, shown and active, with pause `reviewed` under review (none: -1).
    void editing(int reviewed) {
        open(sourceA);
        showActive();
        analysed();
        if (reviewed < 0) return;
        workspace->selectCutRow(workspace->document().project->cuts.at(static_cast<std::size_t>(reviewed)).id,
                                false, false);
        settle();
    }
    PauseListView& list() { return view().editor().pauseList().list(); }
    QAbstractButton& button(const QString& name) {
        for (auto* found : view().findChildren<QAbstractButton*>())
            if (found->accessibleName() == name || found->text() == name) return *found;
        ADD_FAILURE() << name.toStdString();
        return *view().findChild<QAbstractButton*>();
    }
    // The pause ↓ reviews from the one under review.
    std::optional<Uuid> after(int step) {
        const auto cuts = workspace->reviewCuts();
        const auto index = workspace->reviewIndex();
        const long long target = (index ? static_cast<long long>(*index) : -1) + step;
        if (target < 0 || target >= static_cast<long long>(cuts.size())) return workspace->review().reviewID;
        return cuts[static_cast<std::size_t>(target)].id;
    }
};

TEST_F(ReviewKeys, ArrowsReviewFromWhereverTheFocusWasLeftButNotInsideFieldsGripsAndSliders) {
    struct Case {
        const char* name;
        // Leaves the window in the editor with the focus on the control returned.
        std::function<QWidget*()> arrange;
        bool reviews;
    };
    const Case cases[] = {
        {"keyboard import",
         [&]() -> QWidget* {
             showActive();
             button(QStringLiteral("选择文件…")).setFocus(Qt::TabFocusReason);
             // The file panel: the path typed, then Return.
             QTimer::singleShot(0, [&] {
                 waitUntil([] { return qobject_cast<FilePanel*>(QApplication::activeModalWidget()); });
                 auto* panel = qobject_cast<FilePanel*>(QApplication::activeModalWidget());
                 ASSERT_NE(panel, nullptr);
                 panel->files().selectFile(QString::fromStdString(sourceA.string()));
                 QMetaObject::invokeMethod(&panel->files(), "accept");
             });
             press(Qt::Key_Space);
             analysed();
             // A desktop gives the keys back to the window once the panel closed; the offscreen
             // platform leaves no window active.
             mainWindow->activateWindow();
             EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == mainWindow.get(); }));
             return &list();
         },
         true},
        {"another recording opened from the editor",
         [&]() -> QWidget* {
             editing(-1);
             // The header's export button has the keys; the analysis of the next recording
             // disables it on its way.
             button(QStringLiteral("导出")).setFocus(Qt::TabFocusReason);
             makeMedia("-f lavfi -i sine=f=330:r=48000:d=10", sourceB);
             workspace->loadSource(sourceB, true);
             analysed();
             return &list();
         },
         true},
        {"sample button",
         [&]() -> QWidget* {
             showActive();
             button(QStringLiteral("试用示例")).setFocus(Qt::TabFocusReason);
             press(Qt::Key_Space);
             analysed();
             return &list();
         },
         true},
        {"audition started from the play button",
         [&]() -> QWidget* {
             editing(0);
             QAbstractButton& play = button(QStringLiteral("播放或暂停"));
             play.setFocus(Qt::TabFocusReason);
             press(Qt::Key_O);
             EXPECT_TRUE(workspace->guards().auditionLoading);
             // The transport stays as it is while the audition loads: the button keeps the keys.
             settle();
             EXPECT_TRUE(play.isEnabled());
             EXPECT_EQ(QApplication::focusWidget(), &play);
             // The audition's player comes once its track list was read.
             EXPECT_TRUE(waitUntil([&] { return workspace->auditionPlayer() != nullptr; }));
             auto* audition = players.scripted(workspace->auditionPlayer());
             if (audition) audition->finishLoading(audition->timeline()->durationSeconds());
             EXPECT_TRUE(waitUntil([&] { return !workspace->guards().auditionLoading; }));
             settle();
             return &play;
         },
         true},
        {"boundary field",
         [&]() -> QWidget* {
             editing(1);
             QWidget& field = list().rowWidget().startField();
             field.setFocus(Qt::TabFocusReason);
             return &field;
         },
         false},
        {"boundary grip",
         [&]() -> QWidget* {
             editing(1);
             WaveformBoundaryHandle* grip = view().editor().timeline().waveform().handle(CutBoundary::start);
             EXPECT_TRUE(grip && grip->isVisible());
             if (grip) grip->setFocus(Qt::TabFocusReason);
             return grip;
         },
         false},
        {"slider",
         [&]() -> QWidget* {
             editing(1);
             auto* slider = new StudioSlider(0, 1, &view().editor());
             slider->show();
             settle();
             slider->setFocus(Qt::TabFocusReason);
             return slider;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        QWidget* focus = c.arrange();
        ASSERT_NE(focus, nullptr);
        ASSERT_EQ(QApplication::focusWidget(), focus);
        for (Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up}) {
            const auto expected =
                c.reviews ? after(key == Qt::Key_Down ? 1 : -1) : workspace->review().reviewID;
            press(key);
            EXPECT_EQ(workspace->review().reviewID, expected) << key;
            // The review is the keyboard's home: a key that moved it brought the focus there.
            EXPECT_EQ(QApplication::focusWidget(), c.reviews ? static_cast<QWidget*>(&list()) : focus) << key;
        }
    }
}

// On a busy machine an audition's load can outlast its limit in the middle of a review. It says so
// on the audition's line: an alert would take the keys, and the next presses of ↓ would be lost.
TEST_F(ReviewKeys, AnAuditionLoadPastItsLimitLeavesTheKeysWithTheReviewAndOpensNoAlert) {
    const QString timedOut = QStringLiteral("对比试听加载超时，请重新试听或重新选择原素材。");
    StatedTimeLimits stated;
    editing(0);
    list().setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == &list(); }));
    workspace->setLoadTimeout(std::chrono::milliseconds(40));
    // The scripted audition players never load by themselves.
    press(Qt::Key_Down);
    const auto reviewed = workspace->review().reviewID;
    ASSERT_TRUE(waitUntil([&] { return workspace->auditionStatus() == timedOut.toStdString(); }));
    settle();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(view().noticeShown());
    EXPECT_EQ(QApplication::focusWidget(), &list());
    const auto lines = view().editor().findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QLabel* line) {
        return line->isVisible() && line->text() == timedOut;
    }));
    // The keys stay with the review, so a screen reader hears it from the window's voice.
    EXPECT_EQ(ScreenReaderVoice::of(*mainWindow).said(), timedOut);
    saveShot(*mainWindow, "audition-timed-out");
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Up}) {
        const auto expected = after(key == Qt::Key_Down ? 1 : -1);
        press(key);
        EXPECT_EQ(workspace->review().reviewID, expected) << key;
        EXPECT_EQ(QApplication::focusWidget(), &list()) << key;
    }
    EXPECT_EQ(workspace->review().reviewID, reviewed);
    EXPECT_FALSE(workspace->job().notice);
}

}  // namespace
}  // namespace talvian::test
