/*
 * A fixed-width form for adding a cut by hand: start and end fields each with a button that takes
 * the playback position, a hint, two audition buttons and an add button. Typing sends the text to
 * the Workspace, and refresh, run when the review, document, playback or guard slices change,
 * writes the Workspace's texts back into the fields, sets the hint and enables the buttons through
 * controls(). ManualCutPopover puts the form in a popover and gives the start field the focus.
 */
#include "ManualCutForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "Kit/QtText.h"
#include "Kit/Studio.h"
#include "Kit/StudioControls.h"
#include "Kit/StudioLabel.h"
#include "Model/CutAdjustment.h"
#include "Support/Localization.h"
#include "Workspace/SliceBinding.h"
#include "Workspace/Workspace.h"

namespace talvian {

namespace {

// Fixed width of the form in pixels.
constexpr int kWidth = 420;
constexpr int kPadding = 24;
constexpr int kSpacing = 18;
constexpr int kTitlePixels = 17;

// Shows the controller's text; a field already showing it is left alone, so the caret and the
// selection of the person typing stay where they are.
void showText(StudioField& field, const std::string& text) {
    // Compared as QString, so an equal text returns before anything is touched.
    const QString wanted = qt(text);
    if (field.text() == wanted) return;
    // Signals are blocked while the text is set.
    const QSignalBlocker quiet(&field);
    field.setText(wanted);
}

}  // namespace

ManualCutForm::ManualCutForm(Workspace& workspace, QWidget* parent) : QWidget(parent), workspace_(workspace) {
    setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(kSpacing);

    column->addWidget(makeLabel(L("添加切点"), kTitlePixels, QFont::DemiBold, Studio::text, this));

    // Creates a field and its take button on one line and writes both into the referenced members.
    auto addLine = [&](TextKey placeholder, TextKey take, StudioField*& field, StudioButton*& button) {
        auto* line = new QHBoxLayout;
        field = new StudioField(qt(L(placeholder)), this);
        field->setFont(Studio::monospacedDigitFont(Studio::kBodyPixels));
        line->addWidget(field, 1);
        button = new StudioButton(qt(L(take)), false, this);
        line->addWidget(button);
        column->addLayout(line);
    };
    // The placeholder names the field; the button takes that edge from the playback position.
    addLine(TextKey("起点"), TextKey("取起点"), startField_, takeStart_);
    addLine(TextKey("终点"), TextKey("取终点"), endField_, takeEnd_);

    hint_ = makeLabel({}, Studio::kBodyPixels, QFont::Normal, Studio::secondary, this);
    hint_->setWordWrap(true);
    column->addWidget(hint_);

    auto* actions = new QHBoxLayout;
    original_ = new StudioButton(qt(L("听原音")), false, this);
    edited_ = new StudioButton(qt(L("听剪后")), false, this);
    add_ = new StudioButton(qt(L("添加")), false, this);
    actions->addWidget(original_);
    actions->addWidget(edited_);
    actions->addStretch(1);
    actions->addWidget(add_);
    column->addLayout(actions);

    // Only a person's typing reaches the controller; texts set from it do not come back.
    connect(startField_, &QLineEdit::textEdited, this,
            [this](const QString& text) { workspace_.setManualStart(text.toStdString()); });
    // The same path for the end text.
    connect(endField_, &QLineEdit::textEdited, this,
            [this](const QString& text) { workspace_.setManualEnd(text.toStdString()); });
    // The captured position comes back through the review slice and refresh.
    connect(takeStart_, &QAbstractButton::clicked, this,
            [this] { workspace_.captureManualPosition(CutBoundary::start); });
    connect(takeEnd_, &QAbstractButton::clicked, this,
            [this] { workspace_.captureManualPosition(CutBoundary::end); });
    connect(original_, &QAbstractButton::clicked, this,
            [this] { workspace_.auditionManual(AuditionMode::original); });
    connect(edited_, &QAbstractButton::clicked, this,
            [this] { workspace_.auditionManual(AuditionMode::edited); });
    connect(add_, &QAbstractButton::clicked, this, [this] {
        // The texts as they stand; the form stays open with them.
        workspace_.addManualCut(workspace_.review().manualStart, workspace_.review().manualEnd);
    });
    // Return in either field adds the range, as 添加 does, whenever 添加 can.
    for (StudioField* field : {startField_, endField_})
        connect(field, &QLineEdit::returnPressed, this, [this] {
            // Goes through click(), so Return runs the same handler as the button; a disabled add
            // button makes Return do nothing.
            if (add_->isEnabled()) add_->click();
        });

    // The texts live in the review slice and the hint reads the project; the auditions need the
    // preview; the guards enable the rest.
    bindSlices(*this, workspace_, {Slice::review, Slice::document, Slice::playback, Slice::guards},
               [this] { refresh(); });
    // Fills the texts, the hint and the enabled states at construction.
    refresh();
}

// The auditions need both a ready preview and a range that can be added: with the preview ready
// but canAdd false, the auditions and add are off while take follows canCapture alone.
ManualCutForm::Controls ManualCutForm::controls(bool canCapture, bool previewReady, bool canAdd) {
    return {.take = canCapture, .audition = previewReady && canAdd, .add = canAdd};
}

void ManualCutForm::refresh() {
    // showText leaves a field alone when it already holds the text, so the caret stays put.
    showText(*startField_, workspace_.review().manualStart);
    showText(*endField_, workspace_.review().manualEnd);
    // The hint text is whatever the Workspace composes for the current texts.
    hint_->setText(qt(workspace_.manualCutHint()));
    const Controls enabled =
        controls(workspace_.guards().canCaptureManualPosition, workspace_.playback().previewReady,
                 workspace_.guards().canAddManualCut);
    // Both take buttons share one guard.
    takeStart_->setEnabled(enabled.take);
    takeEnd_->setEnabled(enabled.take);
    original_->setEnabled(enabled.audition);
    edited_->setEnabled(enabled.audition);
    add_->setEnabled(enabled.add);
}

ManualCutPopover::ManualCutPopover(Workspace& workspace, QWidget* anchor) : StudioPopover(anchor) {
    setAccessibleName(qt(L("添加切点")));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    form_ = new ManualCutForm(workspace, this);
    layout->addWidget(form_);
    // Focus starts in the start field so typing can begin at once.
    form_->startField().setFocus();
}

}  // namespace talvian
