// The card and the scroll container of StudioControls.h.

#include "StudioControls.h"

#include <QAccessibleWidget>
#include <QGraphicsDropShadowEffect>
#include <QPainter>

#include "AccessibleFactory.h"
#include "Studio.h"

namespace talvian {

namespace {

constexpr qreal kCardRadius = 12;
constexpr int kCardBorderWidth = 1;
constexpr double kCardBorderOpacity = 0.12;
constexpr double kCardShadowOpacity = 0.35;
constexpr qreal kCardShadowBlur = 26;
constexpr qreal kCardShadowDrop = 12;

// A panel over the window reads as a dialog named by its accessible name (its title).
class StudioCardAccessible : public QAccessibleWidget {
  public:
    explicit StudioCardAccessible(StudioCard* card) : QAccessibleWidget(card, QAccessible::Dialog) {}
};

}  // namespace

StudioCard::StudioCard(QWidget* parent) : QFrame(parent) {
    installAccessibleFactory<StudioCardAccessible, StudioCard>();
    setFrameShape(QFrame::NoFrame);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(Studio::withOpacity(Qt::black, kCardShadowOpacity));
    shadow->setBlurRadius(kCardShadowBlur);
    shadow->setOffset(0, kCardShadowDrop);
    setGraphicsEffect(shadow);
}

void StudioCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(Studio::panel);
    painter.drawRoundedRect(bounds, kCardRadius, kCardRadius);

    // Stroked half a line inside the edge, so the whole border lies within the card.
    const qreal half = kCardBorderWidth / 2.0;
    painter.setPen(QPen(Studio::withOpacity(Qt::white, kCardBorderOpacity), kCardBorderWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(bounds.adjusted(half, half, -half, -half), kCardRadius - half,
                            kCardRadius - half);
}

StudioScroll::StudioScroll(QWidget* content, QWidget* parent) : QScrollArea(parent) {
    setWidget(content);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::NoFrame);
    // The window and the cards behind show through; QScrollArea would paint its base colour.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    if (content != nullptr) content->setAutoFillBackground(false);
    setFocusPolicy(Qt::NoFocus);
    viewport()->setFocusPolicy(Qt::NoFocus);
}

}  // namespace talvian
