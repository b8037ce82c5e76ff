/*
 * Exercises the studio kit's controls (buttons, choice buttons, toggles, progress bar, slider,
 * field and scroll area) in three ways: it paints them into images and compares pixels with the
 * kit's palette, it drives them with synthetic pointer and key events inside a shown, active
 * window, and it reads them through Qt's accessibility interfaces. The helpers at the top measure
 * the ink in an area of an image against a known fill, within fixed tolerances. ShownWindow and
 * RadioGroup build the focus chains that the Tab and arrow tests walk. A widget that lives on the
 * stack is detached with setParent(nullptr) after each painting, so that the painting host, as its
 * Qt parent, never deletes it.
 */
#include "Kit/StudioControls.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>
#include <vector>

#include "AccessibleEvents.h"
#include "FocusMarks.h"
#include "Pixels.h"
#include "TestSupport.h"

namespace talvian {
namespace {

using test::at;
using test::distance;
using test::grabbed;
using test::over;

// Fed to the progress bar and the slider to show that a fraction or value that is not a number is
// treated as zero.
constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();
// Antialiased text rarely covers a pixel exactly: the strongest label pixel comes this close.
constexpr int kInkTolerance = 16;
// Flat fills are painted in one solid colour, so a fill pixel may differ from the expected colour
// only by rounding: at most 2 in test::distance.
constexpr int kFillTolerance = 2;
// A pixel this far from the fill is ink, also an antialiased edge of a thin stroke.
constexpr int kInkPresence = 40;

// The pixel inside the label area that differs most from `fill`: the label's own colour.
QColor strongestInk(const QImage& image, const QRect& area, const QColor& fill) {
    // Starting at the fill means that an area with no ink returns the fill itself, at distance 0.
    // The negative tests rely on this through kFillTolerance.
    QColor strongest = fill;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = at(image, x, y);
            // The comparison is strict, so the first pixel found wins a tie. QRect's bottom() and
            // right() are inclusive, which is why both loops use <=.
            if (distance(pixel, fill) > distance(strongest, fill)) strongest = pixel;
        }
    }
    return strongest;
}

// A shown, active window holding `widget`, for pointer, key and focus behaviour.
class ShownWindow {
  public:
    // The window owns the layout and, through it, every widget added later. Widgets are laid out
    // top to bottom in the order they are added.
    ShownWindow() { window_.setLayout(new QVBoxLayout); }
    template <class Widget>
    Widget* add(Widget* widget) {
        // Adding to the layout reparents the widget into window_. The window then deletes it, so
        // callers may keep the raw pointer that is returned for the window's lifetime.
        window_.layout()->addWidget(widget);
        return widget;
    }
    // Key and focus events reach only the active window, so the tests must assert this result
    // before they type. It is false if the window is not active within
    // test::kWaitDeadlineMilliseconds.
    bool show() {
        // A fixed 320 × 240, so the widgets' places in the grabbed window do not depend on the
        // screen.
        window_.resize(320, 240);
        window_.show();
        window_.activateWindow();
        return QTest::qWaitForWindowActive(&window_, test::kWaitDeadlineMilliseconds);
    }
    QWidget& window() { return window_; }

  private:
    // Destroyed with the ShownWindow, taking every added widget with it.
    QWidget window_;
};

TEST(StudioButton, PaintsItsFillAndLabelForEachState) {
    // One row per button state. A nullopt ink skips the label check; the pressed rows use it.
    struct Look {
        const char* state;
        bool primary;
        bool icon;
        bool enabled;
        bool down;
        QColor fill;
        std::optional<QColor> ink;
    };
    // The shared resting fill of every secondary, icon and disabled button: white composed by
    // test::over at 0.065 over the background.
    const QColor rest = over(Qt::white, 0.065);
    // A disabled primary button loses its coral fill and takes the resting fill. Every disabled
    // label is the text colour at 0.4 over that fill.
    const Look looks[] = {
        {"primary", true, false, true, false, Studio::coral, QColor(Qt::black)},
        {"primary pressed", true, false, true, true, over(Studio::coral, 0.8), std::nullopt},
        {"primary disabled", true, false, false, false, rest, over(Studio::text, 0.4, rest)},
        {"secondary", false, false, true, false, rest, Studio::text},
        {"secondary pressed", false, false, true, true, over(Qt::white, 0.14 * 0.8), std::nullopt},
        {"secondary disabled", false, false, false, false, rest, over(Studio::text, 0.4, rest)},
        {"icon", false, true, true, false, rest, Studio::text},
        {"icon disabled", false, true, false, false, rest, over(Studio::text, 0.4, rest)},
    };
    for (const Look& look : looks) {
        SCOPED_TRACE(look.state);
        test::Host host;
        // Icon buttons come only from the iconButton factory; the rest are built from their text
        // and the primary flag.
        StudioButton* button = look.icon ? StudioButton::iconButton("square", QStringLiteral("方块"))
                                         : new StudioButton(QStringLiteral("Hill HH"), look.primary);
        host.hold(*button);
        button->setEnabled(look.enabled);
        // setDown paints the pressed look without a click, so no signal fires.
        button->setDown(look.down);

        // The fill is sampled at x 4, half-way down: inside the rounded fill and clear of its
        // corners.
        const QImage image = grabbed(host);
        // Left of the label, halfway down: inside the rounded fill, clear of its corners.
        EXPECT_LE(distance(at(image, 4, image.height() / 2), look.fill), kFillTolerance)
            << "fill " << at(image, 4, image.height() / 2).name().toStdString();
        if (look.ink) {
            // The label area, inset 10 px on each side and 9 px top and bottom, keeps the search
            // away from the edge of the fill and its rounded corners.
            const QRect label = button->rect().adjusted(10, 9, -10, -9);
            // The strongest ink, not the average, because antialiased glyphs rarely cover a whole
            // pixel.
            const QColor ink = strongestInk(image, label, look.fill);
            EXPECT_LE(distance(ink, *look.ink), kInkTolerance) << "ink " << ink.name().toStdString();
        }
    }
}

TEST(StudioButton, PrimaryButtonsHaveWiderPaddingAndIconButtonsNameThemselves) {
    const StudioButton primary(QStringLiteral("导出"), true);
    const StudioButton secondary(QStringLiteral("导出"), false);
    // The same text in both buttons, so the widths differ only by the padding: 24 px a side
    // against 12 px gives 2 × 12 = 24 px.
    EXPECT_EQ(primary.sizeHint().width() - secondary.sizeHint().width(), 2 * (24 - 12));
    EXPECT_EQ(primary.sizeHint().height(), secondary.sizeHint().height());

    const std::unique_ptr<StudioButton> icon(StudioButton::iconButton("clock", QStringLiteral("历史")));
    EXPECT_EQ(icon->toolTip(), QStringLiteral("历史"));
    // A 15 px symbol plus 24 px of horizontal and 18 px of vertical padding, so the button is 39 ×
    // 33.
    EXPECT_EQ(icon->sizeHint(), QSize(15 + 24, 15 + 18));
}

TEST(StudioButton, ASymbolBesideTheTextComesFirstAndWidensTheButton) {
    const QColor rest = over(Qt::white, 0.065);
    StudioButton plain(QStringLiteral("听原音"));
    StudioButton labelled(QStringLiteral("听原音"));
    labelled.setSymbol("play.fill");
    // Setting a symbol widens the button by 12 + 6 = 18 px and leaves its height unchanged.
    EXPECT_EQ(labelled.sizeHint().width() - plain.sizeHint().width(), 12 + 6);
    EXPECT_EQ(labelled.sizeHint().height(), plain.sizeHint().height());
    // Both at the labelled button's width: the symbol takes the strip after the padding, where
    // the text alone, centred, leaves the fill bare.
    const QRect symbolStrip(12, 9, 8, labelled.sizeHint().height() - 18);
    // Holds a reference, so the loop paints the test's own two buttons and leaves them alive after
    // each host has gone.
    struct Case {
        const char* name;
        StudioButton& button;
        bool inked;
    };
    const Case cases[] = {{"symbol and text", labelled, true}, {"text only", plain, false}};
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        test::Host host;
        // Both are fixed at the labelled button's size, so the strip compared is the same geometry
        // in both. The plain text, centred in the wider button, leaves the strip bare.
        item.button.setFixedSize(labelled.sizeHint());
        host.hold(item.button);
        const QImage image = grabbed(host);
        // Searched against the resting fill: ink in the text colour means the symbol is there, and
        // the fill itself means the strip is empty.
        const QColor ink = strongestInk(image, symbolStrip, rest);
        if (item.inked)
            EXPECT_LE(distance(ink, Studio::text), kInkTolerance) << ink.name().toStdString();
        else
            EXPECT_LE(distance(ink, rest), kFillTolerance) << ink.name().toStdString();
        // Detached so that the host's destruction does not delete a widget that lives on the
        // stack.
        item.button.setParent(nullptr);
    }
    // The symbol is drawn, not added to the text, so accessibility and any caller reading text()
    // still see the plain words.
    EXPECT_EQ(labelled.text(), QStringLiteral("听原音")) << "the name stays the text";
}

// The columns of a painted button that hold ink: a pixel of its middle rows, clear of the
// rounded corners, that stands apart from the fill.
std::vector<bool> inkedColumns(const QImage& image, const QColor& fill) {
    // One flag per pixel column. A column is inked if any row in the middle half, from height/4 up
    // to but not including 3·height/4, stands more than kInkPresence from the fill. For a 33 px
    // button that is rows 8 to 23.
    std::vector<bool> inked(static_cast<std::size_t>(image.width()), false);
    for (int x = 0; x < image.width(); ++x)
        for (int y = image.height() / 4; y < image.height() * 3 / 4; ++y)
            if (distance(at(image, x, y), fill) > kInkPresence) inked[static_cast<std::size_t>(x)] = true;
    return inked;
}

TEST(StudioButton, AMenuButtonShowsAChevronAfterItsTextThatANarrowButtonKeeps) {
    const QColor rest = over(Qt::white, 0.065);
    StudioButton plain(QStringLiteral("按时间"));
    StudioButton menu(QStringLiteral("按时间"));
    // Only the indicator changes between the two buttons; the height must stay the same, and all
    // the extra width is what is measured below.
    menu.setMenuIndicator(true);
    EXPECT_EQ(menu.sizeHint().height(), plain.sizeHint().height());
    // What the menu button's extra width holds, measured on both painted at their preferred
    // sizes: the whole text where the plain button has it, then bare fill, the chevron, and after
    // it at least the bare fill the text has before it.
    const auto paintedColumns = [&](StudioButton& button) {
        test::Host host;
        host.hold(button);
        const QImage image = grabbed(host);
        button.setParent(nullptr);
        return inkedColumns(image, rest);
    };
    const std::vector<bool> text = paintedColumns(plain);
    const std::vector<bool> label = paintedColumns(menu);
    // The index of the first inked column at or after `from`, or inked.size() if there is none.
    // The ASSERT after the chevron search relies on that.
    const auto first = [](const std::vector<bool>& inked, std::size_t from) {
        return static_cast<std::size_t>(std::find(inked.begin() + from, inked.end(), true) - inked.begin());
    };
    // The index of the last inked column, counted from the front. For example, with columns 3 to 5
    // inked in 10, the reverse find stops at column 5, rend minus that is 6, and 6 − 1 = 5.
    const auto last = [](const std::vector<bool>& inked) {
        return static_cast<std::size_t>(inked.rend() - std::find(inked.rbegin(), inked.rend(), true)) - 1;
    };
    // One past the last column of the plain button's text.
    const std::size_t textEnd = last(text) + 1;
    ASSERT_LT(first(text, 0), textEnd) << "the plain button shows its text";
    ASSERT_LE(textEnd, label.size());
    // The indicator must not push the text: the menu button's columns match the plain button's
    // column for column, up to the end of the text.
    EXPECT_EQ(std::vector<bool>(label.begin(), label.begin() + textEnd),
              std::vector<bool>(text.begin(), text.begin() + textEnd));
    const std::size_t chevron = first(label, textEnd);
    ASSERT_LT(chevron, label.size()) << "no chevron after the text";
    // At least one bare column must separate the chevron from the text.
    EXPECT_GT(chevron, textEnd) << "the chevron touches the text";
    // The trailing bare columns after the chevron must be at least the leading bare columns before
    // the plain text, so the chevron stays out of the trailing padding.
    EXPECT_GE(label.size() - 1 - last(label), first(text, 0)) << "the chevron reaches into the padding";
    // The chevron sits in the last 11 px before the padding, at its preferred width; a button
    // too narrow for its text cuts the text and still shows the chevron at its trailing end.
    struct Case {
        const char* name;
        StudioButton& button;
        int width;
        bool inked;
    };
    // At 40 px the button is narrower than its text. The plain button at the menu width must show
    // no chevron.
    const Case cases[] = {{"menu button", menu, menu.sizeHint().width(), true},
                          {"narrow menu button", menu, 40, true},
                          {"plain button", plain, menu.sizeHint().width(), false}};
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        test::Host host;
        host.hold(item.button);
        // setFixedWidth overrides the host's sizing, so the host is resized to match before
        // grabbing.
        item.button.setFixedWidth(item.width);
        host.resize(item.button.size());
        const QImage image = grabbed(host);
        // At the preferred width the chevron ends 12 px before the right edge, inside the padding.
        // A narrow button has it end at its very edge: for a width of 40, the box spans x 35 to
        // 38.
        const int chevronRight = item.width == menu.sizeHint().width() ? item.width - 12 : item.width;
        // The chevron's strokes: the right half of its box, where a centred text never reaches.
        const QRect chevronBox(chevronRight - 5, 9, 4, item.button.height() - 18);
        // Only the right half of the chevron's box is searched, because centred text never reaches
        // there, even in the narrow button.
        const QColor ink = strongestInk(image, chevronBox, rest);
        // Thin strokes at 11 px never cover a pixel whole: ink is what stands far from the fill.
        if (item.inked)
            EXPECT_GE(distance(ink, rest), 100) << ink.name().toStdString();
        else
            EXPECT_LE(distance(ink, rest), kFillTolerance) << ink.name().toStdString();
        // The same two buttons are reused across the cases, so each is detached before its host
        // goes.
        item.button.setParent(nullptr);
    }
}

// A choice painted by its owner, which here paints nothing: only the focus mark shows.
class PaintedChoice : public StudioChoiceButton {
  public:
    // Keys::separate is the default; the radio tests pass Keys::radio for the arrow and Tab
    // behaviour of a group.
    explicit PaintedChoice(const QString& name, Keys keys = Keys::separate)
        : StudioChoiceButton(8, nullptr, keys) {
        setText(name);
        // A fixed size, so the focus mark's place in the window image is predictable.
        setFixedSize(80, 30);
    }

  protected:
    // Paints nothing itself, so any mark that test::studioMarkAround finds around the choice is
    // the kit's focus mark and not the choice's own drawing.
    void paintEvent(QPaintEvent*) override {}
};

TEST(StudioChoiceButton, TheKeyboardReachesMovesAndChoosesWithAVisibleFocusAndTheClickNeverFlipsIt) {
    ShownWindow shown;
    StudioField* field = shown.add(new StudioField(QStringLiteral("名称")));
    auto* first = shown.add(new PaintedChoice(QStringLiteral("M4A")));
    auto* second = shown.add(new PaintedChoice(QStringLiteral("WAV")));
    ASSERT_TRUE(shown.show());
    // Focus starts in the field, so the tests can check that a click leaves it there and that Tab
    // moves it on.
    field->setFocus();
    for (auto* choice : {first, second}) {
        SCOPED_TRACE(choice->text().toStdString());
        // TabFocus, not StrongFocus: the keyboard can reach a choice, but a click never takes the
        // focus.
        EXPECT_EQ(choice->focusPolicy(), Qt::TabFocus);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(choice);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->role(), QAccessible::RadioButton);
        EXPECT_TRUE(accessible->state().focusable);
        EXPECT_TRUE(accessible->state().checkable);
    }
    // The pointer chooses without taking the focus (Space keeps playing).
    QTest::mouseClick(second, Qt::LeftButton);
    // The field still has the focus after the click, which leaves Space free for playback.
    EXPECT_TRUE(field->hasFocus());
    // Clicking emits clicked but never checks the choice: checking is left to whoever owns the
    // choice.
    EXPECT_FALSE(second->isChecked()) << "the owner decides what is checked";

    // Grabs the whole window, because the focus mark may be drawn around the choice's rectangle
    // rather than inside it. placeIn maps the choice into window coordinates.
    const auto ringShown = [&](PaintedChoice* choice) {
        return test::studioMarkAround(grabbed(shown.window()), test::placeIn(*choice, shown.window()));
    };
    EXPECT_FALSE(ringShown(first));
    // With nothing checked, Tab from the field lands on the first choice.
    QTest::keyClick(field, Qt::Key_Tab);
    ASSERT_TRUE(first->hasFocus());
    EXPECT_TRUE(ringShown(first));
    EXPECT_FALSE(ringShown(second));

    // With Keys::separate, an arrow moves the focus to the neighbour without clicking it.
    QTest::keyClick(first, Qt::Key_Right);
    ASSERT_TRUE(second->hasFocus());
    EXPECT_TRUE(ringShown(second));
    QSignalSpy clicks(second, &QAbstractButton::clicked);
    // Space clicks the focused choice exactly once, and again the choice does not check itself.
    QTest::keyClick(second, Qt::Key_Space);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_FALSE(second->isChecked());
    QTest::keyClick(second, Qt::Key_Left);
    EXPECT_TRUE(first->hasFocus());
}

// The keyboard comes to a group of choices at the chosen one, and stays on the chosen one when
// its owner checks another while the keyboard is on the group.
TEST(StudioChoiceButton, TheKeyboardEntersAtTheChosenOneAndFollowsTheOwnersChoice) {
    ShownWindow shown;
    StudioField* field = shown.add(new StudioField(QStringLiteral("名称")));
    auto* first = shown.add(new PaintedChoice(QStringLiteral("M4A")));
    auto* second = shown.add(new PaintedChoice(QStringLiteral("WAV")));
    ASSERT_TRUE(shown.show());
    field->setFocus();
    // choiceEntry names the widget the keyboard should enter at. With nothing checked, that is the
    // choice it was asked about.
    EXPECT_EQ(choiceEntry(*first), first) << "nothing chosen";
    // A widget that is not a choice is its own entry.
    EXPECT_EQ(choiceEntry(*field), field) << "no choice";
    second->setChecked(true);
    // Once second is checked, every member of the group enters at second.
    EXPECT_EQ(choiceEntry(*first), second);
    EXPECT_EQ(choiceEntry(*second), second);
    second->setEnabled(false);
    // A checked choice that is disabled cannot take the focus, so entry falls back to the one
    // asked about.
    EXPECT_EQ(choiceEntry(*first), first) << "a chosen one that cannot take the focus";
    second->setEnabled(true);
    // The checks above moved no focus: the keyboard was on the field, so the field keeps it.
    EXPECT_TRUE(field->hasFocus()) << "a choice made while the keyboard is elsewhere leaves it there";

    // On the chosen one, or on another of the group: the keyboard follows the owner's choice.
    QTest::keyClick(field, Qt::Key_Tab);
    ASSERT_TRUE(first->hasFocus());
    // Checking the focused choice leaves the focus in place.
    first->setChecked(true);
    second->setChecked(false);
    EXPECT_TRUE(first->hasFocus());
    // When the owner moves the check while the keyboard is on the group, the focus follows it to
    // second.
    first->setChecked(false);
    second->setChecked(true);
    EXPECT_TRUE(second->hasFocus());
}

// A choice in the push button's look is drawn as the secondary button with its text, at rest,
// pressed and checked (its owner shows the choice), and is read as a radio button.
TEST(StudioButtonChoice, LooksLikeTheSecondaryButtonWithItsText) {
    const QString text = QStringLiteral("手动阈值");
    StudioButton button(text);
    StudioButtonChoice choice(text);
    // The same text gives the same size as a secondary StudioButton.
    EXPECT_EQ(choice.sizeHint(), button.sizeHint());
    // Reads as a radio button, even though it looks like a push button.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&choice)->role(), QAccessible::RadioButton);
    struct Case {
        const char* name;
        bool down;
        bool checked;
    };
    const Case cases[] = {{"at rest", false, false}, {"pressed", true, false}, {"checked", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        button.setDown(c.down);
        // Both are set down together; only the choice is checked, and its checked state must not
        // change how it looks.
        choice.setDown(c.down);
        choice.setChecked(c.checked);
        // Paints the widget in a fresh host and detaches it again before returning the image,
        // because both widgets live on the stack and are painted once per case.
        const auto painted = [](QAbstractButton& shown) {
            test::Host host;
            host.hold(shown);
            const QImage image = grabbed(host);
            shown.setParent(nullptr);
            return image;
        };
        // A pixel-for-pixel match, including the checked case: checking adds no look of its own.
        EXPECT_EQ(painted(choice), painted(button));
    }
}

// A radio group of three whose owner checks the one clicked, between two fields.
struct RadioGroup {
    // Declared first because members are built in declaration order: the window must exist before
    // the field initialisers below call add().
    ShownWindow shown;
    // Added before the choices, so the layout runs before field, the three choices, then the after
    // field.
    StudioField* before = shown.add(new StudioField(QStringLiteral("前")));
    std::vector<PaintedChoice*> choices;
    // Set in the constructor, after the choices are added, so that it comes last in the layout.
    StudioField* after = nullptr;

    explicit RadioGroup(std::optional<int> checked) {
        for (const char* name : {"宽松", "自然", "紧凑"}) {
            auto* choice =
                shown.add(new PaintedChoice(QString::fromUtf8(name), StudioChoiceButton::Keys::radio));
            choices.push_back(choice);
            // The connection's context is the choice, so it ends when the choice is deleted. The
            // lambda captures this, so a RadioGroup must stay where it is built and must not be
            // copied or moved.
            QObject::connect(choice, &QAbstractButton::clicked, choice, [this, choice] { check(choice); });
        }
        after = shown.add(new StudioField(QStringLiteral("后")));
        // The initial check goes through check() directly and does not click, so no clicked signal
        // fires.
        if (checked) check(choices[*checked]);
    }
    void check(PaintedChoice* chosen) {
        // Checks exactly the chosen one and clears every other. Passing a choice that is not in
        // the group clears them all.
        for (PaintedChoice* choice : choices) choice->setChecked(choice == chosen);
    }
    // The index of the focused choice, -1 for either field, -2 for anything else.
    int focused() const {
        // The application-wide focus widget, so the answer also covers a focus that has left the
        // window's controls.
        QWidget* focus = QApplication::focusWidget();
        for (std::size_t i = 0; i < choices.size(); ++i)
            if (choices[i] == focus) return static_cast<int>(i);
        return focus == before || focus == after ? -1 : -2;
    }
    int checked() const {
        // The first checked index, or −1 if none is checked. check() keeps at most one checked.
        for (std::size_t i = 0; i < choices.size(); ++i)
            if (choices[i]->isChecked()) return static_cast<int>(i);
        return -1;
    }
};

// Tab and Shift+Tab stop once on a radio group, at the checked one (the first while none is
// checked), and leave it with the next Tab.
TEST(StudioChoiceButton, TabStopsOnceOnARadioGroupAtTheCheckedOne) {
    struct Case {
        std::optional<int> checked;
        int entered;
    };
    // An unchecked group (nullopt) is entered at its first choice.
    const Case cases[] = {{0, 0}, {1, 1}, {2, 2}, {std::nullopt, 0}};
    for (const Case& c : cases) {
        // −1 labels the unchecked case in the trace.
        SCOPED_TRACE(c.checked ? *c.checked : -1);
        RadioGroup group(c.checked);
        ASSERT_TRUE(group.shown.show());
        // Off the Tab stop, a choice still takes the focus (from the arrows).
        for (PaintedChoice* choice : group.choices)
            EXPECT_TRUE(QAccessible::queryAccessibleInterface(choice)->state().focusable);
        // OtherFocusReason places the focus without a Tab, so only the Tab that follows is being
        // tested.
        group.before->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(group.before, Qt::Key_Tab);
        EXPECT_EQ(group.focused(), c.entered) << "Tab";
        // Sent to whatever took the focus, so a wrong entry still lets the test check where the
        // next Tab goes.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), group.after) << "the next Tab leaves the group";
        // Shift+Tab arrives as Key_Backtab with the Shift modifier, as Qt delivers it.
        QTest::keyClick(group.after, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(group.focused(), c.entered) << "Shift+Tab";
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), group.before) << "the next Shift+Tab leaves the group";
    }
}

// An arrow chooses the next or previous one, round the group, and the focus goes with it.
TEST(StudioChoiceButton, AnArrowChoosesTheNextOneOfARadioGroupAndTakesTheFocus) {
    struct Case {
        int from;
        Qt::Key key;
        int to;
    };
    // Down acts as Right and Up acts as Left. The last two cases wrap: Right from 2 goes to 0, and
    // Left from 0 goes to 2.
    const Case cases[] = {
        {1, Qt::Key_Right, 2}, {1, Qt::Key_Down, 2},  {1, Qt::Key_Left, 0},
        {1, Qt::Key_Up, 0},    {2, Qt::Key_Right, 0}, {0, Qt::Key_Left, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " key " << c.key);
        RadioGroup group(c.from);
        ASSERT_TRUE(group.shown.show());
        PaintedChoice* from = group.choices[c.from];
        // TabFocusReason, as if the keyboard had arrived, so the choice treats the key as keyboard
        // navigation.
        from->setFocus(Qt::TabFocusReason);
        // The arrow chooses by clicking the target. The owner's slot then turns that click into
        // the check asserted below.
        QSignalSpy clicks(group.choices[c.to], &QAbstractButton::clicked);
        QTest::keyClick(from, c.key);
        EXPECT_EQ(clicks.count(), 1);
        EXPECT_EQ(group.checked(), c.to);
        EXPECT_EQ(group.focused(), c.to);
        // The new choice is the group's Tab stop.
        group.after->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(group.after, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(group.focused(), c.to);
    }

    // A choice the owner refuses leaves the focus and the check where they were.
    RadioGroup refusing(1);
    ASSERT_TRUE(refusing.shown.show());
    // Removes every connection on choice 2's clicked, including the owner's check slot, so
    // clicking it checks nothing.
    QObject::disconnect(refusing.choices[2], &QAbstractButton::clicked, nullptr, nullptr);
    refusing.choices[1]->setFocus(Qt::TabFocusReason);
    // Choice 2 is clicked, but the owner does not check it. The focus stays on 1, showing that the
    // focus follows the check and not the key.
    QTest::keyClick(refusing.choices[1], Qt::Key_Right);
    EXPECT_EQ(refusing.checked(), 1);
    EXPECT_EQ(refusing.focused(), 1);
}

TEST(StudioButton, OnlyAnEnabledButtonCanBeClicked) {
    for (const bool enabled : {true, false}) {
        SCOPED_TRACE(enabled ? "enabled" : "disabled");
        ShownWindow shown;
        StudioButton* button = shown.add(new StudioButton(QStringLiteral("导出"), true));
        button->setEnabled(enabled);
        ASSERT_TRUE(shown.show());
        QSignalSpy clicks(button, &QAbstractButton::clicked);
        QTest::mouseClick(button, Qt::LeftButton);
        // A disabled button receives the click but emits nothing.
        EXPECT_EQ(clicks.count(), enabled ? 1 : 0);
    }
}

TEST(StudioControls, ButtonsLinksAndTogglesTakeFocusOnlyFromTheKeyboard) {
    ShownWindow shown;
    StudioField* field = shown.add(new StudioField(QStringLiteral("名称")));
    // Two kinds of toggle: the second argument selects the checkbox look.
    const std::vector<QAbstractButton*> controls = {
        shown.add(new StudioButton(QStringLiteral("导出"), true)),
        shown.add(StudioButton::iconButton("clock", QStringLiteral("历史"))),
        shown.add(new StudioLink(QStringLiteral("了解更多"), Studio::secondary)),
        shown.add(new StudioToggle(QStringLiteral("自动播放"), false)),
        shown.add(new StudioToggle(QStringLiteral("保留原片"), true)),
    };
    ASSERT_TRUE(shown.show());
    field->setFocus();
    ASSERT_TRUE(field->hasFocus());
    for (QAbstractButton* control : controls) {
        SCOPED_TRACE(control->metaObject()->className());
        // Each control accepts focus only from Tab, never from a click.
        EXPECT_EQ(control->focusPolicy(), Qt::TabFocus);
        QSignalSpy clicks(control, &QAbstractButton::clicked);
        QTest::mouseClick(control, Qt::LeftButton);
        EXPECT_EQ(clicks.count(), 1);
        // Checked after every click, so any one control taking the focus fails on its own row.
        EXPECT_TRUE(field->hasFocus()) << "the click moved the focus";
    }
}

TEST(StudioControls, ReturnAndEnterPressAFocusedButtonLinkToggleOrChoiceOnceAsSpaceDoes) {
    struct Key {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        // When set, the key press is sent as an auto-repeat, as if the key were held down.
        bool held;
        bool presses;
    };
    // Return, Enter and keypad Enter each press once. A held key, or a key with Control or Shift,
    // must not.
    const Key keys[] = {
        {"Return", Qt::Key_Return, Qt::NoModifier, false, true},
        {"Enter", Qt::Key_Enter, Qt::NoModifier, false, true},
        {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, false, true},
        {"held Return", Qt::Key_Return, Qt::NoModifier, true, false},
        {"Ctrl+Return", Qt::Key_Return, Qt::ControlModifier, false, false},
        {"Shift+Enter", Qt::Key_Enter, Qt::ShiftModifier | Qt::KeypadModifier, false, false},
    };
    for (const Key& key : keys) {
        SCOPED_TRACE(key.name);
        // The controls have no parent and no window: events are sent to them directly, so focus
        // plays no part here.
        std::vector<std::unique_ptr<QAbstractButton>> controls;
        controls.emplace_back(new StudioButton(QStringLiteral("导出"), true));
        controls.emplace_back(StudioButton::iconButton("clock", QStringLiteral("历史")));
        controls.emplace_back(new StudioLink(QStringLiteral("打开文件夹"), Studio::secondary));
        controls.emplace_back(new StudioToggle(QStringLiteral("跳过切点"), false));
        controls.emplace_back(new StudioToggle(QStringLiteral("循环"), true));
        controls.emplace_back(new PaintedChoice(QStringLiteral("WAV")));
        for (const auto& control : controls) {
            SCOPED_TRACE(control->metaObject()->className());
            QSignalSpy clicks(control.get(), &QAbstractButton::clicked);
            // The fifth argument marks the press as auto-repeat for the held case.
            QKeyEvent press(QEvent::KeyPress, key.key, key.modifiers, QString(), key.held);
            QApplication::sendEvent(control.get(), &press);
            EXPECT_EQ(clicks.count(), key.presses ? 1 : 0);
            // A held key stays with the control; a key with a modifier travels on to the window.
            EXPECT_EQ(press.isAccepted(), key.presses || key.held);
            if (qobject_cast<StudioToggle*>(control.get())) {
                // Both toggles start unchecked, so a press flips them on and no press leaves them
                // off.
                EXPECT_EQ(control->isChecked(), key.presses) << "a toggle flips as with Space";
            }
        }
    }
    // A disabled button takes the key and does nothing.
    StudioButton disabled(QStringLiteral("导出"), true);
    // Sent a plain Return while disabled, the button must emit nothing.
    disabled.setEnabled(false);
    QSignalSpy clicks(&disabled, &QAbstractButton::clicked);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&disabled, &press);
    EXPECT_EQ(clicks.count(), 0);
}

TEST(StudioControls, ReturnPressesOnlyTheFocusedControlOfAShownWindow) {
    ShownWindow shown;
    StudioField* field = shown.add(new StudioField(QStringLiteral("名称")));
    auto* link = shown.add(new StudioLink(QStringLiteral("更改…"), Studio::text));
    auto* button = shown.add(new StudioButton(QStringLiteral("导出"), true));
    ASSERT_TRUE(shown.show());
    QSignalSpy linkClicks(link, &QAbstractButton::clicked);
    QSignalSpy buttonClicks(button, &QAbstractButton::clicked);
    field->setFocus();
    // Return in the field must not press the link or the button after it, so no default button
    // takes the key.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(linkClicks.count() + buttonClicks.count(), 0) << "Return in a field presses nothing";
    QTest::keyClick(field, Qt::Key_Tab);
    ASSERT_TRUE(link->hasFocus());
    // Tab moves from the field to the link, then to the button: the layout order.
    QTest::keyClick(link, Qt::Key_Return);
    QTest::keyClick(link, Qt::Key_Tab);
    ASSERT_TRUE(button->hasFocus());
    // Keypad Enter, sent with the KeypadModifier as a real keypad does.
    QTest::keyClick(button, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(linkClicks.count(), 1);
    EXPECT_EQ(buttonClicks.count(), 1);
}

TEST(StudioToggle, FlipsOnClickAndOnSpaceAndSaysItsState) {
    for (const bool checkbox : {false, true}) {
        SCOPED_TRACE(checkbox ? "checkbox" : "switch");
        ShownWindow shown;
        StudioToggle* toggle = shown.add(new StudioToggle(QStringLiteral("自动播放"), checkbox));
        ASSERT_TRUE(shown.show());
        // A screen reader hears a check box named by the label, checked when on, and the value.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(toggle);
        ASSERT_NE(accessible, nullptr);
        // Both the switch and the checkbox read as a check box.
        EXPECT_EQ(accessible->role(), QAccessible::CheckBox);
        EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("自动播放"));
        // Also checks, on every call, that the toggle stays checkable and has no description. It
        // returns the pair of checked state and value text to compare.
        auto heard = [&] {
            const QAccessible::State state = accessible->state();
            EXPECT_TRUE(state.checkable);
            EXPECT_TRUE(accessible->text(QAccessible::Description).isEmpty());
            return std::pair{bool(state.checked), accessible->text(QAccessible::Value)};
        };
        // The spoken value texts for off and on.
        const std::pair off{false, QStringLiteral("已关闭")};
        const std::pair on{true, QStringLiteral("已开启")};
        EXPECT_FALSE(toggle->isChecked());
        EXPECT_EQ(heard(), off);

        // A click flips the toggle. The state and the value text follow at once.
        QTest::mouseClick(toggle, Qt::LeftButton);
        EXPECT_TRUE(toggle->isChecked());
        EXPECT_EQ(heard(), on);

        // Focus is set by hand because a click never gives a toggle the focus (see the test
        // above).
        toggle->setFocus();
        ASSERT_TRUE(toggle->hasFocus());
        QTest::keyClick(toggle, Qt::Key_Space);
        EXPECT_FALSE(toggle->isChecked());
        EXPECT_EQ(heard(), off);

        // A programmatic setChecked also updates what the screen reader hears.
        toggle->setChecked(true);
        EXPECT_EQ(heard(), on);

        // Its toggle action is a click: the owner hears it like the user's own.
        QSignalSpy clicks(toggle, &QAbstractButton::clicked);
        // The toggle action must be offered before it is used.
        ASSERT_TRUE(accessible->actionInterface()->actionNames().contains(
            QAccessibleActionInterface::toggleAction()));
        // The accessible toggle action emits clicked once, so whoever owns the toggle handles it
        // exactly like a user's click. It also flips the toggle back off.
        accessible->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        EXPECT_EQ(clicks.count(), 1);
        EXPECT_EQ(heard(), off);
    }
}

// Assistive technology presses a button of every reading (choice, disclosure, a button with a
// value, menu button) like a click, and only while it is enabled; no other action presses it.
TEST(StudioControls, TheAccessiblePressClicksOnlyAnEnabledButton) {
    struct Reading {
        const char* name;
        // A plain function pointer. The captureless lambda in the table converts to it.
        void (*make)(QAbstractButton&);
    };
    const Reading readings[] = {
        {"choice", &makeStudioChoice},
        {"disclosure", &makeStudioDisclosure},
        {"with a value",
         [](QAbstractButton& button) { setStudioAccessibleValue(button, QStringLiteral("已完成")); }},
        {"menu button", &makeStudioMenuButton},
    };
    // The standard press action name, looked up once for the loop.
    const QString press = QAccessibleActionInterface::pressAction();
    for (const auto& reading : readings) {
        for (const bool enabled : {true, false}) {
            SCOPED_TRACE(std::string(reading.name) + (enabled ? ", enabled" : ", disabled"));
            StudioButton button(QStringLiteral("按钮"));
            reading.make(button);
            button.setEnabled(enabled);
            QSignalSpy clicks(&button, &QAbstractButton::clicked);
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&button);
            ASSERT_NE(accessible, nullptr);
            ASSERT_NE(accessible->actionInterface(), nullptr);
            // The press action is listed only while the button is enabled.
            EXPECT_EQ(accessible->actionInterface()->actionNames().contains(press), enabled);
            // Another action is ignored: it must not click.
            accessible->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
            EXPECT_EQ(clicks.count(), 0);
            // The press clicks only an enabled button. A disabled one ignores it even if asked
            // directly.
            accessible->actionInterface()->doAction(press);
            EXPECT_EQ(clicks.count(), enabled ? 1 : 0);
        }
    }
}

TEST(StudioToggle, SwitchKnobSitsAtTheTrailingEndWhenOn) {
    // The switch is 30 × 18 with a 14 px knob inset 2 px: its centre is at x 9 off, 21 on.
    constexpr int kLeading = 9, kTrailing = 21, kMiddle = 9;
    // The knob's centre is at 2 px inset + 7 px radius = 9 when off, and 30 − 2 − 7 = 21 when on.
    // kMiddle is half of the 18 px height.
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "on" : "off");
        test::Host host;
        // Empty text, so the widget is just the 30 × 18 switch, as the ASSERT requires.
        auto* toggle = new StudioToggle(QString(), false);
        host.hold(*toggle);
        toggle->setChecked(on);
        ASSERT_EQ(toggle->size(), QSize(30, 18));

        const QImage image = grabbed(host);
        // The track is white at 0.28 when on and 0.1 when off.
        const QColor track = over(Qt::white, on ? 0.28 : 0.1);
        // The knob, in the text colour, sits at the end that matches the state.
        EXPECT_LE(distance(at(image, on ? kTrailing : kLeading, kMiddle), Studio::text), kFillTolerance);
        // The opposite end shows only the track colour.
        EXPECT_LE(distance(at(image, on ? kLeading : kTrailing, kMiddle), track), kFillTolerance);
    }
}

TEST(StudioToggle, CheckboxShowsTheFilledMarkInTextColourWhenOn) {
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "on" : "off");
        test::Host host;
        auto* toggle = new StudioToggle(QString(), true);
        host.hold(*toggle);
        toggle->setChecked(on);
        const QImage image = grabbed(host);
        // The 16 × 16 mark sits at the left edge, centred vertically.
        const QRect mark(0, (image.height() - 16) / 2, 16, 16);
        // The strongest ink in the mark is the text colour when on and the secondary colour when
        // off.
        EXPECT_LE(
            distance(strongestInk(image, mark, Studio::background), on ? Studio::text : Studio::secondary),
            kInkTolerance);
        // Inside the mark, clear of the check: filled when on, the window shows through when off.
        EXPECT_LE(distance(at(image, 5, mark.top() + 5), on ? Studio::text : Studio::background),
                  kFillTolerance);
    }
}

TEST(StudioProgress, FillsItsFractionOfTheWidthOrAStillThirdWhenIndeterminate) {
    // 200 px makes the expected widths easy to read: a half is 100.
    constexpr int kWidth = 200;
    struct Fill {
        std::optional<double> fraction;
        double width;
    };
    // Fractions are clamped to 0 to 1 before scaling, so 1.7 gives 200 and −0.2 gives 0. A nullopt
    // (indeterminate) gives a still 60 px. A NaN gives 0.
    const Fill fills[] = {{0.5, 100}, {std::nullopt, 60}, {0.0, 0},   {1.0, 200},
                          {1.7, 200}, {-0.2, 0},          {0.25, 50}, {kNotANumber, 0}};
    const QColor track = over(Qt::white, 0.1);
    for (const Fill& fill : fills) {
        SCOPED_TRACE(fill.fraction ? std::to_string(*fill.fraction) : "indeterminate");
        // fillWidth is a static helper, checked first without painting.
        EXPECT_DOUBLE_EQ(StudioProgress::fillWidth(fill.fraction, kWidth), fill.width);

        test::Host host;
        auto* progress = new StudioProgress;
        // The fraction is set before the bar is hosted, so the first paint already shows it.
        progress->setFraction(fill.fraction);
        host.hold(*progress);
        progress->resize(kWidth, progress->height());
        host.resize(progress->size());
        // The bar's own fixed height is 4 px, so row 2 is its middle.
        ASSERT_EQ(progress->height(), 4);
        const QImage image = grabbed(host);
        const int x = static_cast<int>(fill.width);
        // Samples 3 px inside the fill's edge. Fills narrower than 3 px are skipped.
        if (x >= 3) {
            EXPECT_LE(distance(at(image, x - 3, 2), Studio::wave), kFillTolerance);
        }
        // Samples 2 px past the edge if the track has room. A full 200 px fill has no track to
        // check.
        if (x <= kWidth - 3) {
            EXPECT_LE(distance(at(image, x + 2, 2), track), kFillTolerance);
        }
    }
}

TEST(StudioProgress, ReadsAsAProgressBarNamedByItsPhaseWithTheWholePercentDone) {
    // The row parents both the bar and the label and deletes them.
    QWidget row;
    auto* bar = new StudioProgress(&row);
    auto* phase = new QLabel(&row);
    bar->setLabel(phase);
    // A phase both sets the label's text and names the bar.
    bar->setPhase(QStringLiteral("编码剪后音频"));
    EXPECT_EQ(phase->text(), QStringLiteral("编码剪后音频")) << "the label shows the phase";

    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(bar);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::ProgressBar);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("编码剪后音频"));
    const auto labelledBy = accessible->relations(QAccessible::Labelled);
    ASSERT_EQ(labelledBy.size(), 1);
    // The single Labelled relation points at the phase label.
    EXPECT_EQ(labelledBy.front().first->object(), phase);
    QAccessibleValueInterface* value = accessible->valueInterface();
    ASSERT_NE(value, nullptr);

    // Indeterminate: an empty range, as Qt's own busy bars read.
    EXPECT_EQ(value->currentValue().toInt(), 0);
    EXPECT_EQ(value->maximumValue().toInt(), 0);
    EXPECT_TRUE(accessible->text(QAccessible::Value).isEmpty());

    struct Reading {
        double fraction;
        int percent;
    };
    // Percentages are floored, so 0.999 gives 99 and 0.004 gives 0. Out-of-range values are
    // clamped, so 1.7 gives 100 and −0.2 gives 0. A NaN gives 0.
    const Reading readings[] = {{0, 0},     {0.004, 0}, {0.29, 29}, {0.42, 42},      {0.999, 99},
                                {1.0, 100}, {1.7, 100}, {-0.2, 0},  {kNotANumber, 0}};
    for (const Reading& reading : readings) {
        SCOPED_TRACE(reading.fraction);
        bar->setFraction(reading.fraction);
        EXPECT_EQ(bar->percent(), reading.percent);
        EXPECT_EQ(value->currentValue().toInt(), reading.percent);
        EXPECT_EQ(value->minimumValue().toInt(), 0);
        EXPECT_EQ(value->maximumValue().toInt(), 100);
        // The value text is the whole percent followed by a percent sign.
        EXPECT_EQ(accessible->text(QAccessible::Value), QString::number(reading.percent) + QLatin1Char('%'));
    }
    // A screen reader cannot move a job's progress.
    value->setCurrentValue(10);
    // Still 0, from the last reading (NaN): setCurrentValue changes nothing.
    EXPECT_EQ(bar->percent(), 0);

    // A name of its own wins over the label.
    bar->setAccessibleName(QStringLiteral("分析进度"));
    // An accessible name set on the bar overrides the name taken from the phase label.
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("分析进度"));
}

TEST(StudioProgressAnnouncements, TheValueChangesAtMostOncePerWholePercentAndTheNameWithThePhase) {
    // Skips the test where Qt's accessibility is not active, because no events would be recorded.
    TALVIAN_REQUIRE_ACCESSIBILITY();
    QWidget row;
    auto* bar = new StudioProgress(&row);
    auto* phase = new QLabel(&row);
    bar->setLabel(phase);
    // Shown, because the bar announces only while it is on screen (see the end of this test).
    row.show();
    test::AccessibleEventRecorder recorder;

    // A long job's thousand reports in steps of a tenth of a percent.
    for (int step = 0; step <= 1000; ++step) bar->setFraction(step * 0.001);
    // 1,001 reports at steps of 0.1% must yield exactly 101 ValueChanged events, one for each
    // whole percent from 0 to 100.
    std::vector<int> heard;
    for (const auto& event : recorder.of(bar, QAccessible::ValueChanged))
        heard.push_back(event.value.toInt());
    std::vector<int> everyPercent(101);
    std::iota(everyPercent.begin(), everyPercent.end(), 0);
    EXPECT_EQ(heard, everyPercent);

    recorder.clear();
    // 0.5 announces 50. 0.505 and 0.509 still floor to 50 and announce nothing. Going
    // indeterminate announces 0.
    bar->setFraction(0.5);
    bar->setFraction(0.505);
    bar->setFraction(0.509);
    bar->setFraction(std::nullopt);
    heard.clear();
    for (const auto& event : recorder.of(bar, QAccessible::ValueChanged))
        heard.push_back(event.value.toInt());
    EXPECT_EQ(heard, (std::vector<int>{50, 0}));

    // A new phase renames the bar once.
    bar->setPhase(QStringLiteral("编码剪后音频"));
    // Repeating the same phase adds no event, so three calls with two distinct phases give two
    // NameChanged events.
    bar->setPhase(QStringLiteral("编码剪后音频"));
    bar->setPhase(QStringLiteral("写入文件"));
    EXPECT_EQ(recorder.of(bar, QAccessible::NameChanged).size(), 2u);

    // The job's other bar, not on screen, follows it in silence.
    row.hide();
    // Once hidden, the bar records no events but still keeps its state: 0.7 reads 70.
    recorder.clear();
    bar->setFraction(0.7);
    bar->setPhase(QStringLiteral("完成"));
    EXPECT_TRUE(recorder.of(bar, QAccessible::ValueChanged).empty());
    EXPECT_TRUE(recorder.of(bar, QAccessible::NameChanged).empty());
    EXPECT_EQ(bar->percent(), 70);
}

TEST(StudioSlider, FractionIsClampedAndNotANumberCountsAsZero) {
    struct Case {
        double value, lower, upper, fraction;
    };
    // The fraction is (value − lower) / (upper − lower), clamped to 0 to 1. For example, (−35 +
    // 80) / 70 = 45/70. A value of 5 in 0.15 to 3 gives 1, 0 gives 0, and NaN gives 0.
    const Case cases[] = {
        {-35, -80, -10, 45.0 / 70}, {-80, -80, -10, 0}, {-10, -80, -10, 1},
        {-100, -80, -10, 0},        {5, 0.15, 3, 1},    {0, 0.15, 3, 0},
        {kNotANumber, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " in " << c.lower << "…" << c.upper);
        EXPECT_DOUBLE_EQ(StudioSlider::fraction(c.value, c.lower, c.upper), c.fraction);
    }
    // The same 45/70 in decimals, for a reader checking the value by eye.
    EXPECT_NEAR(StudioSlider::fraction(-35, -80, -10), 0.642857, 1e-6);
}

TEST(StudioSlider, PointerPositionMapsOntoTheRange) {
    struct Case {
        double x, width, value;
    };
    // valueAt maps x over width onto 0 to 10, for example 50/200 × 10 = 2.5, clamped at both ends.
    // A zero width gives the middle, 5. 0.25 of 0.5 gives 2.5.
    const Case cases[] = {{50, 200, 2.5}, {0, 200, 0}, {200, 200, 10},  {-30, 200, 0},
                          {260, 200, 10}, {0.5, 0, 5}, {0.25, 0.5, 2.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "x " << c.x << " of " << c.width);
        EXPECT_DOUBLE_EQ(StudioSlider::valueAt(c.x, c.width, 0, 10), c.value);
    }
}

TEST(StudioSlider, ArrowKeysStepAHundredthOfTheRangeWithinIt) {
    struct Step {
        double lower, upper, from;
        Qt::Key key;
        bool repeated;
        double to;
    };
    // One step is a hundredth of the range: 70/100 = 0.7, so −35 moves to −34.3 or −35.7. Steps
    // clamp at the ends, and a held key still steps. A value of 5, outside 0.15 to 3, steps Left
    // and is clamped to 3.
    const Step steps[] = {
        {-80, -10, -35, Qt::Key_Right, false, -34.3},
        {-80, -10, -35, Qt::Key_Left, false, -35.7},
        {-80, -10, -10.2, Qt::Key_Right, false, -10},
        {-80, -10, -79.5, Qt::Key_Left, true, -80},
        {-80, -10, -10, Qt::Key_Right, true, -10},
        {0.15, 3, 5, Qt::Key_Left, false, 3},
        {0, 1, 0.5, Qt::Key_Right, true, 0.51},
        // Up and Down step too (a scrolling panel would otherwise take them).
        {-80, -10, -35, Qt::Key_Up, false, -34.3},
        {-80, -10, -35, Qt::Key_Down, false, -35.7},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << step.from << " key " << step.key);
        StudioSlider slider(step.lower, step.upper);
        slider.setValue(step.from);
        QSignalSpy edits(&slider, &StudioSlider::valueEdited);
        // The sixth argument marks the repeated cases as auto-repeat.
        QKeyEvent press(QEvent::KeyPress, step.key, Qt::NoModifier, QString(), step.repeated);
        QApplication::sendEvent(&slider, &press);
        EXPECT_TRUE(press.isAccepted());
        EXPECT_DOUBLE_EQ(slider.value(), step.to);
        // Exactly one valueEdited per key, even when a step at the end leaves the value unchanged,
        // as in −10 with Right.
        ASSERT_EQ(edits.count(), 1);
        EXPECT_DOUBLE_EQ(edits.at(0).at(0).toDouble(), step.to);
    }
}

TEST(StudioSlider, OtherKeysTravelOnToTheWindow) {
    QWidget window;
    // Parented to the window, so keys the slider does not accept propagate to the window and pass
    // its event filter.
    auto* slider = new StudioSlider(0, 1, &window);
    slider->setValue(0.5);
    QSignalSpy edits(slider, &StudioSlider::valueEdited);

    class KeyRecorder : public QObject {
      public:
        std::vector<int> keys;
        bool eventFilter(QObject*, QEvent* event) override {
            // Records each key press the window sees and returns false, so the event carries on as
            // usual.
            if (event->type() == QEvent::KeyPress) keys.push_back(static_cast<QKeyEvent*>(event)->key());
            return false;
        }
    } recorder;
    window.installEventFilter(&recorder);

    // Space, A and Return are not the slider's keys and must reach the window in order.
    const std::vector<int> passed = {Qt::Key_Space, Qt::Key_A, Qt::Key_Return};
    for (const int key : passed) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(slider, &press);
    }
    // Right is the slider's key: it is accepted, never reaches the window, and makes the one edit.
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QApplication::sendEvent(slider, &right);

    EXPECT_EQ(recorder.keys, passed);
    EXPECT_EQ(edits.count(), 1);
}

TEST(StudioSlider, PressAndDragSetTheValueAndTheClickTakesFocus) {
    ShownWindow shown;
    StudioSlider* slider = shown.add(new StudioSlider(0, 10));
    ASSERT_TRUE(shown.show());
    slider->setFixedWidth(200);
    // Lets the layout apply the fixed width before positions are mapped to values.
    QApplication::processEvents();
    ASSERT_EQ(slider->width(), 200);
    EXPECT_EQ(slider->height(), StudioSlider::kHeight);
    // StrongFocus, unlike the buttons: a click takes the focus as well as a Tab.
    EXPECT_EQ(slider->focusPolicy(), Qt::StrongFocus);
    QSignalSpy edits(slider, &StudioSlider::valueEdited);

    // Clicking at x 50 of 200 gives 2.5, and the click takes the focus.
    QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, QPoint(50, 11));
    EXPECT_DOUBLE_EQ(slider->value(), 2.5);
    EXPECT_TRUE(slider->hasFocus());

    // Pressing at x 20 gives 1.
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, QPoint(20, 11));
    // A move with the left button held drags: x 150 gives 7.5.
    QMouseEvent drag(QEvent::MouseMove, QPointF(150, 11), slider->mapToGlobal(QPointF(150, 11)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(slider, &drag);
    EXPECT_DOUBLE_EQ(slider->value(), 7.5);
    // Dragging past the right edge, to x 400, clamps to the upper end, 10.
    QMouseEvent beyond(QEvent::MouseMove, QPointF(400, 11), slider->mapToGlobal(QPointF(400, 11)),
                       Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(slider, &beyond);
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, QPoint(400, 11));
    EXPECT_DOUBLE_EQ(slider->value(), 10);

    std::vector<double> edited;
    for (const QList<QVariant>& edit : edits) edited.push_back(edit.at(0).toDouble());
    // One edit for each value reached. The release at a point the drag already reached adds none.
    EXPECT_EQ(edited, (std::vector<double>{2.5, 1, 7.5, 10}));

    // A move with no button held (hover) must not edit.
    QMouseEvent hover(QEvent::MouseMove, QPointF(100, 11), slider->mapToGlobal(QPointF(100, 11)),
                      Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(slider, &hover);
    EXPECT_DOUBLE_EQ(slider->value(), 10) << "a move without a pressed button edits nothing";
}

TEST(StudioSlider, AValueOutsideTheRangeIsDrawnAtTheEndAndKeptUntilMoved) {
    test::Host host;
    auto* slider = new StudioSlider(0.15, 3);
    host.hold(*slider);
    slider->resize(200, StudioSlider::kHeight);
    host.resize(slider->size());
    // 5 is above the upper end, 3, and is kept as it is.
    slider->setValue(5);

    const QImage image = grabbed(host);
    const int middle = StudioSlider::kHeight / 2;
    // The knob, centred at x 194, is drawn at the end of the track while the value is out of
    // range.
    EXPECT_LE(distance(at(image, 194, middle), Studio::text), kFillTolerance) << "knob at the end";
    EXPECT_LE(distance(at(image, 100, middle), Studio::wave), kFillTolerance) << "full fill";
    // At row 2, above the track, the window's background shows.
    EXPECT_LE(distance(at(image, 100, 2), Studio::background), kFillTolerance) << "above the track";
    EXPECT_EQ(slider->value(), 5);
}

TEST(StudioSlider, KnobAndFillFollowTheFraction) {
    test::Host host;
    auto* slider = new StudioSlider(-80, -10);
    host.hold(*slider);
    slider->resize(200, StudioSlider::kHeight);
    host.resize(slider->size());
    // (−45 + 80) / 70 = 0.5, so the knob spans 94 to 106 and the fill reaches 100.
    slider->setValue(-45);  // a half: knob from 94 to 106, fill to 100

    const QImage image = grabbed(host);
    const int middle = StudioSlider::kHeight / 2;
    // The knob is taller than the track, so 4 px above the middle is still knob.
    EXPECT_LE(distance(at(image, 100, middle - 4), Studio::text), kFillTolerance) << "knob above the track";
    EXPECT_LE(distance(at(image, 50, middle), Studio::wave), kFillTolerance);
    // Past the knob, the unfilled track is white at 0.15.
    EXPECT_LE(distance(at(image, 150, middle), over(Qt::white, 0.15)), kFillTolerance);
}

// Without its owner's words, two decimals; with them, the owner's words for the current value.
TEST(StudioSlider, ReadsItsValueToAssistiveTechnologyInItsOwnersWordsElseWithTwoDecimals) {
    // Whole decibels, used as the slider's own words for its value.
    const auto decibels = [](double value) { return QString::number(value, 'f', 0) + QStringLiteral(" dB"); };
    struct Reading {
        bool worded;
        double value;
        QString text;
    };
    // Without a formatter the value reads with two decimals, so 0.126 gives 0.13. With one, the
    // formatter's text is read even for −100, which is outside the range.
    const Reading readings[] = {
        {false, -35, "-35.00"}, {false, -34.3, "-34.30"}, {false, 0.126, "0.13"},
        {true, -35, "-35 dB"},  {true, -34.3, "-34 dB"},  {true, -100, "-100 dB"},
    };
    for (const Reading& reading : readings) {
        SCOPED_TRACE(reading.text.toStdString());
        StudioSlider slider(-80, -10);
        if (reading.worded) slider.setValueText(decibels);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&slider);
        ASSERT_NE(accessible, nullptr);
        // Set after the interface is queried, showing that the value text is read live and not
        // cached.
        slider.setValue(reading.value);
        EXPECT_EQ(slider.valueText(), reading.text);
        EXPECT_EQ(accessible->text(QAccessible::Value), reading.text);
    }
}

TEST(StudioField, ShowsItsTitleAndLeavesDropsToTheWindow) {
    const StudioField field(QStringLiteral("项目名称"));
    // The title is shown as placeholder text, and drops are left to the window.
    EXPECT_EQ(field.placeholderText(), QStringLiteral("项目名称"));
    EXPECT_FALSE(field.acceptDrops());
}

TEST(StudioScroll, ScrollsOnlyVerticallyAndNeverTakesFocus) {
    auto* content = new QLabel(QStringLiteral("内容"));
    const StudioScroll scroll(content);
    EXPECT_EQ(scroll.widget(), content);
    // Resizable, so the content follows the viewport's width when nothing scrolls horizontally.
    EXPECT_TRUE(scroll.widgetResizable());
    EXPECT_EQ(scroll.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(scroll.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_EQ(scroll.frameShape(), QFrame::NoFrame);
    // Neither the scroll area nor its viewport takes the focus, so Tab passes straight to the
    // content's controls.
    EXPECT_EQ(scroll.focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(scroll.viewport()->focusPolicy(), Qt::NoFocus);
    // Neither the viewport nor the content fills its background, so the window's own background
    // shows through.
    EXPECT_FALSE(scroll.viewport()->autoFillBackground());
    EXPECT_FALSE(content->autoFillBackground());
}

}  // namespace
}  // namespace talvian
