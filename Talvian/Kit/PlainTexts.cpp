#include "PlainTexts.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTextDocument>

#include "AccessibleFactory.h"
#include "QtText.h"
#include "StudioControls.h"

namespace talvian {

QString plainToolTip(const QString& text) {
    // No text, no tooltip: an empty paragraph would still be read out as markup.
    if (text.isEmpty()) return {};
    // Escaped into a paragraph of its own, the text is rich text Qt shows as it is, on one line.
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap);
}

void setShownText(QLabel& label, const QString& text) {
    label.setText(text);
    setSpokenName(label, spokenText(text));
}

void setPlainToolTip(QWidget& widget, const QString& text) {
    widget.setToolTip(plainToolTip(text));
    setSpokenDescription(widget, spokenText(text));
}

void setPlainToolTip(QAction& action, const QString& text) {
    action.setToolTip(plainToolTip(text));
    setStudioAccessibleDescription(action, spokenText(text));
}

QMessageBox* makeAlert(const std::string& title, const QString& text, QWidget* parent) {
    auto* alert = new QMessageBox(QMessageBox::NoIcon, QString::fromStdString(title), text,
                                  QMessageBox::NoButton, parent);
    alert->setTextFormat(Qt::PlainText);
    return alert;
}

void setSpokenAlertTexts(QMessageBox& alert) {
    // Qt's own labels of the alert, by the names it gives them.
    for (const char* name : {"qt_msgbox_label", "qt_msgbox_informativelabel"})
        if (auto* label = alert.findChild<QLabel*>(QLatin1String(name)))
            setSpokenName(*label, spokenText(label->text()));
}

QPushButton* addAlertButton(QMessageBox& alert, const std::string& text, QMessageBox::ButtonRole role) {
    QPushButton* button = alert.addButton(QString::fromStdString(text), role);
    button->setAutoDefault(false);
    return button;
}

QPushButton* addNoticeAnswer(QMessageBox& notice, const std::string& text) {
    QPushButton* answer = addAlertButton(notice, text, QMessageBox::RejectRole);
    notice.setEscapeButton(answer);
    // The default also takes the focus when the notice opens.
    notice.setDefaultButton(answer);
    return answer;
}

QPushButton* addNoticeAction(QMessageBox& notice, const std::string& text) {
    QPushButton* action = addAlertButton(notice, text, QMessageBox::ActionRole);
    // Default only while focused: the notice has its answer as its default, so nothing else
    // is pressed by chance.
    action->setAutoDefault(true);
    return action;
}

}  // namespace talvian
