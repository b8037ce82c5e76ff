/*
 * Builds the start page as one vertical stack: the recovery card, a rounded panel holding the
 * invitation with its choose button and sample link, the recent heading with the open-project
 * link, the resume row, the recent rows and a backup line. Each button only forwards to a
 * Workspace call. A document change runs refresh, which shows the resume row only while a session
 * backup name exists, rebuilds the recent rows only when the listed sessions differ from those on
 * screen, and sets or hides the backup line. A guards change enables or disables the whole page by
 * cutBusy. The static helpers take plain values, so the choice of rows and line can be checked
 * without any widgets.
 */
#include "StartScreen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "FooterBar.h"
#include "Kit/AccessibleFactory.h"
#include "Kit/PlainTexts.h"
#include "Kit/QtText.h"
#include "Kit/Studio.h"
#include "Kit/StudioControls.h"
#include "Kit/StudioLabel.h"
#include "Kit/StudioSurfaces.h"
#include "Support/Localization.h"
#include "Support/UnicodeText.h"
#include "Workspace/SliceBinding.h"
#include "Workspace/Workspace.h"

namespace talvian {

namespace {

constexpr int kPadding = 28;
constexpr int kSpacing = 24;
constexpr int kDropAreaPadding = 28;
constexpr int kDropAreaSpacing = 22;
constexpr double kDropAreaCornerRadius = 12;
constexpr int kSymbolPixels = 58;
constexpr int kTitlePixels = 34;
constexpr int kSubtitlePixels = 16;
constexpr int kChooseExtraSpace = 8;
constexpr int kHeadingPixels = 17;
constexpr int kResumePadding = 16;
constexpr int kRecentPadding = 14;
constexpr int kRowIconPixels = 14;
constexpr int kBackupNoteSpaceBelow = 12;
constexpr int kRecentLabelLines = 2;

// A Fixed policy in both directions keeps the widget at its size hint, so it is never stretched
// across the panel's width.
QWidget* centred(QWidget* widget) {
    widget->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return widget;
}

}  // namespace

StartScreen::StartScreen(Workspace& workspace, QWidget* parent) : QWidget(parent), workspace_(workspace) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    stack->setSpacing(kSpacing);

    recovery_ = new RecoveryCard(workspace_, this);
    stack->addWidget(recovery_);

    // The rounded panel behind the invitation.
    auto* dropArea = new FilledShape(Studio::panel, kDropAreaCornerRadius, this);
    auto* invitation = new QVBoxLayout(dropArea);
    invitation->setContentsMargins(kDropAreaPadding, kDropAreaPadding, kDropAreaPadding, kDropAreaPadding);
    invitation->setSpacing(kDropAreaSpacing);
    // Equal stretches above and below the invitation keep it vertically centred in the panel,
    // whatever height it gets.
    invitation->addStretch(1);
    invitation->addWidget(centred(makeSymbol("waveform", kSymbolPixels, Studio::secondary)), 0,
                          Qt::AlignHCenter);
    invitation->addWidget(makeLabel(L("将录音拖到这里"), kTitlePixels, QFont::DemiBold, Studio::text), 0,
                          Qt::AlignHCenter);
    invitation->addWidget(
        makeLabel(L("适合单人口播，不含背景音乐。"), kSubtitlePixels, QFont::Normal, Studio::secondary), 0,
        Qt::AlignHCenter);
    invitation->addSpacing(kChooseExtraSpace);
    auto* choose = new StudioButton(qt(L("选择文件…")), true, dropArea);
    // Kept for chooseButton and for entry, which falls back to it when there is nothing to resume.
    choose_ = choose;
    invitation->addWidget(centred(choose), 0, Qt::AlignHCenter);
    auto* sample = new StudioLink(qt(L("试用示例")), Studio::secondary, dropArea);
    invitation->addWidget(centred(sample), 0, Qt::AlignHCenter);
    invitation->addStretch(1);
    // The only stretch factor in the page's stack, so the drop panel takes whatever height the
    // other rows leave.
    stack->addWidget(dropArea, 1);

    auto* heading = new QHBoxLayout;
    heading->addWidget(makeLabel(L("最近剪辑"), kHeadingPixels, QFont::DemiBold, Studio::text));
    heading->addStretch(1);
    auto* open = new StudioLink(qt(L("打开剪辑项目…")), Studio::text, this, false);
    heading->addWidget(open);
    stack->addLayout(heading);

    resume_ = new PanelRowButton(kResumePadding, this);
    resume_->row().addWidget(makeSymbol("clock", kRowIconPixels, Studio::text));
    // Left empty here; refresh fills it whenever there is a backup to resume.
    resumeName_ = makeLabel({}, Studio::kBodyPixels, QFont::Normal, Studio::text);
    resume_->row().addWidget(resumeName_);
    resume_->row().addStretch(1);
    resume_->row().addWidget(makeLabel(L("继续上次剪辑"), Studio::kBodyPixels, QFont::Normal, Studio::text));
    resume_->finishRow();
    stack->addWidget(resume_);

    recentRows_ = new QVBoxLayout;
    recentRows_->setSpacing(kSpacing);
    stack->addLayout(recentRows_);

    // Also left empty; refresh either sets its text or hides it.
    backupNote_ = makeLabel({}, Studio::kBodyPixels, QFont::Normal, Studio::secondary, this);
    backupNote_->setWordWrap(true);
    backupNote_->setContentsMargins(0, 0, 0, kBackupNoteSpaceBelow);
    stack->addWidget(backupNote_);

    connect(choose, &QAbstractButton::clicked, this, [this] { workspace_.importFiles(); });
    connect(sample, &QAbstractButton::clicked, this, [this] { workspace_.sample(); });
    connect(open, &QAbstractButton::clicked, this, [this] { workspace_.openProject(); });
    connect(resume_, &QAbstractButton::clicked, this, [this] { workspace_.resumeSessionBackup(); });
    bindSlices(*this, workspace_, {Slice::document}, [this] { refresh(); });
    // Everything stays visible during a job but does nothing; progress reports change nothing else.
    bindSlices(*this, workspace_, {Slice::guards}, [this] { setEnabled(!workspace_.guards().cutBusy); });
    // The same state the bindings keep in step is applied once here, so the page matches the
    // controller from the start.
    setEnabled(!workspace_.guards().cutBusy);
    refresh();
}

std::vector<RecentSession> StartScreen::listedSessions(const std::vector<RecentSession>& sessions) {
    // Keeps the first entries, capped at kListedRecentSessions (2): five sessions give the first
    // two, one gives one, and none give an empty list.
    const auto count = std::min(sessions.size(), kListedRecentSessions);
    return {sessions.begin(), sessions.begin() + static_cast<std::ptrdiff_t>(count)};
}

bool StartScreen::showsBackupNote(const std::optional<std::string>& backupName,
                                  const std::vector<RecentSession>& sessions) {
    // The note shows only when there is nothing to resume: no backup name and not a single recent
    // session.
    return !backupName && sessions.empty();
}

std::optional<std::string> StartScreen::backupLine(const std::optional<std::string>& backupName,
                                                   const std::vector<RecentSession>& sessions,
                                                   const std::optional<std::string>& backupIssue) {
    // An issue takes precedence even when a backup or recent sessions exist, so the note never
    // replaces it.
    if (backupIssue) return backupIssue;
    if (showsBackupNote(backupName, sessions)) return L("你的剪辑会自动备份在这台电脑上。");
    return std::nullopt;
}

QWidget& StartScreen::entry() const {
    // isVisibleTo(this) depends only on refresh's setVisible, so the answer holds even while the
    // page itself is hidden.
    if (resume_->isVisibleTo(this)) return *resume_;
    return *choose_;
}

void StartScreen::refresh() {
    const auto& backupName = workspace_.document().sessionBackupName;
    resume_->setVisible(backupName.has_value());
    if (backupName) setShownText(*resumeName_, qt(displayedName(*backupName)));
    // A screen reader hears what the row does before the name it shows.
    setSpokenName(*resume_,
                  backupName ? spokenText(qt(L("继续上次剪辑：%@", displayedName(*backupName)))) : QString());
    const auto listed = listedSessions(workspace_.document().recentSessions);
    // Comparing first means a document change that leaves the listed sessions alone keeps the
    // existing rows and any focus on them.
    if (listed != shownSessions_) rebuildRecentRows(listed);
    const auto line = backupLine(backupName, workspace_.document().recentSessions,
                                 workspace_.document().sessionBackupIssue);
    // Without a line, the old text stays in place but the label is hidden.
    if (line) backupNote_->setText(qt(*line));
    backupNote_->setVisible(line.has_value());
}

void StartScreen::rebuildRecentRows(const std::vector<RecentSession>& listed) {
    // A row may be the one whose click caused this refresh: it goes once its signal returned.
    while (QLayoutItem* item = recentRows_->takeAt(0)) {
        if (QWidget* row = item->widget()) {
            row->hide();
            row->deleteLater();
        }
        delete item;
    }
    // Recorded before the rows are built, so the next refresh compares against exactly this list.
    shownSessions_ = listed;
    for (const RecentSession& session : listed) {
        auto* row = new PanelRowButton(kRecentPadding, this);
        auto* label = makeLabel({}, Studio::kBodyPixels, QFont::Normal, Studio::text);
        setShownText(*label, qt(session.menuLabel()));
        label->setWordWrap(true);
        // A label is capped at two lines' height, so a long session label is cut off instead of
        // growing the row.
        label->setMaximumHeight(label->fontMetrics().lineSpacing() * kRecentLabelLines);
        row->row().addWidget(label, 1);
        row->row().addWidget(makeSymbol("chevron.right", kRowIconPixels, Studio::secondary));
        row->finishRow();
        // A screen reader hears the same label that is shown, in its spoken form.
        row->setAccessibleName(spokenText(qt(session.menuLabel())));
        // The id is copied into the lambda, so a click resumes that session by id and holds no
        // reference to the list, which is replaced on the next rebuild.
        const Uuid id = session.id;
        connect(row, &QAbstractButton::clicked, this, [this, id] { workspace_.resumeRecentSession(id); });
        recentRows_->addWidget(row);
    }
}

}  // namespace talvian
