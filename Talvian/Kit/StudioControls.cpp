/*
 * Draws the studio's custom controls (buttons, links, card, toggles, progress bar, text field,
 * slider, scroll area) with QPainter from the Studio colours and the constants below, and gives
 * each a reading for screen readers. Each control sizes itself from its font metrics, and the
 * buttons route Return and Enter through pressOnReturn. Accessible classes come from
 * installAccessibleFactory or from factories installed once with QAccessible::installFactory; the
 * button and menu item factories act only on objects carrying their dynamic property. adopt and
 * setStudioAccessibleDescription delete any interface Qt already made, so the next query reaches
 * those factories. Changes of checked state, value, name and description reach screen readers as
 * QAccessible events, sent only while accessibility is active.
 */
#include "StudioControls.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QAction>
#include <QFontMetrics>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>
#include <cmath>

#include "AccessibleFactory.h"
#include "QtText.h"
#include "Studio.h"
#include "StudioFocusRing.h"
#include "Support/Localization.h"

namespace talvian {

namespace {

// A link's text keeps a pixel from its edges; the focus mark is drawn just outside them.
constexpr int kLinkInset = 1;
constexpr qreal kLinkRingRadius = 3;

constexpr int kButtonTextPixels = 13;
// Primary buttons get wider side padding than secondary ones; an icon-only button always uses the
// secondary padding, so its 15-pixel symbol gives a hint of 15 + 2·12 = 39 by 15 + 2·9 = 33.
constexpr int kPrimaryHorizontalPadding = 24;
constexpr int kSecondaryHorizontalPadding = 12;
constexpr int kButtonVerticalPadding = 9;
constexpr qreal kButtonRadius = 10;
// Alpha of the white wash behind a secondary (or disabled primary) button, at rest and while held
// down.
constexpr double kButtonFillAtRest = 0.065;
constexpr double kButtonFillPressed = 0.14;
constexpr int kButtonSymbolPixels = 15;
// A symbol beside a text is drawn a little under the text's size, as it sits between its lines.
constexpr int kLabelSymbolPixels = 12;
constexpr int kLabelSymbolSpacing = 6;
// The chevron after the text of a button that opens a menu, the size of the disclosure chevrons.
constexpr int kMenuIndicatorPixels = 11;
constexpr int kMenuIndicatorSpacing = 5;

constexpr qreal kCardRadius = 12;
constexpr int kCardBorderWidth = 1;
constexpr double kCardBorderOpacity = 0.12;
constexpr double kCardShadowOpacity = 0.35;
constexpr qreal kCardShadowBlur = 26;
constexpr qreal kCardShadowDrop = 12;

constexpr int kCheckboxPixels = 16;
constexpr int kSwitchWidth = 30;
constexpr int kSwitchHeight = 18;
// The knob fills the switch's height exactly: 2 + 14 + 2 = 18; switched on, it sits at x = 30 − 2
// − 14 = 14.
constexpr int kSwitchKnob = 14;
constexpr int kSwitchInset = 2;
constexpr double kSwitchOnOpacity = 0.28;
constexpr double kSwitchOffOpacity = 0.1;
constexpr int kToggleSpacing = 8;
// Corner radius of a check box's focus ring; a switch's ring uses half its height instead.
constexpr qreal kCheckboxRingRadius = 4;

constexpr int kProgressHeight = 4;
constexpr double kProgressTrackOpacity = 0.1;
// An indeterminate job shows a still partial fill: no animation keeps the window quiet.
constexpr double kIndeterminateFraction = 0.3;
// Fractions become percents by multiplying by this; it is also the accessible maximum of a
// determinate bar.
constexpr int kWholePercent = 100;
constexpr double kPercentTolerance = 1e-9;

constexpr int kSliderTrackHeight = 4;
constexpr int kSliderKnob = 12;
constexpr double kSliderTrackOpacity = 0.15;
// An arrow key moves a slider by a hundredth of its range, which is also its accessible minimum
// step: range 0…2 moves by 0.02.
constexpr double kSliderStepsPerRange = 100;
constexpr int kSliderValueDecimals = 2;

// `value` within lower…upper; not a number counts as lower.
double clampedTo(double value, double lower, double upper) {
    // NaN is caught first because std::min and std::max with NaN give an order-dependent answer;
    // otherwise, for example, clampedTo(1.5, 0, 1) gives 1 and clampedTo(-3, 0, 1) gives 0.
    if (std::isnan(value)) return lower;
    return std::max(lower, std::min(value, upper));
}

void fillCapsule(QPainter& painter, const QRectF& rect, const QColor& color) {
    // A fill of zero width (a progress bar at 0, a slider at its lower end) draws nothing at all.
    if (rect.width() <= 0 || rect.height() <= 0) return;
    // Half the shorter side rounds the ends fully: a 4-pixel track gets radius 2 whatever its
    // length.
    const qreal radius = std::min(rect.width(), rect.height()) / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(rect, radius, radius);
}

// For example 0.5 reads as "0.50" and 1 as "1.00".
QString sliderValueText(double value) {
    // QString::number always writes a point, whatever the user's locale.
    return QString::number(value, 'f', kSliderValueDecimals);
}

}  // namespace

// Screen readers get the slider's value and may set it like the user would.
class StudioSliderAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
  public:
    explicit StudioSliderAccessible(StudioSlider* slider) : QAccessibleWidget(slider, QAccessible::Slider) {}

    QString text(QAccessible::Text kind) const override {
        // The read value is rounded to two decimals while currentValue below gives the unrounded
        // double.
        if (kind == QAccessible::Value) return sliderValueText(slider()->value());
        return QAccessibleWidget::text(kind);
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QVariant currentValue() const override { return slider()->value(); }
    void setCurrentValue(const QVariant& value) override {
        StudioSlider* target = slider();
        // Goes through edit, so the slider emits valueEdited just as for a drag; a value that
        // isn't a number becomes the lower end.
        target->edit(clampedTo(value.toDouble(), target->lower(), target->upper()));
    }
    QVariant maximumValue() const override { return slider()->upper(); }
    QVariant minimumValue() const override { return slider()->lower(); }
    // Matches the arrow-key step of stepped: a hundredth of upper − lower.
    QVariant minimumStepSize() const override {
        return (slider()->upper() - slider()->lower()) / kSliderStepsPerRange;
    }

  private:
    // widget() is the slider the constructor was given, so the static cast holds.
    StudioSlider* slider() const { return static_cast<StudioSlider*>(widget()); }
};

// A toggle reads as a check box: its on/off is the checked state, its value says "已开启" or
// "已关闭", and its action flips it like a click.
class StudioToggleAccessible : public QAccessibleWidget {
  public:
    explicit StudioToggleAccessible(StudioToggle* toggle)
        : QAccessibleWidget(toggle, QAccessible::CheckBox) {}

    QString text(QAccessible::Text kind) const override {
        const QString own = QAccessibleWidget::text(kind);
        // Without an accessible name of its own, the toggle is named by its visible text.
        if (kind == QAccessible::Name && own.isEmpty()) return toggle()->text();
        if (kind == QAccessible::Value)
            return QString::fromStdString(toggle()->isChecked() ? L("已开启") : L("已关闭"));
        return own;
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        // Checked follows isChecked and pressed follows isDown, so a check box role reads the
        // switch and the check box alike.
        state.checked = toggle()->isChecked();
        state.pressed = toggle()->isDown();
        return state;
    }
    QStringList actionNames() const override {
        QStringList names;
        // The toggle action is offered only while enabled, ahead of the inherited action names.
        if (toggle()->isEnabled()) names << toggleAction();
        return names + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        // Both the toggle and the press action click, so the toggled signal runs announceState as
        // for a mouse click; on a disabled toggle they do nothing and are not passed to the base
        // class.
        if (name == toggleAction() || name == pressAction()) {
            if (toggle()->isEnabled()) toggle()->click();
            return;
        }
        QAccessibleWidget::doAction(name);
    }

  private:
    StudioToggle* toggle() const { return static_cast<StudioToggle*>(widget()); }
};

namespace {

// Tells screen readers that `object`'s checked state changed.
void announceStateChange(QObject* object, QAccessible::State changed) {
    // With no assistive technology listening, no event is built.
    if (!QAccessible::isActive()) return;
    QAccessibleStateChangeEvent event(object, changed);
    QAccessible::updateAccessibility(&event);
}

void announceCheckedChange(QObject* object) {
    QAccessible::State changed;
    // Only the checked flag is set, marking which part of the state changed.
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
        // A button without the role property gets nullptr here, leaving it to the other factories
        // and Qt's default reading.
        const QVariant role = button->property(kAccessibleRoleProperty);
        if (!role.isValid()) return nullptr;
        return new StudioButtonRoleAccessible(button, static_cast<QAccessible::Role>(role.toInt()));
    }
    // Gives `button` the reading `role`. Its own constructor may already have made Qt's reading
    // (setting a text announces it), which is then replaced.
    static void adopt(QAbstractButton& button, QAccessible::Role role) {
        // The static local runs installFactory once, on the first adopt, whatever the number of
        // buttons adopted.
        static const bool installed = (QAccessible::installFactory(&create), true);
        (void)installed;
        // Set before the query below, so a newly made interface already comes from create with
        // this role.
        button.setProperty(kAccessibleRoleProperty, static_cast<int>(role));
        QAccessibleInterface* made = QAccessible::queryAccessibleInterface(&button);
        // A cached interface that isn't this class is deleted, so the next query asks the
        // factories again and finds the role property.
        if (made != nullptr && dynamic_cast<StudioButtonRoleAccessible*>(made) == nullptr)
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }

    QString text(QAccessible::Text kind) const override {
        const QString own = QAccessibleWidget::text(kind);
        if (kind == QAccessible::Name && own.isEmpty()) return button()->text();
        // An unset value property gives an empty string.
        if (kind == QAccessible::Value) return button()->property(kAccessibleValueProperty).toString();
        return own;
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.pressed = button()->isDown();
        if (role() == QAccessible::RadioButton) {
            state.checkable = true;
            state.checked = button()->isChecked();
        }
        // A menu button is marked as opening a popup; only the radio role is checkable.
        if (role() == QAccessible::ButtonMenu) state.hasPopup = true;
        // For a disclosure, the button's checked state is its expanded state and the opposite its
        // collapsed one.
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

// Tab focus only, so a mouse click does not take focus; the focus ring's corners match the
// button's radius.
StudioButton::StudioButton(const QString& text, bool primary, QWidget* parent)
    : QAbstractButton(parent), primary_(primary) {
    setText(text);
    setFont(Studio::font(kButtonTextPixels, QFont::Medium));
    setFocusPolicy(Qt::TabFocus);
    setStudioFocusRing(*this, kButtonRadius);
    // The width may grow past the size hint but not shrink under it; the height is the hint's.
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
}

// Return and Enter press the button; other keys, Space among them, keep QAbstractButton's
// handling.
void StudioButton::keyPressEvent(QKeyEvent* event) {
    if (!pressOnReturn(*this, *event)) QAbstractButton::keyPressEvent(event);
}

// An icon button has no text, so its tooltip doubles as its accessible name.
StudioButton* StudioButton::iconButton(std::string_view symbol, const QString& toolTip, QWidget* parent) {
    auto* button = new StudioButton(QString(), false, parent);
    button->symbol_ = QString::fromUtf8(symbol.data(), static_cast<qsizetype>(symbol.size()));
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
    return button;
}

void StudioButton::setSymbol(std::string_view symbol) {
    const QString name = QString::fromUtf8(symbol.data(), static_cast<qsizetype>(symbol.size()));
    // The same symbol again neither repaints nor resizes.
    if (name == symbol_) return;
    symbol_ = name;
    // An icon keeps its size whatever its symbol (play and pause swap during playback); only a
    // symbol beside a text changes the width.
    if (!text().isEmpty()) updateGeometry();
    update();
}

// With a symbol and text, a secondary button with 60-pixel text hints 12 + 6 + 60 + 2·12 = 102
// wide; a menu chevron adds 5 + 11 = 16 more.
QSize StudioButton::sizeHint() const {
    if (!symbol_.isEmpty() && text().isEmpty()) {
        return {kButtonSymbolPixels + 2 * kSecondaryHorizontalPadding,
                kButtonSymbolPixels + 2 * kButtonVerticalPadding};
    }
    const QFontMetrics metrics(font());
    const int padding = primary_ ? kPrimaryHorizontalPadding : kSecondaryHorizontalPadding;
    const int symbol = symbol_.isEmpty() ? 0 : kLabelSymbolPixels + kLabelSymbolSpacing;
    const int indicator = menuIndicator_ ? kMenuIndicatorSpacing + kMenuIndicatorPixels : 0;
    return {symbol + metrics.horizontalAdvance(text()) + indicator + 2 * padding,
            metrics.height() + 2 * kButtonVerticalPadding};
}

void StudioButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool pressed = isDown();
    // A disabled primary button loses its coral fill and is drawn like a secondary one.
    const bool filled = primary_ && isEnabled();
    // Held down, the whole button, fill and label, is painted at the pressed opacity.
    if (pressed) painter.setOpacity(Studio::kPressedOpacity);

    const QColor fill =
        filled ? Studio::coral
               : Studio::withOpacity(Qt::white, pressed ? kButtonFillPressed : kButtonFillAtRest);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), kButtonRadius, kButtonRadius);

    // Black on the coral fill; otherwise the text colour, faded when disabled.
    const QColor foreground =
        filled ? QColor(Qt::black)
               : Studio::withOpacity(Studio::text, isEnabled() ? 1.0 : Studio::kDisabledOpacity);
    // An icon-only button centres its symbol in both directions.
    if (!symbol_.isEmpty() && text().isEmpty()) {
        const QPixmap pixmap = Studio::symbol(symbol_.toStdString(), kButtonSymbolPixels, foreground);
        const QSizeF size = pixmap.deviceIndependentSize();
        painter.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), pixmap);
    } else if (symbol_.isEmpty() && !menuIndicator_) {
        painter.setPen(foreground);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
    } else {
        // Symbol, text and menu chevron centred as one label; a narrow button cuts the text, not
        // the symbols.
        QPixmap symbol;
        if (!symbol_.isEmpty())
            symbol = Studio::symbol(symbol_.toStdString(), kLabelSymbolPixels, foreground);
        QPixmap chevron;
        if (menuIndicator_) chevron = Studio::symbol("chevron.down", kMenuIndicatorPixels, foreground);
        const double symbolWidth =
            symbol.isNull() ? 0 : symbol.deviceIndependentSize().width() + kLabelSymbolSpacing;
        const double chevronWidth =
            chevron.isNull() ? 0 : kMenuIndicatorSpacing + chevron.deviceIndependentSize().width();
        const double textWidth = QFontMetrics(font()).horizontalAdvance(text());
        // The label group is centred, but starts at 0 when wider than the button.
        const double left = std::max(0.0, (width() - symbolWidth - textWidth - chevronWidth) / 2);
        if (!symbol.isNull())
            painter.drawPixmap(QPointF(left, (height() - symbol.deviceIndependentSize().height()) / 2),
                               symbol);
        // The text ends where the chevron must begin: at width 100 with an 18-wide symbol part,
        // 90-pixel text and a 16-wide chevron part, left is 0, the text is cut to 18…84 and the
        // chevron drawn at 89.
        const double textRight = std::min(left + symbolWidth + textWidth, width() - chevronWidth);
        const QRectF textArea(left + symbolWidth, 0, std::max(0.0, textRight - left - symbolWidth), height());
        painter.setPen(foreground);
        painter.setFont(font());
        painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
        if (!chevron.isNull()) {
            const QSizeF size = chevron.deviceIndependentSize();
            painter.drawPixmap(QPointF(textRight + kMenuIndicatorSpacing, (height() - size.height()) / 2),
                               chevron);
        }
    }
}

// The chevron changes the size hint, so geometry is updated as well as the picture.
void StudioButton::setMenuIndicator(bool shown) {
    if (shown == menuIndicator_) return;
    menuIndicator_ = shown;
    updateGeometry();
    update();
}

// A link is a text-only button in `color_`, with a pointing-hand cursor and Tab focus.
StudioLink::StudioLink(const QString& text, const QColor& color, QWidget* parent, bool underlined)
    : QAbstractButton(parent), color_(color), underlined_(underlined) {
    setText(text);
    setFocusPolicy(Qt::TabFocus);
    setStudioFocusRing(*this, kLinkRingRadius);
    setCursor(Qt::PointingHandCursor);
    // Fixed size: exactly its text plus the one-pixel inset on each side.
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
    // A disabled link multiplies its colour's own alpha by the disabled opacity, so a translucent
    // colour fades in proportion.
    painter.setPen(isEnabled() ? color_
                               : Studio::withOpacity(color_, color_.alphaF() * Studio::kDisabledOpacity));
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

namespace {

// A panel over the window reads as a dialog named by its accessible name (its title).
class StudioCardAccessible : public QAccessibleWidget {
  public:
    explicit StudioCardAccessible(StudioCard* card) : QAccessibleWidget(card, QAccessible::Dialog) {}
};

}  // namespace

// The drop shadow is a child of the card, blurred and shifted straight down under it.
StudioCard::StudioCard(QWidget* parent) : QFrame(parent) {
    installAccessibleFactory<StudioCardAccessible, StudioCard>();
    setFrameShape(QFrame::NoFrame);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(Studio::withOpacity(Qt::black, kCardShadowOpacity));
    shadow->setBlurRadius(kCardShadowBlur);
    shadow->setOffset(0, kCardShadowDrop);
    setGraphicsEffect(shadow);
}

void StudioCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(Studio::panel);
    // The panel colour fills the rounded card before the border is stroked over its edge.
    painter.drawRoundedRect(bounds, kCardRadius, kCardRadius);

    // Stroked half a line inside the edge, so the whole border lies within the card.
    const qreal half = kCardBorderWidth / 2.0;
    // Reducing the radius by the same half line keeps the border's curve parallel to the fill's.
    painter.setPen(QPen(Studio::withOpacity(Qt::white, kCardBorderOpacity), kCardBorderWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(bounds.adjusted(half, half, -half, -half), kCardRadius - half,
                            kCardRadius - half);
}

// The focus ring follows the indicator: the check box's corner radius, or half the switch height
// (9) for its capsule.
StudioToggle::StudioToggle(const QString& text, bool checkbox, QWidget* parent)
    : QAbstractButton(parent), checkbox_(checkbox) {
    installAccessibleFactory<StudioToggleAccessible, StudioToggle>();
    setText(text);
    setCheckable(true);
    setFocusPolicy(Qt::TabFocus);
    setStudioFocusRing(*this, checkbox_ ? kCheckboxRingRadius : kSwitchHeight / 2.0);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Every change of checked state, by click, setChecked or an accessibility action, is
    // announced.
    connect(this, &QAbstractButton::toggled, this, &StudioToggle::announceState);
}

void StudioToggle::keyPressEvent(QKeyEvent* event) {
    if (!pressOnReturn(*this, *event)) QAbstractButton::keyPressEvent(event);
}

void StudioToggle::announceState() {
    announceCheckedChange(this);
    // The value sent is the same on or off wording StudioToggleAccessible reads.
    announceValue(this, QString::fromStdString(isChecked() ? L("已开启") : L("已关闭")));
}

// A switch with 50-pixel text and a 15-pixel font line hints 30 + 8 + 50 = 88 by max(18, 15) = 18;
// with no text, just the indicator.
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
    // Disabled fades indicator and label together.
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
        // The pen is still NoPen from fillCapsule, so the knob has no outline.
        painter.setBrush(Studio::text);
        painter.drawEllipse(QRectF(knobX, indicator.top() + kSwitchInset, kSwitchKnob, kSwitchKnob));
    }

    if (!text().isEmpty()) {
        // The label takes the width left after the indicator and spacing, vertically centred.
        const QRectF label(indicator.right() + kToggleSpacing, 0,
                           width() - indicator.right() - kToggleSpacing, height());
        painter.setPen(Studio::text);
        painter.setFont(font());
        painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    }
}

// A progress bar named by its label, read as the whole percent done.
class StudioProgressAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
  public:
    explicit StudioProgressAccessible(StudioProgress* progress)
        : QAccessibleWidget(progress, QAccessible::ProgressBar) {}

    QString text(QAccessible::Text kind) const override {
        const QString own = QAccessibleWidget::text(kind);
        // Without its own accessible name, the bar is named by its label's current text.
        if (kind == QAccessible::Name && own.isEmpty() && progress()->label_)
            return progress()->label_->text();
        if (kind == QAccessible::Value) {
            // A determinate bar reads as, say, "42%"; an indeterminate one has an empty value.
            const std::optional<int> percent = progress()->percent();
            return percent ? QString::number(*percent) + QLatin1Char('%') : QString();
        }
        return own;
    }
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
        QAccessible::Relation match) const override {
        auto related = QAccessibleWidget::relations(match);
        QLabel* label = progress()->label_;
        // Points the label back as the bar's labelling relation when that relation is asked for.
        if (label != nullptr && (match & QAccessible::Labelled)) {
            if (QAccessibleInterface* labelling = QAccessible::queryAccessibleInterface(label))
                related.append({labelling, QAccessible::Labelled});
        }
        return related;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // An indeterminate bar reads 0 of a maximum of 0; a determinate one reads 0 to 100.
    QVariant currentValue() const override { return progress()->percent().value_or(0); }
    // The progress is the job's: assistive technology only reads it.
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return progress()->percent() ? kWholePercent : 0; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

  private:
    StudioProgress* progress() const { return static_cast<StudioProgress*>(widget()); }
};

StudioProgress::StudioProgress(QWidget* parent) : QWidget(parent) {
    installAccessibleFactory<StudioProgressAccessible, StudioProgress>();
    // Fixed four pixels high, stretching in width.
    setFixedHeight(kProgressHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void StudioProgress::setFraction(std::optional<double> fraction) {
    // Clamped before comparing, so 1.2 after 1.0 counts as no change and does not repaint.
    if (fraction) fraction = clampedTo(*fraction, 0, 1);
    if (fraction == fraction_) return;
    // The percent before the change, compared with the new one below.
    const std::optional<int> before = percent();
    fraction_ = fraction;
    update();
    // A long export reports thousands of fractions: a screen reader hears whole percents, and
    // only of the bar on screen (the job's other bar follows it unseen).
    if (const std::optional<int> now = percent(); now != before && isVisible() && QAccessible::isActive()) {
        // Going from determinate to indeterminate announces 0.
        QAccessibleValueChangeEvent change(this, now.value_or(0));
        QAccessible::updateAccessibility(&change);
    }
}

std::optional<int> StudioProgress::percent() const {
    if (!fraction_) return std::nullopt;
    // The tolerance keeps a sum of small steps that lands a hair under a percent (0.29 as
    // 0.28999…) on it.
    return static_cast<int>(std::floor(*fraction_ * kWholePercent + kPercentTolerance));
}

// Only keeps the pointer; the bar's accessible name then comes from the label's text.
void StudioProgress::setLabel(QLabel* label) {
    label_ = label;
}

void StudioProgress::setPhase(const QString& phase) {
    // Without a label, or with the same text, nothing changes or is announced.
    if (!label_ || label_->text() == phase) return;
    label_->setText(phase);
    if (isVisible() && QAccessible::isActive()) {
        // The name changed because the name is read from the label's text.
        QAccessibleEvent renamed(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&renamed);
    }
}

// An indeterminate bar fills 0.3 of the width: 60 of 200 pixels.
double StudioProgress::fillWidth(std::optional<double> fraction, double width) {
    return (fraction ? clampedTo(*fraction, 0, 1) : kIndeterminateFraction) * width;
}

void StudioProgress::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Track centred vertically; at the fixed height of 4 its top is 0.
    const QRectF track(0, (height() - kProgressHeight) / 2.0, width(), kProgressHeight);
    fillCapsule(painter, track, Studio::withOpacity(Qt::white, kProgressTrackOpacity));
    fillCapsule(painter, QRectF(track.topLeft(), QSizeF(fillWidth(fraction_, width()), kProgressHeight)),
                Studio::wave);
}

StudioField::StudioField(const QString& title, QWidget* parent) : QLineEdit(parent) {
    setPlaceholderText(title);
    // The title is both the placeholder and the accessible name, so an empty field is still named.
    setAccessibleName(title);
    // A file dropped on the field belongs to the window, which opens it.
    setAcceptDrops(false);
    setFrame(true);
}

// The value starts at the lower end; Strong focus lets both Tab and a click focus the slider.
StudioSlider::StudioSlider(double lower, double upper, QWidget* parent)
    : QWidget(parent), value_(lower), lower_(lower), upper_(upper) {
    installAccessibleFactory<StudioSliderAccessible, StudioSlider>();
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    setStudioFocusRing(*this, kHeight / 2.0);
}

// Not clamped here; exact equality skips repaint and announcement, and valueEdited is not emitted.
void StudioSlider::setValue(double value) {
    if (value == value_) return;
    value_ = value;
    update();
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent change(this, value_);
        QAccessible::updateAccessibility(&change);
    }
}

// For example 0.25 in 0…0.5 gives 0.5; with lower equal to upper the division gives NaN or
// infinity, which clamps to 0 or 1.
double StudioSlider::fraction(double value, double lower, double upper) {
    return clampedTo((value - lower) / (upper - lower), 0, 1);
}

double StudioSlider::valueAt(double x, double width, double lower, double upper) {
    // The width is taken as at least 1 so a collapsed slider divides by 1; x = 50 on 200 pixels
    // over 0…2 gives 0.5.
    return lower + clampedTo(x / std::max(width, 1.0), 0, 1) * (upper - lower);
}

double StudioSlider::stepped(double value, int direction, double lower, double upper) {
    const double step = (upper - lower) / kSliderStepsPerRange;
    // Ordered bounds let a range given upper-first still clamp correctly.
    const double low = std::min(lower, upper);
    const double high = std::max(lower, upper);
    const double from = std::isnan(value) ? lower : value;
    // In 0…1, 0.995 stepped up gives 1.005, clamped to 1; a NaN value steps from lower.
    return clampedTo(from + direction * step, low, high);
}

// valueEdited fires with the stored value even when the value did not change.
void StudioSlider::edit(double value) {
    setValue(value);
    emit valueEdited(value_);
}

void StudioSlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Every part below is placed from this fraction.
    const double f = fraction(value_, lower_, upper_);
    const double w = width();
    const double top = (height() - kSliderTrackHeight) / 2.0;
    fillCapsule(painter, QRectF(0, top, w, kSliderTrackHeight),
                Studio::withOpacity(Qt::white, kSliderTrackOpacity));
    fillCapsule(painter, QRectF(0, top, f * w, kSliderTrackHeight), Studio::wave);

    // The knob moves over w − 12 pixels so it stays inside: at fraction 1 its left is w − 12.
    const QRectF knob(std::max(f * (w - kSliderKnob), 0.0), (height() - kSliderKnob) / 2.0, kSliderKnob,
                      kSliderKnob);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Studio::text);
    painter.drawEllipse(knob);
}

void StudioSlider::mousePressEvent(QMouseEvent* event) {
    // Other buttons are ignored so the event goes on to the parent.
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // A press jumps the value to the pointer's x at once.
    edit(valueAt(event->position().x(), width(), lower_, upper_));
    event->accept();
}

void StudioSlider::mouseMoveEvent(QMouseEvent* event) {
    // Movement without the left button held is passed on.
    if (!(event->buttons() & Qt::LeftButton)) {
        event->ignore();
        return;
    }
    edit(valueAt(event->position().x(), width(), lower_, upper_));
    event->accept();
}

void StudioSlider::keyPressEvent(QKeyEvent* event) {
    int direction = 0;
    // Up and Down as well: in a scrolling panel they would otherwise scroll it.
    if (event->key() == Qt::Key_Right || event->key() == Qt::Key_Up) direction = 1;
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Down) direction = -1;
    if (direction == 0) {
        // Space, Return and the rest belong to the window (playback, shortcuts).
        event->ignore();
        return;
    }
    edit(stepped(value_, direction, lower_, upper_));
    event->accept();
}

// The content is resized to the viewport's width, with horizontal scrolling off and a vertical bar
// only when needed.
StudioScroll::StudioScroll(QWidget* content, QWidget* parent) : QScrollArea(parent) {
    setWidget(content);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::NoFrame);
    // The window and the cards behind show through; QScrollArea would paint its base colour.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    if (content != nullptr) content->setAutoFillBackground(false);
    // Neither the area nor its viewport take focus, so Tab goes straight to the controls inside.
    setFocusPolicy(Qt::NoFocus);
    viewport()->setFocusPolicy(Qt::NoFocus);
}

// A choice reads as a radio button whose checked state is the button's.
void makeStudioChoice(QAbstractButton& button) {
    button.setCheckable(true);
    StudioButtonRoleAccessible::adopt(button, QAccessible::RadioButton);
    // The connection's context is the button itself, so it ends when the button is destroyed.
    QObject::connect(&button, &QAbstractButton::toggled, &button,
                     [&button] { announceCheckedChange(&button); });
}

// The expands property must be set for state() to report expanded and collapsed; the role stays
// Button.
void makeStudioDisclosure(QAbstractButton& button) {
    button.setCheckable(true);
    button.setProperty(kAccessibleExpandsProperty, true);
    StudioButtonRoleAccessible::adopt(button, QAccessible::Button);
    QObject::connect(&button, &QAbstractButton::toggled, &button, [&button] {
        QAccessible::State changed;
        changed.expanded = true;
        // Both flags mark the change, since toggling flips expanded and collapsed together.
        changed.collapsed = true;
        announceStateChange(&button, changed);
    });
}

// A button with no role yet gets the Button reading; one already read as a choice or menu button
// keeps it.
void setStudioAccessibleValue(QAbstractButton& button, const QString& value) {
    if (!button.property(kAccessibleRoleProperty).isValid())
        StudioButtonRoleAccessible::adopt(button, QAccessible::Button);
    // An unchanged value is neither stored again nor announced.
    if (button.property(kAccessibleValueProperty).toString() == value) return;
    button.setProperty(kAccessibleValueProperty, value);
    announceValue(&button, value);
}

namespace {

// The property holding a menu item's description for screen readers.
constexpr char kAccessibleDescriptionProperty[] = "talvianAccessibleDescription";

// The item of a QMenu as Qt reads it (name without the mnemonic mark, its state, pressed like
// a click), with the description Qt's own item lacks.
class StudioMenuItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
  public:
    explicit StudioMenuItemAccessible(QAction* action) : action_(action) {}

    // Only actions carrying the description property get this reading; others fall to Qt's own.
    static QAccessibleInterface* create(const QString&, QObject* object) {
        auto* action = qobject_cast<QAction*>(object);
        if (action == nullptr || !action->property(kAccessibleDescriptionProperty).isValid()) return nullptr;
        return new StudioMenuItemAccessible(action);
    }

    // Valid while the action exists (the QPointer clears on destruction) and belongs to a menu.
    bool isValid() const override { return action_ && menu() != nullptr; }
    QObject* object() const override { return action_; }
    QWindow* window() const override { return menu() ? menu()->windowHandle() : nullptr; }
    // The item's parent is the menu's own accessible interface.
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(menu()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override {
        return action_->isSeparator() ? QAccessible::Separator : QAccessible::MenuItem;
    }
    void setText(QAccessible::Text, const QString&) override {}
    // For example "Save && &Close" reads as "Save & Close", and a trailing "&" is dropped.
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Description)
            return action_->property(kAccessibleDescriptionProperty).toString();
        // Only Name and Description have text; every other kind is empty.
        if (kind != QAccessible::Name) return {};
        // "&&" draws one "&"; a lone "&" marks the next letter and is not read.
        QString name;
        const QString text = action_->text();
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i] == QLatin1Char('&') && ++i == text.size()) break;
            name += text[i];
        }
        // An item may show a file name: read without its isolate marks.
        return spokenText(name);
    }
    QRect rect() const override {
        QMenu* owner = menu();
        if (owner == nullptr) return {};
        // The item's place in the menu, moved to screen coordinates.
        return owner->actionGeometry(action_).translated(owner->mapToGlobal(QPoint(0, 0)));
    }
    QAccessible::State state() const override {
        QAccessible::State state;
        QMenu* owner = menu();
        // Invisible when there is no menu, the menu is hidden, or the action is.
        state.invisible = owner == nullptr || !owner->isVisible() || !action_->isVisible();
        state.focused = owner != nullptr && owner->activeAction() == action_;
        // A separator always reads as disabled, as does a disabled action.
        state.disabled = action_->isSeparator() || !action_->isEnabled();
        state.checkable = action_->isCheckable();
        state.checked = action_->isChecked();
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        // Only the action interface is offered; every other interface is nullptr.
        if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    QStringList actionNames() const override {
        if (action_->isSeparator()) return {};
        return {pressAction()};
    }
    void doAction(const QString& name) override {
        // A press triggers the action only while enabled.
        if (name == pressAction() && action_->isEnabled()) action_->trigger();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

  private:
    QMenu* menu() const {
        if (!action_) return nullptr;
        // The first QMenu among the action's associated objects owns the item; none gives nullptr.
        for (QObject* object : action_->associatedObjects())
            if (auto* owner = qobject_cast<QMenu*>(object)) return owner;
        return nullptr;
    }
    QPointer<QAction> action_;
};

}  // namespace

// The first call for an action replaces any reading Qt made, with no event; later calls announce
// DescriptionChanged even for an unchanged text.
void setStudioAccessibleDescription(QAction& action, const QString& description) {
    static const bool installed = (QAccessible::installFactory(&StudioMenuItemAccessible::create), true);
    (void)installed;
    // Checked before setting, so it tells the first call from later ones.
    const bool adopted = action.property(kAccessibleDescriptionProperty).isValid();
    action.setProperty(kAccessibleDescriptionProperty, description);
    if (!adopted) {
        // Qt may have made its own reading of the item already; it is replaced.
        if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(&action);
            made != nullptr && dynamic_cast<StudioMenuItemAccessible*>(made) == nullptr)
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
        return;
    }
    if (QAccessible::isActive()) {
        QAccessibleEvent changed(&action, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&changed);
    }
}

// Built as a choice: checkable and read as a radio button, with a focus ring of the given radius.
StudioChoiceButton::StudioChoiceButton(qreal cornerRadius, QWidget* parent) : QAbstractButton(parent) {
    makeStudioChoice(*this);
    setFocusPolicy(Qt::TabFocus);
    setStudioFocusRing(*this, cornerRadius);
    setCursor(Qt::PointingHandCursor);
}

void StudioChoiceButton::keyPressEvent(QKeyEvent* event) {
    if (!pressOnReturn(*this, *event)) QAbstractButton::keyPressEvent(event);
}

// Returns true for Return or Enter without other modifiers, even when the button is disabled or
// the key repeats, so callers don't pass such a key on.
bool pressOnReturn(QAbstractButton& button, QKeyEvent& event) {
    if (event.key() != Qt::Key_Return && event.key() != Qt::Key_Enter) return false;
    // Ctrl+Return and the like are someone else's shortcut; the keypad's Enter is Enter.
    if ((event.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    event.accept();
    // A held key presses once, as a held Space does.
    if (!event.isAutoRepeat() && button.isEnabled()) button.click();
    return true;
}

// The button reads as opening a menu; its picture is unchanged.
void makeStudioMenuButton(QAbstractButton& button) {
    StudioButtonRoleAccessible::adopt(button, QAccessible::ButtonMenu);
}

}  // namespace talvian
