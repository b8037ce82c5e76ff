/*
 * Builds the card shown after an export and the hand-off guide beneath it. ResultCardFacts::of
 * gathers the output, channel count, hand-off flag, stems folder, timeline file and busy flag from
 * the controller, and ResultCardState::make turns them into what is shown. refresh reruns both
 * whenever the exports, document or guards slices change, and updates widgets only when the
 * resulting state differs. The guide is rebuilt only when its timeline changes, so its copied flag
 * survives other refreshes. The buttons act on the stored state rather than asking the controller
 * again.
 */
#include "ExportResultCard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QShortcut>
#include <QVBoxLayout>

#include "Kit/AccessibleFactory.h"
#include "Kit/PlainTexts.h"
#include "Kit/QtText.h"
#include "Kit/Studio.h"
#include "Kit/StudioControls.h"
#include "Kit/StudioLabel.h"
#include "Support/Localization.h"
#include "Support/UnicodeText.h"
#include "Workspace/SliceBinding.h"
#include "Workspace/Workspace.h"

namespace talvian {

namespace fs = std::filesystem;

namespace {

// The channel count from which a file is split into one WAV per channel (as the controller).
constexpr std::int64_t kMultichannelCount = 3;

// The path without "." or ".." steps and without a trailing separator.
fs::path normal(const fs::path& path) {
    // A folder given as "/out/pkg/" normalizes with an empty filename, so its parent "/out/pkg" is
    // returned; a root such as "/" has no relative path and stays as it is.
    fs::path normal = path.lexically_normal();
    return normal.has_filename() || !normal.has_relative_path() ? normal : normal.parent_path();
}

// The package folder holds the timeline file directly.
bool holds(const fs::path& folder, const fs::path& file) {
    // Only a direct child counts: "/out/pkg/x.xml" is held by "/out/pkg/" but "/out/pkg/sub/x.xml"
    // is not, and both sides are normalized so trailing separators or ".." steps do not matter.
    return normal(file).parent_path() == normal(folder);
}

}  // namespace

ResultCardFacts ResultCardFacts::of(const Workspace& workspace) {
    return {workspace.document().cutOutput,      workspace.exports().exportedAudioChannels,
            workspace.exports().outputIsHandoff, workspace.exports().channelStemsFolder,
            workspace.exports().handoffXMLURL,   workspace.guards().cutBusy};
}

ResultCardState ResultCardState::make(const ResultCardFacts& facts) {
    ResultCardState state;
    if (facts.output) {
        // Normalizing first gives a folder output such as "/out/pkg/" the name "pkg" instead of an
        // empty string.
        state.outputName = normal(*facts.output).filename().string();
        state.revealed = facts.output;
    }
    // With 2 channels nothing is offered, with 3 or more it is, and a hand-off output never offers
    // it whatever its channel count.
    state.offersStems =
        facts.output && !facts.outputIsHandoff && facts.channels && *facts.channels >= kMultichannelCount;
    state.stemsEnabled = state.offersStems && !facts.busy;
    state.stemsFolder = facts.stemsFolder;
    // The timeline must lie directly in the current output, so a guide never outlives the package
    // it belongs to.
    if (facts.output && facts.outputIsHandoff && facts.handoffTimeline &&
        holds(*facts.output, *facts.handoffTimeline))
        state.guideTimeline = facts.handoffTimeline;
    return state;
}

// ---- The hand-off guide

HandoffGuide::HandoffGuide(fs::path timeline, QWidget* parent)
    : QWidget(parent), timeline_(std::move(timeline)) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);
    auto* text = makeLabel({}, Studio::kBodyPixels, QFont::Normal, Studio::secondary, this);
    setShownText(*text, qt(sentence(timeline_)));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    stack->addWidget(text);

    copy_ = new StudioButton(qt(L("复制时间线路径")), false, this);
    copy_->setAccessibleName(qt(L("复制时间线路径")));
    // The chooser of the desktop's file panels takes a typed path after Ctrl+L.
    copy_->setToolTip(qt(L("复制后可在文件选择窗口按 Ctrl+L，再粘贴路径")));
    stack->addWidget(copy_, 0, Qt::AlignHCenter);
    connect(copy_, &QAbstractButton::clicked, this, &HandoffGuide::copyPath);
    // Sets the button text and accessible value for the initial not-copied state.
    showCopied();
}

std::string HandoffGuide::sentence(const fs::path& timeline) {
    return L("在剪映或 DaVinci Resolve 中导入时间线文件“%@”。具体步骤见交接包里的“导入说明”。",
             displayedName(timeline.filename().string()));
}

void HandoffGuide::copyPath() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QString path = QString::fromStdString(timeline_.string());
    // Clearing first keeps a path left by an earlier copy from passing the read-back check when
    // the new write is refused.
    clipboard->clear();
    clipboard->setText(path);
    // A clipboard the desktop refused keeps whatever it had: only the read-back tells.
    copied_ = clipboard->text() == path;
    showCopied();
}

void HandoffGuide::showCopied() {
    copy_->setText(qt(copied_ ? L("已复制路径") : L("复制时间线路径")));
    setSpokenDescription(*copy_, qt(copied_ ? L("已复制路径") : L("尚未复制")));
    setStudioAccessibleValue(*copy_, qt(copied_ ? L("已复制路径") : L("尚未复制")));
    copy_->updateGeometry();
}

// ---- The card

ExportResultCard::ExportResultCard(Workspace& workspace, std::function<void()> requestClose, QWidget* parent)
    : QWidget(parent), workspace_(workspace), requestClose_(std::move(requestClose)) {
    setFixedWidth(kWidth);
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(32, 32, 32, 32);
    stack_->setSpacing(22);
    stack_->setAlignment(Qt::AlignHCenter);

    stack_->addWidget(makeSymbol("checkmark.circle", 42, Studio::coral, this), 0, Qt::AlignHCenter);
    stack_->addWidget(makeLabel(L("导出完成"), 25, QFont::DemiBold, Studio::text, this), 0, Qt::AlignHCenter);

    name_ = makeLabel("", Studio::kBodyPixels, QFont::Normal, Studio::text, this);
    name_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    name_->setWordWrap(true);
    name_->setAlignment(Qt::AlignHCenter);
    stack_->addWidget(name_);

    auto* kept = makeLabel(L("原文件和剪辑项目均已保留。"), Studio::kBodyPixels, QFont::Normal,
                           Studio::secondary, this);
    stack_->addWidget(kept, 0, Qt::AlignHCenter);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* open = new StudioButton(qt(L("打开文件夹")), false, this);
    stems_ = new StudioButton(qt(L("声道 WAV…")), false, this);
    showStems_ = new StudioButton(qt(L("显示声道")), false, this);
    auto* done = new StudioButton(qt(L("完成")), false, this);
    row->addStretch();
    for (auto* button : {open, stems_, showStems_, done}) row->addWidget(button, 0, Qt::AlignVCenter);
    row->addStretch();
    stack_->addLayout(row);

    connect(open, &QAbstractButton::clicked, this, &ExportResultCard::reveal);
    connect(stems_, &QAbstractButton::clicked, this, &ExportResultCard::exportStems);
    // Reads the folder from the stored state, so the click does nothing if the state has none.
    connect(showStems_, &QAbstractButton::clicked, this, [this] {
        if (state_.stemsFolder) workspace_.revealInFileBrowser(*state_.stemsFolder);
    });
    connect(done, &QAbstractButton::clicked, this, &ExportResultCard::close);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &ExportResultCard::close);

    // The explicit refresh builds the first state; later ones come from the bound slices.
    bindSlices(*this, workspace_, {Slice::exports, Slice::document, Slice::guards}, [this] { refresh(); });
    refresh();
}

void ExportResultCard::refresh() {
    ResultCardState state = ResultCardState::make(ResultCardFacts::of(workspace_));
    // The first call always goes through, since shown_ is still false; afterwards an identical
    // state leaves every widget untouched.
    if (shown_ && state == state_) return;
    // Compared before state_ is replaced, so it sees the old timeline.
    const bool newGuide = !shown_ || state.guideTimeline != state_.guideTimeline;
    state_ = std::move(state);
    shown_ = true;

    setShownText(*name_, qt(displayedName(state_.outputName)));
    name_->setVisible(!state_.outputName.empty());
    // Read with the first button as the card opens: what was made and what was kept.
    QStringList said{qt(L("导出完成"))};
    if (!state_.outputName.empty()) said << spokenText(name_->text());
    said << qt(L("原文件和剪辑项目均已保留。"));
    if (state_.guideTimeline) said << spokenText(qt(HandoffGuide::sentence(*state_.guideTimeline)));
    // The parts are joined by single spaces into one description for the whole card.
    setSpokenDescription(*this, said.join(QLatin1Char(' ')));
    stems_->setVisible(state_.offersStems);
    stems_->setEnabled(state_.stemsEnabled);
    showStems_->setVisible(state_.stemsFolder.has_value());
    if (newGuide) {
        // A new timeline starts a new guide, its "copied" flag false again.
        delete guide_;
        guide_ = nullptr;
        // A state without a timeline leaves guide_ null, which is what guide() reports.
        if (state_.guideTimeline) {
            guide_ = new HandoffGuide(*state_.guideTimeline, this);
            stack_->addWidget(guide_);
        }
    }
    // Lets the card's height follow shown or hidden rows and an added or removed guide.
    adjustSize();
}

void ExportResultCard::close() {
    requestClose_();
}

void ExportResultCard::reveal() {
    // Shows the output selected when there is a path; otherwise falls back to the controller's own
    // output opening.
    if (state_.revealed)
        workspace_.revealInFileBrowser(*state_.revealed);
    else
        workspace_.openOutput();
}

void ExportResultCard::exportStems() {
    // Guards the button even when the state says it is disabled, since the controller would ignore
    // it during a job.
    if (!state_.stemsEnabled) return;
    // The reference is copied into a local so the call after close does not go through a member of
    // the card being closed.
    Workspace& workspace = workspace_;
    // Closing destroys this card (later); the controller's folder panel follows.
    close();
    workspace.exportChannelStems();
}

}  // namespace talvian
