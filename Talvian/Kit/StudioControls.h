#pragma once
// The shared controls of the window, painted in the Studio look. None of them reads or changes
// the controller. Buttons and toggles take focus only from the keyboard (Tab), never from a
// click, so the space bar keeps playing; focused, they show the Studio focus mark
// (StudioFocusRing.h) and Space, Return and Enter press them. Fields accept no drops, so a file
// dropped on them reaches the window. Main thread.
//
// The controls live in one file per family, as the sections below say.

#include <QAbstractButton>
#include <QFrame>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QAction;
class QKeyEvent;
class QLabel;
class QMenu;

namespace talvian {

// ==== Buttons, links and toggles (StudioButtons.cpp)

// A push button: medium 13 px text, 10 px rounded fill. Primary: coral fill, black text, 24 px
// side padding; secondary: white at 0.065 (0.14 pressed), Studio::text label, 12 px padding.
// Disabled: the secondary look with the label at 0.4; pressed: the whole button at 0.8.
// With a symbol and no text it is an icon button (the tooltip names it); with both, the label
// is the symbol at 12 px, 6 px before the text, centred together.
class StudioButton : public QAbstractButton {
    Q_OBJECT

  public:
    explicit StudioButton(const QString& text, bool primary = false, QWidget* parent = nullptr);
    // An icon button showing the symbol (Studio::symbol) at 15 px.
    static StudioButton* iconButton(std::string_view symbol, const QString& toolTip,
                                    QWidget* parent = nullptr);
    // Swaps the symbol of an icon button (play and pause share one place), or puts one before
    // the text of a labelled button.
    void setSymbol(std::string_view symbol);
    const QString& symbol() const { return symbol_; }
    // A button that opens a menu shows a small "chevron.down" after its text.
    void setMenuIndicator(bool shown);

    bool primary() const { return primary_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    bool primary_ = false;
    bool menuIndicator_ = false;
    QString symbol_;
};

// Makes `button` one of a few choices (a segment, a preset, a mode): checkable, checked while
// it is the chosen one. Its owner sets the checked state from the controller, so the button
// must not flip itself on a click (override nextCheckState()). Screen readers meet a radio
// button named by its text (or its accessible name), pressed like a click.
void makeStudioChoice(QAbstractButton& button);
// One of a few choices whose owner paints it (a format segment, a preset card): a Studio choice
// (above) that takes focus from the keyboard only. The controller decides which is checked: a
// click never flips it. The StudioChoiceButtons under one parent are one group: when the owner
// checks one while the focus is on another of its group (a choice the controller made for the
// person, a click, an arrow), the focus moves to the checked one, so that Space there never
// chooses what was just set aside. Its focus mark follows the owner's rounded rectangle with
// corners of `cornerRadius`.
class StudioChoiceButton : public QAbstractButton {
    Q_OBJECT

  public:
    // How the keyboard meets the group (all of a group take the same). `separate`: Tab stops at
    // each choice, the arrows move the focus between them, and Space chooses the one focused.
    // `radio`, as in a group of radio buttons: Tab and Shift+Tab stop once on the group, at the
    // checked one (the first while none is checked), and an arrow chooses the next (Right, Down)
    // or previous (Left, Up) one, round the group in the order they were made, the focus going
    // with the choice.
    enum class Keys { separate, radio };

    explicit StudioChoiceButton(qreal cornerRadius, QWidget* parent = nullptr, Keys keys = Keys::separate);
    Keys keys() const { return keys_; }

  protected:
    void nextCheckState() override {}
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    // The radio group's one Tab stop goes to its checked member (else its first).
    void settleTabStop();
    Keys keys_;
    QPointer<QWidget> groupParent_;  // the parent whose group this one is in
};

// A choice drawn as a secondary StudioButton with its text (a mode among a few): a
// StudioChoiceButton (above) in the push button's look, which its owner may dim.
class StudioButtonChoice : public StudioChoiceButton {
    Q_OBJECT

  public:
    StudioButtonChoice(const QString& text, QWidget* parent = nullptr, Keys keys = Keys::separate);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// Where the keyboard starts when it comes to `control` from outside (the first control of a panel
// that opens): for a StudioChoiceButton that is not checked, the checked one of its group when it
// can take the focus; else `control` itself.
QWidget* choiceEntry(QWidget& control);

// Return and Enter (the keypad's too, without other modifiers) press a focused button as Space
// does, once per press however long it is held: true when `event` was one of them (it is then
// accepted). The kit's buttons call it; a button painted elsewhere calls it from its
// keyPressEvent.
bool pressOnReturn(QAbstractButton& button, QKeyEvent& event);

// Makes `button`, which opens a menu, read as a menu button named by its text to screen readers.
void makeStudioMenuButton(QAbstractButton& button);
// Makes `button` checkable and read as a button that shows (checked) or hides the section after
// it: expandable, expanded or collapsed, with a state change as it toggles; pressed from the
// keyboard, it is heard again with its new state (changeHeardOnFocus).
void makeStudioDisclosure(QAbstractButton& button);
// Gives `button` a value that screen readers read after its name (what it has done, say).
void setStudioAccessibleValue(QAbstractButton& button, const QString& value);

// A text link: a flat button underlined in its own colour (Studio::secondary or Studio::coral);
// without the underline, the plain button of rows and headings. Pointing hand cursor.
class StudioLink : public QAbstractButton {
    Q_OBJECT

  public:
    StudioLink(const QString& text, const QColor& color, QWidget* parent = nullptr, bool underlined = true);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QColor color_;
    bool underlined_;
};

// A checkable toggle: a 30 × 18 switch (white 0.28 on / 0.1 off, 14 px knob at the trailing
// or leading end) or a checkbox symbol at 16 px ("checkmark.square.fill" in Studio::text on,
// "square" in Studio::secondary off), then its label 8 px away. Click, Space, Return or Enter
// flips it; its focus mark goes round the switch or box and the label. Screen readers meet a
// check box whose checked state is the toggle's and whose value reads "已开启" or "已关闭".
class StudioToggle : public QAbstractButton {
    Q_OBJECT

  public:
    StudioToggle(const QString& text, bool checkbox, QWidget* parent = nullptr);
    bool checkbox() const { return checkbox_; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void announceState();
    bool checkbox_ = false;
};

// ==== Menu items (StudioMenuItems.cpp)

// Gives a menu item a description that screen readers read after its name (Qt's own menu items
// read none, not even the tooltip). For an item of a QMenu without a submenu.
void setStudioAccessibleDescription(QAction& action, const QString& description);

// Tells screen readers which item of `menu` is current once the menu has opened with one. Moving
// between the menus of a menu bar with ← and →, Qt announces the new menu's first item and then,
// still handling the key, hands the focus back to the window's focused control, which screen
// readers speak instead: the menu seemed not to open, and ↓ was heard on its second item.
void announceCurrentItemWhenOpened(QMenu& menu);

// ==== Fields, sliders and progress bars (StudioValueControls.cpp)

// A single-line field with the placeholder `title` (already localised); accepts no drops.
class StudioField : public QLineEdit {
    Q_OBJECT

  public:
    explicit StudioField(const QString& title, QWidget* parent = nullptr);
};

// A 22 px horizontal slider over lower…upper. A press anywhere on the strip, and every move
// while pressed, sets lower + clamp(x / max(width, 1), 0, 1) × (upper − lower); Left and Right
// (also repeated) step by a hundredth of the range, clamped. It takes keyboard focus (and shows
// the focus mark round the strip). The value may lie outside the range (drawn at the nearer end)
// until the user moves it.
class StudioSlider : public QWidget {
    Q_OBJECT

  public:
    StudioSlider(double lower, double upper, QWidget* parent = nullptr);
    double value() const { return value_; }
    // Sets the value as given (not clamped) without emitting valueEdited.
    void setValue(double value);
    // The words screen readers read for a value (the number with its unit, as the row shows it);
    // without them, the number with two decimals.
    void setValueText(std::function<QString(double)> words);
    QString valueText() const;
    double lower() const { return lower_; }
    double upper() const { return upper_; }
    // (v − lower) / (upper − lower) clamped to 0…1; not a number counts as 0.
    static double fraction(double value, double lower, double upper);
    // The value for a pointer at x in a slider `width` wide.
    static double valueAt(double x, double width, double lower, double upper);
    // One arrow step (+1 right, −1 left) from `value`, clamped to the range.
    static double stepped(double value, int direction, double lower, double upper);
    QSize sizeHint() const override { return {160, kHeight}; }

    static constexpr int kHeight = 22;

  signals:
    // The user moved the value (pointer or keys).
    void valueEdited(double value);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    // Assistive technology sets the value as the user's own edit.
    friend class StudioSliderAccessible;
    void edit(double value);
    double value_ = 0;
    double lower_ = 0;
    double upper_ = 1;
    std::function<QString(double)> valueWords_;
};

// A 4 px progress bar: a track of white 0.1 and a Studio::wave fill of `fraction` of the width;
// without a fraction (indeterminate) a still fill of 0.3. Screen readers meet a progress bar
// named by its label (the phase beside it) whose value is the whole percent done (0…100; an
// indeterminate bar's range is 0…0), and hear the value change at most once per percent.
class StudioProgress : public QWidget {
    Q_OBJECT

  public:
    explicit StudioProgress(QWidget* parent = nullptr);
    // Clamped to 0…1 (not a number counts as 0); nullopt: indeterminate.
    void setFraction(std::optional<double> fraction);
    const std::optional<double>& fraction() const { return fraction_; }
    // The label that says what is in progress; the bar is named after its text and reads as
    // labelled by it. Null: no label.
    void setLabel(QLabel* label);
    // Shows `phase` in the label and tells screen readers the bar's new name.
    void setPhase(const QString& phase);
    // The whole percent done; nullopt while indeterminate.
    std::optional<int> percent() const;
    // The filled width for a bar `width` wide.
    static double fillWidth(std::optional<double> fraction, double width);
    QSize sizeHint() const override { return {120, 4}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    friend class StudioProgressAccessible;
    std::optional<double> fraction_;
    QPointer<QLabel> label_;
};

// ==== Panels and scrolling (StudioContainers.cpp)

// The frame of every panel: Studio::panel in a 12 px rounded rectangle, a 1 px border of white
// at 0.12 inside its edge, and a soft shadow (black 0.35, blur 26, 12 px down). Screen readers
// meet a dialog named by the card's accessible name.
class StudioCard : public QFrame {
    Q_OBJECT

  public:
    explicit StudioCard(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// A vertical scroll container with visible indicators, transparent and without focus.
class StudioScroll : public QScrollArea {
    Q_OBJECT

  public:
    explicit StudioScroll(QWidget* content, QWidget* parent = nullptr);
};

}  // namespace talvian
