#pragma once
// The window's keys without modifiers: the space bar plays and pauses, and the single-key review
// shortcuts act, whichever control has the focus, yet a text field keeps every key typed into
// it, and a boundary grip, a slider or the menu bar keeps its arrows. The review keys are taken
// before the focused control sees them (a button would move the focus with ↑/↓); the space bar
// only once no control consumed it (a focused button presses itself with it, as Qt's buttons
// do). The main window hands this responder both moments. Main thread.

#include <functional>

class QKeyEvent;
class QWidget;

namespace talvian {

class PlaybackSpaceResponder {
  public:
    // The toggle of the space bar; nothing when unset.
    std::function<void()> onToggle;
    // The single keys; true when consumed.
    std::function<bool(const QKeyEvent&)> onKey;

    // A key press on its way to `focus`, the window's focused widget, before that widget sees
    // it: the single keys that `focus` does not keep for itself. True when consumed.
    bool keyBeforeFocus(const QKeyEvent& event, const QWidget* focus);
    // A key press that reached the window; `focus` is the window's focused widget (or none).
    // True when consumed. A repeat of a handled space press is consumed without a toggle.
    bool keyDown(const QKeyEvent& event, const QWidget* focus);
    // A key release: consumes the release of a space press handled here. On X11 a held key
    // sends release/press pairs marked as repeats; those releases are consumed and the press
    // stays handled until the real release.
    bool keyUp(const QKeyEvent& event);
    bool handledSpaceDown() const { return handledSpaceDown_; }
    // Forgets a handled press (the window lost its keys).
    void reset() { handledSpaceDown_ = false; }

    // Widgets that keep every key typed into them: line edits, text editors, spin boxes and
    // editable combo boxes.
    static bool isTextInput(const QWidget* widget);
    // Whether `widget`, having the focus, keeps `event` from the window: every key of a text
    // input, and the arrow keys of the controls that move something with them (a boundary
    // grip, a slider, a combo box, the menu bar while it has the keys).
    static bool keepsKey(const QWidget* widget, const QKeyEvent& event);

  private:
    bool handledSpaceDown_ = false;
};

}  // namespace talvian
