#include "FocusReturn.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace talvian {

FocusReturn::FocusReturn(QWidget& window) : QObject(&window), window_(window) {
    connect(qApp, &QApplication::focusChanged, this, &FocusReturn::focusChanged);
    // Enabling a control sends it an EnabledChange event and no signal; only the waiting
    // control's events are looked at.
    qApp->installEventFilter(this);
}

FocusReturn::~FocusReturn() {
    qApp->removeEventFilter(this);
}

void FocusReturn::focusChanged(QWidget* old, QWidget* now) {
    // Qt takes the focus from a control it disables before anyone else can move it.
    if (old != nullptr && !old->isEnabled() && old->window() == &window_) {
        // A control that only held the focus Qt put there keeps the first one waiting.
        if (!disabled_ || old != fallback_) disabled_ = old;
        fallback_ = now;
        return;
    }
    // The window losing the keys (now: none) forgets nothing; a control chosen since does.
    if (now != nullptr && now != fallback_) {
        disabled_ = nullptr;
        fallback_ = nullptr;
    }
}

bool FocusReturn::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::EnabledChange && disabled_ && watched == disabled_.data() &&
        disabled_->isEnabled())
        enabledAgain(*disabled_);
    return false;
}

void FocusReturn::enabledAgain(QWidget& control) {
    // The focus must still be where Qt put it: in the window's own record, so that a window in
    // the background gets its focus back when it comes to the front.
    if (window_.focusWidget() != fallback_.data()) return;
    disabled_ = nullptr;
    fallback_ = nullptr;
    if (!control.isVisible() || !(control.focusPolicy() & Qt::TabFocus)) return;
    control.setFocus(Qt::OtherFocusReason);
}

}  // namespace talvian
