#pragma once
// Texts that may hold a file name, which Qt could take for markup, shown literally and given to
// screen readers as their plain words (spokenText): labels' texts, tooltips and alerts. Main
// thread.

#include <QMessageBox>
#include <QString>

#include <string>

class QAction;
class QLabel;
class QPushButton;
class QWidget;

namespace talvian {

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
