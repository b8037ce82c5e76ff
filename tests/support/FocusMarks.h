#pragma once
// Reading the keyboard focus mark in grabs of a shown window: the same window grabbed with the
// focus on a control and away from it.

#include <QImage>
#include <QRect>
#include <QWidget>

#include "Kit/Studio.h"
#include "Kit/StudioFocusRing.h"
#include "Pixels.h"

namespace talvian::test {

// How close a pixel of the mark comes to its colour: straight sides cover whole pixels, the
// rounded ends of a capsule nearly so.
constexpr int kMarkTolerance = 16;

// Where `control` lies in `window`'s coordinates.
inline QRect placeIn(const QWidget& control, const QWidget& window) {
    return {control.mapTo(&window, QPoint(0, 0)), control.size()};
}

// Whether the Studio mark shows around `control` (window coordinates): both pixels of the line
// at the middle of each of its four sides, outside the control, are in the mark's colour.
inline bool studioMarkAround(const QImage& image, const QRect& control) {
    const QPoint middle = control.center();
    for (int offset = kStudioFocusRingGap + 1; offset <= kStudioFocusRingReach; ++offset) {
        const QPoint points[] = {{control.left() - offset, middle.y()},
                                 {control.right() + offset, middle.y()},
                                 {middle.x(), control.top() - offset},
                                 {middle.x(), control.bottom() + offset}};
        for (const QPoint& point : points) {
            if (!image.rect().contains(point) ||
                distance(at(image, point.x(), point.y()), Studio::text) > kMarkTolerance)
                return false;
        }
    }
    return true;
}

// How many pixels of `area` (window coordinates) differ by at least `contrast` in a channel
// between the two grabs, leaving out the pixels of `except`.
inline int changedPixels(const QImage& a, const QImage& b, const QRect& area, int contrast,
                         const QRect& except = {}) {
    int changed = 0;
    const QRect inside = area & a.rect() & b.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (except.contains(x, y)) continue;
            if (distance(at(a, x, y), at(b, x, y)) >= contrast) ++changed;
        }
    }
    return changed;
}

}  // namespace talvian::test
