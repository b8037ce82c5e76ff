// Where the add-cut popover opens: at its opener, inside the window the opener is in, wherever
// the opener lies in it and wherever the window lies on the screen.

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include "../Workspace/WorkspaceFixture.h"
#include "Pixels.h"
#include "Views/ManualCutForm.h"

namespace talvian::test {
namespace {

class ManualCutPopoverPlacementTest : public WorkspaceTest {};

// The most pixels between the popover and its opener (a small gap, and the frame the offscreen
// platform adds to every window it places).
constexpr int kNear = 12;

TEST_F(ManualCutPopoverPlacementTest, OpensAtItsOpenerInsideTheWindow) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // A window away from the screen's edges, as a window manager places it, narrower than the
    // screen; the popover fits inside it.
    const QRect window(screen.left() + 43, screen.top() + 40, 640, 500);
    ASSERT_TRUE(screen.contains(window));
    const struct {
        const char* name;
        QRect opener;  // in the window
        bool above;
    } cases[] = {
        // The timeline's link at the window's leading edge: centred under it, the popover would
        // reach past that edge.
        {"at the leading edge", QRect(20, 100, 60, 20), false},
        {"at the trailing edge", QRect(570, 100, 60, 20), false},
        {"in the middle", QRect(290, 150, 60, 20), false},
        // Too near the window's bottom for the popover to fit below it.
        {"near the bottom", QRect(290, 440, 60, 20), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Host host;
        host.setGeometry(window);
        auto* opener = new QWidget(&host);
        opener->setGeometry(c.opener);
        host.show();
        ASSERT_EQ(host.geometry(), window);
        QPointer<ManualCutPopover> popover = new ManualCutPopover(*workspace, opener);
        popover->present();
        settle();
        const QRect shown = popover->frameGeometry();
        const QRect at(opener->mapToGlobal(QPoint(0, 0)), opener->size());
        EXPECT_TRUE(window.contains(shown))
            << shown.x() << ',' << shown.y() << ' ' << shown.width() << 'x' << shown.height();
        // At its opener: across its middle, just below it (or above it), a small gap between.
        EXPECT_LE(shown.left(), at.center().x());
        EXPECT_GE(shown.right(), at.center().x());
        if (c.above)
            EXPECT_LT(shown.bottom(), at.top());
        else
            EXPECT_GT(shown.top(), at.bottom());
        EXPECT_LE(std::min(std::abs(shown.top() - at.bottom()), std::abs(at.top() - shown.bottom())), kNear);
        delete popover.data();
    }
}

}  // namespace
}  // namespace talvian::test
