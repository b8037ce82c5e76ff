#pragma once
// Gives the keyboard focus back to a control that lost it by being disabled. Qt moves the focus
// of a control that is disabled to the next control (or to none, when a container around it is
// disabled) and leaves it there, so a control disabled for a moment (the play button while an
// audition loads) would throw the focus away for good. Once the control is enabled again it
// takes the focus back, as long as the focus is still where Qt put it: a person who moved it
// meanwhile keeps their choice. Watches one window. Main thread.

#include <QObject>
#include <QPointer>

class QWidget;

namespace talvian {

class FocusReturn : public QObject {
    Q_OBJECT

  public:
    // Watches the controls of `window`, which outlives this object (its child, say).
    explicit FocusReturn(QWidget& window);
    ~FocusReturn() override;

    // The control waiting to take the focus back; null when none.
    QWidget* waiting() const { return disabled_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void focusChanged(QWidget* old, QWidget* now);
    void enabledAgain(QWidget& control);

    QWidget& window_;
    // The control that lost the focus by being disabled, and where the focus went then (null:
    // nowhere in the window).
    QPointer<QWidget> disabled_;
    QPointer<QWidget> fallback_;
};

}  // namespace talvian
