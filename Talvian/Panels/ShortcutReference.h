#pragma once
// The keyboard shortcut sheet: a fixed table of the application's shortcuts in groups, narrowed
// by a search that understands modifier names ("cmd", "ctrl", "option", "alt", "shift",
// "space"). It reads nothing from the controller and changes nothing in the edit; its only
// state is its search text and its focus. The list scrolls from the keyboard: ↑/↓, PageUp/
// PageDown, Home/End, typed in the search field (Home and End also move its cursor) or in the
// list itself, which is a Tab stop. Window-modal over the main window, opened with open(); each
// showing should get a fresh sheet (nothing survives a close). Main thread.

#include <QDialog>
#include <QString>

#include <optional>
#include <vector>

class QAbstractButton;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace talvian {

// One shortcut: the operation, its keys as displayed (the menu chords as the menus write them,
// "Ctrl+Shift+O"), and an optional remark. Identified by `action`.
struct ShortcutRow {
    QString action;
    QString keys;
    std::optional<QString> note;
    bool operator==(const ShortcutRow&) const = default;
};

// A titled group of shortcuts. Identified by `title`.
struct ShortcutGroup {
    QString title;
    std::vector<ShortcutRow> rows;
    bool operator==(const ShortcutGroup&) const = default;
};

class ShortcutReference : public QDialog {
    Q_OBJECT

  public:
    // 560 × 600, window-modal, the search field focused when shown.
    explicit ShortcutReference(QWidget* parent = nullptr);

    // ---- The table and its search (pure)

    // The 18 shortcuts in 5 groups, localised, built once on first use.
    static const std::vector<ShortcutGroup>& groups();
    // The search fold: compatibility-decomposed, non-spacing marks dropped, case-folded (so
    // full-width Latin and capitals match their plain small letters); then the modifier names
    // ("command", "control", "ctrl", "cmd"; "option", "alt"; "shift") and the Mac's signs become
    // one internal token per modifier, never shown, and "space" becomes "空格"; then whitespace
    // and "+" are dropped and each run of modifier tokens is put in one order, Ctrl last. Used
    // alike for the query and for every row.
    static QString searchText(const QString& text);
    // The groups with the rows whose folded group title + action + keys + note contain the
    // folded query, in table order; groups left without rows are left out. An empty folded
    // query keeps everything.
    static std::vector<ShortcutGroup> matches(const QString& query);
    // "17 项操作" for an empty typed query, else "<n> 项匹配" (also for a query that folds to
    // nothing, such as spaces).
    static QString countText(const QString& query);

    // ---- The sheet as shown

    QString query() const;
    // The parts, for tests and the window.
    QLineEdit& searchField() const { return *field_; }
    QAbstractButton& clearButton() const { return *clear_; }
    QLabel& countLabel() const { return *count_; }
    QScrollArea& list() const { return *scroll_; }
    QWidget& noMatchState() const { return *noMatch_; }
    QAbstractButton& closeButton() const { return *close_; }
    // The Ctrl+F shortcut, a button named "查找快捷键" that draws nothing.
    QAbstractButton& findButton() const { return *find_; }

  protected:
    void showEvent(QShowEvent* event) override;
    // The list's keys, in the search field and in the list.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Section {
        QWidget* widget = nullptr;
        std::vector<QWidget*> rows;  // parallel to the group's rows
    };

    // The constructor's steps, top to bottom: each adds its part to the sheet's `stack`.
    void buildHeading(QVBoxLayout* stack);
    // The search box and the count of matches below it.
    void buildSearch(QVBoxLayout* stack);
    void buildList(QVBoxLayout* stack);
    void buildButtonBar(QVBoxLayout* stack);
    // The search's, the list's and the buttons' reactions, once all of them exist.
    void connectControls();

    void showMatches();
    void focusSearch();
    // Scrolls the list as `key` asks; false for a key that does not scroll it.
    bool scrollByKey(const QKeyEvent& key);

    QLineEdit* field_ = nullptr;
    QAbstractButton* clear_ = nullptr;
    QLabel* count_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* noMatch_ = nullptr;
    QAbstractButton* close_ = nullptr;
    QAbstractButton* find_ = nullptr;
    // Drawn over the list while it has the keyboard focus.
    std::vector<Section> sections_;  // parallel to groups()
};

}  // namespace talvian
