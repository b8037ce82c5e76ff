#include "PauseListView.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include "Kit/AccessibleFactory.h"
#include "Kit/QtText.h"
#include "Model/FileNaming.h"
#include "Support/Localization.h"
#include "Support/NumberText.h"
#include "Workspace/Workspace.h"

namespace talvian {

namespace {

bool markChecked(const CutRegion& cut, const CutRowState& state) {
    return std::string_view(CutRowLook::markSymbol(cut, state)) == "checkmark";
}

// A pause of the list: read from the model by its region's id, so it stays the same item across
// re-ordering and lasts while its region is listed. The reviewed one holds the row widget.
class PauseRowAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
  public:
    PauseRowAccessible(PauseListView* view, const Uuid& id) : view_(view), id_(id) {}

    bool isValid() const override { return row().has_value(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(view_); }
    QAccessibleInterface* child(int index) const override {
        return index == 0 && holdsRowWidget() ? QAccessible::queryAccessibleInterface(&view_->rowWidget())
                                              : nullptr;
    }
    int childCount() const override { return holdsRowWidget() ? 1 : 0; }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child != nullptr && holdsRowWidget() && child->object() == &view_->rowWidget() ? 0 : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        QAccessibleInterface* widget = child(0);
        return widget != nullptr && widget->rect().contains(x, y) ? widget : nullptr;
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    void setText(QAccessible::Text, const QString&) override {}

    QString text(QAccessible::Text kind) const override {
        const auto at = row();
        if (!at) return {};
        if (kind == QAccessible::Description) return view_->sentenceOf(id_);
        if (kind != QAccessible::Name) return {};
        const PauseListModel& model = view_->model();
        const CutRegion& cut = model.cut(*at);
        return PauseListModel::spokenName(cut, model.state().rowState(cut));
    }
    QRect rect() const override {
        const auto at = row();
        if (!at) return {};
        const QRect local = view_->visualRect(view_->model().index(*at));
        return {view_->viewport()->mapToGlobal(local.topLeft()), local.size()};
    }
    QAccessible::State state() const override {
        QAccessible::State state;
        const auto at = row();
        if (!at) {
            state.invalid = true;
            return state;
        }
        const PauseListModel& model = view_->model();
        const CutRegion& cut = model.cut(*at);
        const CutRowState rowState = model.state().rowState(cut);
        state.checkable = true;
        state.checked = markChecked(cut, rowState);
        state.selected = rowState.selected || rowState.inBatch;
        state.selectable = true;
        // The list's keys act on the pause under review: its item has the focus with them.
        state.focusable = true;
        state.focused = rowState.selected && view_->hasFocus();
        state.disabled = rowState.disabled || !view_->isEnabled();
        state.invisible = !view_->isVisible();
        state.offscreen = !view_->viewport()->rect().intersects(view_->visualRect(model.index(*at)));
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    // Press reviews the pause, as a plain click on its time does; toggle is its mark.
    QStringList actionNames() const override {
        if (state().disabled || !row()) return {};
        return {pressAction(), toggleAction()};
    }
    void doAction(const QString& name) override {
        if (!actionNames().contains(name)) return;
        Workspace& workspace = view_->workspace();
        if (name == pressAction())
            workspace.selectCutRow(id_, false, false);
        else if (view_->model().state().batchMode)
            workspace.toggleBatchCut(id_, false);
        else
            workspace.toggleCut(id_);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

  private:
    std::optional<int> row() const { return view_ ? view_->model().rowOf(id_) : std::nullopt; }
    bool holdsRowWidget() const {
        const auto at = row();
        return at && *at == view_->delegate().widgetRow() && view_->rowWidget().isVisible();
    }

    QPointer<PauseListView> view_;
    Uuid id_;
};

// The list: one item per pause in order. The items are made when asked for and dropped once
// their region leaves the list.
class PauseListAccessible : public QAccessibleWidget {
  public:
    explicit PauseListAccessible(PauseListView* view) : QAccessibleWidget(view, QAccessible::List) {
        const auto prune = [this] { dropUnlisted(); };
        reset_ = QObject::connect(&view->model(), &QAbstractItemModel::modelReset, view, prune);
    }
    ~PauseListAccessible() override {
        QObject::disconnect(reset_);
        for (const auto& [id, item] : items_) QAccessible::deleteAccessibleInterface(item);
    }

    int childCount() const override { return view()->model().rowCount(); }
    QAccessibleInterface* child(int index) const override {
        const PauseListModel& model = view()->model();
        if (index < 0 || index >= model.rowCount()) return nullptr;
        const Uuid& id = model.cut(index).id;
        if (const auto found = items_.find(id); found != items_.end())
            return QAccessible::accessibleInterface(found->second);
        auto* item = new PauseRowAccessible(view(), id);
        items_.emplace(id, QAccessible::registerAccessibleInterface(item));
        return item;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (child == nullptr) return -1;
        for (const auto& [id, item] : items_)
            if (QAccessible::accessibleInterface(item) == child)
                return view()->model().rowOf(id).value_or(-1);
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint local = view()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = view()->indexAt(local);
        return index.isValid() ? child(index.row()) : nullptr;
    }
    // The item of `id` is made anew the next time it is asked for.
    void forget(const Uuid& id) {
        if (const auto found = items_.find(id); found != items_.end()) {
            QAccessible::deleteAccessibleInterface(found->second);
            items_.erase(found);
        }
    }
    // With the keys, the list's focus is on the pause under review.
    QAccessibleInterface* focusChild() const override {
        if (!view()->hasFocus()) return QAccessibleWidget::focusChild();
        const auto& id = view()->model().state().reviewID;
        const auto at = id ? view()->model().rowOf(*id) : std::nullopt;
        return at ? child(*at) : nullptr;
    }

  private:
    PauseListView* view() const { return static_cast<PauseListView*>(widget()); }
    void dropUnlisted() {
        std::erase_if(items_, [this](const auto& entry) {
            if (view()->model().rowOf(entry.first)) return false;
            QAccessible::deleteAccessibleInterface(entry.second);
            return true;
        });
    }

    mutable std::map<Uuid, QAccessible::Id> items_;
    QMetaObject::Connection reset_;
};

// The row widget: the group of the reviewed pause's controls, inside that pause's item.
class CutRowAccessible : public QAccessibleWidget {
  public:
    explicit CutRowAccessible(CutRow* row) : QAccessibleWidget(row, QAccessible::Grouping) {}

    QAccessibleInterface* parent() const override {
        for (QWidget* up = row()->parentWidget(); up != nullptr; up = up->parentWidget()) {
            auto* list = qobject_cast<PauseListView*>(up);
            if (list == nullptr) continue;
            QAccessibleInterface* listAccessible = QAccessible::queryAccessibleInterface(list);
            const auto at = list->model().rowOf(row()->cut().id);
            const bool placed = at && *at == list->delegate().widgetRow();
            QAccessibleInterface* item = placed ? listAccessible->child(*at) : nullptr;
            return item != nullptr ? item : listAccessible;
        }
        return QAccessibleWidget::parent();
    }

  private:
    CutRow* row() const { return static_cast<CutRow*>(widget()); }
};

}  // namespace

CutRowState PauseListState::rowState(const CutRegion& cut) const {
    CutRowState row;
    row.selected = reviewID && *reviewID == cut.id;
    row.batchMode = batchMode;
    row.inBatch = !batchIDs.empty() && batchIDs.contains(cut.id);
    row.disabled = disabled;
    return row;
}

PauseListModel::PauseListModel(QObject* parent) : QAbstractListModel(parent) {}

void PauseListModel::refresh(std::vector<CutRegion> cuts, PauseListState state) {
    const bool sameOrder = cuts.size() == cuts_.size() &&
                           std::equal(cuts.begin(), cuts.end(), cuts_.begin(),
                                      [](const CutRegion& a, const CutRegion& b) { return a.id == b.id; });
    if (!sameOrder) {
        beginResetModel();
        cuts_ = std::move(cuts);
        state_ = std::move(state);
        endResetModel();
        return;
    }
    // The rows to repaint: those whose region or row state differs.
    int first = -1;
    int last = -1;
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        if (cuts[i] == cuts_[i] && state.rowState(cuts[i]) == state_.rowState(cuts_[i])) continue;
        if (first < 0) first = static_cast<int>(i);
        last = static_cast<int>(i);
    }
    cuts_ = std::move(cuts);
    state_ = std::move(state);
    if (first >= 0) emit dataChanged(index(first), index(last));
}

int PauseListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(cuts_.size());
}

QVariant PauseListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const CutRegion& region = cut(index.row());
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return spokenName(region);
    return {};
}

QString PauseListModel::spokenName(const CutRegion& cut) {
    // The words of the rows: the list's title counts the pauses "待删除", the batch bar's
    // buttons "保留" them.
    const std::string decision = cut.remove ? L("待删除") : L("保留");
    return qt(L("%@，%@，%@", timeLabel(cut.start), L("%@ 秒", fixedDecimal(cut.duration(), 1)), decision));
}

QString PauseListModel::spokenName(const CutRegion& cut, const CutRowState& state) {
    if (!state.batchMode) return spokenName(cut);
    return qt(L("%@，%@", spokenName(cut).toStdString(), state.inBatch ? L("已选中") : L("未选中")));
}

std::optional<int> PauseListModel::rowOf(const Uuid& id) const {
    for (std::size_t i = 0; i < cuts_.size(); ++i)
        if (cuts_[i].id == id) return static_cast<int>(i);
    return std::nullopt;
}

PauseListDelegate::PauseListDelegate(Workspace& workspace, PauseListModel& model, QObject* parent)
    : QStyledItemDelegate(parent), workspace_(workspace), model_(model) {}

void PauseListDelegate::setWidgetRow(int row, const CutRow* widget) {
    widgetRow_ = row;
    widget_ = widget;
}

void PauseListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    // The row widget draws its own row.
    if (index.row() == widgetRow_) return;
    const CutRegion& cut = model_.cut(index.row());
    CutRowLook::paintCollapsed(*painter, QRectF(option.rect), cut, model_.state().rowState(cut));
}

int PauseListDelegate::rowWidth() const {
    return viewport_ ? std::max(1, viewport_->width() - 2 * spacing_) : 1;
}

QSize PauseListDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    // A narrow hint: the list stretches every row to its width, and never scrolls sideways.
    constexpr int kHintWidth = 1;
    if (index.row() == widgetRow_ && widget_) return {kHintWidth, widget_->heightForWidth(rowWidth())};
    return {kHintWidth, CutRowLook::kCollapsedHeight};
}

bool PauseListDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) {
    if (event->type() != QEvent::MouseButtonRelease || !index.isValid()) return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    const CutRegion cut = model_.cut(index.row());
    if (model_.state().disabled) return true;
    if (CutRowLook::markRect(QRectF(option.rect)).contains(mouse->position())) {
        if (model_.state().batchMode)
            workspace_.toggleBatchCut(cut.id, false);
        else
            workspace_.toggleCut(cut.id);
    } else {
        // Ctrl stands for the additive modifier, Shift extends from the batch anchor.
        workspace_.selectCutRow(cut.id, mouse->modifiers().testFlag(Qt::ControlModifier),
                                mouse->modifiers().testFlag(Qt::ShiftModifier));
    }
    return true;
}

void PauseListDelegate::announceSizeChange(int row) {
    if (row >= 0 && row < model_.rowCount()) emit sizeHintChanged(model_.index(row));
}

PauseListView::PauseListView(Workspace& workspace, PauseListModel& model, QWidget* parent)
    : QListView(parent), workspace_(workspace), model_(model) {
    installAccessibleFactory<PauseListAccessible, PauseListView>();
    installAccessibleFactory<CutRowAccessible, CutRow>();
    // Made first: every layout pass (already while the view is being set up) places it.
    rowWidget_ = new CutRow(workspace, viewport());
    rowWidget_->hide();
    setModel(&model_);
    delegate_ = new PauseListDelegate(workspace, model_, this);
    delegate_->setViewport(viewport(), kRowSpacing);
    setItemDelegate(delegate_);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Reached with Tab, never taken by a click, so the space bar still plays after one.
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(qt(L("停顿列表")));
    setFrameShape(QFrame::NoFrame);
    setSpacing(kRowSpacing);
    setUniformItemSizes(false);
    setResizeMode(QListView::Adjust);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMouseTracking(false);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);

    connect(rowWidget_, &CutRow::heightChanged, this,
            [this] { delegate_->announceSizeChange(delegate_->widgetRow()); });
    // Tab reaches the row's controls wherever the row is: the list brings each into view.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && rowWidget_->isAncestorOf(now)) showInViewport(*now);
    });
}

PauseListView::~PauseListView() {
    // Deleting a focused child moves the focus while the base classes are torn down: the
    // application's report must not reach this list then.
    if (qApp) disconnect(qApp, &QApplication::focusChanged, this, nullptr);
}

void PauseListView::showInViewport(QWidget& control) {
    const QRect place(control.mapTo(viewport(), QPoint(0, 0)), control.size());
    const QRect shown = viewport()->rect();
    int by = 0;
    if (place.bottom() > shown.bottom()) by = place.bottom() - shown.bottom() + kRowSpacing;
    // A control taller than the view shows its top.
    if (place.top() - by < shown.top()) by = place.top() - shown.top() - kRowSpacing;
    if (by == 0) return;
    verticalScrollBar()->setValue(verticalScrollBar()->value() + by);
    // The scroll moved the row, not the control inside it: what follows the control (its focus
    // ring) is told that it moved.
    QMoveEvent moved(control.pos(), control.pos());
    QCoreApplication::sendEvent(&control, &moved);
}

void PauseListView::setWidgetRow(std::optional<int> row) {
    const int wanted = row.value_or(-1);
    if (wanted == delegate_->widgetRow()) return placeRowWidget();
    const int before = delegate_->widgetRow();
    delegate_->setWidgetRow(wanted, rowWidget_);
    delegate_->announceSizeChange(before);
    delegate_->announceSizeChange(wanted);
    placeRowWidget();
}

void PauseListView::scrollRowToTop(int row) {
    if (row < 0 || row >= model_.rowCount()) return;
    executeDelayedItemsLayout();
    scrollTo(model_.index(row), QAbstractItemView::PositionAtTop);
    placeRowWidget();
}

QRect PauseListView::rowRect(int row) {
    executeDelayedItemsLayout();
    return visualRect(model_.index(row));
}

void PauseListView::updateGeometries() {
    QListView::updateGeometries();
    placeRowWidget();
}

void PauseListView::scrollContentsBy(int dx, int dy) {
    QListView::scrollContentsBy(dx, dy);
    placeRowWidget();
}

void PauseListView::keyPressEvent(QKeyEvent* event) {
    const auto& review = workspace_.review();
    const bool plainSpace =
        event->key() == Qt::Key_Space && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (!plainSpace || !review.batchMode || !review.reviewID || model_.state().disabled)
        return event->ignore();
    // A held key selects once, as a held Space presses a button once.
    if (!event->isAutoRepeat()) workspace_.toggleBatchCut(*review.reviewID, false);
    event->accept();
}

void PauseListView::focusInEvent(QFocusEvent* event) {
    // Not the item view's own: it would make the first row current and report it focused.
    QAbstractScrollArea::focusInEvent(event);
    rowWidget_->setFocusShown(true);
    viewport()->update();
    // After the refreshes already queued: a key that brought the focus here may have moved the
    // review too, and the item it reached is the one to hear. Its row comes into view first: the
    // list keeps its place when it is put in another order, which may leave the row outside.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (hasFocus() && rowWidget_->isVisible()) showInViewport(*rowWidget_);
            announceFocus(false);
        },
        Qt::QueuedConnection);
}

void PauseListView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    rowWidget_->setFocusShown(false);
    viewport()->update();
    focusedItem_.reset();
    forgetSentence();
}

void PauseListView::paintEvent(QPaintEvent* event) {
    QListView::paintEvent(event);
    // With no pause under review the ring goes round the list itself.
    if (!hasFocus() || rowWidget_->isVisible()) return;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    CutRowLook::paintFocusRing(painter, QRectF(viewport()->rect()));
}

QAccessibleInterface* PauseListView::item(const Uuid& id) {
    const auto at = model_.rowOf(id);
    if (!at) return nullptr;
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(this);
    return list != nullptr ? list->child(*at) : nullptr;
}

void PauseListView::announceReview() {
    const auto& id = model_.state().reviewID;
    const auto at = id ? model_.rowOf(*id) : std::nullopt;
    Announced now;
    if (at) {
        const CutRegion& cut = model_.cut(*at);
        const CutRowState state = model_.state().rowState(cut);
        now = {id, PauseListModel::spokenName(cut, state), markChecked(cut, state)};
    }
    const Announced before = std::exchange(announced_, now);
    if (now.id != before.id) forgetSentence();
    // Without a screen reader Qt drops every event: no item is made for nothing.
    if (!QAccessible::isActive()) return;
    if (now.id != before.id) {
        // The focus first: a screen reader speaks on it, and handles each event before it in turn.
        announceFocus(false);
        if (QAccessibleInterface* old = before.id ? item(*before.id) : nullptr) {
            QAccessibleEvent deselected(old, QAccessible::SelectionRemove);
            QAccessible::updateAccessibility(&deselected);
        }
        if (QAccessibleInterface* reviewed = now.id ? item(*now.id) : nullptr) {
            QAccessibleEvent selected(reviewed, QAccessible::Selection);
            QAccessible::updateAccessibility(&selected);
        }
        return;
    }
    QAccessibleInterface* reviewed = now.id ? item(*now.id) : nullptr;
    if (reviewed == nullptr || (now.name == before.name && now.checked == before.checked)) return;
    if (now.name != before.name) {
        QAccessibleEvent renamed(reviewed, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&renamed);
    }
    if (now.checked != before.checked) {
        QAccessible::State changed;
        changed.checked = true;
        QAccessibleStateChangeEvent flipped(reviewed, changed);
        QAccessible::updateAccessibility(&flipped);
    }
    if (hasFocus()) renewItem(*now.id);
    announceFocus(true);
}

bool PauseListView::speakWithReview(const QString& sentence) {
    const auto& id = model_.state().reviewID;
    if (!id || sentence.isEmpty()) return false;
    sentence_ = sentence;
    sentenceItem_ = id;
    sentencePending_ = true;
    // After the refreshes already queued: a renamed item, or the focus the list is about to
    // take, carries the sentence already; otherwise the item is focused again for it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!std::exchange(sentencePending_, false) || !hasFocus() || !QAccessible::isActive()) return;
            if (const auto& reviewed = model_.state().reviewID; reviewed && reviewed == sentenceItem_) {
                renewItem(*reviewed);
                announceFocus(true);
            }
        },
        Qt::QueuedConnection);
    return true;
}

void PauseListView::forgetSentence() {
    sentence_.clear();
    sentenceItem_.reset();
}

QString PauseListView::sentenceOf(const Uuid& id) const {
    return sentenceItem_ == id ? sentence_ : QString();
}

void PauseListView::renewItem(const Uuid& id) {
    auto* list = dynamic_cast<PauseListAccessible*>(QAccessible::queryAccessibleInterface(this));
    if (list == nullptr) return;
    list->forget(id);
    if (rowWidget_->cut().id != id) return;
    // The row widget and its controls lie inside that item. A screen reader keeps the parent it
    // was once told of every object it met (Qt 6.4's bridge tells it of no new parent, whatever
    // the event), so the row would lead it to the item just dropped, and a control taking the
    // focus could not be read. The row and every control in it are made anew with the item:
    // each is a new object, whose parents are asked for again.
    QList<QWidget*> widgets = rowWidget_->findChildren<QWidget*>();
    widgets.prepend(rowWidget_);
    for (QWidget* widget : widgets)
        if (QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(accessible));
}

void PauseListView::announceFocus(bool again) {
    const auto& id = model_.state().reviewID;
    if (!hasFocus() || !id || (!again && focusedItem_ == id)) return;
    QAccessibleInterface* reviewed = item(*id);
    if (reviewed == nullptr) return;
    focusedItem_ = id;
    sentencePending_ = false;
    QAccessibleEvent focused(reviewed, QAccessible::Focus);
    QAccessible::updateAccessibility(&focused);
}

void PauseListView::placeRowWidget() {
    const int row = delegate_ ? delegate_->widgetRow() : -1;
    if (row < 0 || row >= model_.rowCount()) {
        rowWidget_->hide();
        return;
    }
    const QRect rect = visualRect(model_.index(row));
    if (rect.isEmpty()) {
        rowWidget_->hide();
        return;
    }
    if (rowWidget_->geometry() != rect) rowWidget_->setGeometry(rect);
    rowWidget_->show();
}

}  // namespace talvian
