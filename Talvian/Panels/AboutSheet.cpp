#include "AboutSheet.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QShowEvent>
#include <QVBoxLayout>

#include "Kit/QtText.h"
#include "Kit/Studio.h"
#include "Kit/StudioControls.h"
#include "Kit/StudioLabel.h"
#include "Kit/StudioSurfaces.h"
#include "Support/AppConfiguration.h"
#include "Support/Localization.h"

namespace talvian {

namespace {

// Wide enough for the summary on one line at the body size; the height follows the texts.
constexpr int kWidth = 440;
constexpr int kPadding = 24;
constexpr int kIconPixels = 64;
constexpr int kTitlePixels = 17;

constexpr int kBelowIcon = 12;
constexpr int kBelowName = 4;
constexpr int kBelowVersion = 12;
constexpr int kAboveDivider = 20;
constexpr int kBelowDivider = 14;
constexpr double kDividerOpacity = 0.1;
// The sheet's edge, drawn as the divider is: where no window manager frames it, the sheet
// would melt into a card of the same colour behind it.
constexpr double kEdgeOpacity = 0.1;

QLabel* centred(QLabel* label) {
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    return label;
}

}  // namespace

std::string AboutSheet::title() {
    return L("关于 Talvian");
}

std::string AboutSheet::versionText() {
    return L("版本 %@", std::string(applicationVersion()));
}

std::string AboutSheet::summary() {
    return L("找出单人讲话录音中的停顿，逐一复核后导出更紧凑的版本。");
}

AboutSheet::AboutSheet(QWidget* parent) : QDialog(parent) {
    auto* stack = Studio::sheetColumn(*this, qt(title()), kPadding);
    // The window's width is fixed and its height follows the wrapped summary.
    stack->setSizeConstraint(QLayout::SetFixedSize);

    auto* icon = new QLabel(this);
    icon->setPixmap(Studio::applicationIcon().pixmap(kIconPixels, kIconPixels));
    icon->setAlignment(Qt::AlignHCenter);
    stack->addWidget(icon);
    stack->addSpacing(kBelowIcon);

    name_ = centred(makeLabel("Talvian", kTitlePixels, QFont::DemiBold, Studio::text, this));
    stack->addWidget(name_);
    stack->addSpacing(kBelowName);
    version_ = centred(makeLabel(versionText(), Studio::kBodyPixels, QFont::Normal, Studio::secondary, this));
    stack->addWidget(version_);
    stack->addSpacing(kBelowVersion);
    summary_ = centred(makeLabel(summary(), Studio::kBodyPixels, QFont::Normal, Studio::text, this));
    summary_->setFixedWidth(kWidth - 2 * kPadding);
    stack->addWidget(summary_);

    stack->addSpacing(kAboveDivider);
    auto* divider = new FilledShape(Studio::withOpacity(Qt::white, kDividerOpacity), 0, this);
    divider->setFixedHeight(1);
    stack->addWidget(divider);
    stack->addSpacing(kBelowDivider);

    auto* bar = new QHBoxLayout;
    bar->addStretch(1);
    // A Studio button is no push button, so Return does not close the sheet behind a screen
    // reader's back; the focus on it makes Space press it.
    close_ = new StudioButton(qt(L("关闭")), false, this);
    connect(close_, &QAbstractButton::clicked, this, &QDialog::reject);
    bar->addWidget(close_, 0, Qt::AlignVCenter);
    stack->addLayout(bar);

    // A screen reader says the dialog's name and description as it opens, whatever its own
    // rules for the labels inside: the texts as the sheet shows them.
    setAccessibleName(qt(title()));
    setAccessibleDescription(version_->text() + QStringLiteral("\n") + summary_->text());
    close_->setFocus(Qt::OtherFocusReason);
}

void AboutSheet::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    QPainter painter(this);
    painter.setPen(QPen(Studio::withOpacity(Qt::white, kEdgeOpacity), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

void AboutSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous()) close_->setFocus(Qt::OtherFocusReason);
}

}  // namespace talvian
