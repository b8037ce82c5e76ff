#pragma once
// Small widgets the shell's views share: labels in the Studio fonts, filled surfaces, a title
// that elides in the middle, the rounded rows of the start screen and alerts. Main thread.

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QMessageBox>
#include <QWidget>

#include <string>
#include <string_view>

#include "Kit/QtText.h"
#include "Kit/StudioLabel.h"

class QAction;
class QHBoxLayout;
class QPushButton;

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

// One line of text that elides in the middle when it does not fit. Screen readers meet a static
// text named by the whole text (spokenText), never the elided one.
class ElidedLabel : public QWidget {
    Q_OBJECT

  public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    void setText(const QString& text);
    const QString& text() const { return text_; }
    // The text as drawn in the current width.
    QString shownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString text_;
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

// A tooltip that shows `text` literally: Qt draws a tooltip that looks like HTML as HTML, and a
// file name may look like HTML (and name a local image).
QString plainToolTip(const QString& text);
// Shows `text` in `label` and gives screen readers its plain words (spokenText) as the label's
// name: for every label that may show a file name or path.
void setShownText(QLabel& label, const QString& text);
// Shows `text` literally as the tooltip of `widget` and gives screen readers its plain words
// (spokenText) as the description, not the markup that keeps the drawing literal.
void setPlainToolTip(QWidget& widget, const QString& text);
// The same for an item of a menu.
void setPlainToolTip(QAction& action, const QString& text);

// An alert: `text` as plain text under `title`, no icon and no button yet.
QMessageBox* makeAlert(const std::string& title, const QString& text, QWidget* parent);
// Gives screen readers the alert's text and informative text as their plain words (spokenText);
// for an alert that shows a file name, after its texts are set.
void setSpokenAlertTexts(QMessageBox& alert);
// A button of an alert. Never a default button: Return does not answer an alert by chance.
QPushButton* addAlertButton(QMessageBox& alert, const std::string& text, QMessageBox::ButtonRole role);
// The one answer of a notice ("知道了"): its escape and default button, so Esc, Return and Enter
// all close it.
QPushButton* addNoticeAnswer(QMessageBox& notice, const std::string& text);
// A button beside a notice's answer ("复制路径"): Return presses it while it has the focus, and
// the answer again once the focus leaves it.
QPushButton* addNoticeAction(QMessageBox& notice, const std::string& text);

}  // namespace talvian
