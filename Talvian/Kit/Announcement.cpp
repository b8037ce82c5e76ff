#include "Announcement.h"

#include <QAccessible>

namespace talvian {

void announce(QAccessibleEvent& event) {
    if (QAccessible::isActive()) return QAccessible::updateAccessibility(&event);
    // Qt offers no way to read the handler but to swap it.
    const QAccessible::UpdateHandler watcher = QAccessible::installUpdateHandler(nullptr);
    QAccessible::installUpdateHandler(watcher);
    if (watcher != nullptr) watcher(&event);
}

}  // namespace talvian
