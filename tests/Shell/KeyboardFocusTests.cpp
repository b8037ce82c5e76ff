// Where the keyboard focus goes in the window and whether a person sees it: panels take it as
// they open and give it back as they close, and every stop of the Tab chain is named and marked.
// The window is shown and active, over a real recording and a real export.

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "FocusMarks.h"
#include "Kit/StudioFocusRing.h"
#include "Pixels.h"
#include "Shell/EditorView.h"
#include "Shell/HeaderBar.h"
#include "Shell/WorkspaceView.h"
#include "ShellFixture.h"
#include "Views/CutRow.h"
#include "Views/PauseListPanel.h"
#include "Views/PauseListView.h"

namespace talvian::test {
namespace {

namespace fs = std::filesystem;

// What a screen reader calls `widget`.
QString spokenName(QWidget* widget) {
    QAccessibleInterface* accessible = widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

// The shown widget under `root` that a screen reader calls `name`.
QWidget* named(QWidget& root, const QString& name) {
    for (QWidget* widget : root.findChildren<QWidget*>())
        if (widget->isVisible() && spokenName(widget) == name) return widget;
    return nullptr;
}

class KeyboardFocusTest : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        useExportingWorkspace({CutRegion(0.5, 1.0, true)});
    }
    // The window shown and active, and the controller's file panels answered by the test.
    void activate() {
        showWindow();
        workspace->setWindow(&window);
        QApplication::setActiveWindow(mainWindow.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(mainWindow.get(), test::kWaitDeadlineMilliseconds));
        settle();
    }
    // The editor over a two-second recording whose preview is ready.
    void openEditor() {
        const fs::path talk = folder / "talk.wav";
        makeMedia("-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 -ac 2", talk);
        open(talk);
        players.last()->finishLoading(2);
        ASSERT_TRUE(waitUntil([&] { return workspace->playback().previewReady; }));
        settle();
    }
    static QWidget* focused() { return QApplication::focusWidget(); }
    // Whether the Studio mark shows around `widget` in the window as it is now.
    bool marked(QWidget& widget) {
        return studioMarkAround(grabbed(*mainWindow), placeIn(widget, *mainWindow));
    }
};

TEST_F(KeyboardFocusTest, APanelTakesTheFocusToItsFirstControlAndGivesItBackToItsOpener) {
    activate();
    openEditor();
    struct Case {
        const char* panel;
        ModalPanel modal;
        std::function<QWidget*()> opener;  // has the focus when the panel opens
        std::function<void(QWidget& opener)> open;
        QString first;  // the panel's first control
        std::function<void()> close;
    };
    const auto press = [](Qt::Key key) { return [key] { QTest::keyClick(focused(), key); }; };
    const Case cases[] = {
        {"detection settings", ModalPanel::settings, [&] { return named(view().editor(), "检测设置"); },
         [](QWidget& opener) { QTest::keyClick(&opener, Qt::Key_Return); }, "关闭", press(Qt::Key_Escape)},
        {"export", ModalPanel::exportPanel, [&] { return named(view().header(), "导出"); },
         [](QWidget& opener) { QTest::keyClick(&opener, Qt::Key_Enter); }, "M4A", press(Qt::Key_Escape)},
        // The result card opens when the export ends, over whatever has the focus then (a
        // control that the running export leaves enabled).
        {"result card", ModalPanel::done, [&] { return named(view().editor(), "按时间"); },
         [&](QWidget&) {
             workspace->exportCut();
             ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy && workspace->document().cutOutput; }))
                 << workspace->job().status;
             settle();
         },
         "打开文件夹",
         [&] {
             QWidget* done = named(*view().panel(), "完成");
             ASSERT_NE(done, nullptr);
             done->setFocus(Qt::TabFocusReason);
             QTest::keyClick(done, Qt::Key_Return);
         }},
        // The export panel's 导出 starts the export and closes the panel while the header's 导出
        // is disabled by the running export; the result card that follows gives the focus back
        // to the control the export was begun from.
        {"export and its result", ModalPanel::done, [&] { return named(view().header(), "导出"); },
         [&](QWidget& opener) {
             QTest::keyClick(&opener, Qt::Key_Return);
             settle();
             ASSERT_TRUE(view().panel());
             QAbstractButton* start = nullptr;
             for (auto* button : view().panel()->findChildren<QAbstractButton*>())
                 if (button->isVisible() && button->text() == QStringLiteral("导出")) start = button;
             ASSERT_NE(start, nullptr);
             const auto before = workspace->document().cutOutput;
             start->setFocus(Qt::TabFocusReason);
             QTest::keyClick(start, Qt::Key_Return);
             // While it runs, the focus waits on its 取消 (not on each control it disables).
             std::set<QString> during;
             ASSERT_TRUE(waitUntil([&] {
                 if (workspace->job().busy && !view().panel()) during.insert(spokenName(focused()));
                 return !workspace->job().busy && workspace->document().cutOutput != before;
             })) << workspace->job().status;
             EXPECT_EQ(during, std::set<QString>{QStringLiteral("取消")});
             settle();
         },
         "打开文件夹", press(Qt::Key_Escape)},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.panel);
        QWidget* opener = test.opener();
        ASSERT_NE(opener, nullptr);
        opener->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(focused(), opener);

        test.open(*opener);
        settle();

        ASSERT_EQ(view().modal(), test.modal);
        ASSERT_NE(focused(), nullptr);
        EXPECT_TRUE(view().panel()->isAncestorOf(focused()));
        EXPECT_EQ(spokenName(focused()), test.first);
        EXPECT_TRUE(marked(*focused())) << "the focus in the panel is seen";

        test.close();
        settle();

        ASSERT_FALSE(view().modal());
        EXPECT_EQ(focused(), opener) << spokenName(focused()).toStdString();
        EXPECT_TRUE(marked(*opener));
    }
}

// A new window starts on "选择文件…"; a job holds the focus on its 取消 and, once over, gives it
// back to the review with what the job came to, read with the pause under review.
TEST_F(KeyboardFocusTest, AJobHoldsTheFocusOnItsCancelAndGivesItBackWithItsResult) {
    activate();
    EXPECT_EQ(spokenName(focused()), QStringLiteral("选择文件…"));
    openEditor();
    PauseListView& list = view().editor().pauseList().list();
    QAccessibleInterface* listAccessible = QAccessible::queryAccessibleInterface(&list);
    struct Case {
        const char* name;
        std::function<void()> end;
        bool notice;  // the result is an alert, which says it; the focus waits behind it
    };
    const Case cases[] = {
        {"finished", [&] { analysis.release(); }, false},
        {"cancelled with its 取消",
         [&] {
             QTest::keyClick(focused(), Qt::Key_Return);
             analysis.release();
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list.setFocus(Qt::TabFocusReason);
        ASSERT_EQ(focused(), &list);
        analysis.hold = true;
        workspace->analyze();
        settle();
        ASSERT_TRUE(workspace->job().busy);
        EXPECT_EQ(spokenName(focused()), QStringLiteral("取消"));
        c.end();
        ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
        analysis.hold = false;
        settle();
        settle();
        EXPECT_EQ(view().noticeShown(), c.notice);
        if (c.notice) {
            workspace->setNotice(std::nullopt);
            ASSERT_TRUE(waitUntil([&] { return !view().noticeShown(); }));
            QApplication::setActiveWindow(mainWindow.get());
            ASSERT_TRUE(QTest::qWaitForWindowActive(mainWindow.get(), test::kWaitDeadlineMilliseconds));
            settle();
        }
        EXPECT_EQ(focused(), &list) << spokenName(focused()).toStdString();
        // The new analysis has no pause under review yet: the list reads it.
        QAccessibleInterface* item = listAccessible->focusChild();
        QAccessibleInterface* said = item != nullptr ? item : listAccessible;
        EXPECT_FALSE(workspace->job().status.empty());
        EXPECT_EQ(said->text(QAccessible::Description).toStdString(),
                  c.notice ? "" : workspace->job().status);
    }
}

// A panel whose work came to something the controller says (应用 of the detection settings)
// hands the focus back with that sentence, read with its opener, each time it does, the same
// words again too; one closed without doing anything adds nothing.
TEST_F(KeyboardFocusTest, APanelThatChangedSomethingSaysWhatWithItsOpener) {
    activate();
    openEditor();
    QWidget* opener = named(view().editor(), "检测设置");
    ASSERT_NE(opener, nullptr);
    const struct {
        const char* name;
        bool applies;
    } cases[] = {{"closed as it was", false},
                 {"closed with 应用", true},
                 {"a second 应用 with the same words: it is heard", true},
                 {"closed as it was after 应用", false}};
    std::vector<std::string> applied;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        opener->setFocus(Qt::TabFocusReason);
        view().setModal(ModalPanel::settings);
        settle();
        if (c.applies) {
            // The settings as they are, previewed: 应用 installs the same pauses again.
            workspace->previewDetection(workspace->detection().cutOptions);
            auto* apply = qobject_cast<QAbstractButton*>(named(*view().panel(), "应用"));
            ASSERT_NE(apply, nullptr);
            ASSERT_TRUE(waitUntil([&] { return apply->isEnabled(); }));
            apply->click();
            applied.push_back(workspace->job().status);
        } else {
            view().setModal(std::nullopt);
        }
        settle();
        ASSERT_FALSE(view().modal());
        ASSERT_EQ(focused(), opener) << spokenName(focused()).toStdString();
        EXPECT_EQ(opener->accessibleDescription().toStdString(), c.applies ? workspace->job().status : "");
    }
    ASSERT_EQ(applied.size(), 2u);
    EXPECT_FALSE(applied[0].empty());
    EXPECT_EQ(applied[1], applied[0]) << "the second 应用 says the same words";
}

// On a short screen the reviewed row reaches below the list: each of its controls that Tab
// reaches is scrolled into view, and each shows the focus ring.
TEST_F(KeyboardFocusTest, EveryControlOfTheReviewedRowIsBroughtIntoViewAndMarked) {
    std::vector<CutRegion> cuts;
    for (int i = 0; i < 14; ++i) cuts.emplace_back(0.2 + i * 0.25, 0.3 + i * 0.25, true);
    useExportingWorkspace(cuts);
    activate();
    const fs::path talk = folder / "talk.wav";
    makeMedia("-f lavfi -i sine=frequency=440:sample_rate=44100:duration=4 -ac 2", talk);
    open(talk);
    players.last()->finishLoading(4);
    // 1280×720 less a 32 px panel and the window's frame.
    mainWindow->resize(1280, 650);
    settle();
    workspace->selectCutRow(workspace->document().project->cuts.at(6).id, false, false);
    settle();
    PauseListView& list = view().editor().pauseList().list();
    CutRow& row = list.rowWidget();
    ASSERT_TRUE(row.isVisible());
    // Scrolled (the wheel) until only the top of the reviewed row shows at the list's bottom.
    const int rowTop = row.mapTo(list.viewport(), QPoint(0, 0)).y();
    list.verticalScrollBar()->setValue(list.verticalScrollBar()->value() + rowTop -
                                       list.viewport()->height() + 12);
    settle();
    std::vector<QWidget*> controls;
    for (QWidget* control : row.findChildren<QWidget*>())
        if (control->isVisible() && control->isEnabled() && (control->focusPolicy() & Qt::TabFocus))
            controls.push_back(control);
    ASSERT_GE(controls.size(), 4u);
    bool below = false;
    for (QWidget* control : controls)
        below = below ||
                control->mapTo(list.viewport(), QPoint(0, control->height())).y() > list.viewport()->height();
    EXPECT_TRUE(below) << "the case needs a row that reaches below the list";
    for (QWidget* control : controls) {
        SCOPED_TRACE(spokenName(control).toStdString());
        control->setFocus(Qt::TabFocusReason);
        settle();
        const QRect place(control->mapTo(list.viewport(), QPoint(0, 0)), control->size());
        EXPECT_TRUE(list.viewport()->rect().contains(place))
            << place.y() << " of " << list.viewport()->height();
        // The fields mark the focus with their own frame; the buttons and the mark with the ring.
        if (!qobject_cast<QLineEdit*>(control)) {
            EXPECT_TRUE(hasStudioFocusRing(*control));
            saveShot(*mainWindow, "rowfocus-" + spokenName(control).toStdString());
            EXPECT_TRUE(marked(*control))
                << place.y() << "+" << place.height() << " of " << list.viewport()->height();
        }
    }
}

TEST_F(KeyboardFocusTest, APanelWhoseOpenerWentAwayGivesTheFocusToTheEditor) {
    activate();
    openEditor();
    QWidget* opener = named(view().header(), "导出");
    ASSERT_NE(opener, nullptr);
    opener->setFocus(Qt::TabFocusReason);
    QTest::keyClick(opener, Qt::Key_Return);
    settle();
    ASSERT_EQ(view().modal(), ModalPanel::exportPanel);
    opener->hide();
    QTest::keyClick(focused(), Qt::Key_Escape);
    settle();
    ASSERT_FALSE(view().modal());
    ASSERT_NE(focused(), nullptr);
    EXPECT_TRUE(view().editor().isAncestorOf(focused())) << spokenName(focused()).toStdString();
    EXPECT_TRUE(focused()->focusPolicy() & Qt::TabFocus);
    EXPECT_FALSE(spokenName(focused()).isEmpty());
    opener->show();
}

TEST_F(KeyboardFocusTest, EveryStopOfTheTabChainHasANameAndShowsTheFocus) {
    activate();
    for (const bool editor : {false, true}) {
        SCOPED_TRACE(editor ? "editor" : "start screen");
        if (editor) openEditor();
        // The walk starts from the window's own focus, which holds the keys for the window.
        view().setFocus(Qt::OtherFocusReason);
        settle();
        const QImage away = grabbed(*mainWindow);
        std::vector<QWidget*> stops;
        constexpr int kMostStops = 120;
        for (int step = 0; step < kMostStops; ++step) {
            QTest::keyClick(focused(), Qt::Key_Tab);
            QWidget* stop = focused();
            ASSERT_NE(stop, nullptr);
            if (!stops.empty() && stop == stops.front()) break;
            stops.push_back(stop);
        }
        ASSERT_LT(stops.size(), static_cast<std::size_t>(kMostStops)) << "Tab never came round";
        EXPECT_GE(stops.size(), editor ? 10u : 3u);
        for (QWidget* stop : stops) {
            const QString name = spokenName(stop);
            SCOPED_TRACE(std::string(stop->metaObject()->className()) + " " + name.toStdString());
            EXPECT_NE(stop, &view()) << "the window's own focus is no stop";
            EXPECT_FALSE(name.isEmpty());
            stop->setFocus(Qt::TabFocusReason);
            settle();
            const QImage shown = grabbed(*mainWindow);
            const QRect place = placeIn(*stop, *mainWindow);
            if (hasStudioFocusRing(*stop)) {
                EXPECT_TRUE(studioMarkAround(shown, place));
            } else {
                // A mark of its own: a clearly changed outline at least half round the control.
                const int reach = kStudioFocusRingReach;
                EXPECT_GE(changedPixels(shown, away, place.adjusted(-reach, -reach, reach, reach), 64),
                          place.width() + place.height());
            }
        }
    }
}

}  // namespace
}  // namespace talvian::test
