/*
 * Builds and paints one entry of the pause list: a rounded card with a mark symbol, the start time
 * and the length, plus a details block with audition buttons, a flip link, two boundary fields and
 * a wrapping complaint. The CutRowLook functions turn a CutRegion and a CutRowState into symbols,
 * colours and texts and paint the collapsed card; the CutRow widget reuses the same top-line
 * painter in its own paintEvent, so both looks line up. The list drives the widget through setCut,
 * which stores the region and state, saves or restores each region's complaint, resets the field
 * texts and shows or hides the details. Every click and submitted edit goes to the Workspace, and
 * the row only keeps what is typed and the complaints.
 */
#include "CutRow.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "Kit/AccessibleFactory.h"
#include "Kit/QtText.h"
#include "Kit/Studio.h"
#include "Kit/StudioControls.h"
#include "Kit/StudioFocusRing.h"
#include "Kit/StudioLabel.h"
#include "Model/FileNaming.h"
#include "Support/Localization.h"
#include "TimePresentation.h"
#include "Workspace/Workspace.h"

namespace talvian {

namespace {

// Opacity of the coral fill that cardColor gives a reviewed or batched row.
constexpr double kSelectedFillOpacity = 0.12;
// The focus ring's line, as wide as a boundary grip's.
constexpr double kFocusRingWidth = 1.5;
// A pair must last longer than this (seconds), as the controller's edit rules demand.
constexpr double kMinimumLength = 0.08;
// Vertical gap between the top line and the details, and between the parts inside the details.
constexpr int kPartSpacing = 14;
constexpr int kAuditionSpacing = 8;
constexpr int kBoundarySpacing = 10;
// Fixed pixel width of each boundary field.
constexpr int kFieldWidth = 68;
constexpr int kFieldLabelSpacing = 4;

// The time, a spacer and the length; the row's own painting draws the texts.
void paintTopLine(QPainter& painter, const QRectF& line, const CutRegion& cut, const CutRowState& state,
                  bool withMark) {
    // The row widget passes false because its MarkButton child paints the symbol; only
    // paintCollapsed, which has no child widgets, draws it here.
    if (withMark) {
        const QPixmap mark = Studio::symbol(CutRowLook::markSymbol(cut, state), CutRowLook::kMarkPixels,
                                            CutRowLook::markColor(cut));
        const QSizeF markSize = mark.deviceIndependentSize();
        // Centres the symbol in the mark column and in the line, using the pixmap's
        // device-independent size so high-density pixmaps are placed by their logical size.
        painter.drawPixmap(QPointF(line.left() + (CutRowLook::kMarkWidth - markSize.width()) / 2,
                                   line.top() + (line.height() - markSize.height()) / 2),
                           mark);
    }
    // The texts start after the mark column and the spacing whether or not the mark is drawn here,
    // which is also where the row widget's layout puts the select area.
    const QRectF texts = line.adjusted(CutRowLook::kMarkWidth + CutRowLook::kTopLineSpacing, 0, 0, 0);
    // The reviewed row's start time is drawn in demi-bold.
    const QFont time =
        Studio::monospacedDigitFont(Studio::kBodyPixels, state.selected ? QFont::DemiBold : QFont::Normal);
    painter.setPen(Studio::text);
    painter.setFont(time);
    painter.drawText(texts, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, qt(timeLabel(cut.start)));
    // The length is right-aligned at the same pixel size, always in normal weight.
    painter.setFont(Studio::monospacedDigitFont(time.pixelSize()));
    painter.drawText(texts, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                     qt(CutRowLook::lengthText(cut)));
}

// The mark's focus ring: a rounded square round the symbol.
constexpr qreal kMarkRingRadius = 6;

// The mark button of the row widget: the symbol only, no fill. Checked while it shows the
// checkmark, so that screen readers hear the mark too; only the controller changes it.
class MarkButton : public QAbstractButton {
  public:
    explicit MarkButton(QWidget* parent) : QAbstractButton(parent) {
        // Tab focus only, so a mouse click on the mark does not take the keyboard away from the
        // list.
        setFocusPolicy(Qt::TabFocus);
        setFixedSize(CutRowLook::kMarkWidth, CutRowLook::kTopLineHeight);
        // Reached with Tab like the row's buttons, and marked like them.
        setStudioFocusRing(*this, kMarkRingRadius);
        setCheckable(true);
        // Runs on every check change, including those made by setChecked inside this class.
        connect(this, &QAbstractButton::toggled, this, [this](bool on) {
            // setLook and the reset below both call setChecked with shownChecked_, so their own
            // toggled signal stops here and does not recurse.
            if (on == shownChecked_) return;
            // Flipped from outside (assistive technology toggles without a click): the mark
            // shows the controller's state again, and the controller hears a click.
            setChecked(shownChecked_);
            // The controller hears this as a click, as it would from the mouse, and answers
            // through setLook.
            emit clicked(shownChecked_);
        });
    }
    // The only place shownChecked_ changes: the checked state is derived from the symbol the
    // controller chose.
    void setLook(const char* symbol, const QColor& colour) {
        symbol_ = symbol;
        colour_ = colour;
        // Compared as text, because comparing the two C-string pointers would compare addresses.
        shownChecked_ = std::string_view(symbol) == "checkmark";
        // The toggled signal this fires returns early, because on equals shownChecked_.
        setChecked(shownChecked_);
        update();
    }

  protected:
    // A click asks the controller, whose answer comes back through setLook().
    void nextCheckState() override {}
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // A pressed button is drawn at reduced opacity.
        if (isDown()) painter.setOpacity(Studio::kPressedOpacity);
        const QPixmap pixmap = Studio::symbol(symbol_, CutRowLook::kMarkPixels, colour_);
        const QSizeF size = pixmap.deviceIndependentSize();
        painter.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), pixmap);
    }

  private:
    // Shown until the first setLook.
    const char* symbol_ = "minus";
    QColor colour_ = Studio::secondary;
    bool shownChecked_ = false;
};

// The select area: a button whose whole rectangle takes clicks, with the modifiers of that
// click; pressed by assistive technology it selects without modifiers. The row paints its text.
class SelectArea : public QAbstractButton {
  public:
    // The callback receives the keyboard modifiers held when the mouse button was released, or
    // none for any other press.
    SelectArea(std::function<void(Qt::KeyboardModifiers)> clicked, QWidget* parent)
        : QAbstractButton(parent), clicked_(std::move(clicked)) {
        setFixedHeight(CutRowLook::kTopLineHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
        // Takes no keyboard focus; the mark and the detail controls are the row's Tab stops.
        setFocusPolicy(Qt::NoFocus);
        // std::exchange hands over the stored modifiers and clears them, so a later press that
        // does not come through the mouse sends none.
        connect(this, &QAbstractButton::clicked, this, [this] { clicked_(std::exchange(modifiers_, {})); });
    }

  protected:
    // Paints nothing; the row draws the time and length beneath this area.
    void paintEvent(QPaintEvent*) override {}
    // The base handler emits clicked synchronously, so the lambda above sees this event's
    // modifiers.
    void mouseReleaseEvent(QMouseEvent* event) override {
        modifiers_ = event->modifiers();
        QAbstractButton::mouseReleaseEvent(event);
        // Cleared again in case the release ended outside the button and emitted no click.
        modifiers_ = {};
    }

  private:
    std::function<void(Qt::KeyboardModifiers)> clicked_;
    Qt::KeyboardModifiers modifiers_;
};

}  // namespace

namespace CutRowLook {

// In batch mode the mark shows membership of the batch, otherwise the remove flag. For example, a
// kept pause in the batch shows "checkmark" in batch mode but "minus" outside it.
const char* markSymbol(const CutRegion& cut, const CutRowState& state) {
    const bool checked = state.batchMode ? state.inBatch : cut.remove;
    return checked ? "checkmark" : "minus";
}

// Follows only the remove flag, so in batch mode the colour still tells removed from kept.
QColor markColor(const CutRegion& cut) {
    return cut.remove ? Studio::coral : Studio::secondary;
}

// Reviewed or batched rows get the translucent coral fill.
QColor cardColor(const CutRowState& state) {
    return state.selected || state.inBatch ? Studio::withOpacity(Studio::coral, kSelectedFillOpacity)
                                           : Studio::panel;
}

// One decimal and a unit, for example a duration of 2.34 gives "2.3 s"; 64 bytes hold any double
// printed this way.
std::string lengthText(const CutRegion& cut) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f s", cut.duration());
    return text;
}

// Matches where the row widget's layout places the MarkButton: inside the padding, kMarkWidth wide
// and a top line high.
QRectF markRect(const QRectF& rect) {
    return {rect.left() + kPadding, rect.top() + kPadding, kMarkWidth, kTopLineHeight};
}

void paintFocusRing(QPainter& painter, const QRectF& rect) {
    // Saved and restored so the pen and brush do not leak into the caller's painting.
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Studio::text, kFocusRingWidth));
    // Inset by half the pen width so the whole stroke stays inside rect, and the radius shrinks by
    // the same amount to follow the card's corner: with width 1.5 the inset is 0.75 and the radius
    // 9.25.
    const double inset = kFocusRingWidth / 2;
    painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), kCornerRadius - inset,
                            kCornerRadius - inset);
    painter.restore();
}

// Used by the list's own painter for rows that have no widget.
void paintCollapsed(QPainter& painter, const QRectF& rect, const CutRegion& cut, const CutRowState& state) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(cardColor(state));
    painter.drawRoundedRect(rect, kCornerRadius, kCornerRadius);
    // Set after the card is filled, so only the top line dims and the card keeps its colour.
    if (state.disabled) painter.setOpacity(Studio::kDisabledOpacity);
    const QRectF line(rect.left() + kPadding, rect.top() + kPadding, rect.width() - 2 * kPadding,
                      kTopLineHeight);
    paintTopLine(painter, line, cut, state, true);
    painter.restore();
}

}  // namespace CutRowLook

CutRow::CutRow(Workspace& workspace, QWidget* parent) : QWidget(parent), workspace_(workspace) {
    // The rounded corners leave parts of the rectangle unpainted, so the background under the row
    // must still be drawn.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(CutRowLook::kPadding, CutRowLook::kPadding, CutRowLook::kPadding,
                               CutRowLook::kPadding);
    column->setSpacing(kPartSpacing);

    auto* top = new QHBoxLayout;
    top->setSpacing(CutRowLook::kTopLineSpacing);
    auto* mark = new MarkButton(this);
    // Stored as the base type; setCut casts it back to MarkButton.
    mark_ = mark;
    connect(mark, &QAbstractButton::clicked, this, &CutRow::markClicked);
    // Stretch factor 1 lets the select area take all the width the mark leaves.
    select_ = new SelectArea([this](Qt::KeyboardModifiers modifiers) { selectClicked(modifiers); }, this);
    top->addWidget(mark_);
    top->addWidget(select_, 1);
    column->addLayout(top);

    details_ = new QWidget(this);
    auto* detailColumn = new QVBoxLayout(details_);
    detailColumn->setContentsMargins(0, 0, 0, 0);
    detailColumn->setSpacing(kPartSpacing);

    // One container, so setCut can enable or disable both audition buttons in one call.
    auditionLine_ = new QWidget(details_);
    auto* audition = new QHBoxLayout(auditionLine_);
    audition->setContentsMargins(0, 0, 0, 0);
    audition->setSpacing(kAuditionSpacing);
    original_ = new StudioButton(qt(L("听原音")), false, auditionLine_);
    edited_ = new StudioButton(qt(L("听剪后")), false, auditionLine_);
    for (auto* button : {original_, edited_}) {
        button->setSymbol("play.fill");
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        audition->addWidget(button, 1);
    }
    // The lambdas read cut_ when clicked, so they act on whichever region the last setCut showed.
    connect(original_, &QAbstractButton::clicked, this,
            [this] { workspace_.audition(cut_.id, AuditionMode::original); });
    connect(edited_, &QAbstractButton::clicked, this,
            [this] { workspace_.audition(cut_.id, AuditionMode::edited); });
    detailColumn->addWidget(auditionLine_);

    auto* boundaries = new QHBoxLayout;
    boundaries->setSpacing(kBoundarySpacing);
    flip_ = new StudioLink(qt(L("删除此停顿")), Studio::coral, details_);
    // The link's text follows cut_.remove and is set in setCut.
    connect(flip_, &QAbstractButton::clicked, this, [this] { workspace_.toggleCut(cut_.id); });
    boundaries->addWidget(flip_, 0, Qt::AlignBottom);
    boundaries->addStretch(1);
    // Builds a label above a fixed-width field, adds that column to the boundaries line and
    // returns the field for the caller to store.
    auto field = [&](TextKey title) {
        auto* box = new QVBoxLayout;
        box->setSpacing(kFieldLabelSpacing);
        box->addWidget(makeLabel(L(title), Studio::kBodyPixels, QFont::Normal, Studio::secondary, details_));
        // The title doubles as the placeholder and the accessible name.
        auto* made = new StudioField(qt(L(title)), details_);
        made->setFont(Studio::monospacedDigitFont(Studio::kBodyPixels));
        made->setFixedWidth(kFieldWidth);
        made->setAccessibleName(qt(L(title)));
        box->addWidget(made);
        boundaries->addLayout(box);
        // Submitting either field reads both texts.
        connect(made, &QLineEdit::returnPressed, this, &CutRow::applyBoundary);
        return made;
    };
    startField_ = field(TextKey("起点"));
    endField_ = field(TextKey("终点"));
    detailColumn->addLayout(boundaries);

    // Empty and hidden until setIssue gives it a text.
    complaint_ = makeLabel({}, Studio::kBodyPixels, QFont::Normal, Studio::coral, details_);
    complaint_->setWordWrap(true);
    complaint_->hide();
    detailColumn->addWidget(complaint_);
    column->addWidget(details_);
    // Hidden until setCut expands the row, so heightForWidth starts at the collapsed height.
    details_->hide();
}

// The same complaint for every kind of refusal.
std::string CutRow::boundaryIssueText() {
    return L("请输入素材范围内的有效起止时间，长度须超过 0.08 秒。");
}

// Pure and static, so it can be checked without a widget.
std::optional<std::pair<double, double>> CutRow::boundaryDecision(const std::string& start,
                                                                  const std::string& end,
                                                                  const CutRegion& cut, double duration) {
    auto read = [](const std::string& text, double stored) -> std::optional<double> {
        // An untouched field yields the stored edge exactly: if the shown text is
        // boundary(cut.start), the stored double is used, not the value parsed back from its
        // rounded text.
        if (text == TimePresentation::boundary(stored)) return stored;
        return Workspace::manualSeconds(text);
    };
    const auto s = read(start, cut.start);
    if (!s) return std::nullopt;
    const auto e = read(end, cut.end);
    if (!e) return std::nullopt;
    // A non-finite value is refused.
    if (!std::isfinite(*s) || !std::isfinite(*e)) return std::nullopt;
    // Refused if the start is negative, the end is past the recording, or the pair lasts 0.08 s or
    // less: a start of 2 and an end of 2.05 are refused. With a duration of 0 every pair is
    // refused.
    if (*s < 0 || *e > duration || !(*e - *s > kMinimumLength)) return std::nullopt;
    return std::pair{*s, *e};
}

void CutRow::setCut(const CutRegion& cut, const CutRowState& state) {
    // Also true at the first call, when nothing has been shown yet.
    const bool otherRegion = !shown_ || cut.id != cut_.id;
    const bool regionChanged = otherRegion || !(cut == cut_);
    const bool stateChanged = !shown_ || !(state == state_);
    // Saves the leaving region's complaint under its id before cut_ is overwritten; after the
    // assignment that id would be lost.
    if (otherRegion && shown_ && boundaryIssue_) complaints_[cut_.id] = *boundaryIssue_;
    cut_ = cut;
    state_ = state;
    shown_ = true;
    // Brings back the arriving region's own complaint, or clears it; setIssue emits heightChanged
    // if that changes.
    if (otherRegion) setIssue(complaintFor(cut_.id));
    // Only a change of the region overwrites the fields; a refresh with the same region keeps what
    // is being typed.
    if (regionChanged) resetTexts();
    // The preview becomes ready (or stops) without any change to the region or the row.
    auditionLine_->setEnabled(workspace_.playback().previewReady);
    // The mark, names, details and painting depend only on the region and the state.
    if (!regionChanged && !stateChanged) return;

    // Safe as a cast because the constructor made mark_ a MarkButton.
    auto* mark = static_cast<MarkButton*>(mark_);
    mark->setLook(CutRowLook::markSymbol(cut_, state_), CutRowLook::markColor(cut_));
    setSpokenName(*mark, qt(state_.batchMode ? L("选择区间") : L("切换保留或删除")));
    setSpokenName(*select_, qt(timeLabel(cut_.start)));
    // Pressed from the keyboard it stays focused with the other name.
    setTextHeardOnFocus(*flip_, qt(cut_.remove ? L("保留此停顿") : L("删除此停顿")));
    flip_->adjustSize();
    // Details show only for the reviewed pause, and never in batch mode.
    const bool expanded = state_.selected && !state_.batchMode;
    // isVisibleTo(this) reads the details' own flag even while the row itself is hidden.
    const bool wasExpanded = details_->isVisibleTo(this);
    details_->setVisible(expanded);
    // Disabling the row disables all its children; paintEvent reads isEnabled to dim the top line.
    setEnabled(!state_.disabled);
    update();
    // Only a change in the details' visibility is announced here; complaint changes announce
    // themselves in setIssue.
    if (expanded != wasExpanded) emit heightChanged();
}

// Returns a copy, or nullopt for a region with no saved complaint.
std::optional<std::string> CutRow::complaintFor(const Uuid& id) const {
    const auto found = complaints_.find(id);
    if (found == complaints_.end()) return std::nullopt;
    return found->second;
}

// Each stored id is searched linearly in listed.
void CutRow::keepComplaintsOf(const std::vector<CutRegion>& listed) {
    const auto isListed = [&](const Uuid& id) {
        return std::any_of(listed.begin(), listed.end(),
                           [&](const CutRegion& region) { return region.id == id; });
    };
    // std::erase_if over the map keeps only the ids still listed.
    std::erase_if(complaints_, [&](const auto& entry) { return !isListed(entry.first); });
    // The region shown last left the list: an undo that brings it back brings no old complaint.
    if (shown_ && !isListed(cut_.id)) setIssue(std::nullopt);
}

// Fills both fields from the stored region's boundaries.
void CutRow::resetTexts() {
    const QString start = qt(TimePresentation::boundary(cut_.start));
    const QString end = qt(TimePresentation::boundary(cut_.end));
    // Unchanged texts are left alone, so a field being typed in keeps its caret.
    for (auto [field, text] : {std::pair{startField_, start}, std::pair{endField_, end}}) {
        if (field->text() == text) continue;
        // Signals are blocked while the text is set.
        const QSignalBlocker blocker(field);
        field->setText(text);
    }
}

void CutRow::applyBoundary() {
    const auto& project = workspace_.document().project;
    // Without a project the duration is 0, so boundaryDecision refuses every pair.
    const double duration = project ? project->info.duration : 0;
    const auto pair =
        boundaryDecision(startField_->text().toStdString(), endField_->text().toStdString(), cut_, duration);
    // A refusal shows the complaint and sends nothing to the controller.
    if (!pair) return setIssue(boundaryIssueText());
    setIssue(std::nullopt);
    // Drops any saved entry, which a restore leaves in the map; otherwise leaving this region with
    // no issue would save nothing, and the old complaint would come back later.
    complaints_.erase(cut_.id);
    // The controller's change comes back through the list, which resets the texts then.
    workspace_.adjustCut(cut_.id, pair->first, pair->second);
}

// An equal issue changes nothing, so heightChanged is not emitted needlessly.
void CutRow::setIssue(std::optional<std::string> issue) {
    if (issue == boundaryIssue_) return;
    boundaryIssue_ = std::move(issue);
    complaint_->setText(boundaryIssue_ ? qt(*boundaryIssue_) : QString());
    complaint_->setVisible(boundaryIssue_.has_value());
    // The complaint wraps, so showing, hiding or changing it can change the row's height.
    emit heightChanged();
}

// In batch mode the mark changes the batch membership; otherwise it flips the remove flag.
void CutRow::markClicked() {
    if (state_.batchMode)
        workspace_.toggleBatchCut(cut_.id, false);
    else
        workspace_.toggleCut(cut_.id);
}

// Only Control and Shift are passed on; other modifiers are ignored.
void CutRow::selectClicked(Qt::KeyboardModifiers modifiers) {
    workspace_.selectCutRow(cut_.id, modifiers.testFlag(Qt::ControlModifier),
                            modifiers.testFlag(Qt::ShiftModifier));
}

// Repaints only when the ring's visibility actually changes.
void CutRow::setFocusShown(bool shown) {
    if (shown == focusShown_) return;
    focusShown_ = shown;
    update();
}

int CutRow::heightForWidth(int width) const {
    // Collapsed rows ignore the layout: kPadding + kTopLineHeight + kPadding gives 12 + 22 + 12 =
    // 46 pixels.
    if (!details_->isVisibleTo(this)) return CutRowLook::kCollapsedHeight;
    // Only a shown complaint wraps; without it the layout's own height holds at any width.
    return layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width)
                                         : layout()->totalSizeHint().height();
}

QSize CutRow::sizeHint() const {
    // The width comes from the layout's hint.
    const int width = layout()->sizeHint().width();
    // The height is measured at the larger of the hinted and current widths, so a wrapping
    // complaint is measured at the width the row really has once it is wider.
    return {width, heightForWidth(std::max(width, this->width()))};
}

void CutRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(CutRowLook::cardColor(state_));
    painter.drawRoundedRect(QRectF(rect()), CutRowLook::kCornerRadius, CutRowLook::kCornerRadius);
    // Drawn before the opacity drops, so the focus ring keeps full strength on a disabled row.
    if (focusShown_) CutRowLook::paintFocusRing(painter, QRectF(rect()));
    if (!isEnabled()) painter.setOpacity(Studio::kDisabledOpacity);
    // The time and the length, drawn under the select area, which only takes the clicks.
    const QRectF line(CutRowLook::kPadding, CutRowLook::kPadding, width() - 2.0 * CutRowLook::kPadding,
                      CutRowLook::kTopLineHeight);
    // No mark here: the MarkButton child paints it over this line.
    paintTopLine(painter, line, cut_, state_, false);
}

}  // namespace talvian
