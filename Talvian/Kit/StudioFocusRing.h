#pragma once
// The keyboard focus mark of the Studio controls: a 2 px line in Studio::text, 1 px outside the
// control's rounded rectangle. One frame above the window's content draws it and follows the
// focus through the application (the way a focus frame does), so a control needs no room of its
// own for the mark, no parent or neighbour clips it, and no fill hides it (coral on a filled
// button). Main thread.

#include <QtGlobal>

class QWidget;

namespace talvian {

constexpr int kStudioFocusRingWidth = 2;
constexpr int kStudioFocusRingGap = 1;
// How far outside the control the mark reaches.
constexpr int kStudioFocusRingReach = kStudioFocusRingWidth + kStudioFocusRingGap;

// Shows the mark around `widget` while it has the keyboard focus, its corners rounded like the
// control's own `cornerRadius`. Calling it again only changes the radius.
void setStudioFocusRing(QWidget& widget, qreal cornerRadius);
// Whether `widget` shows the mark when focused.
bool hasStudioFocusRing(const QWidget& widget);

}  // namespace talvian
