/*
 * Lets screen readers hear what matters without being flooded. A FocusSentence, a child object of
 * its widget found by its object name, swaps in a temporary description and restores the widget's
 * own when the focus truly leaves. QuietUntilShown swaps Qt's global accessibility update handler
 * for one that drops events of widgets in hidden windows and forwards the rest to the handler it
 * saved. The setters compare before setting, and PressableAccessible offers its press action only
 * while the widget is enabled.
 */
#include "AccessibleFactory.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFocusEvent>
#include <QWidget>

#include <utility>

namespace talvian {

namespace {

// Holds a sentence as the widget's description: from the focus it is given for until the focus
// leaves (or another sentence takes its place), then the widget's own description is back.
class FocusSentence : public QObject {
  public:
    FocusSentence(QWidget& widget, const QString& sentence)
        : QObject(&widget), widget_(widget), own_(widget.accessibleDescription()) {
        // The object name is how speakOnFocus finds an earlier sentence among the widget's direct
        // children.
        setObjectName(kName);
        setSpokenDescription(widget, sentence);
        widget.installEventFilter(this);
    }
    static constexpr const char* kName = "talvianFocusSentence";
    // Ends the sentence now.
    void end() {
        // Until deleteLater runs this object is still a child; clearing the name keeps
        // speakOnFocus from finding it and ending it twice.
        setObjectName(QString());
        widget_.removeEventFilter(this);
        setSpokenDescription(widget_, own_);
        deleteLater();
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The window losing the keys (another window, a menu) leaves the focus where it is.
        if (watched == &widget_ && event->type() == QEvent::FocusOut) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            // Focus lost to another window or a popup leaves the sentence in place; any other
            // reason ends it.
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) end();
        }
        // Only watches: the widget still receives every event.
        return false;
    }

  private:
    QWidget& widget_;
    QString own_;
};

}  // namespace

namespace {

// The handler that QuietUntilShown put aside, which the events it lets through go on to (none: the
// platform's bridge).
QAccessible::UpdateHandler besideQuiet = nullptr;

void passUnlessUnseen(QAccessibleEvent* event) {
    auto* widget = qobject_cast<QWidget*>(event->object());
    if (widget != nullptr && !widget->window()->isVisible()) return;
    // Reinstalls the saved handler for one call, so the event reaches it instead of coming back
    // here, then puts this filter back.
    const QAccessible::UpdateHandler quiet = QAccessible::installUpdateHandler(besideQuiet);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(quiet);
}

}  // namespace

QuietUntilShown::QuietUntilShown() {
    if (!QAccessible::isActive()) return;
    const QAccessible::UpdateHandler before = QAccessible::installUpdateHandler(&passUnlessUnseen);
    // A nested instance finds this filter already installed: it stays not outermost, and its end
    // leaves the saved handler alone.
    outermost_ = before != &passUnlessUnseen;
    if (outermost_) besideQuiet = before;
}

void QuietUntilShown::end() {
    // The exchange makes end idempotent, so the destructor after an explicit end does nothing.
    if (!std::exchange(outermost_, false)) return;
    QAccessible::installUpdateHandler(besideQuiet);
    besideQuiet = nullptr;
}

void speakOnFocus(QWidget& widget, const QString& sentence) {
    // Ending earlier sentences first restores the widget's own description, which the new sentence
    // then keeps as its own.
    for (QObject* earlier : widget.findChildren<QObject*>(FocusSentence::kName, Qt::FindDirectChildrenOnly))
        static_cast<FocusSentence*>(earlier)->end();
    if (!sentence.isEmpty()) new FocusSentence(widget, sentence);
}

void changeHeardOnFocus(QWidget& widget, const std::function<void()>& change) {
    const bool heard = widget.hasFocus() && QAccessible::isActive();
    if (heard)
        if (QAccessibleInterface* met = QAccessible::queryAccessibleInterface(&widget))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(met));
    if (change) change();
    if (!heard) return;
    QAccessibleEvent focused(&widget, QAccessible::Focus);
    QAccessible::updateAccessibility(&focused);
}

bool setTextHeardOnFocus(QAbstractButton& button, const QString& text) {
    if (button.text() == text) return false;
    changeHeardOnFocus(button, [&] { button.setText(text); });
    return true;
}

void setSpokenName(QWidget& widget, const QString& name) {
    if (widget.accessibleName() != name) widget.setAccessibleName(name);
}

void setSpokenDescription(QWidget& widget, const QString& description) {
    if (widget.accessibleDescription() != description) widget.setAccessibleDescription(description);
}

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
