#include "FittingScrollArea.h"

#include <QApplication>
#include <QLayout>
#include <QScrollBar>
#include <QVBoxLayout>

namespace talvian {

namespace {

// Room kept below (or above) a control scrolled into view, for its focus mark.
constexpr int kShowWholeMargin = 6;

}  // namespace

FittingScrollArea::FittingScrollArea(QWidget* content, QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    viewport()->setAutoFillBackground(false);
    setWidget(content);
    content->setAutoFillBackground(false);
    // QScrollArea follows the focus only when Tab moves it from inside; a click, a shortcut or a
    // Tab from the pinned buttons below reach its controls too.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && widget() && widget()->isAncestorOf(now)) ensureWidgetVisible(now);
    });
}

FittingScrollArea::~FittingScrollArea() {
    // Deleting a focused control moves the focus while the base classes are torn down: the
    // application's report must not reach this area then.
    if (qApp) disconnect(qApp, &QApplication::focusChanged, this, nullptr);
}

QSize FittingScrollArea::sizeHint() const {
    // No frame: the content's own hint, whole.
    return widget() ? widget()->sizeHint() : QScrollArea::sizeHint();
}

QSize FittingScrollArea::minimumSizeHint() const {
    if (!widget()) return QScrollArea::minimumSizeHint();
    return {widget()->minimumSizeHint().width() + verticalScrollBar()->sizeHint().width(), 0};
}

bool FittingScrollArea::hasHeightForWidth() const {
    return widget() && widget()->hasHeightForWidth();
}

int FittingScrollArea::heightForWidth(int width) const {
    return widget() ? widget()->heightForWidth(width) : QScrollArea::heightForWidth(width);
}

void FittingScrollArea::showWhole(QWidget& descendant) {
    FittingScrollArea* area = nullptr;
    for (QWidget* up = descendant.parentWidget(); up && !area; up = up->parentWidget())
        area = qobject_cast<FittingScrollArea*>(up);
    if (!area || !area->widget() || !area->widget()->isAncestorOf(&descendant)) return;
    // Rows shown in this turn have no place yet: the content takes its new height (a layout
    // request is where the scroll area sizes it), then places its rows in it.
    QLayout* content = area->widget()->layout();
    if (content) content->activate();
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(area, &request);
    if (content) content->activate();
    area->ensureWidgetVisible(&descendant, 0, kShowWholeMargin);
}

void layOutScrollingPanel(QWidget& panel, QWidget* body, QLayout* buttons, int padding, int spacing) {
    if (QLayout* stack = body->layout()) stack->setContentsMargins(padding, padding, padding, 0);
    auto* column = new QVBoxLayout(&panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new FittingScrollArea(body, &panel), 1);
    auto* row = new QWidget(&panel);
    buttons->setContentsMargins(padding, spacing, padding, padding);
    row->setLayout(buttons);
    column->addWidget(row);
}

}  // namespace talvian
