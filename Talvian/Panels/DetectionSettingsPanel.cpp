/*
 * Edits cut-detection options in a panel, previews them through the workspace and applies them on
 * request. DetectionDraft holds the options being edited; each of its setters returns the new
 * options only when something changed. edit() then redraws every control from the draft
 * (showDraft) and asks the workspace for a preview. The workspace's detection and document slices
 * call showPreview back, which fills the hint and summary lines, reads a settled result to screen
 * readers and enables the apply button only while the preview matches the draft. Closing goes
 * through the requestClose callback. leave() cancels the workspace's preview once, whether on
 * hiding or on destruction.
 */
#include "DetectionSettingsPanel.h"

#include <QAbstractButton>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

#include "FittingScrollArea.h"
#include "Kit/ScreenReaderVoice.h"
#include "Kit/Studio.h"
#include "Kit/StudioControls.h"
#include "Kit/StudioFocusRing.h"
#include "Kit/StudioLabel.h"
#include "Kit/StudioSurfaces.h"
#include "Model/FileNaming.h"
#include "Support/Localization.h"
#include "Workspace/SliceBinding.h"
#include "Workspace/Workspace.h"

namespace talvian {

// ---- DetectionDraft

namespace {

// `options` with `change` applied.
template <class Change>
CutOptions edited(CutOptions options, Change change) {
    change(options);
    return options;
}

}  // namespace

// Every setter builds an edited copy and passes it to replace(). nullopt comes back when nothing
// changed (choosing the preset already in force), so no new preview is requested.
std::optional<CutOptions> DetectionDraft::choose(DetectionPreset preset) {
    return replace(edited(options_, [preset](CutOptions& next) { talvian::apply(preset, next); }));
}

std::optional<CutOptions> DetectionDraft::setMode(DetectionMode mode) {
    return replace(edited(options_, [mode](CutOptions& next) { next.mode = mode; }));
}

std::optional<CutOptions> DetectionDraft::setThreshold(double decibels) {
    return replace(edited(options_, [decibels](CutOptions& next) { next.thresholdDB = decibels; }));
}

std::optional<CutOptions> DetectionDraft::setMinimumSilence(double seconds) {
    return replace(edited(options_, [seconds](CutOptions& next) { next.minimumSilence = seconds; }));
}

std::optional<CutOptions> DetectionDraft::setPadding(double seconds) {
    return replace(edited(options_, [seconds](CutOptions& next) { next.padding = seconds; }));
}

// Turning separate sides on starts the right edge at the current edge padding, and a right edge
// already set is kept. Turning it off drops the right edge.
std::optional<CutOptions> DetectionDraft::setSeparateSides(bool on) {
    return replace(edited(options_, [on](CutOptions& next) {
        if (!on)
            next.paddingRight.reset();
        else if (!next.paddingRight)
            next.paddingRight = next.padding;
    }));
}

std::optional<CutOptions> DetectionDraft::setPaddingRight(double seconds) {
    return replace(edited(options_, [seconds](CutOptions& next) { next.paddingRight = seconds; }));
}

// Back to default-constructed options; nullopt when the draft already holds them.
std::optional<CutOptions> DetectionDraft::reset() {
    return replace(CutOptions());
}

std::optional<CutOptions> DetectionDraft::replace(const CutOptions& options) {
    if (options == options_) return std::nullopt;
    options_ = options;
    return options_;
}

// The advanced section starts open only when the options match none of the presets, so hand-tuned
// values are in view at once.
bool DetectionDraft::opensAdvanced(const CutOptions& options) {
    for (DetectionPreset preset : kAllDetectionPresets)
        if (matches(preset, options)) return false;
    return true;
}

// ---- Texts

namespace DetectionSettingsTexts {

namespace {

// printf's "%.<precision>f" / "%.<precision>g" with a point whatever LC_NUMERIC says.
std::string number(double value, std::chars_format format, int precision) {
    // std::to_chars ignores the locale, and 64 characters hold any double at these precisions. On
    // failure the text is "0".
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, format, precision);
    if (result.ec != std::errc()) return "0";
    return std::string(buffer.data(), result.ptr);
}

}  // namespace

std::string pauseText(DetectionPreset preset) {
    // general with precision 2 means two significant digits and no trailing zeros: 0.5 gives "0.5"
    // and 1.0 gives "1", where the fixed format of edgeText writes "0.50".
    return L("停顿 %@ s", number(minimumSilence(preset), std::chars_format::general, 2));
}

std::string edgeText(DetectionPreset preset) {
    return L("边缘 %@ s", number(padding(preset), std::chars_format::fixed, 2));
}

// No decimals: -35 gives "-35 dB".
std::string decibelText(double decibels) {
    return number(decibels, std::chars_format::fixed, 0) + " dB";
}

std::string secondsText(double seconds) {
    return number(seconds, std::chars_format::fixed, 2) + " s";
}

std::string spokenSecondsText(double seconds) {
    return L("%@ 秒", number(seconds, std::chars_format::fixed, 2));
}

// Priority order: calculating, then a preview, then an issue, then the default prompt. before
// counts the open project's cuts (0 without a project) and after counts the preview's, so 12 and 9
// read as "12 → 9" with the preview's kept duration.
SummaryLine summaryLine(bool calculating, const std::optional<CutProject>& preview,
                        const std::optional<std::string>& issue, const std::optional<CutProject>& project) {
    if (calculating) return {true, L("正在计算…")};
    if (preview) {
        const auto before = static_cast<long long>(project ? project->cuts.size() : 0);
        const auto after = static_cast<long long>(preview->cuts.size());
        return {false, L("%@ → %@ 段停顿，剪后 %@", std::to_string(before), std::to_string(after),
                         timeLabel(preview->keptDuration()))};
    }
    if (issue) return {false, *issue};
    return {false, L("修改参数即可预览结果。")};
}

// The hint belongs to whichever project was made from exactly the draft: the preview if there is
// one, else the open project when the draft equals its options. A preview from older options,
// after the draft has moved on, gives no hint.
std::optional<std::string> quietHint(const std::optional<CutProject>& preview,
                                     const std::optional<CutProject>& project, const CutOptions& draft) {
    const CutProject* reference =
        preview ? &*preview : (project && project->options == draft ? &*project : nullptr);
    if (!reference || reference->options != draft) return std::nullopt;
    return reference->quietRecordingHint();
}

// Applying needs a finished preview computed from exactly the draft. A stale preview for older
// options keeps the button disabled.
bool canApply(bool calculating, const std::optional<CutProject>& preview, const CutOptions& draft) {
    return !calculating && preview && preview->options == draft;
}

}  // namespace DetectionSettingsTexts

// ---- Widgets

namespace {

constexpr int kPadding = 24;
constexpr int kWidth = 440;
// Fixed widths of a slider row's title and value columns, so all the sliders line up.
constexpr int kTitleWidth = 112;
constexpr int kValueWidth = 65;
constexpr qreal kCardRadius = 10;

QLabel* wrappingLabel(const QColor& color, QWidget* parent) {
    QLabel* label = makeLabel({}, Studio::kBodyPixels, QFont::Normal, color, parent);
    label->setWordWrap(true);
    return label;
}

// A preset: its title, minimum pause and edge on a rounded card, brighter (and checked) while
// it matches the draft.
class PresetCard : public StudioChoiceButton {
  public:
    // The card's labels pass mouse events through, so a click anywhere on the card reaches the
    // button.
    PresetCard(DetectionPreset preset, QWidget* parent)
        : StudioChoiceButton(kCardRadius, parent, Keys::radio) {
        setAccessibleName(QString::fromStdString(title(preset)));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 12, 0, 12);
        column->setSpacing(6);
        for (QLabel* label :
             {makeLabel(title(preset), Studio::kBodyPixels, QFont::Medium, Studio::text, this),
              makeLabel(DetectionSettingsTexts::pauseText(preset), Studio::kBodyPixels, QFont::Normal,
                        Studio::secondary, this),
              makeLabel(DetectionSettingsTexts::edgeText(preset), Studio::kBodyPixels, QFont::Normal,
                        Studio::secondary, this)}) {
            label->setAlignment(Qt::AlignCenter);
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
            column->addWidget(label);
        }
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    bool highlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted) {
        // The checked state is set before the early return, so it follows the highlight even when
        // the highlight itself is unchanged.
        setChecked(highlighted);
        if (highlighted == highlighted_) return;
        highlighted_ = highlighted;
        update();
    }
    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape;
        shape.addRoundedRect(frame, kCardRadius, kCardRadius);
        // A highlighted card has a brighter fill (0.12 against 0.035) and a stronger edge (0.5
        // against 0.08).
        painter.fillPath(shape, Studio::withOpacity(Qt::white, highlighted_ ? 0.12 : 0.035));
        painter.setPen(QPen(Studio::withOpacity(Qt::white, highlighted_ ? 0.5 : 0.08), 1));
        painter.drawPath(shape);
        // While pressed, a faint extra layer brightens the card.
        if (isDown()) painter.fillPath(shape, Studio::withOpacity(Qt::white, 0.04));
    }

  private:
    bool highlighted_ = false;
};

// The "高级" heading: a chevron (right when collapsed, down when expanded) and its title;
// a click flips it.
class DisclosureButton : public QAbstractButton {
  public:
    DisclosureButton(const QString& text, QWidget* parent) : QAbstractButton(parent) {
        setText(text);
        makeStudioDisclosure(*this);
        setFocusPolicy(Qt::TabFocus);
        setStudioFocusRing(*this, kRingRadius);
        setCursor(Qt::PointingHandCursor);
        setFont(Studio::font(Studio::kBodyPixels));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        // The chevron, the gap and the text side by side, at least 20 px high.
        return {kChevron + kGap + fontMetrics().horizontalAdvance(text()),
                std::max(20, fontMetrics().height())};
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QPixmap chevron =
            Studio::symbol(isChecked() ? "chevron.down" : "chevron.right", kChevron, Studio::secondary);
        painter.drawPixmap(QPointF(0, (height() - kChevron) / 2.0), chevron);
        painter.setPen(Studio::text);
        painter.drawText(QRect(kChevron + kGap, 0, width() - kChevron - kGap, height()),
                         Qt::AlignLeft | Qt::AlignVCenter, text());
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (!pressOnReturn(*this, *event)) QAbstractButton::keyPressEvent(event);
    }

  private:
    static constexpr int kChevron = 11;
    static constexpr int kGap = 6;
    static constexpr qreal kRingRadius = 4;
};

// A mode button: at full opacity and checked while its mode is the draft's. The two are one
// radio group for the keyboard, as the presets are.
class ModeButton : public StudioButtonChoice {
  public:
    ModeButton(const QString& text, QWidget* parent) : StudioButtonChoice(text, parent, Keys::radio) {}
};

// Title 112 px, the slider, the value 65 px aligned trailing; screen readers read the value in
// `words`, and the slider's name ends with its `unit`: the platform's bridge hands screen readers
// the bare number as the value ("0.80", "-35.0"), never its words.
QWidget* sliderRow(const std::string& title, const std::string& unit, StudioSlider* slider, QLabel* value,
                   std::string (*words)(double), QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    QLabel* name = makeLabel(title, Studio::kBodyPixels, QFont::Normal, Studio::text, row);
    name->setFixedWidth(kTitleWidth);
    slider->setParent(row);
    // The accessible name is the title followed by the unit in full-width brackets. The number
    // that screen readers get as the value is thereby still heard with its unit.
    slider->setAccessibleName(QString::fromStdString(L("%@（%@）", title, unit)));
    // words is a plain function pointer captured by value, so the lambda holds nothing that could
    // dangle.
    slider->setValueText([words](double v) { return QString::fromStdString(words(v)); });
    value->setParent(row);
    value->setFont(Studio::monospacedDigitFont(Studio::kBodyPixels));
    value->setFixedWidth(kValueWidth);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    line->addWidget(name);
    line->addWidget(slider, 1);
    line->addWidget(value);
    return row;
}

// Only a dimmed button carries an effect: a full-opacity effect inside the card's shadow was
// drawn displaced.
void setOpacity(QWidget* widget, double opacity) {
    // Full opacity removes the effect. Qt deletes a widget's previous effect when another one is
    // set, so repeated calls do not pile effects up.
    if (opacity >= 1) return widget->setGraphicsEffect(nullptr);
    auto* effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(opacity);
    widget->setGraphicsEffect(effect);
}

}  // namespace

// The draft starts from the workspace's current options. Every widget is built before bindSlices
// and showDraft, because both touch all the controls.
DetectionSettingsPanel::DetectionSettingsPanel(Workspace& workspace, std::function<void()> requestClose,
                                               QWidget* parent)
    : QWidget(parent),
      workspace_(workspace),
      requestClose_(std::move(requestClose)),
      draft_(workspace.detection().cutOptions) {
    setFixedWidth(kWidth);
    // Everything above the buttons; it scrolls in a short window (layOutScrollingPanel, in
    // buildButtons).
    auto* body = new QWidget(this);
    auto* stack = new QVBoxLayout(body);
    stack->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    stack->setSpacing(16);

    buildHeader(stack);
    buildPresets(stack);
    buildAdvancedSection(stack);
    buildPreviewLines(stack);
    buildButtons(body, stack);

    bindSlices(*this, workspace_, {Slice::detection, Slice::document}, [this] { showPreview(); });
    showDraft();
}

void DetectionSettingsPanel::buildHeader(QVBoxLayout* stack) {
    auto* header = new QHBoxLayout;
    header->addWidget(makeLabel(L("检测设置"), 20, QFont::DemiBold, Studio::text, this));
    header->addStretch(1);
    StudioButton* closeButton = StudioButton::iconButton("xmark", QString::fromStdString(L("关闭")), this);
    closeButton->setAccessibleName(QString::fromStdString(L("关闭")));
    connect(closeButton, &QAbstractButton::clicked, this, &DetectionSettingsPanel::close);
    header->addWidget(closeButton);
    stack->addLayout(header);

    QLabel* intro = wrappingLabel(Studio::secondary, this);
    intro->setText(QString::fromStdString(L("选择适合这段录音的节奏。")));
    stack->addWidget(intro);
}

void DetectionSettingsPanel::buildPresets(QVBoxLayout* stack) {
    auto* presets = new QHBoxLayout;
    presets->setSpacing(8);
    for (DetectionPreset preset : kAllDetectionPresets) {
        auto* card = new PresetCard(preset, this);
        // cards_ is indexed by the preset's integer value; presetCard and showDraft look cards up
        // the same way.
        cards_[static_cast<int>(preset)] = card;
        connect(card, &QAbstractButton::clicked, this, [this, preset] { edit(draft_.choose(preset)); });
        presets->addWidget(card, 1);
    }
    stack->addLayout(presets);
}

void DetectionSettingsPanel::buildAdvancedSection(QVBoxLayout* stack) {
    // Advanced section, below its heading.
    disclosure_ = new DisclosureButton(QString::fromStdString(L("高级")), this);
    // The initial open state comes from the draft; after that, only the user toggles the section.
    disclosure_->setChecked(DetectionDraft::opensAdvanced(draft_.options()));
    auto* disclosed = new QVBoxLayout;
    disclosed->setSpacing(0);
    disclosed->addWidget(disclosure_);
    advanced_ = new QWidget(this);
    auto* section = new QVBoxLayout(advanced_);
    section->setContentsMargins(0, 16, 0, 0);
    section->setSpacing(12);

    buildModeChoice(section);
    buildSliders(section);
    disclosed->addWidget(advanced_);
    stack->addLayout(disclosed);
    // The section's visibility follows the heading's toggled state from here on; the line below
    // sets it for the initial state.
    connect(disclosure_, &QAbstractButton::toggled, advanced_, &QWidget::setVisible);
    advanced_->setVisible(disclosure_->isChecked());
}

void DetectionSettingsPanel::buildPreviewLines(QVBoxLayout* stack) {
    auto* divider = new FilledShape(Studio::withOpacity(Qt::white, 0.1), 0, this);
    divider->setFixedHeight(1);
    stack->addWidget(divider);

    hint_ = wrappingLabel(Studio::secondary, this);
    stack->addWidget(hint_);

    auto* summaryRow = new QWidget(this);
    summaryRow->setMinimumHeight(22);
    auto* summaryLine = new QHBoxLayout(summaryRow);
    summaryLine->setContentsMargins(0, 0, 0, 0);
    summaryLine->setSpacing(6);
    hourglass_ = makeSymbol("hourglass", Studio::kBodyPixels, Studio::secondary, summaryRow);
    summary_ = wrappingLabel(Studio::secondary, summaryRow);
    summary_->setFont(Studio::monospacedDigitFont(Studio::kBodyPixels));
    summaryLine->addWidget(hourglass_, 0, Qt::AlignVCenter);
    summaryLine->addWidget(summary_, 1);
    stack->addWidget(summaryRow);

    QLabel* keeps = wrappingLabel(Studio::secondary, this);
    keeps->setText(QString::fromStdString(L("应用前会保留当前剪辑，可从最近剪辑找回。")));
    stack->addWidget(keeps);
}

void DetectionSettingsPanel::buildButtons(QWidget* body, QVBoxLayout* stack) {
    auto* buttons = new QHBoxLayout;
    auto* reset = new StudioLink(QString::fromStdString(L("重置")), Studio::secondary, this);
    connect(reset, &QAbstractButton::clicked, this, [this] { edit(draft_.reset()); });
    auto* cancel = new StudioButton(QString::fromStdString(L("取消")), false, this);
    connect(cancel, &QAbstractButton::clicked, this, &DetectionSettingsPanel::close);
    apply_ = new StudioButton(QString::fromStdString(L("应用")), false, this);
    connect(apply_, &QAbstractButton::clicked, this, &DetectionSettingsPanel::apply);
    buttons->addWidget(reset, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    buttons->addWidget(cancel, 0, Qt::AlignVCenter);
    buttons->addWidget(apply_, 0, Qt::AlignVCenter);
    // Lays out the built body with the button row; the body scrolls in a short window.
    layOutScrollingPanel(*this, body, buttons, kPadding, stack->spacing());

    // Escape is "取消" for as long as the panel exists.
    escape_ = new QShortcut(QKeySequence(Qt::Key_Escape), this, this, &DetectionSettingsPanel::close,
                            Qt::WindowShortcut);
}

void DetectionSettingsPanel::buildModeChoice(QVBoxLayout* section) {
    auto* modes = new QHBoxLayout;
    modes->setSpacing(8);
    modes->addStretch(1);
    // The mode buttons belong to the advanced section and are hidden with it.
    fixedMode_ = new ModeButton(QString::fromStdString(L("手动阈值")), advanced_);
    // The adaptive mode's title is a key of its own; the Localizable table words it.
    adaptiveMode_ = new ModeButton(QString::fromStdString(L("Auto (beta)")), advanced_);
    connect(fixedMode_, &QAbstractButton::clicked, this,
            [this] { edit(draft_.setMode(DetectionMode::fixed)); });
    connect(adaptiveMode_, &QAbstractButton::clicked, this,
            [this] { edit(draft_.setMode(DetectionMode::adaptive)); });
    modes->addWidget(fixedMode_);
    modes->addWidget(adaptiveMode_);
    modes->addStretch(1);
    section->addLayout(modes);
}

void DetectionSettingsPanel::buildSliders(QVBoxLayout* section) {
    // Ranges: threshold -80 to -10 dB, minimum pause 0.15 to 3 s, both edges 0 to 1 s. The sliders
    // and labels are made without a parent; sliderRow gives them their row.
    threshold_ = new StudioSlider(-80, -10);
    minimumSilence_ = new StudioSlider(0.15, 3);
    padding_ = new StudioSlider(0, 1);
    paddingRight_ = new StudioSlider(0, 1);
    thresholdValue_ = new QLabel;
    minimumSilenceValue_ = new QLabel;
    paddingValue_ = new QLabel;
    paddingRightValue_ = new QLabel;
    for (QLabel* value : {thresholdValue_, minimumSilenceValue_, paddingValue_, paddingRightValue_}) {
        QPalette colours = value->palette();
        colours.setColor(QPalette::WindowText, Studio::text);
        value->setPalette(colours);
    }
    using DetectionSettingsTexts::decibelText;
    using DetectionSettingsTexts::spokenSecondsText;
    // The units as the value labels show them, seconds in words.
    const std::string decibels = "dB";
    const std::string seconds = L("秒");
    section->addWidget(
        sliderRow(L("静音阈值"), decibels, threshold_, thresholdValue_, decibelText, advanced_));
    section->addWidget(sliderRow(L("最短停顿"), seconds, minimumSilence_, minimumSilenceValue_,
                                 spokenSecondsText, advanced_));
    section->addWidget(
        sliderRow(L("保留边缘"), seconds, padding_, paddingValue_, spokenSecondsText, advanced_));
    // valueEdited comes only from the user, so showDraft's setValue calls never come back here as
    // edits.
    connect(threshold_, &StudioSlider::valueEdited, this, [this](double v) { edit(draft_.setThreshold(v)); });
    connect(minimumSilence_, &StudioSlider::valueEdited, this,
            [this](double v) { edit(draft_.setMinimumSilence(v)); });
    connect(padding_, &StudioSlider::valueEdited, this, [this](double v) { edit(draft_.setPadding(v)); });

    separateSides_ = new StudioToggle(QString::fromStdString(L("两侧分别保留")), true, advanced_);
    // clicked carries the toggle's new checked state, which becomes the draft's choice of separate
    // sides.
    connect(separateSides_, &QAbstractButton::clicked, this,
            [this](bool on) { edit(draft_.setSeparateSides(on)); });
    section->addWidget(separateSides_, 0, Qt::AlignLeft);
    paddingRightRow_ =
        sliderRow(L("右侧保留"), seconds, paddingRight_, paddingRightValue_, spokenSecondsText, advanced_);
    connect(paddingRight_, &StudioSlider::valueEdited, this,
            [this](double v) { edit(draft_.setPaddingRight(v)); });
    section->addWidget(paddingRightRow_);
}

DetectionSettingsPanel::~DetectionSettingsPanel() {
    // Covers a panel destroyed without being hidden first; leave() acts once either way.
    leave();
}

bool DetectionSettingsPanel::advancedOpen() const {
    return disclosure_->isChecked();
}

QAbstractButton& DetectionSettingsPanel::presetCard(DetectionPreset preset) const {
    return *cards_[static_cast<int>(preset)];
}

bool DetectionSettingsPanel::presetHighlighted(DetectionPreset preset) const {
    return static_cast<PresetCard*>(cards_[static_cast<int>(preset)])->highlighted();
}

QAbstractButton& DetectionSettingsPanel::advancedButton() const {
    return *disclosure_;
}

void DetectionSettingsPanel::apply() {
    // Closes only when the workspace accepts the options; otherwise the panel stays open with its
    // draft.
    if (workspace_.applyDetectionPreview(draft_.options())) close();
}

void DetectionSettingsPanel::close() {
    requestClose_();
}

void DetectionSettingsPanel::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A minimised window hides the panel without it going away.
    if (!event->spontaneous()) leave();
}

void DetectionSettingsPanel::leave() {
    // std::exchange makes the cancel run once: hiding and then destroying the panel cancels the
    // preview only the first time.
    if (std::exchange(left_, true)) return;
    workspace_.cancelDetectionPreview();
}

void DetectionSettingsPanel::edit(const std::optional<CutOptions>& changed) {
    if (!changed) return;
    showDraft();
    // Marks the next settled summary as the answer to this change, so showPreview reads it out.
    resultAwaited_ = true;
    workspace_.previewDetection(*changed);
}

void DetectionSettingsPanel::showDraft() {
    const CutOptions& options = draft_.options();
    for (DetectionPreset preset : kAllDetectionPresets)
        static_cast<PresetCard*>(cards_[static_cast<int>(preset)])->setHighlighted(matches(preset, options));
    const std::pair<StudioChoiceButton*, DetectionMode> modes[] = {{fixedMode_, DetectionMode::fixed},
                                                                   {adaptiveMode_, DetectionMode::adaptive}};
    for (const auto& [button, mode] : modes) {
        // The mode not in force is dimmed to half opacity and unchecked.
        setOpacity(button, options.mode == mode ? 1.0 : 0.5);
        button->setChecked(options.mode == mode);
    }
    threshold_->setValue(options.thresholdDB);
    minimumSilence_->setValue(options.minimumSilence);
    padding_->setValue(options.padding);
    // While there is no separate right edge, the right slider and its value show the shared
    // padding, so turning sides on shows the value the right edge will start from.
    paddingRight_->setValue(options.paddingRight.value_or(options.padding));
    thresholdValue_->setText(
        QString::fromStdString(DetectionSettingsTexts::decibelText(options.thresholdDB)));
    minimumSilenceValue_->setText(
        QString::fromStdString(DetectionSettingsTexts::secondsText(options.minimumSilence)));
    paddingValue_->setText(QString::fromStdString(DetectionSettingsTexts::secondsText(options.padding)));
    paddingRightValue_->setText(QString::fromStdString(
        DetectionSettingsTexts::secondsText(options.paddingRight.value_or(options.padding))));
    separateSides_->setChecked(options.paddingRight.has_value());
    // The right-edge row is shown only while a separate right edge is set.
    paddingRightRow_->setVisible(options.paddingRight.has_value());
    showPreview();
}

void DetectionSettingsPanel::showPreview() {
    const auto& preview = workspace_.detection().preview;
    const auto& project = workspace_.document().project;
    const bool calculating = workspace_.detection().calculating;
    // The hint is shown only while there is one; an empty text would otherwise still take a line.
    const auto hint = DetectionSettingsTexts::quietHint(preview, project, draft_.options());
    hint_->setText(QString::fromStdString(hint.value_or(std::string())));
    hint_->setVisible(hint.has_value());
    const auto line =
        DetectionSettingsTexts::summaryLine(calculating, preview, workspace_.detection().issue, project);
    hourglass_->setVisible(line.calculating);
    summary_->setText(QString::fromStdString(line.text));
    if (!line.calculating) {
        // What the person's change came to is read out once, as the line settles on a new text;
        // "正在计算…" in between, a refresh that changes nothing, and the line a closing panel
        // falls back to stay quiet.
        if (std::exchange(resultAwaited_, false) && line.text != settledLine_ && !left_ && isVisible())
            ScreenReaderVoice::of(*this).say(QString::fromStdString(line.text));
        settledLine_ = line.text;
    }
    // Re-evaluated on every refresh, so the button turns on as soon as a matching preview arrives
    // and off as soon as the draft moves on.
    apply_->setEnabled(DetectionSettingsTexts::canApply(calculating, preview, draft_.options()));
}

}  // namespace talvian
