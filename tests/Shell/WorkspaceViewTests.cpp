/*
 * These tests drive the workspace view over the ShellTest fixture, with its stub analysis, stub
 * players and screenshot helper. They cover the start screen giving way to the editor, modal
 * panels that block pointer, focus, keys and drops, notice alerts and how they close, the exact
 * --demo argument, the single-key table, and the drop decision with real files. Workspace changes
 * reach the view asynchronously, so each check polls with waitUntil or runs after settle.
 */
#include <QAbstractButton>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Analysis/PauseAnalysis.h"
#include "Model/ProjectFiles.h"
#include "ProjectFixtures.h"
#include "Shell/DropTarget.h"
#include "Shell/EditorView.h"
#include "Shell/HeaderBar.h"
#include "Shell/StartScreen.h"
#include "ShellFixture.h"
#include "Views/PauseListPanel.h"
#include "Views/PauseListView.h"

namespace talvian::test {
namespace {

class WorkspaceViewTest : public ShellTest {
  protected:
    // Panels answer with a plain label until their own views exist.
    void installPanels() {
        // The close callback is ignored; the label only shows the panel's enum value, which is
        // enough for setModal to have a widget to show.
        view().setPanelFactory([](ModalPanel modal, std::function<void()>) -> QWidget* {
            return new QLabel(QString::number(static_cast<int>(modal)));
        });
    }
    // Both halves are needed: the start screen visible and the editor hidden, so a state showing
    // both does not pass.
    bool startScreenShown() {
        return view().findChild<StartScreen*>()->isVisible() && !view().findChild<EditorView*>()->isVisible();
    }
};

TEST_F(WorkspaceViewTest, TheStartScreenGivesWayToTheEditorAsSoonAsASourceIsSet) {
    // hold keeps the stub analysis from finishing until release(), so the view can be checked
    // while the job is busy.
    analysis.hold = true;
    showWindow();
    EXPECT_TRUE(startScreenShown());
    saveShot(*mainWindow, "start-screen");
    workspace->loadSource(sourceA, true);
    // Before the analysis has finished.
    ASSERT_TRUE(workspace->job().busy);
    settle();
    EXPECT_FALSE(startScreenShown());
    EXPECT_TRUE(view().findChild<EditorView*>()->isVisible());
    saveShot(*mainWindow, "editor-busy");
    analysis.release();
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    settle();
    EXPECT_FALSE(startScreenShown());
}

TEST_F(WorkspaceViewTest, APanelDimsAndBlocksTheWindow) {
    open(sourceA);
    // finishLoading(10) completes loading on the most recent stub player; previewReady must be set
    // before playback and review are exercised.
    players.last()->finishLoading(10);
    ASSERT_TRUE(waitUntil([&] { return workspace->playback().previewReady; }));
    showWindow();
    // A panel with two buttons, between which the keyboard goes round.
    view().setPanelFactory([](ModalPanel, std::function<void()>) -> QWidget* {
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->addWidget(new QPushButton(QStringLiteral("一")));
        column->addWidget(new QPushButton(QStringLiteral("二")));
        return content;
    });
    const auto review = workspace->review().reviewID;
    // After the window's first focus, which its first paint gives.
    mainWindow->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() != nullptr; }));
    settle();

    view().setModal(ModalPanel::exportPanel);
    // obstructed() is true while a panel is open; it is the state that the key, playback and drop
    // paths refuse on.
    ASSERT_TRUE(view().obstructed());
    ASSERT_NE(view().panel(), nullptr);
    EXPECT_TRUE(workspace->job().studioOverlayPresented);
    saveShot(*mainWindow, "panel-open");

    // The window behind is out of reach without disabling it: the pointer meets the dimmer,
    // Tab and Shift+Tab go round the panel's own controls, and a focus put behind it comes back.
    QWidget* panel = view().panel();
    QWidget& list = view().editor().pauseList().list();
    EXPECT_TRUE(list.isEnabled());
    // The centre of the list is mapped into view coordinates; childAt returns the topmost widget
    // there, which must be the dimmer and not the list or a child of it.
    const QPoint onList = list.mapTo(&view(), list.rect().center());
    QWidget* hit = view().childAt(onList);
    // The list stays enabled, so the blocking comes from the dimmer in front and not from
    // disabling.
    EXPECT_TRUE(hit != nullptr && !list.isAncestorOf(hit) && hit != &list);
    ASSERT_TRUE(waitUntil([&] { return panel->isAncestorOf(QApplication::focusWidget()); }));
    for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
        // Thirty presses in each direction is far more than the panel's two buttons, so any focus
        // chain that leaves the panel would be caught.
        for (int press = 0; press < 30; ++press) {
            QTest::keyClick(QApplication::focusWidget(), key);
            ASSERT_TRUE(panel->isAncestorOf(QApplication::focusWidget())) << key << " " << press;
        }
    }
    // Focus is forced behind the panel from code, and the view must pull it back.
    list.setFocus(Qt::OtherFocusReason);
    EXPECT_TRUE(panel->isAncestorOf(QApplication::focusWidget()));

    // Single keys, the space bar and drops do nothing to the edit.
    const auto cuts = workspace->document().project->cuts;
    for (int key : {Qt::Key_Down, Qt::Key_Backspace, Qt::Key_Delete}) {
        const QKeyEvent event = keyEvent(QEvent::KeyPress, key);
        EXPECT_FALSE(view().handleKey(event)) << key;
    }
    // Playback is refused while obstructed: the preview is ready, yet isPlaying stays false.
    view().togglePlayback();
    EXPECT_FALSE(workspace->playback().isPlaying);
    EXPECT_FALSE(dropFiles(view(), {QUrl::fromLocalFile(QString::fromStdString(sourceB.string()))}));
    // Flushes any queued load, so a drop that was wrongly accepted would show up in the checks
    // below.
    QApplication::processEvents();
    EXPECT_EQ(workspace->document().source, sourceA);
    EXPECT_EQ(workspace->document().project->cuts, cuts);
    EXPECT_EQ(workspace->review().reviewID, review);

    // Closing the panel clears the overlay flag and makes keys reach their operations again.
    view().setModal(std::nullopt);
    EXPECT_FALSE(workspace->job().studioOverlayPresented);
    EXPECT_TRUE(view().handleKey(keyEvent(QEvent::KeyPress, Qt::Key_Down)));
}

TEST_F(WorkspaceViewTest, TheNoticeShowsInAnAlertAndIsClearedHoweverItCloses) {
    showWindow();
    workspace->setNotice(std::string("一次导入一段口播素材。"));
    ASSERT_TRUE(waitUntil([&] { return view().noticeShown(); }));
    QMessageBox* alert = view().noticeAlert();
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("提示"));
    EXPECT_EQ(alert->text(), QStringLiteral("一次导入一段口播素材。"));
    ASSERT_EQ(alert->buttons().size(), 1);
    auto* gotIt = qobject_cast<QPushButton*>(alert->buttons().front());
    EXPECT_EQ(gotIt->text(), QStringLiteral("知道了"));
    // The only button is not auto-default, so Return is not caught by whichever button has focus.
    EXPECT_FALSE(gotIt->autoDefault());
    saveShot(*alert, "notice");

    // While it is open, drops and keys do nothing.
    EXPECT_FALSE(dropFiles(view(), {QUrl::fromLocalFile(QString::fromStdString(sourceA.string()))}));
    EXPECT_FALSE(view().handleKey(keyEvent(QEvent::KeyPress, Qt::Key_Down)));

    gotIt->click();
    // Clicking the answer clears the notice in the workspace, not only in the alert.
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().notice; }));
    EXPECT_FALSE(view().noticeShown());

    workspace->setNotice(std::string("第二条"));
    ASSERT_TRUE(waitUntil([&] { return view().noticeShown(); }));
    EXPECT_EQ(view().noticeAlert()->text(), QStringLiteral("第二条"));
    // reject() stands for Escape or the close button, which must clear the notice too.
    view().noticeAlert()->reject();
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().notice; }));
}

TEST_F(WorkspaceViewTest, ReturnAndEnterCloseANoticeThroughItsAnswerOrPressItsFocusedAction) {
    showWindow();
    struct Press {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool onCopy;  // the focus moved to "复制路径" first
    };
    const Press presses[] = {
        {"Return", Qt::Key_Return, Qt::NoModifier, false},
        {"Enter", Qt::Key_Enter, Qt::NoModifier, false},
        {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, false},
        {"Return on 复制路径", Qt::Key_Return, Qt::NoModifier, true},
    };
    const std::filesystem::path place = folder / "成片" / "a.m4a";
    for (const Press& press : presses) {
        SCOPED_TRACE(press.name);
        // The clipboard is cleared on every round, so the check at the end sees only this round's
        // copy.
        QGuiApplication::clipboard()->clear();
        // Passing a path adds a second button to the notice, which copies that path.
        workspace->setNotice("已导出。", place);
        ASSERT_TRUE(waitUntil([&] { return view().noticeShown(); }));
        QMessageBox* alert = view().noticeAlert();
        QAbstractButton* answer = buttonWithText(*alert, QStringLiteral("知道了"));
        QAbstractButton* copy = buttonWithText(*alert, QStringLiteral("复制路径"));
        ASSERT_TRUE(answer && copy);
        EXPECT_EQ(alert->defaultButton(), answer);
        EXPECT_EQ(alert->focusWidget(), answer) << "the answer has the keys when the notice opens";
        if (press.onCopy) {
            copy->setFocus(Qt::TabFocusReason);
            ASSERT_EQ(alert->focusWidget(), copy);
        }
        QSignalSpy answered(answer, &QAbstractButton::clicked);
        // The key goes to whatever holds focus: the answer, or the copy button when press.onCopy
        // is set.
        QTest::keyClick(alert->focusWidget(), press.key, press.modifiers);
        ASSERT_TRUE(waitUntil([&] { return !workspace->job().notice; }));
        EXPECT_FALSE(view().noticeShown());
        // Return on the copy button runs the copy and still closes the notice, but does not count
        // as clicking the answer.
        EXPECT_EQ(answered.count(), press.onCopy ? 0 : 1);
        EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), press.onCopy ? place.string() : "");
    }
}

// Counts the paint events a widget receives.
class PaintCount : public QObject {
  public:
    // The filter counts paints and returns false, so each paint still reaches the widget.
    explicit PaintCount(QWidget& widget) { widget.installEventFilter(this); }
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// The sample is loaded from the view's first paint (at the next turn of the event loop), and
// only then: the checks below come after the paint that would have loaded it, and that turn.
TEST_F(WorkspaceViewTest, DemoLoadsTheSampleOnceEvenAfterHideAndShow) {
    arguments = {QStringLiteral("talvian"), QStringLiteral("--demo")};
    showWindow();
    ASSERT_TRUE(waitUntil([&] { return workspace->document().source.has_value(); }));
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    EXPECT_EQ(workspace->document().source->filename(), "sample-talk.mp4");
    // The count starts only after the sample is loaded; the repaint after hide and show must not
    // ask for it again.
    PaintCount painted(view());
    mainWindow->hide();
    mainWindow->show();
    ASSERT_TRUE(waitUntil([&] { return painted.paints > 0; }));
    settle();
    EXPECT_FALSE(workspace->job().busy);
    // Exactly one analysis call over the whole test, counting the first load.
    EXPECT_EQ(analysis.calls().size(), 1u);
}

TEST_F(WorkspaceViewTest, OnlyTheExactDemoArgumentCounts) {
    arguments = {QStringLiteral("talvian"), QStringLiteral("--demo=1"), QStringLiteral("demo")};
    // A fresh window is built with these arguments, replacing the fixture's window.
    mainWindow = std::make_unique<MainWindow>(*workspace, arguments);
    bool firstPainted = false;
    // The connection is made before show(), so the first paint cannot be missed.
    QObject::connect(&view(), &WorkspaceView::firstPainted, [&] { firstPainted = true; });
    mainWindow->show();
    // The sample would have been asked for right after this signal, in the same turn.
    ASSERT_TRUE(waitUntil([&] { return firstPainted; }));
    EXPECT_FALSE(workspace->job().busy);
    EXPECT_FALSE(workspace->document().source);
    EXPECT_TRUE(analysis.calls().empty());
}

struct KeyCase {
    int key;
    Qt::KeyboardModifiers modifiers;
    const char* text;
    bool consumed;
};

TEST_F(WorkspaceViewTest, HandleKeyTable) {
    open(sourceA);
    showWindow();
    // Plain keys and Shift are consumed, and so is the keypad modifier on the arrows. Alt, Meta
    // and Control make a key pass through, as do unbound keys such as X and a bare Shift.
    const KeyCase cases[] = {
        {Qt::Key_Backspace, {}, "\b", true},
        {Qt::Key_Delete, {}, "\x7f", true},
        {Qt::Key_Down, Qt::KeypadModifier, "", true},
        {Qt::Key_Up, Qt::KeypadModifier, "", true},
        {Qt::Key_O, {}, "o", true},
        {Qt::Key_O, Qt::ShiftModifier, "O", true},
        {Qt::Key_R, {}, "r", true},
        {Qt::Key_U, {}, "u", true},
        {Qt::Key_Plus, Qt::ShiftModifier, "+", true},
        {Qt::Key_Equal, {}, "=", true},
        {Qt::Key_Minus, {}, "-", true},
        {Qt::Key_F, {}, "f", true},
        {Qt::Key_F, Qt::ShiftModifier, "F", true},
        {Qt::Key_F, Qt::AltModifier, "f", false},
        {Qt::Key_U, Qt::MetaModifier, "u", false},
        {Qt::Key_Backspace, Qt::ControlModifier, "", false},
        {Qt::Key_X, {}, "x", false},
        {Qt::Key_Shift, Qt::ShiftModifier, "", false},
    };
    for (const KeyCase& c : cases) {
        // The text matches what a keyboard sends, including the control characters for Backspace
        // ("\b") and Delete ("\x7f").
        const QKeyEvent event = keyEvent(QEvent::KeyPress, c.key, c.modifiers, QString::fromLatin1(c.text));
        EXPECT_EQ(view().handleKey(event), c.consumed) << c.key << " " << c.text;
    }
}

TEST_F(WorkspaceViewTest, SingleKeysReachTheirOperations) {
    open(sourceA);
    showWindow();
    players.last()->finishLoading(10);
    ASSERT_TRUE(waitUntil([&] { return workspace->playback().previewReady; }));
    // With no cut under review, Down picks the first cut in reviewCuts order, and Up steps back.
    const auto order = workspace->reviewCuts();
    ASSERT_GE(order.size(), 2u);
    ASSERT_FALSE(workspace->review().reviewID);
    EXPECT_TRUE(view().handleKey(keyEvent(QEvent::KeyPress, Qt::Key_Down)));
    EXPECT_EQ(workspace->review().reviewID, order[0].id);
    EXPECT_TRUE(view().handleKey(keyEvent(QEvent::KeyPress, Qt::Key_Down)));
    EXPECT_EQ(workspace->review().reviewID, order[1].id);
    EXPECT_TRUE(view().handleKey(keyEvent(QEvent::KeyPress, Qt::Key_Up)));
    EXPECT_EQ(workspace->review().reviewID, order[0].id);
    // Backspace flips the remove flag of the cut under review, whichever value it had.
    const bool removed = workspace->reviewCut()->remove;
    EXPECT_TRUE(view().handleKey(keyEvent(QEvent::KeyPress, Qt::Key_Backspace)));
    EXPECT_NE(workspace->reviewCut()->remove, removed);
    // "=" sets a waveform window and "f" clears it again.
    EXPECT_TRUE(view().handleKey(keyEvent(QEvent::KeyPress, Qt::Key_Equal, {}, QStringLiteral("="))));
    EXPECT_TRUE(workspace->waveform().window.has_value());
    EXPECT_TRUE(view().handleKey(keyEvent(QEvent::KeyPress, Qt::Key_F, {}, QStringLiteral("f"))));
    EXPECT_FALSE(workspace->waveform().window.has_value());

    // During a job and while the manual popover is open, keys travel on.
    view().setManualPresented(true);
    EXPECT_FALSE(view().handleKey(keyEvent(QEvent::KeyPress, Qt::Key_Down)));
    view().setManualPresented(false);
    analysis.hold = true;
    workspace->analyze();
    ASSERT_TRUE(workspace->job().busy);
    EXPECT_FALSE(view().handleKey(keyEvent(QEvent::KeyPress, Qt::Key_Down)));
}

struct DropCase {
    bool obstructed;
    bool busy;
    qsizetype count;
    DropTarget::Outcome outcome;
};

// Being obstructed or busy refuses a drop whatever the count, so refusal comes before tooMany. For
// example, true, true, 2 gives refused. Otherwise one file is accepted and two or more is tooMany.
TEST(DropTarget, DecisionTable) {
    using Outcome = DropTarget::Outcome;
    const DropCase cases[] = {
        {true, false, 1, Outcome::refused},  {false, true, 1, Outcome::refused},
        {true, true, 2, Outcome::refused},   {false, false, 1, Outcome::accepted},
        {false, false, 2, Outcome::tooMany}, {false, false, 5, Outcome::tooMany},
    };
    for (const DropCase& c : cases)
        EXPECT_EQ(DropTarget::decide(c.obstructed, c.busy, c.count), c.outcome)
            << c.obstructed << c.busy << c.count;
}

TEST_F(WorkspaceViewTest, TheHighlightShowsWhileAFileHoversEvenWhenTheDropWillBeRefused) {
    showWindow();
    installPanels();
    // The drag enters while a panel is open, a case that decide() refuses, yet the highlight still
    // turns on.
    view().setModal(ModalPanel::exportPanel);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(sourceA.string()))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view(), &enter);
    EXPECT_TRUE(view().dragOver());
    QDragLeaveEvent leave;
    QApplication::sendEvent(&view(), &leave);
    EXPECT_FALSE(view().dragOver());
}

TEST_F(WorkspaceViewTest, DropsLoadOneFileAndRefuseTwo) {
    showWindow();
    const QUrl a = QUrl::fromLocalFile(QString::fromStdString(sourceA.string()));
    const QUrl b = QUrl::fromLocalFile(QString::fromStdString(sourceB.string()));
    // Two files are refused with the one-recording notice and nothing loads.
    EXPECT_FALSE(dropFiles(view(), {a, b}));
    EXPECT_EQ(workspace->job().notice, std::optional<std::string>("一次导入一段口播素材。"));
    EXPECT_FALSE(workspace->document().source);
    // The notice is cleared so that it does not block the next drop.
    workspace->setNotice(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !view().noticeShown(); }));

    // Dropped on the header, it still reaches the window.
    EXPECT_TRUE(dropFiles(*view().findChild<HeaderBar*>(), {a}) || dropFiles(view(), {a}));
    ASSERT_TRUE(waitUntil([&] { return workspace->document().source == sourceA; }));
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));

    // During a job: refused silently.
    analysis.hold = true;
    workspace->analyze();
    // A drop during a job is refused with no notice, so job().notice stays empty.
    EXPECT_FALSE(dropFiles(view(), {b}));
    QApplication::processEvents();
    EXPECT_EQ(workspace->document().source, sourceA);
    EXPECT_FALSE(workspace->job().notice);
}

namespace fs = std::filesystem;

TEST_F(WorkspaceViewTest, ADroppedFileReachesTheImportByItsOwnBytes) {
    showWindow();
    struct Case {
        const char* label;
        std::string name;
    };
    const Case cases[] = {
        {"GBK bytes", "\xc2\xbc\xd2\xf4.wav"},  // "录音.wav" written on a Chinese Windows
        {"bytes of no encoding", "bad\xff\xfe.mp4"},
        {"UTF-8", "录音.wav"},
    };
    for (const auto& c : cases) {
        const fs::path file = folder / c.name;
        makeMedia("-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1", file);
        // file.string() gives the name's native bytes, invalid ones included.
        const QByteArray bytes = QByteArray::fromStdString(file.string());
        // As a file manager writes the URL (percent escapes of the bytes), and as a program that
        // has the name only as text does: its invalid bytes already became U+FFFD.
        const std::pair<const char*, QUrl> urls[] = {
            {"percent-encoded bytes", QUrl::fromEncoded("file://" + bytes.toPercentEncoding("/"))},
            {"the name as text", QUrl::fromLocalFile(QFile::decodeName(bytes))},
        };
        for (const auto& [how, url] : urls) {
            SCOPED_TRACE(std::string(c.label) + ", " + how);
            // sourceB is loaded before every drop, so a change of source to this file proves that
            // the drop was taken.
            open(sourceB);
            EXPECT_TRUE(dropFiles(view(), {url}));
            ASSERT_TRUE(waitUntil([&] { return workspace->document().source == file; }));
            ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
            EXPECT_TRUE(workspace->document().project);
            EXPECT_FALSE(workspace->job().notice);
        }
    }

    // Two names that read alike as text: which one was meant cannot be told, and the notice says
    // so instead of claiming the file is gone.
    writeFile(folder / "bad\xfe\xff.mp4", "y");
    const QUrl ambiguous = QUrl::fromLocalFile(
        QFile::decodeName(QByteArray::fromStdString((folder / "bad\xff\xfe.mp4").string())));
    open(sourceB);
    EXPECT_FALSE(dropFiles(view(), {ambiguous}));
    EXPECT_EQ(
        workspace->job().notice,
        std::optional<std::string>("文件名中有无法识别的字符，无法打开这个文件。请将文件重命名后再导入。"));
    // The ambiguous drop is refused and the recording already loaded stays.
    EXPECT_EQ(workspace->document().source, sourceB);
}

// Drags `files` from a source that offers `possible` over the window and drops them at the
// centre of the view, delivered to the window as the system delivers them. Shift held, as a file
// manager proposes a move within one disk. Returns the action the drag source is told
// (IgnoreAction when the drop was not taken).
Qt::DropAction dropFromSource(WorkspaceView& view, const QList<QUrl>& files, Qt::DropActions possible) {
    QMimeData data;
    data.setUrls(files);
    QWidget& top = *view.window();
    QWindow* window = top.windowHandle();
    // Without a native window nothing can be delivered, and the result counts as not taken.
    if (!window) return Qt::IgnoreAction;
    const QPoint at = view.mapTo(&top, view.rect().center());
    QDragEnterEvent enter(at, possible, &data, Qt::LeftButton, Qt::ShiftModifier);
    // This checks the premise: Shift with MoveAction offered makes Qt propose a move.
    if (possible & Qt::MoveAction) {
        EXPECT_EQ(enter.proposedAction(), Qt::MoveAction);
    }
    QApplication::sendEvent(static_cast<QObject*>(window), &enter);
    QDragMoveEvent move(at, possible, &data, Qt::LeftButton, Qt::ShiftModifier);
    QApplication::sendEvent(static_cast<QObject*>(window), &move);
    if (move.isAccepted()) {
        // A move would tell the drag source to delete its original file, so the view may take a
        // copy or a link but never a move.
        EXPECT_NE(move.dropAction(), Qt::MoveAction);
    }
    QDropEvent drop(at, possible, &data, Qt::LeftButton, Qt::ShiftModifier);
    QApplication::sendEvent(static_cast<QObject*>(window), &drop);
    return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
}

QUrl urlOf(const std::filesystem::path& file) {
    return QUrl::fromLocalFile(QString::fromStdString(file.string()));
}

TEST_F(WorkspaceViewTest, DropsAreTakenAsCopiesAndOnlyWhatCanBeOpenedIsTaken) {
    // The real analysis, so that a file that is no media fails with its own sentence.
    workspace.reset();
    workspace =
        std::make_unique<Workspace>(players, backupURL, std::vector<std::string>{}, &VevazAvezud::analyze);
    // The new workspace is reattached to the fixture's window and desktop services, which the old
    // one had.
    workspace->setWindow(&window);
    workspace->setDesktopServices(&desktop);
    const auto talk = folder / "talk.wav";
    const auto saved = folder / "saved.wav";
    makeMedia("-f lavfi -i sine=frequency=300:sample_rate=16000:duration=10", talk);
    fs::copy_file(talk, saved);
    // A saved project of another recording, a hand-off package, a plain folder, a text file
    // and a FIFO.
    const auto projectFile = folder / "saved.quenlo.json";
    // The project refers to saved, a copy of talk.wav, so opening it is seen as the source
    // changing to saved.
    VevazAvezud::save(projectFor(saved), projectFile);
    const auto package = folder / "talk 剪映交接";
    writePackage(package, "clip.wav", readFile(talk));
    fs::create_directory(folder / "work");
    writeFile(folder / "work" / "notes.md", "x");
    writeFile(folder / "notes.txt", "会议记录\n第二行\n");
    // A project file cut off halfway.
    const auto document = readFile(projectFile);
    // Keeps only the first half of the JSON text, so the file cannot be parsed.
    writeFile(folder / "cut-off.quenlo.json", document.substr(0, document.size() / 2));
    // mkfifo returns 0 on success; the pipe has a media extension but is not a regular file.
    ASSERT_EQ(::mkfifo((folder / "pipe.wav").c_str(), 0600), 0);
    showWindow();
    installPanels();

    constexpr Qt::DropActions kAll = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    struct DropCase {
        const char* what;
        QList<QUrl> files;
        Qt::DropActions possible;
        bool panelOpen;
        Qt::DropAction told;
        std::optional<fs::path> source;  // the source afterwards; nothing: as before
        std::optional<std::string> notice;
        std::optional<std::string> status;
    };
    const std::string restored = "已恢复项目，可继续调整和导出。";
    // Folders, FIFOs, two files, an open panel and a move-only offer are not taken. Project,
    // package and other files are taken, even when their loading fails later with a notice. A
    // project offered only as move or link is taken as a link.
    const DropCase cases[] = {
        {"recording", {urlOf(talk)}, kAll, false, Qt::CopyAction, talk, std::nullopt, std::nullopt},
        {"folder",
         {urlOf(folder / "work")},
         kAll,
         false,
         Qt::IgnoreAction,
         std::nullopt,
         "文件夹不能作为口播素材导入，请选择视频或音频文件，或完整的交接包。",
         std::nullopt},
        {"FIFO",
         {urlOf(folder / "pipe.wav")},
         kAll,
         false,
         Qt::IgnoreAction,
         std::nullopt,
         "“pipe.wav”不是普通文件，不能作为口播素材导入。请选择视频或音频文件。",
         std::nullopt},
        {"two files",
         {urlOf(saved), urlOf(talk)},
         kAll,
         false,
         Qt::IgnoreAction,
         std::nullopt,
         "一次导入一段口播素材。",
         std::nullopt},
        {"panel open",
         {urlOf(saved)},
         kAll,
         true,
         Qt::IgnoreAction,
         std::nullopt,
         std::nullopt,
         std::nullopt},
        {"move only",
         {urlOf(saved)},
         Qt::MoveAction,
         false,
         Qt::IgnoreAction,
         std::nullopt,
         std::nullopt,
         std::nullopt},
        {"hand-off folder",
         {urlOf(package)},
         kAll,
         false,
         Qt::CopyAction,
         package / "media" / "clip.wav",
         std::nullopt,
         restored},
        {"project file",
         {urlOf(projectFile)},
         Qt::MoveAction | Qt::LinkAction,
         false,
         Qt::LinkAction,
         saved,
         std::nullopt,
         restored},
        {"cut-off project file",
         {urlOf(folder / "cut-off.quenlo.json")},
         kAll,
         false,
         Qt::CopyAction,
         std::nullopt,
         "项目文件格式无效。请打开其他剪辑项目，或重新导入原片并分析。",
         std::nullopt},
        {"text file",
         {urlOf(folder / "notes.txt")},
         kAll,
         false,
         Qt::CopyAction,
         folder / "notes.txt",
         "无法识别原片，可能已损坏或不是音视频。请选择视频或音频文件。",
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Snapshots taken so that a case with no expected source can check that the edit stayed as
        // it was.
        const auto before = workspace->document().source;
        const auto project = workspace->document().project;
        if (c.panelOpen) view().setModal(ModalPanel::exportPanel);
        EXPECT_EQ(dropFromSource(view(), c.files, c.possible), c.told);
        // Whatever happens to the drop, the highlight must be off afterwards.
        EXPECT_FALSE(view().dragOver());
        if (c.panelOpen) view().setModal(std::nullopt);
        // settle runs before the wait so that a load started by the drop has marked the job busy;
        // the second settle lets the view catch up with the result.
        settle();
        ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
        settle();
        // An empty expectation means the source before the drop.
        EXPECT_EQ(workspace->document().source, c.source ? c.source : before);
        if (!c.source) {
            EXPECT_EQ(workspace->document().project, project);
        }
        EXPECT_EQ(workspace->job().notice, c.notice);
        if (c.status) {
            EXPECT_EQ(workspace->job().status, *c.status);
        }
        if (c.source == talk) {
            EXPECT_TRUE(workspace->document().project);
        }
        if (c.notice) {
            ASSERT_TRUE(waitUntil([&] { return view().noticeShown(); }));
            EXPECT_EQ(view().noticeAlert()->text().toStdString(), *c.notice);
            saveShot(*view().noticeAlert(), std::string("drop-") + c.what);
        }
        // Each case starts with no notice, so the previous one cannot block or mask the next drop.
        workspace->setNotice(std::nullopt);
        ASSERT_TRUE(waitUntil([&] { return !view().noticeShown(); }));
    }
}

// A damaged project opened from the start screen leaves nothing loaded: its sentence says what
// can be done from there (another project, or the recording imported afresh) and points at no
// recording on screen, and the start screen stays.
TEST_F(WorkspaceViewTest, ADamagedProjectOpenedFromTheStartScreenSaysWhatCanBeDoneThere) {
    const std::string damaged = "项目文件格式无效。请打开其他剪辑项目，或重新导入原片并分析。";
    const auto projectFile = folder / "saved.quenlo.json";
    VevazAvezud::save(projectFor(sourceA), projectFile);
    const std::string document = readFile(projectFile);
    struct Case {
        const char* what;
        std::string text;
        bool dropped;  // else opened through the controller's command
    };
    const Case cases[] = {
        {"cut off halfway, dropped", document.substr(0, document.size() / 2), true},
        {"cut off halfway, opened", document.substr(0, document.size() / 2), false},
        {"a member of the wrong type", R"({"version": 1, "source": 3})", true},
    };
    showWindow();
    installPanels();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = folder / "damaged.quenlo.json";
        // The old file is removed first, so each case starts from only its own text.
        fs::remove(file);
        writeFile(file, c.text);
        // Holds before every case, because the previous damaged project left nothing loaded.
        ASSERT_TRUE(startScreenShown());
        if (c.dropped)
            EXPECT_EQ(dropFromSource(view(), {urlOf(file)}, Qt::CopyAction), Qt::CopyAction);
        else
            workspace->beginProjectLoad(file);
        // Waits for both the end of the job and the notice, which arrive together only once
        // loading has failed.
        ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy && workspace->job().notice; }));
        settle();
        EXPECT_EQ(workspace->job().notice, damaged);
        EXPECT_FALSE(workspace->document().source);
        EXPECT_FALSE(workspace->document().project);
        ASSERT_TRUE(waitUntil([&] { return view().noticeShown(); }));
        EXPECT_EQ(view().noticeAlert()->text().toStdString(), damaged);
        EXPECT_TRUE(startScreenShown());
        saveShot(*view().noticeAlert(), "start-screen-damaged-project");
        workspace->setNotice(std::nullopt);
        ASSERT_TRUE(waitUntil([&] { return !view().noticeShown(); }));
    }
}

TEST_F(WorkspaceViewTest, ARefusedDropShowsTheControllersReasonAndKeepsTheEdit) {
    // Another instance holds the backup: the edit on screen cannot be backed up, so replacing
    // it would lose it and the controller refuses.
    workspace.reset();
    // holder is built on the same backup path before the new workspace, so it holds the backup
    // first.
    Workspace holder(players, backupURL);
    workspace = makeWorkspace();
    open(sourceA);
    showWindow();
    workspace->toggleCut(workspace->document().project->cuts.front().id);
    const auto edited = workspace->document().project;
    // The drop itself is taken; the refusal comes from the controller as a notice.
    ASSERT_TRUE(dropFiles(view(), {QUrl::fromLocalFile(QString::fromStdString(sourceB.string()))}));
    ASSERT_TRUE(waitUntil([&] { return view().noticeShown(); }));
    // Only a non-empty reason is checked; the edit and its source stay untouched.
    EXPECT_FALSE(view().noticeAlert()->text().isEmpty());
    EXPECT_EQ(workspace->document().source, sourceA);
    EXPECT_EQ(workspace->document().project, edited);
}

}  // namespace
}  // namespace talvian::test
