// Where the keyboard focus goes in the window and whether a person sees it: panels take it as
// they open and give it back as they close, and every stop of the Tab chain is named and marked.
// The window is shown and active, over a real recording and a real export.

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QTest>

#include <functional>
#include <string>
#include <vector>

#include "FocusMarks.h"
#include "Kit/StudioFocusRing.h"
#include "Pixels.h"
#include "Shell/EditorView.h"
#include "Shell/HeaderBar.h"
#include "ShellFixture.h"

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
        ASSERT_TRUE(QTest::qWaitForWindowActive(mainWindow.get()));
        settle();
    }
    // The editor over a two-second recording whose preview is ready.
    void openEditor() {
        const fs::path talk = folder / "talk.wav";
        makeMedia("-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 -ac 2", talk);
        open(talk);
        players.last()->finishLoading(2);
        ASSERT_TRUE(waitUntil([&] { return workspace->playback().previewReady; }, 5000));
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
             ASSERT_TRUE(waitUntil([&] {
                 return !workspace->job().busy && workspace->document().cutOutput != before;
             })) << workspace->job().status;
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
