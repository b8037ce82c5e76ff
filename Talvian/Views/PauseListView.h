#pragma once
// The scrolling list of the pause list panel: a model over the controller's review order, a
// painter of the collapsed rows, and a list view that lays one real row widget over the row
// under review. Thousands of pauses stay cheap: a refresh that keeps the order only repaints
// the rows that changed, and only the reviewed row is a widget.
//
// The list is the keyboard's home in the editor: a Tab stop named "停顿列表" whose keys go on
// to the window (↑/↓ review, the space bar plays), but for the space bar in 选择, which selects
// the pause under review as its mark does. Screen readers meet a list with one item per
// pause, named by its time, length and decision (in 选择 also whether it is selected, which
// its checked state means there), checked like its mark, pressed to review the pause and
// toggled like its mark; the reviewed item holds the row widget with its controls. Each move of
// the review selects the new item and, while the list has the keys, focuses it; a new decision
// renames it. Main thread.

#include <QAbstractListModel>
#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>

#include <optional>
#include <set>
#include <vector>

#include "CutRow.h"
#include "Model/CoreTypes.h"

class QAccessibleInterface;

namespace talvian {

class Workspace;

// What every row reads of the controller besides its own region.
struct PauseListState {
    std::optional<Uuid> reviewID;
    bool batchMode = false;
    std::set<Uuid> batchIDs;
    bool disabled = false;
    bool operator==(const PauseListState&) const = default;
    CutRowState rowState(const CutRegion& cut) const;
};

class PauseListModel : public QAbstractListModel {
    Q_OBJECT

  public:
    explicit PauseListModel(QObject* parent = nullptr);

    // Takes the new list. The same ids in the same order only report the rows whose region or
    // state changed; any other change resets the model.
    void refresh(std::vector<CutRegion> cuts, PauseListState state);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const std::vector<CutRegion>& cuts() const { return cuts_; }
    const PauseListState& state() const { return state_; }
    const CutRegion& cut(int row) const { return cuts_[static_cast<std::size_t>(row)]; }
    // The row of a region; nullopt when it is not listed.
    std::optional<int> rowOf(const Uuid& id) const;
    // What a row reads as: its start time, its length and its decision, in words
    // ("00:15.7，1.4 秒，待删除").
    static QString spokenName(const CutRegion& cut);
    // What a row's item reads as in `state`: its spokenName, and in 选择, where its checked state
    // means selected and no longer 待删除, whether it is selected ("…，待删除，已选中").
    static QString spokenName(const CutRegion& cut, const CutRowState& state);

  private:
    std::vector<CutRegion> cuts_;
    PauseListState state_;
};

// Paints the collapsed rows and turns clicks on them into the controller's selection calls.
class PauseListDelegate : public QStyledItemDelegate {
    Q_OBJECT

  public:
    PauseListDelegate(Workspace& workspace, PauseListModel& model, QObject* parent = nullptr);

    // The row drawn by the row widget instead (its height is the widget's); -1 for none.
    void setWidgetRow(int row, const CutRow* widget);
    int widgetRow() const { return widgetRow_; }
    // Rows are as wide as the viewport less the spacing at both sides.
    void setViewport(const QWidget* viewport, int spacing) {
        viewport_ = viewport;
        spacing_ = spacing;
    }
    int rowWidth() const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // The row's height changed: the list lays itself out again.
    void announceSizeChange(int row);

  private:
    Workspace& workspace_;
    PauseListModel& model_;
    int widgetRow_ = -1;
    const CutRow* widget_ = nullptr;
    const QWidget* viewport_ = nullptr;
    int spacing_ = 0;
};

class PauseListView : public QListView {
    Q_OBJECT

  public:
    // Gap between rows and around them.
    static constexpr int kRowSpacing = 6;

    PauseListView(Workspace& workspace, PauseListModel& model, QWidget* parent = nullptr);
    ~PauseListView() override;

    Workspace& workspace() const { return workspace_; }
    PauseListModel& model() const { return model_; }

    // Puts the one row widget over `row` (hidden for none); the widget is kept and reused.
    void setWidgetRow(std::optional<int> row);
    CutRow& rowWidget() const { return *rowWidget_; }
    PauseListDelegate& delegate() const { return *delegate_; }
    // Scrolls `row` to the top of the visible area at once; the end of the list stops it.
    void scrollRowToTop(int row);
    // The rectangle of a row in viewport coordinates, after any pending layout.
    QRect rowRect(int row);

    // Tells screen readers what became of the pause under review since the last call: another
    // pause (the old item loses the selection, the new one gets it, and the focus while the
    // list has it), or a new decision on the same pause (its name and checked state change,
    // and it is focused again as a new item: a screen reader reads out only a newly focused
    // item, never a renamed one). Called after every refresh of the model, also one that
    // rebuilt it.
    void announceReview();
    // Gives the item under review `sentence` (the result of what the person did) as its
    // description, read with it when it takes the focus; while the list has the focus, the item
    // is focused again as a new item now. The sentence goes once the review moves on or the
    // list loses the focus. False when no pause is under review (nothing took the sentence).
    bool speakWithReview(const QString& sentence);
    // The sentence the item of `id` reads as its description; empty for every other item.
    QString sentenceOf(const Uuid& id) const;

  protected:
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    // Every key goes on to the window (the review keys and the space bar are the window's), but
    // for the space bar in 选择.
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void placeRowWidget();
    // The reviewed item takes the screen reader's focus while the list has the keys; `again`
    // repeats it for the item focused last.
    void announceFocus(bool again);
    // The item of the listed region `id` (made on first use).
    QAccessibleInterface* item(const Uuid& id);
    // Replaces the item of `id` with a new one, which screen readers meet as a new object; the
    // row widget and its controls inside it as well.
    void renewItem(const Uuid& id);
    // The sentence of speakWithReview goes (the review moved on, the focus left).
    void forgetSentence();
    // Scrolls so that `control` of the row widget is inside the visible area.
    void showInViewport(QWidget& control);

    // What screen readers were last told of the reviewed pause.
    struct Announced {
        std::optional<Uuid> id;
        QString name;
        bool checked = false;
    };

    Workspace& workspace_;
    PauseListModel& model_;
    PauseListDelegate* delegate_ = nullptr;
    CutRow* rowWidget_;
    Announced announced_;
    // The region whose item was focused last while the list had the keys.
    std::optional<Uuid> focusedItem_;
    // The sentence the reviewed item reads (speakWithReview), and that item's region.
    QString sentence_;
    std::optional<Uuid> sentenceItem_;
    bool sentencePending_ = false;  // not yet heard with the item
};

}  // namespace talvian
