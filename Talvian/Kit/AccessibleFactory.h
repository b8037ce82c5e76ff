#pragma once
// Screen-reader interfaces for the controls that paint themselves.

#include <QAccessible>
#include <QAccessibleWidget>
#include <QString>
#include <QStringList>

#include <functional>

class QAbstractButton;
class QWidget;

namespace talvian {

// Give `widget` the name or the description screen readers read. Qt announces every setting,
// even of the same words, and a screen reader that hears a text again and again (a refresh at
// each tick of playback) falls behind what the person does: only a change is announced.
void setSpokenName(QWidget& widget, const QString& name);
void setSpokenDescription(QWidget& widget, const QString& description);
// Makes `sentence` part of what screen readers read of `widget` when it next takes the focus:
// its description until the focus leaves it, then its own description again. A change of a
// label or a description while the focus stays put is not read out; a control that takes the
// focus is, with its description. Nothing for an empty sentence.
void speakOnFocus(QWidget& widget, const QString& sentence);

// Makes `change` of `widget` heard while `widget` keeps the focus (a new name, or a state the
// platform's bridge does not pass on, as expanded): screen readers read a control out as it takes
// the focus, and of a focused one that changes they say nothing, or a malformed name. The focused
// widget is met as a new object, made before the change so that the change's own events are of
// an object the screen reader has not met yet, and takes the focus again. Without the focus (or
// without a screen reader) only `change` runs.
void changeHeardOnFocus(QWidget& widget, const std::function<void()>& change);
// Gives `button` its `text`, heard by that new name while it keeps the focus (a button pressed
// from the keyboard that now offers the opposite); whether the text changed.
bool setTextHeardOnFocus(QAbstractButton& button, const QString& text);

// While it lives, changes to widgets in windows not yet shown (a panel being made on its own) are
// not told to screen readers; the rest are. A panel sets its controls' names, values and states
// one by one as it is made, and a screen reader handles every event in turn, all before the focus
// the panel takes as it shows: the hundred changes no one could see held back what it spoke. It
// reads the panel whole as it shows. The panel's objects are new, so no screen reader holds an
// older word of them. A nested one leaves it to the outermost. Main thread.
class QuietUntilShown {
  public:
    QuietUntilShown();
    ~QuietUntilShown() { end(); }
    QuietUntilShown(const QuietUntilShown&) = delete;
    QuietUntilShown& operator=(const QuietUntilShown&) = delete;
    // Everything is told again from here on.
    void end();

  private:
    bool outermost_ = false;
};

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
