/*
 * A fixed-width form for retyping a cut region's start and end seconds. Every text change stops
 * any draft audition and revalidates through refresh, which enables the buttons. Auditions play a
 * draft project built from the typed range without changing it. Apply stops the audition, adjusts
 * the cut and closes. Cancel, Escape and hiding all stop the audition. BoundaryFormPopover hosts
 * the form, closes itself through the form's close callback and focuses the start field.
 */
#include "BoundaryForm.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

#include "Kit/QtText.h"
#include "Kit/Studio.h"
#include "Kit/StudioControls.h"
#include "Kit/StudioLabel.h"
#include "Model/CutAdjustment.h"
#include "Support/Localization.h"
#include "Support/NumberText.h"
#include "Workspace/SliceBinding.h"
#include "Workspace/Workspace.h"

namespace talvian {

namespace {

constexpr int kWidth = 380;
constexpr int kPadding = 20;
constexpr int kSpacing = 12;
constexpr int kFieldLabelWidth = 78;
constexpr int kHeadlinePixels = 13;
constexpr int kCaptionPixels = 11;
constexpr int kEdgeDecimals = 4;

// The colour of the validation text.
const QColor& orange() {
    static const QColor colour = QColor::fromRgbF(0.72f, 0.30f, 0.12f);
    return colour;
}

}  // namespace

BoundaryForm::BoundaryForm(Workspace& workspace, const CutRegion& cut, double duration,
                           std::function<void()> close, QWidget* parent)
    : QWidget(parent), workspace_(workspace), cut_(cut), duration_(duration), close_(std::move(close)) {
    setFixedWidth(kWidth);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    stack->setSpacing(kSpacing);

    stack->addWidget(makeLabel(L("调整区间边界"), kHeadlinePixels, QFont::Bold, Studio::text, this));
    auto* note = makeLabel(L("时间对应原素材。可先试听草稿，应用后可撤销。"), kCaptionPixels, QFont::Normal,
                           Studio::secondary, this);
    note->setWordWrap(true);
    stack->addWidget(note);

    // Captures the layout and `this` by reference and returns the new field. The fixed label width
    // lines both fields up.
    auto addRow = [&](TextKey title, TextKey placeholder, TextKey accessible, double value) {
        auto* row = new QHBoxLayout;
        auto* name = makeLabel(L(title), Studio::kBodyPixels, QFont::Normal, Studio::text, this);
        name->setFixedWidth(kFieldLabelWidth);
        row->addWidget(name);
        auto* field = new StudioField(qt(L(placeholder)), this);
        field->setAccessibleName(qt(L(accessible)));
        field->setText(qt(fixedDecimal(value, kEdgeDecimals)));
        row->addWidget(field, 1);
        stack->addLayout(row);
        return field;
    };
    startField_ = addRow(TextKey("起点（秒）"), TextKey("起点秒数"), TextKey("调整起点秒数"), cut_.start);
    endField_ = addRow(TextKey("终点（秒）"), TextKey("终点秒数"), TextKey("调整终点秒数"), cut_.end);

    // Created empty; refresh sets its text and shows it only when there is an issue.
    validation_ = makeLabel({}, kCaptionPixels, QFont::Normal, orange(), this);
    validation_->setWordWrap(true);
    stack->addWidget(validation_);

    auto* buttons = new QHBoxLayout;
    original_ = new StudioButton(qt(L("听原音")), false, this);
    original_->setToolTip(qt(L("试听草稿区间及前后各1.2秒；可在试听栏开启循环")));
    edited_ = new StudioButton(qt(L("听剪后")), false, this);
    edited_->setToolTip(qt(L("按草稿边界试听剪后节奏，尚未应用到项目")));
    cancel_ = new StudioButton(qt(L("取消")), false, this);
    apply_ = new StudioButton(qt(L("应用")), true, this);
    buttons->addWidget(original_);
    buttons->addWidget(edited_);
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(apply_);
    stack->addLayout(buttons);

    connect(original_, &QAbstractButton::clicked, this, [this] { audition(AuditionMode::original); });
    connect(edited_, &QAbstractButton::clicked, this, [this] { audition(AuditionMode::edited); });
    connect(cancel_, &QAbstractButton::clicked, this, &BoundaryForm::cancel);
    connect(apply_, &QAbstractButton::clicked, this, &BoundaryForm::apply);
    connect(startField_, &QLineEdit::textChanged, this, &BoundaryForm::textChanged);
    connect(endField_, &QLineEdit::textChanged, this, &BoundaryForm::textChanged);
    // The audition buttons need the preview player.
    bindSlices(*this, workspace_, {Slice::playback}, [this] { refresh(); });
    // Sets the initial validation and button states before any edit.
    refresh();
}

BoundaryForm::~BoundaryForm() = default;

std::optional<std::string> BoundaryForm::validation(const std::string& start, const std::string& end,
                                                    const CutRegion& cut, double duration) {
    // Each text is resolved with the cut's current edge as its fallback.
    const auto s = CutAdjustmentState::resolved(start, cut.start);
    const auto e = CutAdjustmentState::resolved(end, cut.end);
    if (!s || !e || !std::isfinite(*s) || !std::isfinite(*e)) return L("请输入有效的秒数。");
    // The range test comes first, so start "-1" or an end past `duration` gives the range message.
    // A start after the end that is still in range gives the length message instead.
    if (*s >= 0 && *e <= duration) {
        if (*e - *s > CutAdjustmentState::kMinimumLength) return std::nullopt;
        return L("终点应比起点晚超过 0.08 秒。");
    }
    return L("范围应在 0 到 %@ 秒内。", fixedDecimal(duration, kEdgeDecimals));
}

std::optional<std::string> BoundaryForm::validation() const {
    return validation(startField_->text().toStdString(), endField_->text().toStdString(), cut_, duration_);
}

std::optional<std::pair<double, double>> BoundaryForm::typedRange() const {
    // Any validation issue yields nothing, so apply and audition never act on input the form marks
    // as invalid.
    if (validation()) return std::nullopt;
    const auto s = CutAdjustmentState::resolved(startField_->text().toStdString(), cut_.start);
    const auto e = CutAdjustmentState::resolved(endField_->text().toStdString(), cut_.end);
    if (!s || !e) return std::nullopt;
    return std::pair{*s, *e};
}

void BoundaryForm::audition(AuditionMode mode) {
    const auto range = typedRange();
    // Does nothing while the fields are invalid or the preview is not ready.
    if (!range || !workspace_.playback().previewReady) return;
    const auto project = workspace_.adjustmentProject(cut_.id, range->first, range->second);
    if (!project) return;
    // Auditions the draft project's copy of this cut, found by id, so the typed range is what
    // plays.
    for (const auto& region : project->cuts) {
        if (region.id == cut_.id) {
            workspace_.beginAudition(region, *project, mode, true, false);
            return;
        }
    }
}

void BoundaryForm::apply() {
    const auto range = typedRange();
    if (!range) return;
    // Stops the draft audition before the cut changes, so a draft no longer tied to the project
    // does not keep playing.
    workspace_.stopAdjustmentAudition(cut_.id);
    workspace_.adjustCut(cut_.id, range->first, range->second);
    if (close_) close_();
}

void BoundaryForm::cancel() {
    workspace_.stopAdjustmentAudition(cut_.id);
    if (close_) close_();
}

void BoundaryForm::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Enter with invalid input does nothing, and the form stays open.
            apply();
            return;
        case Qt::Key_Escape:
            cancel();
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

void BoundaryForm::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Runs however the form is hidden, including when the popover closes.
    workspace_.stopAdjustmentAudition(cut_.id);
}

void BoundaryForm::textChanged() {
    // A draft audition never plays another range than the fields show.
    workspace_.stopAdjustmentAudition(cut_.id);
    refresh();
}

void BoundaryForm::refresh() {
    const auto issue = validation();
    validation_->setVisible(issue.has_value());
    validation_->setText(issue ? qt(*issue) : QString());
    // The audition buttons need both valid fields and a ready preview; Apply needs only valid
    // fields.
    original_->setEnabled(!issue && workspace_.playback().previewReady);
    edited_->setEnabled(!issue && workspace_.playback().previewReady);
    apply_->setEnabled(!issue);
}

BoundaryFormPopover::BoundaryFormPopover(Workspace& workspace, const CutRegion& cut, double duration,
                                         QWidget* anchor)
    : StudioPopover(anchor) {
    setAccessibleName(qt(L("调整区间边界")));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    form_ = new BoundaryForm(
        workspace, cut, duration, [this] { close(); }, this);
    layout->addWidget(form_);
    form_->startField().setFocus();
}

}  // namespace talvian
