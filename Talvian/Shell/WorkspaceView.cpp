#include "WorkspaceView.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <utility>

#include "DropTarget.h"
#include "EditorLayout.h"
#include "EditorView.h"
#include "FocusKeeper.h"
#include "FooterBar.h"
#include "HeaderBar.h"
#include "Kit/AccessibleFactory.h"
#include "Kit/PlainTexts.h"
#include "Kit/Studio.h"
#include "Kit/StudioSurfaces.h"
#include "PanelCard.h"
#include "Panels/FittingScrollArea.h"
#include "StartScreen.h"
#include "Support/Localization.h"
#include "TimelineArea.h"
#include "Views/ManualCutForm.h"
#include "WindowFit.h"
#include "Workspace/SliceBinding.h"
#include "Workspace/Workspace.h"

namespace talvian {

namespace {

constexpr double kDimOpacity = 0.42;
constexpr double kHighlightCornerRadius = 12;
constexpr double kHighlightLineWidth = 2;
constexpr int kHighlightInset = 6;
// Between a panel and the notice shown below it, and the least room kept at the window's edges
// (also above and below a panel taller than the window, whose body then scrolls).
constexpr int kNoticeGap = 12;
constexpr int kNoticeMargin = 12;
// Single keys act only without these (Shift, Caps Lock and the keypad do not block).
constexpr Qt::KeyboardModifiers kKeyBlockers = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
const QString kDemoArgument = QStringLiteral("--demo");

// The coral frame while a file is dragged over the window; transparent to the pointer.
class DragHighlight : public QWidget {
  public:
    explicit DragHighlight(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Studio::coral, kHighlightLineWidth));
        const double inset = kHighlightInset + kHighlightLineWidth / 2;
        painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), kHighlightCornerRadius,
                                kHighlightCornerRadius);
    }
};

}  // namespace

WorkspaceView::WorkspaceView(Workspace& workspace, QStringList arguments, QWidget* parent)
    : QWidget(parent),
      workspace_(workspace),
      arguments_(std::move(arguments)),
      jobEnds_(workspace.job().lastEnd ? workspace.job().lastEnd->number : 0) {
    // The window lowers it on a short screen.
    setMinimumSize(WindowFit::kMinimumContentSize);
    setAutoFillBackground(true);
    // The window's own focus: an activated window gives its keys to the first control that
    // takes focus, which would turn the space bar into a press of that button. Holding the
    // focus here (also after a click on an empty spot) lets the keys reach the window. It is
    // no stop of the Tab chain: there it would be a stop with nothing to see or hear.
    setFocusPolicy(Qt::ClickFocus);
    setAcceptDrops(true);

    content_ = new QWidget(this);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = new HeaderBar(workspace_, content_);
    column->addWidget(header_);
    pages_ = new QStackedWidget(content_);
    start_ = new StartScreen(workspace_);
    startPage_ = new FittingScrollArea(start_, pages_);
    editor_ = new EditorView(workspace_);
    editor_->setMinimumHeight(static_cast<int>(EditorLayout::kLeastContentHeight -
                                               EditorLayout::kHeaderHeight - EditorLayout::kFooterHeight));
    editorPage_ = new FittingScrollArea(editor_, pages_);
    pages_->addWidget(startPage_);
    pages_->addWidget(editorPage_);
    // The pages never make the column taller than the window: the start screen scrolls where
    // it does not fit (a short screen), the editor fits its parts to the height down to its
    // least and scrolls below it, and the header and the footer stay in place.
    pages_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    column->addWidget(pages_, 1);
    footer_ = new FooterBar(workspace_, content_);
    column->addWidget(footer_);

    // Black over the whole window while a panel is open; it swallows the pointer.
    dimmer_ = new FilledShape(Studio::withOpacity(Qt::black, kDimOpacity), 0, this);
    dimmer_->hide();
    dragHighlight_ = new DragHighlight(this);
    dragHighlight_->hide();

    connect(&editor_->timeline(), &TimelineArea::manualPresentedChanged, this,
            &WorkspaceView::setManualPresented);
    connect(header_, &HeaderBar::exportRequested, this, [this] { setModal(ModalPanel::exportPanel); });
    panelFactory_ = [this](ModalPanel modal, std::function<void()> requestClose) {
        return makeModalPanel(modal, workspace_, std::move(requestClose));
    };
    connect(editor_, &EditorView::settingsRequested, this, [this] { setModal(ModalPanel::settings); });
    editor_->timeline().setManualPopoverFactory([this](QWidget* anchor) {
        auto* popover = new ManualCutPopover(workspace_, anchor);
        popover->present();
        return popover;
    });
    focus_ = std::make_unique<FocusKeeper>(
        workspace_, FocusKeeper::Window{*this, *content_, *pages_, *editorPage_, *start_, *editor_,
                                        [this] { return panel_; }, [this] { return noticeShown(); }});
    bindSlices(*this, workspace_, {Slice::document}, [this] { documentChanged(); });
    // In the refresh, not straight from the controller's signal: the views bound before this
    // one (the editor's busy row and its status) have shown the job's end when its result card
    // opens and takes the focus, which a screen reader then reads last; and opening the card,
    // which tells the controller that an overlay is up (an operation of its own), never runs
    // inside the controller's publication of the job's end.
    bindSlices(*this, workspace_, {Slice::job}, [this] {
        // The card comes before the notice, which then goes below it, and before the focus
        // rules hear of the end, so that it takes the focus the job held on its 取消 with it.
        openResultCard();
        focus_->jobChanged();
        syncNotice();
    });
    documentChanged();
    workspace_.setStudioOverlayPresented(false);
}

WorkspaceView::~WorkspaceView() {
    // The alert's end reaches the controller only while this view exists.
    if (notice_) notice_->disconnect(this);
    // Deleting a focused control moves the focus while the base classes are torn down: the
    // focus rules must not follow it then.
    focus_.reset();
}

bool WorkspaceView::showsStartScreen() const {
    return !workspace_.document().source && !workspace_.document().project;
}

void WorkspaceView::documentChanged() {
    const bool editorCame = !showsStartScreen() && pages_->currentWidget() != editorPage_;
    pages_->setCurrentWidget(showsStartScreen() ? startPage_ : editorPage_);
    focus_->documentChanged(editorCame);
}

void WorkspaceView::openResultCard() {
    const auto& end = workspace_.job().lastEnd;
    if (end && jobEnds_.moved(end->number) && end->output) setModal(ModalPanel::done);
}

void WorkspaceView::setModal(std::optional<ModalPanel> modal) {
    // The control a panel was opened from gets the focus back when it closes; a panel that
    // replaces another keeps the first one's opener.
    const bool wasOpen = panel_ != nullptr;
    if (!wasOpen) focus_->panelOpening();
    // A panel is a child of this view, so its request never outlives the view.
    QWidget* content = nullptr;
    if (modal && panelFactory_) {
        const QuietUntilShown quiet;
        content = panelFactory_(*modal, [this] { setModal(std::nullopt); });
    }
    if (modal && !content) modal.reset();
    if (panel_) {
        panel_->hide();
        panel_->deleteLater();
        panel_ = nullptr;
    }
    modal_ = modal;
    if (content) {
        auto* card = new PanelCard(this);
        card->setAccessibleName(QString::fromStdString(modalPanelName(*modal)));
        auto* frame = new QVBoxLayout(card);
        frame->setContentsMargins(0, 0, 0, 0);
        content->setParent(card);
        frame->addWidget(content);
        // A panel whose content grows or shrinks (a section expanded) is laid out again.
        card->installEventFilter(this);
        panel_ = card;
    }
    header_->setObstructed(obstructed());
    dimmer_->setVisible(obstructed());
    layOutOverlays();
    if (panel_) {
        panel_->show();
        panel_->raise();
        // The keyboard starts in the panel: its first control, and on a group of choices the
        // chosen one, where Space keeps what is chosen. What the panel says on opening (its
        // content's description) is read with it.
        const QString sentence = content->accessibleDescription();
        panel_->setAccessibleDescription(sentence);
        focus_->panelShown(FocusKeeper::firstControl(*panel_), sentence);
    } else if (wasOpen) {
        focus_->panelClosed();
    }
    dragHighlight_->raise();
    workspace_.setStudioOverlayPresented(obstructed());
}

void WorkspaceView::takeFirstFocus() {
    focus_->takeFirstFocus();
}

void WorkspaceView::takeKeysBack() {
    focus_->takeKeysBack();
}

void WorkspaceView::focusReview() {
    focus_->focusReview();
}

bool WorkspaceView::focusNextPrevChild(bool next) {
    if (auto* card = qobject_cast<PanelCard*>(panel_)) return card->moveFocus(next);
    return QWidget::focusNextPrevChild(next);
}

bool WorkspaceView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == panel_ && event->type() == QEvent::LayoutRequest) layOutOverlays();
    return QWidget::eventFilter(watched, event);
}

bool WorkspaceView::noticeShown() const {
    return notice_ && notice_->isVisible();
}

void WorkspaceView::syncNotice() {
    const auto& notice = workspace_.job().notice;
    if (!notice) {
        if (notice_) notice_->done(QMessageBox::Cancel);
        return;
    }
    const QString text = QString::fromStdString(*notice);
    if (!notice_) {
        notice_ = makeAlert(L("提示"), text, window());
        notice_->setWindowModality(Qt::WindowModal);
        addNoticeAnswer(*notice_, L("知道了"));
        // However the alert goes away (its button, Esc, the window's close box), the notice is
        // read.
        connect(notice_, &QMessageBox::finished, this, [this] {
            if (workspace_.job().notice) workspace_.setNotice(std::nullopt);
            // A panel moved aside for the alert goes back to the middle.
            layOutOverlays();
        });
    }
    // "复制路径" is there only while the notice names a place on disk.
    const auto& path = workspace_.job().noticePath;
    copyablePath_ = path ? QString::fromStdString(path->string()) : QString();
    if (path && !copyPath_) {
        copyPath_ = addNoticeAction(*notice_, L("复制路径"));
        // The alert ends (and the notice with it) before this runs: the path is the one shown.
        connect(copyPath_, &QAbstractButton::clicked, this,
                [this] { QGuiApplication::clipboard()->setText(copyablePath_); });
    } else if (!path && copyPath_) {
        notice_->removeButton(copyPath_);
        copyPath_->deleteLater();
        copyPath_ = nullptr;
    }
    notice_->setText(text);
    if (!notice_->isVisible()) notice_->open();
    placeNotice();
}

void WorkspaceView::placeNotice() {
    if (!noticeShown()) return;
    const QSize alert = notice_->frameGeometry().size();
    int top = (height() - alert.height()) / 2;
    if (panel_) {
        // The panel stays readable: the alert goes below it, and the panel moves up as far as
        // that needs (never above the window's top).
        QRect card = panel_->geometry();
        const int overflow = card.bottom() + 1 + kNoticeGap + alert.height() - (height() - kNoticeMargin);
        if (overflow > 0) {
            card.moveTop(std::max(std::min(kNoticeMargin, card.top()), card.top() - overflow));
            panel_->setGeometry(card);
        }
        top = card.bottom() + 1 + kNoticeGap;
    }
    notice_->move(mapToGlobal(QPoint((width() - alert.width()) / 2, top)));
}

bool WorkspaceView::handleKey(const QKeyEvent& event) {
    if (blocked() || manualPresented_ || workspace_.job().busy || (event.modifiers() & kKeyBlockers))
        return false;
    switch (event.key()) {
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
            workspace_.toggleSelectedCuts();
            return true;
        case Qt::Key_Down:
            workspace_.moveReview(1);
            focusReview();
            return true;
        case Qt::Key_Up:
            workspace_.moveReview(-1);
            focusReview();
            return true;
        default:
            break;
    }
    const QString text = event.text().toLower();
    if (text == QLatin1String("o")) {
        workspace_.auditionReview(AuditionMode::original);
    } else if (text == QLatin1String("r")) {
        workspace_.auditionReview(AuditionMode::edited);
    } else if (text == QLatin1String("u")) {
        workspace_.rewindReview();
        focusReview();
    } else if (text == QLatin1String("+") || text == QLatin1String("=")) {
        workspace_.zoomWaveform(true);
    } else if (text == QLatin1String("-")) {
        workspace_.zoomWaveform(false);
    } else if (text == QLatin1String("f")) {
        workspace_.fitWaveform();
    } else {
        return false;
    }
    return true;
}

void WorkspaceView::togglePlayback() {
    if (!blocked()) workspace_.togglePlayback();
}

void WorkspaceView::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (started_) return;
    started_ = true;
    // Once the window is on screen: loading the sample never delays its first appearance.
    QTimer::singleShot(0, this, [this] {
        emit firstPainted();
        if (arguments_.contains(kDemoArgument)) workspace_.sample();
    });
}

void WorkspaceView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOutOverlays();
}

void WorkspaceView::setManualPopoverFactory(std::function<QWidget*(QWidget* anchor)> factory) {
    editor_->timeline().setManualPopoverFactory(std::move(factory));
}

void WorkspaceView::layOutOverlays() {
    // The editor's sizes follow the height of the whole content, header and footer included,
    // down to its least.
    editor_->setContentHeight(std::max<double>(height(), EditorLayout::kLeastContentHeight));
    content_->setGeometry(rect());
    dimmer_->setGeometry(rect());
    dragHighlight_->setGeometry(rect());
    if (panel_) {
        QSize size = panel_->sizeHint().boundedTo(this->size());
        if (size.height() > height() - 2 * kNoticeMargin)
            size.setHeight(std::max(height() - 2 * kNoticeMargin, 0));
        panel_->setGeometry(
            QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
    }
    placeNotice();
}

void WorkspaceView::setDragOver(bool over) {
    if (over == dragOver_) return;
    dragOver_ = over;
    dragHighlight_->setVisible(over);
    dragHighlight_->raise();
}

namespace {

// The only actions a drop is ever taken with: the recording stays where it is. A file manager
// that honours a move deletes its file once the drop is accepted as one, so a source that
// proposes a move is answered with a copy (or a link), and one that offers nothing else is
// refused.
std::optional<Qt::DropAction> keepingAction(Qt::DropActions possible) {
    if (possible & Qt::CopyAction) return Qt::CopyAction;
    if (possible & Qt::LinkAction) return Qt::LinkAction;
    return std::nullopt;
}

// Accepts a drag with a keeping action; false when it cannot be taken so.
bool acceptKeeping(QDropEvent& event) {
    const auto action = keepingAction(event.possibleActions());
    if (!event.mimeData()->hasUrls() || !action) {
        event.ignore();
        return false;
    }
    event.setDropAction(*action);
    event.accept();
    return true;
}

}  // namespace

void WorkspaceView::dragEnterEvent(QDragEnterEvent* event) {
    // The frame shows even when the drop will be refused.
    if (acceptKeeping(*event)) setDragOver(true);
}

void WorkspaceView::dragMoveEvent(QDragMoveEvent* event) {
    acceptKeeping(*event);
}

void WorkspaceView::dragLeaveEvent(QDragLeaveEvent* event) {
    setDragOver(false);
    event->accept();
}

void WorkspaceView::dropEvent(QDropEvent* event) {
    setDragOver(false);
    // A refused drop is not accepted, so the source sees that nothing was taken.
    const auto action = keepingAction(event->possibleActions());
    if (action && DropTarget::drop(workspace_, blocked(), event->mimeData()->urls())) {
        event->setDropAction(*action);
        event->accept();
    } else {
        event->ignore();
    }
}

}  // namespace talvian
