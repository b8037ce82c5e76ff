#include "PanelCard.h"

#include <QApplication>

#include <algorithm>
#include <vector>

namespace talvian {

std::vector<QWidget*> tabStops(QWidget& root) {
    std::vector<QWidget*> stops;
    for (QWidget* widget = root.nextInFocusChain(); widget != nullptr && widget != &root;
         widget = widget->nextInFocusChain()) {
        if (root.isAncestorOf(widget) && widget->isVisible() && widget->isEnabled() &&
            (widget->focusPolicy() & Qt::TabFocus))
            stops.push_back(widget);
    }
    return stops;
}

bool PanelCard::moveFocus(bool next) {
    // What Qt itself would stop on: a control that hands its focus to another is not a stop.
    std::vector<QWidget*> stops = tabStops(*this);
    std::erase_if(stops, [](QWidget* stop) { return stop->focusProxy() != nullptr; });
    if (stops.empty()) return true;
    QWidget* focus = QApplication::focusWidget();
    // A control inside a stop (a field's own parts) counts as that stop.
    const auto at = std::find_if(stops.begin(), stops.end(), [focus](QWidget* stop) {
        return focus != nullptr && (focus == stop || stop->isAncestorOf(focus));
    });
    const auto count = static_cast<std::ptrdiff_t>(stops.size());
    std::ptrdiff_t index = 0;
    if (at == stops.end())
        index = next ? 0 : count - 1;
    else
        index = ((at - stops.begin()) + (next ? 1 : count - 1)) % count;
    stops[static_cast<std::size_t>(index)]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

}  // namespace talvian
