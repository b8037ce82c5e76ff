// The field, slider and progress bar of StudioControls.h, and how screen readers read them.

#include "StudioControls.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

#include "AccessibleFactory.h"
#include "Studio.h"
#include "StudioControlsInternals.h"
#include "StudioFocusRing.h"

namespace talvian {

namespace {

// Fixed height of the bar and of its track; paintEvent centres the track in the widget, so with
// this height the track fills it.
constexpr int kProgressHeight = 4;
constexpr double kProgressTrackOpacity = 0.1;
// An indeterminate job shows a still partial fill: no animation keeps the window quiet.
constexpr double kIndeterminateFraction = 0.3;
constexpr int kWholePercent = 100;
constexpr double kPercentTolerance = 1e-9;

constexpr int kSliderTrackHeight = 4;
constexpr int kSliderKnob = 12;
constexpr double kSliderTrackOpacity = 0.15;
// Number of steps across a slider's range: the arrow-key step in stepped() and the accessible
// minimumStepSize both divide the range by it, so a slider from -80 to -10 moves 0.7 per step.
constexpr double kSliderStepsPerRange = 100;
// Decimals of the default value text: a value of 0.8 is read as "0.80".
constexpr int kSliderValueDecimals = 2;

// `value` within lower…upper; not a number counts as lower.
double clampedTo(double value, double lower, double upper) {
    // Values outside the range are pinned to an end: clampedTo(1.4, 0, 1) is 1 and clampedTo(-0.2,
    // 0, 1) is 0. The bounds must be in order; callers whose bounds may be reversed sort them
    // first.
    if (std::isnan(value)) return lower;
    return std::max(lower, std::min(value, upper));
}

// The slider's value text when no words function has been set with setValueText.
QString sliderValueText(double value) {
    // QString::number always writes a point, whatever the user's locale.
    return QString::number(value, 'f', kSliderValueDecimals);
}

}  // namespace

// The title is both placeholder and accessible name, so the field stays named for screen readers
// once it holds text and the placeholder is gone.
StudioField::StudioField(const QString& title, QWidget* parent) : QLineEdit(parent) {
    setPlaceholderText(title);
    setAccessibleName(title);
    // A file dropped on the field belongs to the window, which opens it.
    setAcceptDrops(false);
    setFrame(true);
}

// Screen readers get the slider's value and may set it like the user would.
class StudioSliderAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
  public:
    // Made for a StudioSlider through the factory its constructor installs, with the Slider role.
    explicit StudioSliderAccessible(StudioSlider* slider) : QAccessibleWidget(slider, QAccessible::Slider) {}

    // The Value text goes through valueText(), so a slider given words with setValueText is read
    // in those words and not as the bare number.
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value) return slider()->valueText();
        return QAccessibleWidget::text(kind);
    }
    // Handing out the value interface is what lets assistive technology read and set the number;
    // every other interface type is the plain widget's.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QVariant currentValue() const override { return slider()->value(); }
    // Goes through edit(), not setValue(), so valueEdited is emitted just as for a mouse or key
    // change. The value is clamped first, and a value that is not a number becomes lower.
    void setCurrentValue(const QVariant& value) override {
        StudioSlider* target = slider();
        target->edit(clampedTo(value.toDouble(), target->lower(), target->upper()));
    }
    QVariant maximumValue() const override { return slider()->upper(); }
    QVariant minimumValue() const override { return slider()->lower(); }
    // One hundredth of the range, the same step the arrow keys take: 0.0285 for a slider from 0.15
    // to 3.
    QVariant minimumStepSize() const override {
        return (slider()->upper() - slider()->lower()) / kSliderStepsPerRange;
    }

  private:
    // widget() is the slider given to the constructor, so the downcast is back to the type it was
    // built with.
    StudioSlider* slider() const { return static_cast<StudioSlider*>(widget()); }
};

// The slider starts at lower. A ring radius of half the height gives a capsule-shaped focus ring.
StudioSlider::StudioSlider(double lower, double upper, QWidget* parent)
    : QWidget(parent), value_(lower), lower_(lower), upper_(upper) {
    installAccessibleFactory<StudioSliderAccessible, StudioSlider>();
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    setStudioFocusRing(*this, kHeight / 2.0);
}

// Changes only what is shown: no valueEdited, so a caller can push the model's value back without
// starting another edit. An equal value returns early, which saves a repaint and a screen-reader
// event. The value is not clamped here.
void StudioSlider::setValue(double value) {
    if (value == value_) return;
    value_ = value;
    update();
    // The accessibility event is built only while assistive technology is active.
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent change(this, value_);
        QAccessible::updateAccessibility(&change);
    }
}

void StudioSlider::setValueText(std::function<QString(double)> words) {
    valueWords_ = std::move(words);
}

QString StudioSlider::valueText() const {
    return valueWords_ ? valueWords_(value_) : sliderValueText(value_);
}

// Where the value sits along the track, 0 at lower and 1 at upper: -45 on -80…-10 gives 35 / 70 =
// 0.5. Equal bounds divide by zero, and the result clamps (a not-a-number result becomes 0).
double StudioSlider::fraction(double value, double lower, double upper) {
    return clampedTo((value - lower) / (upper - lower), 0, 1);
}

// The inverse of fraction() for a pointer position: x 100 on a width of 200 over -80…-10 gives -80
// + 0.5 × 70 = -45. The width is floored at 1, so a zero-width slider does not divide by zero. A
// pointer outside the widget pins the value to an end.
double StudioSlider::valueAt(double x, double width, double lower, double upper) {
    return lower + clampedTo(x / std::max(width, 1.0), 0, 1) * (upper - lower);
}

// One key step from value: 0.80 on 0…1 with direction +1 gives 0.81. The bounds are sorted before
// clamping, because clampedTo with lower above upper would always return lower. A current value
// that is not a number starts from lower.
double StudioSlider::stepped(double value, int direction, double lower, double upper) {
    const double step = (upper - lower) / kSliderStepsPerRange;
    const double low = std::min(lower, upper);
    const double high = std::max(lower, upper);
    const double from = std::isnan(value) ? lower : value;
    return clampedTo(from + direction * step, low, high);
}

// The user's path: mouse, keys and assistive technology all end here, and only here is valueEdited
// emitted. It is emitted even when setValue found the value unchanged.
void StudioSlider::edit(double value) {
    setValue(value);
    emit valueEdited(value_);
}

void StudioSlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double f = fraction(value_, lower_, upper_);
    const double w = width();
    const double top = (height() - kSliderTrackHeight) / 2.0;
    fillCapsule(painter, QRectF(0, top, w, kSliderTrackHeight),
                Studio::withOpacity(Qt::white, kSliderTrackOpacity));
    fillCapsule(painter, QRectF(0, top, f * w, kSliderTrackHeight), Studio::wave);

    // The knob's left edge travels over the width less the knob, so the whole knob stays inside
    // the widget at both ends. On a widget narrower than the knob, it stays at 0.
    const QRectF knob(std::max(f * (w - kSliderKnob), 0.0), (height() - kSliderKnob) / 2.0, kSliderKnob,
                      kSliderKnob);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Studio::text);
    painter.drawEllipse(knob);
}

// Only the left button sets the value; other buttons are ignored, so the event goes on to the
// parent.
void StudioSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    edit(valueAt(event->position().x(), width(), lower_, upper_));
    event->accept();
}

void StudioSlider::mouseMoveEvent(QMouseEvent* event) {
    // buttons() and not button(): a move event carries no button of its own, and the held buttons
    // tell whether a drag is going on.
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
    // edit() emits valueEdited even at an end of the range, where the step leaves the value as it
    // was.
    edit(stepped(value_, direction, lower_, upper_));
    event->accept();
}

// A progress bar named by its label, read as the whole percent done.
class StudioProgressAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
  public:
    explicit StudioProgressAccessible(StudioProgress* progress)
        : QAccessibleWidget(progress, QAccessible::ProgressBar) {}

    // The Name falls back to the label's text only while the widget has no accessible name of its
    // own. The Value is the whole percent, such as "42%", and is empty while the job is
    // indeterminate.
    QString text(QAccessible::Text kind) const override {
        const QString own = QAccessibleWidget::text(kind);
        if (kind == QAccessible::Name && own.isEmpty() && progress()->label_)
            return progress()->label_->text();
        if (kind == QAccessible::Value) {
            const std::optional<int> percent = progress()->percent();
            return percent ? QString::number(*percent) + QLatin1Char('%') : QString();
        }
        return own;
    }
    // When asked for Labelled relations, the label is added as this bar's labeller, so platforms
    // that follow relations find it. If the label has no accessible interface, nothing is added.
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
        QAccessible::Relation match) const override {
        auto related = QAccessibleWidget::relations(match);
        QLabel* label = progress()->label_;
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

    // An indeterminate bar reads 0 with a maximum of 0, so the value and range together claim no
    // percentage.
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
    setFixedHeight(kProgressHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void StudioProgress::setFraction(std::optional<double> fraction) {
    if (fraction) fraction = clampedTo(*fraction, 0, 1);
    if (fraction == fraction_) return;
    const std::optional<int> before = percent();
    fraction_ = fraction;
    update();
    // A long export reports thousands of fractions: a screen reader hears whole percents, and
    // only of the bar on screen (the job's other bar follows it unseen).
    if (const std::optional<int> now = percent(); now != before && isVisible() && QAccessible::isActive()) {
        QAccessibleValueChangeEvent change(this, now.value_or(0));
        QAccessible::updateAccessibility(&change);
    }
}

// A fraction of 0.42 gives 42. floor means a percent is only reached once the fraction gets there,
// and 1.0 gives 100.
std::optional<int> StudioProgress::percent() const {
    if (!fraction_) return std::nullopt;
    // The tolerance keeps a sum of small steps that lands a hair under a percent (0.29 as
    // 0.28999…) on it.
    return static_cast<int>(std::floor(*fraction_ * kWholePercent + kPercentTolerance));
}

// The label is stored as given, not owned. It may be null, and then setPhase does nothing.
void StudioProgress::setLabel(QLabel* label) {
    label_ = label;
}

// Unchanged text returns early, so repeating a phase is not announced again. NameChanged is raised
// because text() takes the bar's name from this label.
void StudioProgress::setPhase(const QString& phase) {
    if (!label_ || label_->text() == phase) return;
    label_->setText(phase);
    if (isVisible() && QAccessible::isActive()) {
        QAccessibleEvent renamed(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&renamed);
    }
}

// An indeterminate bar fills 0.3 of the width. The fraction is clamped again here because this
// static function takes any value: 1.5 on 200 px fills 200.
double StudioProgress::fillWidth(std::optional<double> fraction, double width) {
    return (fraction ? clampedTo(*fraction, 0, 1) : kIndeterminateFraction) * width;
}

void StudioProgress::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(0, (height() - kProgressHeight) / 2.0, width(), kProgressHeight);
    fillCapsule(painter, track, Studio::withOpacity(Qt::white, kProgressTrackOpacity));
    fillCapsule(painter, QRectF(track.topLeft(), QSizeF(fillWidth(fraction_, width()), kProgressHeight)),
                Studio::wave);
}

}  // namespace talvian
