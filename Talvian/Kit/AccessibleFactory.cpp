#include "AccessibleFactory.h"

#include <QWidget>

namespace talvian {

QStringList PressableAccessible::actionNames() const {
    QStringList names;
    if (widget()->isEnabled()) names << pressAction();
    return names + QAccessibleWidget::actionNames();
}

void PressableAccessible::doAction(const QString& name) {
    if (name != pressAction()) return QAccessibleWidget::doAction(name);
    if (widget()->isEnabled()) press();
}

}  // namespace talvian
