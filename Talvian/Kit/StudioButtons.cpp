// The buttons, links and toggles of StudioControls.h, and how screen readers read them.

#include "StudioControls.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>
#include <utility>

#include "AccessibleFactory.h"
#include "Studio.h"
#include "StudioControlsInternals.h"
#include "StudioFocusRing.h"
#include "Support/Localization.h"

namespace talvian {

namespace {

// A link's text keeps a pixel from its edges; the focus mark is drawn just outside them.
constexpr int kLinkInset = 1;
constexpr qreal kLinkRingRadius = 3;

constexpr int kButtonTextPixels = 13;
constexpr int kPrimaryHorizontalPadding = 24;
constexpr int kSecondaryHorizontalPadding = 12;
constexpr int kButtonVerticalPadding = 9;
constexpr qreal kButtonRadius = 10;
constexpr double kButtonFillAtRest = 0.065;
constexpr double kButtonFillPressed = 0.14;
constexpr int kButtonSymbolPixels = 15;
// A symbol beside a text is drawn a little under the text's size, as it sits between its lines.
constexpr int kLabelSymbolPixels = 12;
constexpr int kLabelSymbolSpacing = 6;
// The chevron after the text of a button that opens a menu, the size of the disclosure chevrons.
constexpr int kMenuIndicatorPixels = 11;
constexpr int kMenuIndicatorSpacing = 5;

constexpr int kCheckboxPixels = 16;
constexpr int kSwitchWidth = 30;
constexpr int kSwitchHeight = 18;
constexpr int kSwitchKnob = 14;
constexpr int kSwitchInset = 2;
constexpr double kSwitchOnOpacity = 0.28;
constexpr double kSwitchOffOpacity = 0.1;
constexpr int kToggleSpacing = 8;
constexpr qreal kCheckboxRingRadius = 4;

// Tells screen readers that `object`'s checked state changed.
void announceStateChange(QObject* object, QAccessible::State changed) {
    if (!QAccessible::isActive()) return;
    QAccessibleStateChangeEvent event(object, changed);
    QAccessible::updateAccessibility(&event);
}

void announceCheckedChange(QObject* object) {
    QAccessible::State changed;
    changed.checked = true;
    announceStateChange(object, changed);
}

// Tells screen readers that `object`'s value is now `value`.
void announceValue(QObject* object, const QString& value) {
    if (!QAccessible::isActive()) return;
    QAccessibleValueChangeEvent event(object, value);
    QAccessible::updateAccessibility(&event);
}

// The property that gives a button its reading for screen readers (a choice, a menu button).
constexpr char kAccessibleRoleProperty[] = "talvianAccessibleRole";
// The property holding a button's value for screen readers.
constexpr char kAccessibleValueProperty[] = "talvianAccessibleValue";
// Set on a button that shows or hides what follows it: its checked state is expanded.
constexpr char kAccessibleExpandsProperty[] = "talvianAccessibleExpands";

// A button read as a choice among a few (a radio button whose checked state is the button's),
// as a button that opens a menu, as one that shows or hides a section, or as a button with a
// value; named by its text unless it has
// a name of its own, and pressed like a click.
class StudioButtonRoleAccessible : public PressableAccessible {
  public:
    StudioButtonRoleAccessible(QAbstractButton* button, QAccessible::Role role)
        : PressableAccessible(button, role) {}

    // Asked with the most derived class first: the property decides whatever the class.
    static QAccessibleInterface* create(const QString&, QObject* object) {
        auto* button = qobject_cast<QAbstractButton*>(object);
        if (button == nullptr) return nullptr;
        const QVariant role = button->property(kAccessibleRoleProperty);
        if (!role.isValid()) return nullptr;
        return new StudioButtonRoleAccessible(button, static_cast<QAccessible::Role>(role.toInt()));
    }
    // Gives `button` the reading `role`. Its own constructor may already have made Qt's reading
    // (setting a text announces it), which is then replaced.
    static void adopt(QAbstractButton& button, QAccessible::Role role) {
        static const bool installed = (QAccessible::installFactory(&create), true);
        (void)installed;
        button.setProperty(kAccessibleRoleProperty, static_cast<int>(role));
        QAccessibleInterface* made = QAccessible::queryAccessibleInterface(&button);
        if (made != nullptr && dynamic_cast<StudioButtonRoleAccessible*>(made) == nullptr)
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }

    QString text(QAccessible::Text kind) const override {
        const QString own = QAccessibleWidget::text(kind);
        if (kind == QAccessible::Name && own.isEmpty()) return button()->text();
        if (kind == QAccessible::Value) return button()->property(kAccessibleValueProperty).toString();
        return own;
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.pressed = button()->isDown();
        if (role() == QAccessible::RadioButton) {
            state.checkable = true;
            state.checked = button()->isChecked();
            // The members of a radio group off its one Tab stop take the focus from the arrows.
            if (auto* choice = qobject_cast<StudioChoiceButton*>(button()))
                if (choice->keys() == StudioChoiceButton::Keys::radio && choice->isEnabled())
                    state.focusable = true;
        }
        if (role() == QAccessible::ButtonMenu) state.hasPopup = true;
        if (button()->property(kAccessibleExpandsProperty).toBool()) {
            state.expandable = true;
            state.expanded = button()->isChecked();
            state.collapsed = !button()->isChecked();
        }
        return state;
    }

  protected:
    void press() override { button()->click(); }

  private:
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

}  // namespace

// A toggle reads as a check box: its on/off is the checked state, its value says "已开启" or
// "已关闭", and its action flips it like a click.
class StudioToggleAccessible : public QAccessibleWidget {
  public:
    explicit StudioToggleAccessible(StudioToggle* toggle)
        : QAccessibleWidget(toggle, QAccessible::CheckBox) {}

    QString text(QAccessible::Text kind) const override {
        const QString own = QAccessibleWidget::text(kind);
        if (kind == QAccessible::Name && own.isEmpty()) return toggle()->text();
        if (kind == QAccessible::Value)
            return QString::fromStdString(toggle()->isChecked() ? L("已开启") : L("已关闭"));
        return own;
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = toggle()->isChecked();
        state.pressed = toggle()->isDown();
        return state;
    }
    QStringList actionNames() const override {
        QStringList names;
        if (toggle()->isEnabled()) names << toggleAction();
        return names + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (name == toggleAction() || name == pressAction()) {
            if (toggle()->isEnabled()) toggle()->click();
            return;
        }
        QAccessibleWidget::doAction(name);
    }

  private:
    StudioToggle* toggle() const { return static_cast<StudioToggle*>(widget()); }
};

StudioButton::StudioButton(const QString& text, bool primary, QWidget* parent)
    : QAbstractButton(parent), primary_(primary) {
    setText(text);
    setFont(Studio::font(kButtonTextPixels, QFont::Medium));
    setFocusPolicy(Qt::TabFocus);
    setStudioFocusRing(*this, kButtonRadius);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
}

void StudioButton::keyPressEvent(QKeyEvent* event) {
    if (!pressOnReturn(*this, *event)) QAbstractButton::keyPressEvent(event);
}

StudioButton* StudioButton::iconButton(std::string_view symbol, const QString& toolTip, QWidget* parent) {
    auto* button = new StudioButton(QString(), false, parent);
    button->symbol_ = QString::fromUtf8(symbol.data(), static_cast<qsizetype>(symbol.size()));
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
    return button;
}

void StudioButton::setSymbol(std::string_view symbol) {
    const QString name = QString::fromUtf8(symbol.data(), static_cast<qsizetype>(symbol.size()));
    if (name == symbol_) return;
    symbol_ = name;
    // An icon keeps its size whatever its symbol (play and pause swap during playback); only a
    // symbol beside a text changes the width.
    if (!text().isEmpty()) updateGeometry();
    update();
}

namespace {

// How a push button is drawn: its fill, and what its label holds besides its text.
struct ButtonFace {
    bool primary = false;
    QString symbol;
    bool menuIndicator = false;
};

QSize buttonFaceSize(const QAbstractButton& button, const ButtonFace& face) {
    if (!face.symbol.isEmpty() && button.text().isEmpty()) {
        return {kButtonSymbolPixels + 2 * kSecondaryHorizontalPadding,
                kButtonSymbolPixels + 2 * kButtonVerticalPadding};
    }
    const QFontMetrics metrics(button.font());
    const int padding = face.primary ? kPrimaryHorizontalPadding : kSecondaryHorizontalPadding;
    const int symbol = face.symbol.isEmpty() ? 0 : kLabelSymbolPixels + kLabelSymbolSpacing;
    const int indicator = face.menuIndicator ? kMenuIndicatorSpacing + kMenuIndicatorPixels : 0;
    return {symbol + metrics.horizontalAdvance(button.text()) + indicator + 2 * padding,
            metrics.height() + 2 * kButtonVerticalPadding};
}

void paintButtonFace(QAbstractButton& button, const ButtonFace& face) {
    QPainter painter(&button);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool pressed = button.isDown();
    const bool filled = face.primary && button.isEnabled();
    if (pressed) painter.setOpacity(Studio::kPressedOpacity);

    const QColor fill =
        filled ? Studio::coral
               : Studio::withOpacity(Qt::white, pressed ? kButtonFillPressed : kButtonFillAtRest);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(button.rect()), kButtonRadius, kButtonRadius);

    const QColor foreground =
        filled ? QColor(Qt::black)
               : Studio::withOpacity(Studio::text, button.isEnabled() ? 1.0 : Studio::kDisabledOpacity);
    if (!face.symbol.isEmpty() && button.text().isEmpty()) {
        const QPixmap pixmap = Studio::symbol(face.symbol.toStdString(), kButtonSymbolPixels, foreground);
        const QSizeF size = pixmap.deviceIndependentSize();
        painter.drawPixmap(
            QPointF((button.width() - size.width()) / 2, (button.height() - size.height()) / 2), pixmap);
    } else if (face.symbol.isEmpty() && !face.menuIndicator) {
        painter.setPen(foreground);
        painter.setFont(button.font());
        painter.drawText(button.rect(), Qt::AlignCenter | Qt::TextSingleLine, button.text());
    } else {
        // Symbol, text and menu chevron centred as one label; a narrow button cuts the text, not
        // the symbols.
        QPixmap symbol;
        if (!face.symbol.isEmpty())
            symbol = Studio::symbol(face.symbol.toStdString(), kLabelSymbolPixels, foreground);
        QPixmap chevron;
        if (face.menuIndicator) chevron = Studio::symbol("chevron.down", kMenuIndicatorPixels, foreground);
        const double symbolWidth =
            symbol.isNull() ? 0 : symbol.deviceIndependentSize().width() + kLabelSymbolSpacing;
        const double chevronWidth =
            chevron.isNull() ? 0 : kMenuIndicatorSpacing + chevron.deviceIndependentSize().width();
        const double textWidth = QFontMetrics(button.font()).horizontalAdvance(button.text());
        const double left = std::max(0.0, (button.width() - symbolWidth - textWidth - chevronWidth) / 2);
        if (!symbol.isNull())
            painter.drawPixmap(QPointF(left, (button.height() - symbol.deviceIndependentSize().height()) / 2),
                               symbol);
        const double textRight = std::min(left + symbolWidth + textWidth, button.width() - chevronWidth);
        const QRectF textArea(left + symbolWidth, 0, std::max(0.0, textRight - left - symbolWidth),
                              button.height());
        painter.setPen(foreground);
        painter.setFont(button.font());
        painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, button.text());
        if (!chevron.isNull()) {
            const QSizeF size = chevron.deviceIndependentSize();
            painter.drawPixmap(
                QPointF(textRight + kMenuIndicatorSpacing, (button.height() - size.height()) / 2), chevron);
        }
    }
}

}  // namespace

QSize StudioButton::sizeHint() const {
    return buttonFaceSize(*this, {primary_, symbol_, menuIndicator_});
}

void StudioButton::paintEvent(QPaintEvent*) {
    paintButtonFace(*this, {primary_, symbol_, menuIndicator_});
}

void StudioButton::setMenuIndicator(bool shown) {
    if (shown == menuIndicator_) return;
    menuIndicator_ = shown;
    updateGeometry();
    update();
}

namespace {

// The other StudioChoiceButtons under the parent of `choice`.
// The choices under `parent`, in the order they were made.
QList<StudioChoiceButton*> choicesUnder(const QWidget* parent) {
    return parent ? parent->findChildren<StudioChoiceButton*>(Qt::FindDirectChildrenOnly)
                  : QList<StudioChoiceButton*>();
}

QList<StudioChoiceButton*> groupOf(const StudioChoiceButton& choice) {
    QList<StudioChoiceButton*> group = choicesUnder(choice.parentWidget());
    group.removeAll(&choice);
    return group;
}

// `choice` and the other radio choices under its parent, in the order they were made.
QList<StudioChoiceButton*> radioGroupWith(StudioChoiceButton& choice) {
    if (!choice.parentWidget()) return {&choice};
    QList<StudioChoiceButton*> group;
    for (auto* member : choicesUnder(choice.parentWidget()))
        if (member == &choice || member->keys() == StudioChoiceButton::Keys::radio) group << member;
    return group;
}

// +1 for the arrows to the next choice, −1 for those to the previous one, 0 for any other key.
int radioStep(const QKeyEvent& event) {
    if ((event.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return 0;
    switch (event.key()) {
        case Qt::Key_Right:
        case Qt::Key_Down:
            return 1;
        case Qt::Key_Left:
        case Qt::Key_Up:
            return -1;
        default:
            return 0;
    }
}

}  // namespace

StudioChoiceButton::StudioChoiceButton(qreal cornerRadius, QWidget* parent, Keys keys)
    : QAbstractButton(parent), keys_(keys), groupParent_(parent) {
    makeStudioChoice(*this);
    setFocusPolicy(Qt::TabFocus);
    setStudioFocusRing(*this, cornerRadius);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::toggled, this, [this](bool checked) {
        settleTabStop();
        if (!checked || !isVisible() || !isEnabled()) return;
        for (StudioChoiceButton* sibling : groupOf(*this))
            if (sibling->hasFocus()) return setFocus(Qt::OtherFocusReason);
    });
    settleTabStop();
}

void StudioChoiceButton::settleTabStop() {
    if (keys_ != Keys::radio) return;
    const QList<StudioChoiceButton*> group = radioGroupWith(*this);
    StudioChoiceButton* stop = group.front();
    for (StudioChoiceButton* member : group)
        if (member->isChecked()) {
            stop = member;
            break;
        }
    // Qt's own radio buttons keep one Tab stop the same way: the others take no focus from Tab,
    // and the arrows reach them.
    for (StudioChoiceButton* member : group)
        member->setFocusPolicy(member == stop ? Qt::TabFocus : Qt::NoFocus);
}

void StudioChoiceButton::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    if (event->type() != QEvent::ParentChange) return;
    // A layout takes its widgets to its own parent: this one joins the new parent's group, and
    // the group it left keeps a Tab stop of its own.
    if (QWidget* left = std::exchange(groupParent_, parentWidget()); left && left != parentWidget())
        for (auto* member : choicesUnder(left))
            if (member->keys_ == Keys::radio) {
                member->settleTabStop();
                break;
            }
    settleTabStop();
}

StudioButtonChoice::StudioButtonChoice(const QString& text, QWidget* parent, Keys keys)
    : StudioChoiceButton(kButtonRadius, parent, keys) {
    setText(text);
    setFont(Studio::font(kButtonTextPixels, QFont::Medium));
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    // The push button's arrow cursor as well as its look.
    unsetCursor();
}

QSize StudioButtonChoice::sizeHint() const {
    return buttonFaceSize(*this, {});
}

void StudioButtonChoice::paintEvent(QPaintEvent*) {
    paintButtonFace(*this, {});
}

QWidget* choiceEntry(QWidget& control) {
    auto* choice = qobject_cast<StudioChoiceButton*>(&control);
    if (!choice || choice->isChecked()) return &control;
    for (StudioChoiceButton* sibling : groupOf(*choice))
        if (sibling->isChecked() && sibling->isVisible() && sibling->isEnabled() &&
            (sibling->focusPolicy() & Qt::TabFocus))
            return sibling;
    return &control;
}

void StudioChoiceButton::keyPressEvent(QKeyEvent* event) {
    if (pressOnReturn(*this, *event)) return;
    const int step = keys_ == Keys::radio ? radioStep(*event) : 0;
    if (step == 0) return QAbstractButton::keyPressEvent(event);
    event->accept();
    QList<StudioChoiceButton*> reachable;
    for (StudioChoiceButton* member : radioGroupWith(*this))
        if (member == this || (member->isVisible() && member->isEnabled())) reachable << member;
    const auto count = reachable.size();
    if (count < 2) return;
    StudioChoiceButton* next = reachable[(reachable.indexOf(this) + step + count) % count];
    // The owner checks it, and the focus follows the check (above); a choice the owner refuses
    // leaves the focus where it was.
    if (next->isChecked())
        next->setFocus(Qt::OtherFocusReason);
    else
        next->click();
}

bool pressOnReturn(QAbstractButton& button, QKeyEvent& event) {
    if (event.key() != Qt::Key_Return && event.key() != Qt::Key_Enter) return false;
    // Ctrl+Return and the like are someone else's shortcut; the keypad's Enter is Enter.
    if ((event.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    event.accept();
    // A held key presses once, as a held Space does.
    if (!event.isAutoRepeat() && button.isEnabled()) button.click();
    return true;
}

void makeStudioChoice(QAbstractButton& button) {
    button.setCheckable(true);
    StudioButtonRoleAccessible::adopt(button, QAccessible::RadioButton);
    QObject::connect(&button, &QAbstractButton::toggled, &button,
                     [&button] { announceCheckedChange(&button); });
}

void makeStudioDisclosure(QAbstractButton& button) {
    button.setCheckable(true);
    button.setProperty(kAccessibleExpandsProperty, true);
    StudioButtonRoleAccessible::adopt(button, QAccessible::Button);
    QObject::connect(&button, &QAbstractButton::toggled, &button, [&button] {
        QAccessible::State changed;
        changed.expanded = true;
        changed.collapsed = true;
        // The platform's bridge passes no change of expanded on: pressed from the keyboard, the
        // button is heard again with its new state.
        changeHeardOnFocus(button, [&button, changed] { announceStateChange(&button, changed); });
    });
}

void setStudioAccessibleValue(QAbstractButton& button, const QString& value) {
    if (!button.property(kAccessibleRoleProperty).isValid())
        StudioButtonRoleAccessible::adopt(button, QAccessible::Button);
    if (button.property(kAccessibleValueProperty).toString() == value) return;
    button.setProperty(kAccessibleValueProperty, value);
    announceValue(&button, value);
}

void makeStudioMenuButton(QAbstractButton& button) {
    StudioButtonRoleAccessible::adopt(button, QAccessible::ButtonMenu);
}

StudioLink::StudioLink(const QString& text, const QColor& color, QWidget* parent, bool underlined)
    : QAbstractButton(parent), color_(color), underlined_(underlined) {
    setText(text);
    setFocusPolicy(Qt::TabFocus);
    setStudioFocusRing(*this, kLinkRingRadius);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StudioLink::keyPressEvent(QKeyEvent* event) {
    if (!pressOnReturn(*this, *event)) QAbstractButton::keyPressEvent(event);
}

QSize StudioLink::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 2 * kLinkInset, metrics.height() + 2 * kLinkInset};
}

void StudioLink::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont shown = font();
    shown.setUnderline(underlined_);
    painter.setFont(shown);
    painter.setPen(isEnabled() ? color_
                               : Studio::withOpacity(color_, color_.alphaF() * Studio::kDisabledOpacity));
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

StudioToggle::StudioToggle(const QString& text, bool checkbox, QWidget* parent)
    : QAbstractButton(parent), checkbox_(checkbox) {
    installAccessibleFactory<StudioToggleAccessible, StudioToggle>();
    setText(text);
    setCheckable(true);
    setFocusPolicy(Qt::TabFocus);
    setStudioFocusRing(*this, checkbox_ ? kCheckboxRingRadius : kSwitchHeight / 2.0);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::toggled, this, &StudioToggle::announceState);
}

void StudioToggle::keyPressEvent(QKeyEvent* event) {
    if (!pressOnReturn(*this, *event)) QAbstractButton::keyPressEvent(event);
}

void StudioToggle::announceState() {
    announceCheckedChange(this);
    announceValue(this, QString::fromStdString(isChecked() ? L("已开启") : L("已关闭")));
}

QSize StudioToggle::sizeHint() const {
    const QSize indicator =
        checkbox_ ? QSize(kCheckboxPixels, kCheckboxPixels) : QSize(kSwitchWidth, kSwitchHeight);
    const QFontMetrics metrics(font());
    if (text().isEmpty()) return indicator;
    const int label = kToggleSpacing + metrics.horizontalAdvance(text());
    return {indicator.width() + label, std::max(indicator.height(), metrics.height())};
}

void StudioToggle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) painter.setOpacity(Studio::kDisabledOpacity);
    const bool on = isChecked();

    QRectF indicator;
    if (checkbox_) {
        // Whole pixels keep the symbol's edges crisp.
        indicator = QRectF(0, (height() - kCheckboxPixels) / 2, kCheckboxPixels, kCheckboxPixels);
        const QPixmap mark = Studio::symbol(on ? "checkmark.square.fill" : "square", kCheckboxPixels,
                                            on ? Studio::text : Studio::secondary);
        painter.drawPixmap(indicator.topLeft(), mark);
    } else {
        indicator = QRectF(0, (height() - kSwitchHeight) / 2, kSwitchWidth, kSwitchHeight);
        fillCapsule(painter, indicator,
                    Studio::withOpacity(Qt::white, on ? kSwitchOnOpacity : kSwitchOffOpacity));
        const qreal knobX =
            on ? indicator.right() - kSwitchInset - kSwitchKnob : indicator.left() + kSwitchInset;
        painter.setBrush(Studio::text);
        painter.drawEllipse(QRectF(knobX, indicator.top() + kSwitchInset, kSwitchKnob, kSwitchKnob));
    }

    if (!text().isEmpty()) {
        const QRectF label(indicator.right() + kToggleSpacing, 0,
                           width() - indicator.right() - kToggleSpacing, height());
        painter.setPen(Studio::text);
        painter.setFont(font());
        painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    }
}

}  // namespace talvian
