#pragma once
// Surfaces the window's bars, screens and panels are laid out on: a shape filled with one
// colour, and the rounded rows of the start screen that press like buttons. Main thread.

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

class QHBoxLayout;

namespace talvian {

// A surface filled with one colour, square or with rounded corners: rules, the dimmer, cards.
class FilledShape : public QWidget {
    Q_OBJECT

  public:
    FilledShape(const QColor& color, double cornerRadius, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor color_;
    double cornerRadius_;
};

// A button whose label is a row of child widgets on a rounded Studio::panel rectangle. Focused,
// it shows the Studio focus mark, and Space, Return and Enter press it.
class PanelRowButton : public QAbstractButton {
    Q_OBJECT

  public:
    // `padding` on every side of the row; the corner radius is 10.
    PanelRowButton(int padding, QWidget* parent = nullptr);
    // The row the caller fills; children ignore the pointer so the button gets the clicks.
    QHBoxLayout& row() { return *row_; }
    // Call after filling the row.
    void finishRow();
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QHBoxLayout* row_;
};

}  // namespace talvian
