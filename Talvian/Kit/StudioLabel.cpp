/*
 * Builds the kit's labels: plain QLabels given a Studio font, a colour and a dimmed disabled
 * colour, fixed-size symbol labels, and ElidedLabel, a widget that paints its own text.
 * ElidedLabel keeps the whole text in text_, and each paint cuts it in the middle to the current
 * width. Screen readers instead get the whole text through ElidedLabelAccessible, which passes it
 * through spokenText. setText ties these together: it asks for a new layout, a repaint, and a
 * NameChanged event so screen readers read the label again.
 */
#include "StudioLabel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>

#include "AccessibleFactory.h"
#include "QtText.h"
#include "Studio.h"

namespace talvian {

namespace {

// Read as the static text it shows, whole; a name given to the label wins.
class ElidedLabelAccessible : public QAccessibleWidget {
  public:
    explicit ElidedLabelAccessible(ElidedLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}
    QString text(QAccessible::Text kind) const override {
        const QString own = QAccessibleWidget::text(kind);
        // A name set on the widget wins; only when it is empty is text() used, never shownText(),
        // so the reader hears what elision cut.
        if (kind == QAccessible::Name && own.isEmpty())
            return spokenText(static_cast<ElidedLabel*>(widget())->text());
        return own;
    }
};

}  // namespace

QLabel* makeLabel(const std::string& text, int pixels, QFont::Weight weight, const QColor& color,
                  QWidget* parent) {
    auto* label = new QLabel(QString::fromStdString(text), parent);
    label->setFont(Studio::font(pixels, weight));
    label->setForegroundRole(QPalette::WindowText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Disabled, QPalette::WindowText,
                     Studio::withOpacity(color, Studio::kDisabledOpacity));
    label->setPalette(palette);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel* makeSymbol(std::string_view name, int pixels, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(Studio::symbol(name, pixels, color));
    // Fixed to the pixmap's square, so a layout neither stretches nor squeezes the symbol.
    label->setFixedSize(pixels, pixels);
    return label;
}

// ---- ElidedLabel

ElidedLabel::ElidedLabel(QWidget* parent) : QWidget(parent) {
    installAccessibleFactory<ElidedLabelAccessible, ElidedLabel>();
    // The height stays one line of the font, from sizeHint; only the width follows the layout.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text) {
    // An unchanged text skips the relayout, the repaint and a needless NameChanged announcement.
    if (text == text_) return;
    text_ = text;
    // sizeHint's width is measured from the text, so the layout must ask again.
    updateGeometry();
    update();
    if (QAccessible::isActive()) {
        QAccessibleEvent renamed(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&renamed);
    }
}

QString ElidedLabel::shownText() const {
    return fontMetrics().elidedText(text_, Qt::ElideMiddle, width());
}

QSize ElidedLabel::sizeHint() const {
    // The preferred width fits the whole text, so at its hint the label shows it uncut.
    return {fontMetrics().horizontalAdvance(text_) + 1, fontMetrics().height()};
}

QSize ElidedLabel::minimumSizeHint() const {
    // The layout may shrink the label to three ellipsis widths, below which middle elision has
    // nothing to show.
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) * 3, fontMetrics().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, shownText());
}

}  // namespace talvian
