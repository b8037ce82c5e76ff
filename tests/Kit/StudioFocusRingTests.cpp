// The Studio focus mark, measured in grabs of shown windows: around every kind of control, outside
// its fill, uncut by its parent, and following the focus, the control and the scrolling.

#include "Kit/StudioFocusRing.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "FocusMarks.h"
#include "Kit/StudioControls.h"
#include "Pixels.h"
#include "TestSupport.h"

namespace talvian {
namespace {

using test::changedPixels;
using test::grabbed;
using test::placeIn;
using test::studioMarkAround;

// A segment of a segmented control, painted the way its owners paint theirs.
class Segment : public StudioChoiceButton {
  public:
    explicit Segment(const QString& title) : StudioChoiceButton(8) {
        setText(title);
        setChecked(true);
    }
    QSize sizeHint() const override { return {90, 34}; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(shape, Studio::withOpacity(Qt::white, 0.15));
        painter.setPen(Studio::text);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

// A shown, active window with a field (which shows no Studio mark) to hold the focus elsewhere.
class MarkWindow {
  public:
    MarkWindow() {
        window_.resize(420, 260);
        field_ = new StudioField(QStringLiteral("名称"), &window_);
        field_->setGeometry(10, 10, 120, 26);
    }
    // Puts `control` at the top left corner of a parent exactly its size at `place`: whatever
    // the control or its parent drew outside the control would be cut.
    QWidget* hold(QWidget* control, QPoint place) {
        auto* holder = new QWidget(&window_);
        control->setParent(holder);
        control->move(0, 0);
        control->resize(control->sizeHint());
        holder->setGeometry(QRect(place, control->size()));
        return holder;
    }
    bool show() {
        window_.show();
        window_.activateWindow();
        return QTest::qWaitForWindowActive(&window_, test::kWaitDeadlineMilliseconds);
    }
    void focus(QWidget& widget) {
        widget.setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
    }
    QImage grab() { return grabbed(window_); }
    QWidget& window() { return window_; }
    StudioField& field() { return *field_; }

  private:
    QWidget window_;
    StudioField* field_;
};

TEST(StudioFocusRing, EveryKindOfControlShowsTheMarkOutsideItsShapeUncutByItsParent) {
    struct Kind {
        const char* name;
        std::function<QWidget*()> make;
        int cornerRadius;  // the control's own, which its mark follows
    };
    const Kind kinds[] = {
        {"filled button", [] { return new StudioButton(QStringLiteral("导出"), true); }, 10},
        {"plain button", [] { return new StudioButton(QStringLiteral("取消")); }, 10},
        {"icon button", [] { return StudioButton::iconButton("clock", QStringLiteral("历史")); }, 10},
        {"menu button",
         [] {
             auto* button = new StudioButton(QStringLiteral("按时间"));
             button->setMenuIndicator(true);
             makeStudioMenuButton(*button);
             return button;
         },
         10},
        {"link", [] { return new StudioLink(QStringLiteral("更改…"), Studio::text); }, 3},
        {"switch", [] { return new StudioToggle(QStringLiteral("跳过切点"), false); }, 9},
        {"check box", [] { return new StudioToggle(QStringLiteral("循环"), true); }, 4},
        {"segment", [] { return new Segment(QStringLiteral("M4A")); }, 8},
        {"slider", [] { return new StudioSlider(0, 1); }, 11},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        MarkWindow shown;
        QWidget* control = kind.make();
        shown.hold(control, {40, 90});
        ASSERT_TRUE(shown.show());
        shown.focus(shown.field());
        const QImage away = shown.grab();
        shown.focus(*control);
        ASSERT_TRUE(control->hasFocus());
        const QImage focused = shown.grab();
        const QRect place = placeIn(*control, shown.window());

        EXPECT_FALSE(studioMarkAround(away, place));
        EXPECT_TRUE(studioMarkAround(focused, place));
        // The mark is a line all round: at least its two pixels along each side's length.
        const int reach = kStudioFocusRingReach;
        const int around =
            changedPixels(focused, away, place.adjusted(-reach, -reach, reach, reach), 100, place);
        EXPECT_GE(around, 2 * (place.width() + place.height())) << around;
        // It leaves the control's own drawing (a coral fill too) and the gap to it alone; only in
        // the corners does its rounding reach into the control's rectangle, outside its shape.
        const int corner = kind.cornerRadius + reach;
        const QRect gap = place.adjusted(-1, -1, 1, 1);
        for (const QRect& band : {gap.adjusted(corner, 0, -corner, 0), gap.adjusted(0, corner, 0, -corner)}) {
            // A capsule has no straight ends.
            if (band.isValid()) {
                EXPECT_EQ(changedPixels(focused, away, band, 1), 0);
            }
        }

        shown.focus(shown.field());
        EXPECT_EQ(changedPixels(shown.grab(), away, place.adjusted(-reach, -reach, reach, reach), 1), 0)
            << "the mark stays after the focus left";
    }
}

TEST(StudioFocusRing, TheMarkFollowsTheFocusItsControlAndTheScrolling) {
    MarkWindow shown;
    auto* first = new StudioButton(QStringLiteral("撤销"));
    auto* second = new StudioButton(QStringLiteral("重做"));
    shown.hold(first, {40, 60});
    QWidget* holder = shown.hold(second, {160, 60});
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->addSpacing(200);
    auto* scrolled = new StudioButton(QStringLiteral("检测设置"));
    column->addWidget(scrolled);
    column->addSpacing(200);
    auto* scroll = new StudioScroll(content, &shown.window());
    scroll->setGeometry(260, 40, 140, 180);
    ASSERT_TRUE(shown.show());

    shown.focus(*first);
    QImage image = shown.grab();
    EXPECT_TRUE(studioMarkAround(image, placeIn(*first, shown.window())));
    EXPECT_FALSE(studioMarkAround(image, placeIn(*second, shown.window())));

    // Tab takes it along.
    QTest::keyClick(first, Qt::Key_Tab);
    ASSERT_TRUE(second->hasFocus());
    image = shown.grab();
    EXPECT_FALSE(studioMarkAround(image, placeIn(*first, shown.window())));
    EXPECT_TRUE(studioMarkAround(image, placeIn(*second, shown.window())));

    // A move of the control's parent moves it.
    const QRect before = placeIn(*second, shown.window());
    holder->move(holder->pos() + QPoint(20, 70));
    QApplication::processEvents();
    image = shown.grab();
    EXPECT_FALSE(studioMarkAround(image, before));
    EXPECT_TRUE(studioMarkAround(image, placeIn(*second, shown.window())));

    // In a scroll area it scrolls with its control.
    scroll->verticalScrollBar()->setValue(120);
    shown.focus(*scrolled);
    image = shown.grab();
    const QRect shownAt = placeIn(*scrolled, shown.window());
    ASSERT_TRUE(placeIn(*scroll->viewport(), shown.window()).contains(shownAt));
    EXPECT_TRUE(studioMarkAround(image, shownAt));
    scroll->verticalScrollBar()->setValue(140);
    QApplication::processEvents();
    image = shown.grab();
    EXPECT_EQ(placeIn(*scrolled, shown.window()), shownAt.translated(0, -20));
    EXPECT_TRUE(studioMarkAround(image, shownAt.translated(0, -20)));
    EXPECT_FALSE(studioMarkAround(image, shownAt));

    // A control without the mark (the field) leaves none anywhere.
    shown.focus(shown.field());
    image = shown.grab();
    for (QWidget* control :
         {static_cast<QWidget*>(first), static_cast<QWidget*>(second), static_cast<QWidget*>(scrolled)})
        EXPECT_FALSE(studioMarkAround(image, placeIn(*control, shown.window())));
}

}  // namespace
}  // namespace talvian
