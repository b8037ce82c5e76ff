/*
 * Small shell widgets: a one-colour shape, a middle-eliding label that screen readers hear whole,
 * a rounded row button whose children pass clicks through, and helpers that show tooltips and
 * labels literally while giving spokenText as the accessible name or description. The alert
 * helpers build plain-text message boxes whose button roles decide what Return and Escape press. A
 * PanelRowButton is filled through row() and then finishRow() is called, or its children keep the
 * clicks.
 */
#include "ShellWidgets.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTextDocument>

#include "Kit/AccessibleFactory.h"
#include "Kit/Studio.h"
#include "Kit/StudioControls.h"
#include "Kit/StudioFocusRing.h"

namespace talvian {

namespace {

// Shared by the row's painted shape and its focus ring, so both outline the same corners.
constexpr double kRowCornerRadius = 10;

// Read as the static text it shows, whole; a name given to the label wins.
class ElidedLabelAccessible : public QAccessibleWidget {
  public:
    explicit ElidedLabelAccessible(ElidedLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}
    QString text(QAccessible::Text kind) const override {
        const QString own = QAccessibleWidget::text(kind);
        // Only the name is replaced, and only when none was set on the label; it uses spokenText
        // of the full text, not shownText, so an elided title is still read whole.
        if (kind == QAccessible::Name && own.isEmpty())
            return spokenText(static_cast<ElidedLabel*>(widget())->text());
        return own;
    }
};

}  // namespace

// ---- FilledShape

FilledShape::FilledShape(const QColor& color, double cornerRadius, QWidget* parent)
    : QWidget(parent), color_(color), cornerRadius_(cornerRadius) {}

void FilledShape::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A zero or negative radius fills the plain rectangle without antialiasing.
    if (cornerRadius_ <= 0) return painter.fillRect(rect(), color_);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
    painter.fillPath(shape, color_);
}

// ---- ElidedLabel

ElidedLabel::ElidedLabel(QWidget* parent) : QWidget(parent) {
    installAccessibleFactory<ElidedLabelAccessible, ElidedLabel>();
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text) {
    // An unchanged text returns early, so no relayout, repaint or NameChanged event is sent.
    if (text == text_) return;
    text_ = text;
    updateGeometry();
    update();
    // Screen readers are told to reread the name only when one is listening.
    if (QAccessible::isActive()) {
        QAccessibleEvent renamed(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&renamed);
    }
}

QString ElidedLabel::shownText() const {
    // Recomputed from the current width, so a resize alone changes what is drawn, keeping the
    // start and end with … between.
    return fontMetrics().elidedText(text_, Qt::ElideMiddle, width());
}

QSize ElidedLabel::sizeHint() const {
    // The preferred width is the whole unelided text, so layouts widen the label to show all of it
    // when they can.
    return {fontMetrics().horizontalAdvance(text_) + 1, fontMetrics().height()};
}

QSize ElidedLabel::minimumSizeHint() const {
    // Never narrower than three ellipsis widths, so a squeezed label keeps some visible text.
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) * 3, fontMetrics().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, shownText());
}

// ---- PanelRowButton

PanelRowButton::PanelRowButton(int padding, QWidget* parent)
    : QAbstractButton(parent), row_(new QHBoxLayout(this)) {
    row_->setContentsMargins(padding, padding, padding, padding);
    // Tab only: a click does not move focus onto the row.
    setFocusPolicy(Qt::TabFocus);
    setStudioFocusRing(*this, kRowCornerRadius);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PanelRowButton::keyPressEvent(QKeyEvent* event) {
    // pressOnReturn sees the key first; anything it does not handle falls to the button's default
    // handling, which presses on Space.
    if (!pressOnReturn(*this, *event)) QAbstractButton::keyPressEvent(event);
}

void PanelRowButton::finishRow() {
    // Only direct children: widgets added after this call are not made transparent.
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize PanelRowButton::sizeHint() const {
    return row_->sizeHint();
}

void PanelRowButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Pressed, the whole rounded panel dims to Studio's pressed opacity; children draw over it.
    painter.setOpacity(isDown() ? Studio::kPressedOpacity : 1.0);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kRowCornerRadius, kRowCornerRadius);
    painter.fillPath(shape, Studio::panel);
}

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
    // Plain text, so a file name in the message is not read as markup.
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
    // Without this, a QPushButton in a dialog becomes the default while focused.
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
