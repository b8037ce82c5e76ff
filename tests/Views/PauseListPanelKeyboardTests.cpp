// The pause list panel by keyboard and screen reader: its menus open on an item that the arrows
// go on from and a screen reader reads, and the list brings the pause under review into view when
// Tab gives it the keys.

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QMenu>
#include <QTest>

#include <functional>

#include "../Workspace/WorkspaceFixture.h"
#include "Kit/StudioControls.h"
#include "Pixels.h"
#include "Views/CutRow.h"
#include "Views/PauseListPanel.h"
#include "Views/PauseListView.h"

namespace talvian::test {
namespace {

// The panel over the real controller with twenty pauses of different lengths, in an active
// window.
class PauseListKeyboardTest : public WorkspaceTest {
  protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        analysis.duration = 120;
        analysis.cuts = [](const CutOptions&) {
            std::vector<CutRegion> regions;
            for (int i = 0; i < 20; ++i) regions.emplace_back(i * 5.0, i * 5.0 + 0.2 + (i % 7) * 0.3, true);
            return regions;
        };
    }
    void build(int height) {
        open(sourceA);
        panel = new PauseListPanel(*workspace, &host);
        panel->setGeometry(0, 0, 340, height);
        host.resize(340, height);
        host.show();
        host.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&host, test::kWaitDeadlineMilliseconds));
        settle();
    }
    PauseListView& list() const { return panel->list(); }
    // Where the row of the pause under review lies in the list's viewport.
    QRect reviewedRow() const {
        const auto row = panel->model().rowOf(*workspace->review().reviewID);
        return row ? list().rowRect(*row) : QRect();
    }

    Host host;
    PauseListPanel* panel = nullptr;
};

TEST_F(PauseListKeyboardTest, TheMenusOpenOnAnItemWhicheverWayTheirButtonIsPressed) {
    ASSERT_NO_FATAL_FAILURE(build(640));
    workspace->setReviewOrder(ReviewOrder::longestFirst);
    settle();
    const struct {
        const char* way;
        std::function<void(QAbstractButton&)> press;
    } ways[] = {
        {"space", [](QAbstractButton& button) { QTest::keyClick(&button, Qt::Key_Space); }},
        {"return", [](QAbstractButton& button) { QTest::keyClick(&button, Qt::Key_Return); }},
        {"screen reader",
         [](QAbstractButton& button) {
             QAccessibleActionInterface* actions =
                 QAccessible::queryAccessibleInterface(&button)->actionInterface();
             ASSERT_NE(actions, nullptr);
             actions->doAction(QAccessibleActionInterface::pressAction());
         }},
    };
    const struct {
        const char* name;
        QAbstractButton& button;
        QMenu& menu;
        const char* active;
    } menus[] = {
        // The first of what it does to every pause.
        {"more", panel->moreButton(), panel->moreMenu(), "全部保留"},
        // The order chosen.
        {"order", panel->orderButton(), panel->orderMenu(), "长段优先"},
    };
    for (const auto& menu : menus) {
        for (const auto& way : ways) {
            SCOPED_TRACE(std::string(menu.name) + " by " + way.way);
            // A closed menu gives the window back its keys.
            host.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&host, test::kWaitDeadlineMilliseconds));
            menu.button.setFocus(Qt::TabFocusReason);
            settle();
            ASSERT_EQ(QApplication::focusWidget(), &menu.button);
            way.press(menu.button);
            ASSERT_TRUE(waitUntil([&] { return menu.menu.isVisible(); }));
            ASSERT_NE(menu.menu.activeAction(), nullptr);
            EXPECT_EQ(menu.menu.activeAction()->text().toStdString(), menu.active);
            // The arrows go on from it.
            QTest::keyClick(&menu.menu, Qt::Key_Down);
            EXPECT_NE(menu.menu.activeAction()->text().toStdString(), menu.active);
            menu.menu.close();
            ASSERT_TRUE(waitUntil([&] { return !menu.menu.isVisible(); }));
        }
    }
}

// Another order keeps the list where it was, which may leave the reviewed pause's row outside
// the visible area: Tab that gives the list the keys (and a screen reader the row's item) brings
// it into view, in batch mode and out of it.
TEST_F(PauseListKeyboardTest, TabToTheListBringsTheReviewedRowIntoView) {
    ASSERT_NO_FATAL_FAILURE(build(560));
    for (const bool batch : {true, false}) {
        SCOPED_TRACE(batch ? "batch mode" : "review");
        workspace->resetBatchSelection();
        workspace->setReviewOrder(ReviewOrder::chronological);
        // Reviewed anew, the pause's row goes to the top (here: the end of the list stops it).
        for (const std::size_t reviewed : {0, 17}) {
            workspace->selectCutRow(ids().at(reviewed), false, false);
            settle();
        }
        list().setFocus(Qt::TabFocusReason);
        settle();
        if (batch) workspace->beginBatchSelection();
        workspace->setReviewOrder(ReviewOrder::longestFirst);
        settle();
        ASSERT_FALSE(list().viewport()->rect().intersects(reviewedRow())) << "the order moved it away";

        QTest::keyClick(&list(), Qt::Key_Tab, Qt::ShiftModifier);
        settle();
        ASSERT_NE(QApplication::focusWidget(), &list());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        settle();
        ASSERT_EQ(QApplication::focusWidget(), &list());
        EXPECT_TRUE(list().viewport()->rect().contains(reviewedRow()));
        EXPECT_EQ(panel->rowWidget().geometry(), reviewedRow());
        EXPECT_TRUE(panel->rowWidget().isVisible());
    }
}

}  // namespace
}  // namespace talvian::test
