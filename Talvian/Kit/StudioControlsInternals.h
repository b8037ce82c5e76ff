#pragma once
// What the kit's controls share among their own files (StudioButtons.cpp,
// StudioValueControls.cpp) and show no one else; users include StudioControls.h. Main thread.

#include <QColor>
#include <QPainter>
#include <QRectF>

#include <algorithm>

namespace talvian {

// Fills `rect` as a capsule (ends rounded by half its shorter side) in `color`: the tracks and
// fills of the toggle's switch, the slider and the progress bar. Nothing for an empty rect.
inline void fillCapsule(QPainter& painter, const QRectF& rect, const QColor& color) {
    if (rect.width() <= 0 || rect.height() <= 0) return;
    const qreal radius = std::min(rect.width(), rect.height()) / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(rect, radius, radius);
}

}  // namespace talvian
