/*
 * The footer row tells the person that processing stays on this machine and shows how the session
 * backup stands: a quiet line once it is saved, a retry button when it has an issue, and nothing
 * otherwise. The recovery card shows while the document carries a project recovery, with a title,
 * the source's path and buttons that hand each choice back to the workspace. Both redraw whenever
 * the workspace publishes its document slice, and once when they are built, so the first state
 * shows before any change comes.
 */
#include "FooterBar.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QLabel>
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

namespace {

constexpr int kFooterSpacing = 18;
constexpr int kFooterSideMargin = 22;
constexpr int kFooterIconPixels = 14;
constexpr int kMinimumTrailingSpace = 8;
constexpr int kCardPadding = 20;
constexpr int kCardSpacing = 12;
constexpr double kCardCornerRadius = 12;
constexpr int kCardTitlePixels = 17;

// The recovery card as screen readers meet it: an alert named by its title, its text (the
// source's path) as the description.
class RecoveryCardAccessible : public QAccessibleWidget {
  public:
    // Only the role is set here; the name and description it carries are set by setRecovery each
    // time the card takes a new recovery.
    explicit RecoveryCardAccessible(RecoveryCard* card)
        : QAccessibleWidget(card, QAccessible::AlertMessage) {}
};

}  // namespace

// ---- Footer

FooterBar::FooterBar(Workspace& workspace, QWidget* parent) : QWidget(parent), workspace_(workspace) {
    setFixedHeight(kHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kFooterSideMargin, 0, kFooterSideMargin, 0);
    row->setSpacing(kFooterSpacing);

    auto* local = new QHBoxLayout;
    local->setSpacing(6);
    local->addWidget(makeSymbol("desktopcomputer", kFooterIconPixels, Studio::secondary));
    local->addWidget(
        makeLabel(L("本机处理 · 原文件保留"), Studio::kBodyPixels, QFont::Normal, Studio::secondary));
    row->addLayout(local);

    saved_ = makeLabel(L("已备份到本机"), Studio::kBodyPixels, QFont::Normal, Studio::secondary, this);
    row->addWidget(saved_);
    retry_ = new StudioButton(qt(L("备份失败，重试")), false, this);
    row->addWidget(retry_);
    row->addStretch(1);
    row->addSpacing(kMinimumTrailingSpace);

    // The button does not hide itself; whether it stays is decided by refresh from the document's
    // backup issue.
    connect(retry_, &QAbstractButton::clicked, this, [this] { workspace_.retrySessionBackup(); });
    bindSlices(*this, workspace_, {Slice::document}, [this] { refresh(); });
    refresh();
}

// Without a project nothing is backed up, so both stay hidden whatever the flags say; an issue
// outranks a save. Example: (true, true, true) gives retry, (true, true, false) gives saved,
// (true, false, false) gives none.
FooterBar::BackupDisplay FooterBar::backupDisplay(bool hasProject, bool saved, bool hasIssue) {
    if (!hasProject) return BackupDisplay::none;
    if (hasIssue) return BackupDisplay::retry;
    return saved ? BackupDisplay::saved : BackupDisplay::none;
}

void FooterBar::refresh() {
    const BackupDisplay display =
        backupDisplay(workspace_.document().project.has_value(), workspace_.document().sessionBackupSaved,
                      workspace_.document().sessionBackupIssue.has_value());
    saved_->setVisible(display == BackupDisplay::saved);
    retry_->setVisible(display == BackupDisplay::retry);
    // The button names the failure, not its reason: the reason is there on hover and for
    // screen readers.
    const QString reason = qt(workspace_.document().sessionBackupIssue.value_or(std::string()));
    retry_->setToolTip(plainToolTip(reason));
    setSpokenDescription(*retry_, reason);
}

// ---- Recovery card

RecoveryCard::RecoveryCard(Workspace& workspace, QWidget* parent)
    : FilledShape(Studio::panel, kCardCornerRadius, parent), workspace_(workspace) {
    // Screen readers then meet every RecoveryCard through RecoveryCardAccessible, as an alert.
    installAccessibleFactory<RecoveryCardAccessible, RecoveryCard>();
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
    stack->setSpacing(kCardSpacing);

    auto* title = new QHBoxLayout;
    title->setSpacing(8);
    title->addWidget(makeSymbol("exclamationmark.triangle", kCardTitlePixels, Studio::text));
    title_ = makeLabel(L("找不到原素材"), kCardTitlePixels, QFont::DemiBold, Studio::text, this);
    title->addWidget(title_);
    title->addStretch(1);
    stack->addLayout(title);

    path_ = makeLabel({}, Studio::kBodyPixels, QFont::Normal, Studio::secondary, this);
    path_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    path_->setWordWrap(true);
    stack->addWidget(path_);

    auto* buttons = new QHBoxLayout;
    auto* retry = new StudioButton(qt(L("恢复后重试")), false, this);
    relocate_ = new StudioButton(qt(L("重新定位…")), false, this);
    auto* close = new StudioButton(qt(L("关闭")), false, this);
    buttons->addWidget(retry);
    buttons->addWidget(relocate_);
    buttons->addWidget(close);
    buttons->addStretch(1);
    stack->addLayout(buttons);

    connect(retry, &QAbstractButton::clicked, this, [this] { workspace_.retryProjectLoad(); });
    // The recovery passed is the one the card shows now, kept in recovery_ by setRecovery.
    connect(relocate_, &QAbstractButton::clicked, this, [this] { workspace_.relocateSource(recovery_); });
    connect(close, &QAbstractButton::clicked, this, [this] { workspace_.dismissProjectRecovery(); });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    bindSlices(*this, workspace_, {Slice::document},
               [this] { setRecovery(workspace_.document().projectRecovery); });
    // setRecovery returns early when the recovery equals the one held, so without this hide a card
    // built for a document with no recovery would stay shown.
    hide();
    setRecovery(workspace_.document().projectRecovery);
}

void RecoveryCard::setRecovery(const std::optional<ProjectRecovery>& recovery) {
    // The same recovery published again changes nothing and raises no second alert on each
    // document refresh.
    if (recovery == recovery_) return;
    recovery_ = recovery;
    if (!recovery) return hide();
    // A file that is there but no longer the analysed one is not "missing".
    const QString title = qt(recovery->sourceChanged ? L("原片已变化") : L("找不到原素材"));
    title_->setText(title);
    setShownText(*path_, qt(displayedName(recovery->sourcePath)));
    // The relocate button shows only when the recovery allows it; the retry and close buttons
    // always show.
    relocate_->setVisible(recovery->canRelocate);
    setSpokenName(*this, title);
    setSpokenDescription(*this, spokenText(path_->text()));
    show();
    // Appearing in the middle of the window, the card is said at once, wherever the focus is;
    // the card of the screen not shown (start screen or editor) says nothing.
    if (isVisible() && QAccessible::isActive()) {
        QAccessibleEvent alert(this, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }
}

}  // namespace talvian
