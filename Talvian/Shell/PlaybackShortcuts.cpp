/*
 * Decides, for each key press, whether the focused control keeps it or the window's shortcuts take
 * it. The main window calls keyBeforeFocus before the focused widget sees a press, then keyDown if
 * the press reaches the window, and keyUp on release. Both press paths ask keepsKey first, so a
 * text input or an arrow-moving control is never overridden. handledSpaceDown_ ties a space press
 * consumed in keyDown to its release in keyUp.
 */
#include "PlaybackShortcuts.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "Kit/StudioControls.h"
#include "Views/WaveformBoundaryHandle.h"

namespace talvian {

namespace {

// Space with any of these is someone else's shortcut (the keypad flag does not count).
constexpr Qt::KeyboardModifiers kSpaceBlockers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

bool isArrow(int key) {
    return key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right;
}

// The controls whose arrows move what they hold: an edge, a value, a choice, a menu.
bool movesWithArrows(const QWidget* widget) {
    return qobject_cast<const WaveformBoundaryHandle*>(widget) || qobject_cast<const StudioSlider*>(widget) ||
           qobject_cast<const QAbstractSlider*>(widget) || qobject_cast<const QComboBox*>(widget) ||
           qobject_cast<const QMenuBar*>(widget);
}

}  // namespace

bool PlaybackSpaceResponder::isTextInput(const QWidget* widget) {
    if (!widget) return false;
    if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
        qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget))
        return true;
    const auto* combo = qobject_cast<const QComboBox*>(widget);
    return combo && combo->isEditable();
}

bool PlaybackSpaceResponder::keepsKey(const QWidget* widget, const QKeyEvent& event) {
    if (isTextInput(widget)) return true;
    return isArrow(event.key()) && movesWithArrows(widget);
}

bool PlaybackSpaceResponder::keyBeforeFocus(const QKeyEvent& event, const QWidget* focus) {
    if (keepsKey(focus, event)) return false;
    return onKey && onKey(event);
}

bool PlaybackSpaceResponder::keyDown(const QKeyEvent& event, const QWidget* focus) {
    if (keepsKey(focus, event)) return false;
    if (onKey && onKey(event)) return true;
    // The keypad flag is not among the blockers, so keypad space still toggles. A held space sets
    // the flag on each repeat yet toggles only on the first press.
    if (event.key() == Qt::Key_Space && !(event.modifiers() & kSpaceBlockers) && onToggle) {
        handledSpaceDown_ = true;
        if (!event.isAutoRepeat()) onToggle();
        return true;
    }
    return false;
}

bool PlaybackSpaceResponder::keyUp(const QKeyEvent& event) {
    // A release whose press this responder did not handle, such as one a focused button used,
    // passes on untouched.
    if (event.key() != Qt::Key_Space || !handledSpaceDown_) return false;
    // Repeat releases leave the flag set, so the real release is still consumed.
    if (!event.isAutoRepeat()) handledSpaceDown_ = false;
    return true;
}

}  // namespace talvian
