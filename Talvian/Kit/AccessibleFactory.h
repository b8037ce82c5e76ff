#pragma once
// Screen-reader interfaces for the controls that paint themselves.

#include <QAccessible>
#include <QAccessibleWidget>
#include <QString>
#include <QStringList>

namespace talvian {

// Lets screen readers read every `Widget` (exactly that class, not a subclass) through
// `Accessible(widget)`. Installs the factory once per pair; main thread.
template <class Accessible, class Widget>
void installAccessibleFactory() {
    static const bool installed =
        (QAccessible::installFactory([](const QString& key, QObject* object) -> QAccessibleInterface* {
             auto* widget = qobject_cast<Widget*>(object);
             if (widget == nullptr || key != QLatin1String(Widget::staticMetaObject.className()))
                 return nullptr;
             return new Accessible(widget);
         }),
         true);
    (void)installed;
}

// A control that assistive technology presses: it offers the "press" action while its widget is
// enabled, and the action does what a click does (press()); nothing while it is disabled.
// Main thread.
class PressableAccessible : public QAccessibleWidget {
  public:
    PressableAccessible(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

    QStringList actionNames() const override;
    void doAction(const QString& name) override;

  protected:
    // What the press does; called only while the widget is enabled.
    virtual void press() = 0;
};

}  // namespace talvian
