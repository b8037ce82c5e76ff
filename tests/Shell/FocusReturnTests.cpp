// A control that lost the keyboard focus by being disabled takes it back once enabled again,
// unless the person moved the focus meanwhile; only the watched window's controls count.

#include <QApplication>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "../Workspace/WorkspaceFixture.h"
#include "Shell/FocusReturn.h"

namespace talvian::test {
namespace {

// A window of three buttons (the first two in a box of their own) and its watcher.
struct Window {
    // Members are initialised in declaration order, so `box` exists before its two buttons are
    // parented to it, and `window` owns every child through Qt parenting.
    QWidget window;
    QWidget* box = new QWidget(&window);
    QPushButton* first = new QPushButton(QStringLiteral("一"), box);
    QPushButton* second = new QPushButton(QStringLiteral("二"), box);
    QPushButton* third = new QPushButton(QStringLiteral("三"), &window);
    // The watcher is made once all three buttons exist, before the constructor body lays them out
    // and shows the window.
    FocusReturn* watcher = new FocusReturn(window);

    Window() {
        auto* boxColumn = new QVBoxLayout(box);
        boxColumn->addWidget(first);
        boxColumn->addWidget(second);
        auto* column = new QVBoxLayout(&window);
        column->addWidget(box);
        column->addWidget(third);
        // Tab focus only: no mouse click can move the focus during a case, so each focus change
        // comes from setFocus or from Qt moving it when a control is disabled or hidden.
        for (QPushButton* button : {first, second, third}) button->setFocusPolicy(Qt::TabFocus);
        // Qt gives a focus widget only inside the active window; activation is asynchronous, so
        // the test body still waits for it before setting the focus.
        window.show();
        window.activateWindow();
    }
};

// One row of the table; `name` also becomes the suffix of the generated test name.
struct Case {
    const char* name;
    // Acts on the window once `first` has the focus.
    std::function<void(Window&)> act;
    // Which control has the focus afterwards (null: none).
    std::function<QWidget*(Window&)> focus;
};

class FocusReturnTable : public ::testing::TestWithParam<Case> {};

// Each case starts with `first` holding the focus, acts, lets pending events run, then checks both
// where the focus is and that the watcher holds no control in wait.
TEST_P(FocusReturnTable, GivesTheFocusBackOnlyWhereQtHadMovedIt) {
    Window w;
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &w.window; }));
    w.first->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), w.first);
    GetParam().act(w);
    // Any focus return the watcher makes from queued events has to land before the check, hence
    // settle() here.
    settle();
    EXPECT_EQ(QApplication::focusWidget(), GetParam().focus(w));
    // Whether the focus came back or the return was given up, the watcher must have dropped the
    // control it was holding.
    EXPECT_EQ(w.watcher->waiting(), nullptr) << "nothing is left waiting";
}

INSTANTIATE_TEST_SUITE_P(
    Controls, FocusReturnTable,
    ::testing::Values(Case{"disabled_then_enabled",
                           [](Window& w) {
                               w.first->setEnabled(false);
                               // Qt passes the focus of a disabled widget on to the next stop of
                               // the tab chain, here `second`; this is the move the watcher is
                               // expected to undo.
                               ASSERT_EQ(QApplication::focusWidget(), w.second) << "Qt moved the focus on";
                               w.first->setEnabled(true);
                           },
                           [](Window& w) -> QWidget* { return w.first; }},
                      Case{"its_box_disabled_then_enabled",
                           [](Window& w) {
                               w.box->setEnabled(false);
                               // Disabling the box takes `first` and `second` out together, and Qt
                               // leaves no focus widget at all; re-enabling the box must still
                               // hand the focus back to `first`.
                               ASSERT_EQ(QApplication::focusWidget(), nullptr);
                               w.box->setEnabled(true);
                           },
                           [](Window& w) -> QWidget* { return w.first; }},
                      Case{"the_focus_moved_meanwhile",
                           [](Window& w) {
                               w.first->setEnabled(false);
                               // A focus move made in the meantime, here to `third`, cancels the
                               // return, so `third` keeps it.
                               w.third->setFocus(Qt::TabFocusReason);
                               w.first->setEnabled(true);
                           },
                           [](Window& w) -> QWidget* { return w.third; }},
                      Case{"the_control_that_took_it_disabled_too",
                           [](Window& w) {
                               w.first->setEnabled(false);
                               w.second->setEnabled(false);
                               // Qt moved the focus from `first` to `second`, then, with `second`
                               // disabled as well, on to `third`.
                               ASSERT_EQ(QApplication::focusWidget(), w.third);
                               w.second->setEnabled(true);
                               // Re-enabling `second` takes nothing from `third`: `second` only
                               // ever received the focus from Qt and was never the control the
                               // watcher holds.
                               ASSERT_EQ(QApplication::focusWidget(), w.third) << "only the first one waits";
                               w.first->setEnabled(true);
                           },
                           [](Window& w) -> QWidget* { return w.first; }},
                      Case{"hidden_before_it_came_back",
                           [](Window& w) {
                               w.first->setEnabled(false);
                               // Hidden, `first` cannot take the focus back when enabled, so the
                               // focus stays on `second`, where Qt put it on disable.
                               w.first->hide();
                               w.first->setEnabled(true);
                           },
                           [](Window& w) -> QWidget* { return w.second; }},
                      Case{"the_window_in_the_background_meanwhile",
                           [](Window& w) {
                               w.first->setEnabled(false);
                               // A second top-level window takes the activation away; it lives
                               // until the lambda ends, after the main window is active again.
                               QWidget other;
                               other.show();
                               other.activateWindow();
                               ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &other; }));
                               // `first` is enabled while its window is in the background; the
                               // expected result shows the return still happens once the window is
                               // active again.
                               w.first->setEnabled(true);
                               w.window.activateWindow();
                               ASSERT_TRUE(
                                   waitUntil([&] { return QApplication::activeWindow() == &w.window; }));
                           },
                           [](Window& w) -> QWidget* { return w.first; }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace talvian::test
