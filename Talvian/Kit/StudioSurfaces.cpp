/*
 * Draws the plain surfaces views are built on. FilledShape paints one colour over its rectangle,
 * with rounded corners when its radius is positive. PanelRowButton is a button whose content is a
 * horizontal layout the caller fills. It takes its size from that layout and paints a rounded
 * panel that dims while pressed. finishRow then lets clicks pass through the children to the
 * button.
 */
#include "StudioSurfaces.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include "Studio.h"
#include "StudioControls.h"
#include "StudioFocusRing.h"

namespace talvian {

namespace {

// Shared by the painted panel and the focus mark, so the mark's corners follow the row's.
constexpr double kRowCornerRadius = 10;

}  // namespace

// ---- FilledShape

FilledShape::FilledShape(const QColor& color, double cornerRadius, QWidget* parent)
    : QWidget(parent), color_(color), cornerRadius_(cornerRadius) {}

void FilledShape::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A radius of zero or less gives a plain, unantialiased fill.
    if (cornerRadius_ <= 0) return painter.fillRect(rect(), color_);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
    painter.fillPath(shape, color_);
}

// ---- PanelRowButton

PanelRowButton::PanelRowButton(int padding, QWidget* parent)
    : QAbstractButton(parent), row_(new QHBoxLayout(this)) {
    row_->setContentsMargins(padding, padding, padding, padding);
    // Tab reaches the row, but a click does not give it the focus.
    setFocusPolicy(Qt::TabFocus);
    setStudioFocusRing(*this, kRowCornerRadius);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PanelRowButton::keyPressEvent(QKeyEvent* event) {
    // Keys pressOnReturn does not handle fall through to QAbstractButton, which handles Space.
    if (!pressOnReturn(*this, *event)) QAbstractButton::keyPressEvent(event);
}

void PanelRowButton::finishRow() {
    // Only direct children present now are covered, so children added to the row later still take
    // clicks.
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize PanelRowButton::sizeHint() const {
    // The layout's hint already includes the padding set as its margins.
    return row_->sizeHint();
}

void PanelRowButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pressed row paints its whole panel at kPressedOpacity.
    painter.setOpacity(isDown() ? Studio::kPressedOpacity : 1.0);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kRowCornerRadius, kRowCornerRadius);
    painter.fillPath(shape, Studio::panel);
}

}  // namespace talvian
