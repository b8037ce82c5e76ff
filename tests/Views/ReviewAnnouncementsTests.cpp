// What a screen reader meets in the review views while a person reviews by keyboard: the row
// widget's controls under the pause under review, and the transport's controls while each
// review move starts an audition. These tests need Qt's accessibility active: ctest runs them
// again on the accessibility bus (their suite's name says Announcements).

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <map>

#include "../Workspace/PlaybackFixture.h"
#include "AccessibleEvents.h"
#include "Pixels.h"
#include "Views/CutRow.h"
#include "Views/PauseListPanel.h"
#include "Views/PauseListView.h"
#include "Views/PlaybackTimecode.h"
#include "Views/TransportBar.h"
#include "Views/WaveformControls.h"

namespace talvian::test {
namespace {

// The pause list beside the transport and the waveform's buttons, as the editor shows them,
// over a ten-second recording whose preview is ready, in the active window.
class ReviewAnnouncements : public PlaybackTest {
  protected:
    void build() {
        openReady();
        auto* column = new QVBoxLayout(&host);
        controls = new WaveformControls(*workspace, &host);
        transport = new TransportBar(*workspace, &host);
        panel = new PauseListPanel(*workspace, &host);
        column->addWidget(controls);
        column->addWidget(transport);
        column->addWidget(panel, 1);
        host.resize(900, 700);
        host.show();
        host.activateWindow();
        ASSERT_TRUE(waitUntil([&] { return host.isActiveWindow(); }));
        settle();
    }
    PauseListView& list() const { return panel->list(); }
    // Plays the audition the last move started, as its player reports it.
    void playAudition() {
        ASSERT_TRUE(waitUntil([&] { return auditionPlayer() != nullptr; }));
        FakePlayer& player = *auditionPlayer();
        if (player.status() != PlayerItemStatus::readyToPlay)
            player.finishLoading(player.timeline()->durationSeconds());
        ASSERT_TRUE(waitUntil([&] { return !workspace->guards().auditionLoading; }));
        settle();
    }

    Host host;
    WaveformControls* controls = nullptr;
    TransportBar* transport = nullptr;
    PauseListPanel* panel = nullptr;
};

// What a screen reader keeps of the objects it met: the parent it was told of for each, by the
// object's id, until it is told of another (as the AT-SPI client library keeps it; Qt's bridge
// never tells it of another).
class KeptParents {
  public:
    // The object `object` lies in, as the screen reader knows it; null when that one is gone.
    QAccessibleInterface* parentOf(QAccessibleInterface& object) {
        const QAccessible::Id id = QAccessible::uniqueId(&object);
        auto kept = parents_.find(id);
        if (kept == parents_.end()) {
            QAccessibleInterface* parent = object.parent();
            kept = parents_.emplace(id, parent ? QAccessible::uniqueId(parent) : 0).first;
        }
        QAccessibleInterface* parent =
            kept->second ? QAccessible::accessibleInterface(kept->second) : nullptr;
        return parent && parent->isValid() ? parent : nullptr;
    }
    // Walks from `object` up to `window` as the screen reader does when the object takes the
    // focus; the roles and names of the objects it passed, ending with "(gone)" where a parent
    // was gone.
    std::vector<std::string> walk(QAccessibleInterface& object, const QWidget& window) {
        std::vector<std::string> passed;
        for (QAccessibleInterface* at = &object; at->object() != &window;) {
            at = parentOf(*at);
            if (at == nullptr) {
                passed.push_back("(gone)");
                break;
            }
            passed.push_back(qAccessibleRoleString(at->role()) +
                             (" " + at->text(QAccessible::Name).toStdString()));
        }
        return passed;
    }

  private:
    std::map<QAccessible::Id, QAccessible::Id> parents_;
};

// A decision, an undo and a redo give the reviewed pause a new item while the list has the keys
// (a screen reader reads a new object's state, never a changed one's): every control of the row
// inside it, reached by Tab after that, still leads a screen reader up to the window through
// objects that exist, the live item among them.
TEST_F(ReviewAnnouncements, TheRowsControlsLeadToTheWindowAfterTheirItemWasMadeAnew) {
    TALVIAN_REQUIRE_ACCESSIBILITY();
    ASSERT_NO_FATAL_FAILURE(build());
    workspace->selectCutRow(ids().at(1), false, false);
    list().setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == &list(); }));
    settle();
    QAccessibleInterface* listAccessible = QAccessible::queryAccessibleInterface(&list());
    KeptParents kept;
    CutRow& row = list().rowWidget();
    // Tabs from the list through the row's controls, walking up from each as a screen reader
    // does; then the keys go back to the list. Returns how many controls were reached.
    const auto tabThroughTheRow = [&] {
        int reached = 0;
        for (;;) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            settle();
            QWidget* focused = QApplication::focusWidget();
            if (focused == nullptr || !row.isAncestorOf(focused)) break;
            ++reached;
            QAccessibleInterface* control = QAccessible::queryAccessibleInterface(focused);
            const std::string name = control->text(QAccessible::Name).toStdString();
            SCOPED_TRACE(name);
            const std::vector<std::string> walked = kept.walk(*control, host);
            EXPECT_TRUE(std::find(walked.begin(), walked.end(), "(gone)") == walked.end())
                << testing::PrintToString(walked);
            // The interfaces as the bridge reads them now: each is the live one of its object,
            // and the item is the list's own child at the reviewed row.
            const auto reviewed = workspace->reviewIndex();
            const QAccessibleInterface* item =
                reviewed ? listAccessible->child(static_cast<int>(*reviewed)) : nullptr;
            EXPECT_NE(item, nullptr);
            bool passedTheItem = false;
            for (QAccessibleInterface* at = control; at != nullptr && at->object() != &host;
                 at = at->parent()) {
                EXPECT_TRUE(at->isValid());
                EXPECT_EQ(QAccessible::accessibleInterface(QAccessible::uniqueId(at)), at);
                if (at->role() == QAccessible::ListItem) {
                    EXPECT_EQ(at, item);
                    passedTheItem = true;
                }
            }
            EXPECT_TRUE(passedTheItem);
        }
        list().setFocus(Qt::BacktabFocusReason);
        settle();
        return reached;
    };
    // Met once before anything is decided.
    EXPECT_GE(tabThroughTheRow(), 3);

    const struct {
        const char* name;
        std::function<void()> act;
        bool removed;
    } steps[] = {
        {"decision", [&] { workspace->toggleSelectedCuts(); }, false},
        {"undo", [&] { workspace->undoCut(); }, true},
        {"redo", [&] { workspace->redoCut(); }, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        settle();
        ASSERT_EQ(workspace->document().project->cuts.at(1).remove, step.removed);
        ASSERT_EQ(QApplication::focusWidget(), &list());
        EXPECT_GE(tabThroughTheRow(), 3);
    }
}

TEST_F(ReviewAnnouncements, AReviewMoveWithAnAuditionLeavesTheTransportEnabledAsItWas) {
    TALVIAN_REQUIRE_ACCESSIBILITY();
    ASSERT_NO_FATAL_FAILURE(build());
    list().setFocus(Qt::TabFocusReason);
    workspace->moveReview(1);
    ASSERT_NO_FATAL_FAILURE(playAudition());
    AccessibleEventRecorder events;
    for (int move : {1, 1, -1}) {
        SCOPED_TRACE(move);
        events.clear();
        workspace->moveReview(move);
        ASSERT_NO_FATAL_FAILURE(playAudition());
        for (const auto& event : events.events()) {
            if (event.type != QAccessible::StateChanged || !event.changed.disabled) continue;
            auto* widget = qobject_cast<QWidget*>(event.object);
            ADD_FAILURE() << "enabled state flipped: "
                          << (widget ? widget->accessibleName().toStdString() + " " +
                                           widget->metaObject()->className()
                                     : std::string("?"));
        }
    }
}

}  // namespace
}  // namespace talvian::test
