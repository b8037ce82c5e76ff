#pragma once
// The card a panel is shown in over the dimmed window. The window behind stays as it is while
// the panel is open (disabling each of its controls would make a screen reader hear every one
// of them change, and the panel only seconds later): the dimmer takes the pointer, and the card
// keeps the keyboard, Tab and Shift+Tab going round its own controls. Main thread.

#include <vector>

#include "Kit/StudioControls.h"

namespace talvian {

// The controls under `root` that Tab stops on (shown, enabled, taking the focus from Tab), in
// the window's focus order.
std::vector<QWidget*> tabStops(QWidget& root);

class PanelCard : public StudioCard {
    Q_OBJECT

  public:
    explicit PanelCard(QWidget* parent) : StudioCard(parent) {}

    // Moves the focus to the card's next (or previous) control, from its last to its first and
    // back; from outside the card to its first (or last). True: the key is used either way.
    bool moveFocus(bool next);

  protected:
    bool focusNextPrevChild(bool next) override { return moveFocus(next); }
};

}  // namespace talvian
