#pragma once
// Telling screen readers about a change the widgets make themselves (a new item focused, a
// name or a state changed). Main thread.

class QAccessibleEvent;

namespace talvian {

// Passes `event` to Qt's accessibility, which hands it to the platform's screen-reader bridge
// while one listens. Without a listening bridge Qt drops it before any update handler sees it;
// an update handler installed to watch the events (QAccessible::installUpdateHandler: an
// accessibility test, a logging tool) hears it all the same.
void announce(QAccessibleEvent& event);

}  // namespace talvian
