#include "StudioFocusRing.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QFocusFrame>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVariant>

#include <vector>

#include "Studio.h"

namespace talvian {

namespace {

// The property holding a control's corner radius; a control without it shows no mark.
constexpr char kRadiusProperty[] = "talvianFocusRingRadius";

// The mark. A QFocusFrame, because Qt leaves focus frames out of what screen readers walk and
// sends their parent no child events; the follower below places it by hand (QFocusFrame's own
// placement follows the style's metrics, which know nothing of a control's shape).
class RingFrame : public QFocusFrame {
  public:
    RingFrame() : QFocusFrame(nullptr) {}

    // `radius`: the control's corners; `clip`: the part of this frame that may be drawn.
    void setShape(qreal radius, const QRect& clip) {
        if (radius == radius_ && clip == clip_) return;
        radius_ = radius;
        clip_ = clip;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setClipRect(clip_);
        const QRectF outer(rect());
        const qreal width = kStudioFocusRingWidth;
        QPainterPath ring;
        ring.setFillRule(Qt::OddEvenFill);
        ring.addRoundedRect(outer, radius_ + kStudioFocusRingReach, radius_ + kStudioFocusRingReach);
        ring.addRoundedRect(outer.adjusted(width, width, -width, -width), radius_ + kStudioFocusRingGap,
                            radius_ + kStudioFocusRingGap);
        painter.fillPath(ring, Studio::text);
    }

  private:
    qreal radius_ = 0;
    QRect clip_;
};

// Where the mark of `target` is drawn: the viewport of the scroll area it scrolls in (so the
// mark scrolls and is cut with it), else its window.
QWidget* hostOf(QWidget& target) {
    QWidget* previous = &target;
    for (QWidget* parent = target.parentWidget(); parent != nullptr;
         previous = parent, parent = parent->parentWidget()) {
        if (parent->isWindow()) return parent;
        if (auto* scroll = qobject_cast<QAbstractScrollArea*>(parent);
            scroll && scroll->viewport() == previous)
            return previous;
    }
    return nullptr;
}

// The part of `target` (in its own coordinates) that its parents up to `host` leave visible.
QRect visiblePart(QWidget& target, const QWidget& host) {
    QRect visible = target.rect();
    QPoint offset;
    for (QWidget* widget = &target; widget != &host; widget = widget->parentWidget()) {
        offset += widget->pos();
        visible &= widget->parentWidget()->rect().translated(-offset);
    }
    return visible;
}

// Follows the application's focus and keeps the one mark around the focused control.
class FocusFollower : public QObject {
  public:
    explicit FocusFollower(QApplication& application) : QObject(&application) {
        connect(&application, &QApplication::focusChanged, this,
                [this](QWidget*, QWidget* now) { follow(now); });
    }

    void follow(QWidget* now) {
        for (const QPointer<QWidget>& watched : watched_)
            if (watched) watched->removeEventFilter(this);
        watched_.clear();
        target_ = now != nullptr && hasStudioFocusRing(*now) ? now : nullptr;
        if (target_) {
            // The control and every parent up to the host: a move of any of them moves the mark.
            const QWidget* host = hostOf(*target_);
            for (QWidget* widget = target_; widget != nullptr && widget != host;
                 widget = widget->parentWidget()) {
                widget->installEventFilter(this);
                watched_.emplace_back(widget);
            }
        }
        place();
    }

    QWidget* target() const { return target_; }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Show:
            case QEvent::Hide:
                place();
                break;
            case QEvent::ParentChange:
                follow(target_);
                break;
            default:
                break;
        }
        return false;
    }

  private:
    void place() {
        QWidget* host = target_ ? hostOf(*target_) : nullptr;
        const QRect visible = host ? visiblePart(*target_, *host) : QRect();
        if (host == nullptr || !target_->isVisible() || visible.isEmpty()) {
            if (frame_) frame_->hide();
            return;
        }
        if (!frame_) frame_ = new RingFrame;
        // Made without a parent and moved in: its host never sees a child arrive.
        if (frame_->parentWidget() != host) frame_->setParent(host);
        const int reach = kStudioFocusRingReach;
        const QRect ring =
            QRect(target_->mapTo(host, QPoint(0, 0)), target_->size()).adjusted(-reach, -reach, reach, reach);
        // A control cut by its parents (a page running past the window's edge) has its mark cut
        // along the same edges.
        const QRect clip = visible.adjusted(-reach, -reach, reach, reach).translated(reach, reach);
        frame_->setShape(target_->property(kRadiusProperty).toReal(), clip);
        frame_->setGeometry(ring);
        frame_->raise();
        frame_->show();
    }

    QPointer<QWidget> target_;
    // Owned by its host: it goes with the window it was last drawn in.
    QPointer<RingFrame> frame_;
    std::vector<QPointer<QWidget>> watched_;
};

FocusFollower* follower() {
    static QPointer<FocusFollower> installed;
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!installed && application != nullptr) installed = new FocusFollower(*application);
    return installed;
}

}  // namespace

void setStudioFocusRing(QWidget& widget, qreal cornerRadius) {
    widget.setProperty(kRadiusProperty, cornerRadius);
    FocusFollower* following = follower();
    // A control marked while it has the focus shows the mark at once.
    if (following && (following->target() == &widget || QApplication::focusWidget() == &widget))
        following->follow(&widget);
}

bool hasStudioFocusRing(const QWidget& widget) {
    return widget.property(kRadiusProperty).isValid();
}

}  // namespace talvian
