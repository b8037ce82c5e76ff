// What a screen reader hears of the results of the person's own commands wherever the keyboard
// is, and how little it is sent while a panel opens and closes. Recorded as the platform's bridge
// receives the events (tests/accessibility-bus.sh).

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QTest>

#include <functional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "AccessibleEvents.h"
#include "MediaTestSupport.h"
#include "Shell/EditorView.h"
#include "Shell/HeaderBar.h"
#include "Shell/WorkspaceView.h"
#include "ShellFixture.h"
#include "Update/UpdateService.h"
#include "Views/PauseListPanel.h"
#include "Views/PauseListView.h"

using namespace talvian;
using namespace talvian::test;
namespace fs = std::filesystem;

namespace {

// The first control under `root` that a screen reader names `name`.
QWidget* namedControl(QWidget& root, const QString& name) {
    for (auto* widget : root.findChildren<QWidget*>())
        if (widget->accessibleName() == name && widget->isVisible()) return widget;
    return nullptr;
}

// The editor over a ten-second recording in the active window, with the menus (撤销 and 重做
// are theirs) and the first pause under review.
class ResultAnnouncements : public ShellTest {
  protected:
    UpdateService updates{nlohmann::json::object(), nullptr};

    PauseListView& list() { return view().editor().pauseList().list(); }
    void openEditor() {
        makeMedia("-f lavfi -i sine=f=440:r=48000:d=10", sourceA);
        showWindow();
        mainWindow->installMenus(
            {AppServiceConfiguration{}, [this]() -> UpdateService& { return updates; }, nullptr});
        open(sourceA);
        players.last()->finishLoading(10);
        ASSERT_TRUE(waitUntil([&] { return workspace->playback().previewReady; }));
        mainWindow->activateWindow();
        view().focusReview();
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == &list(); }));
        workspace->moveReview(1);
        settle();
    }
};

}  // namespace

// Undo, redo and a batch action, from each place the keyboard may be: on the list the reviewed
// item is focused again with the result as its description; anywhere else the window's voice
// says it, naming first the pause that an undo or a redo changed, and on the header following it
// with the new lengths shown there. Only one of the two speaks.
TEST_F(ResultAnnouncements, UndoRedoAndABatchActionAreHeardWhereverTheFocusIs) {
    TALVIAN_REQUIRE_ACCESSIBILITY();
    openEditor();
    struct Start {
        const char* name;
        std::function<QWidget*()> control;
        bool onHeader = false;  // beside the lengths
    };
    const Start starts[] = {
        {"the list", [&] { return &list(); }},
        {"the row's mark",
         [&] { return namedControl(list().rowWidget(), QStringLiteral("切换保留或删除")); }},
        {"导出", [&] { return buttonWithText(view().header(), QStringLiteral("导出")); }, true},
        {"更多停顿操作", [&] { return namedControl(view().editor(), QStringLiteral("更多停顿操作")); }},
        {"撤销", [&] { return namedControl(view().header(), QStringLiteral("撤销")); }, true},
    };
    struct Command {
        const char* name;
        std::function<void()> act;
        std::string said;
        bool namesThePause = false;  // the voice says the pause it changed first
    };
    const auto press = [](Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    };
    const Command commands[] = {
        {"undo", [&] { press(Qt::Key_Z, Qt::ControlModifier); }, "已撤销上一步剪辑。", true},
        {"redo", [&] { press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); }, "已重做剪辑。", true},
        // What 全部保留 in 更多停顿操作 does.
        {"keep all", [&] { workspace->setAllCuts(false); }, "剪辑已调整，可撤销或继续试听。"},
        // The same result twice is heard twice.
        {"remove all", [&] { workspace->setAllCuts(true); }, "剪辑已调整，可撤销或继续试听。"},
    };
    AccessibleEvents events;
    for (const Start& start : starts) {
        SCOPED_TRACE(start.name);
        // An edit to undo.
        workspace->toggleReviewCut();
        settle();
        QWidget* control = start.control();
        ASSERT_NE(control, nullptr);
        control->setFocus(Qt::OtherFocusReason);
        settle();
        ASSERT_EQ(QApplication::focusWidget(), control);
        for (const Command& command : commands) {
            SCOPED_TRACE(command.name);
            events.clear();
            command.act();
            settle();
            const QString said = QString::fromStdString(command.said);
            // The edit and its undo and redo are the reviewed pause's.
            const auto reviewed = workspace->reviewCut();
            ASSERT_TRUE(reviewed.has_value());
            QString voiced =
                command.namesThePause ? PauseListModel::spokenName(*reviewed) + "。" + said : said;
            // Each command changes what the cut keeps.
            if (start.onHeader)
                voiced +=
                    QString::fromStdString(HeaderBar::spokenDurations(*workspace->document().project)) + "。";
            int onItem = 0;
            int byVoice = 0;
            for (const auto& event : events.all()) {
                if (event.type == QAccessible::Focus && event.role == QAccessible::ListItem &&
                    event.description == said)
                    ++onItem;
                if (event.type == QAccessible::ObjectShow && event.role == QAccessible::Notification &&
                    event.name == voiced)
                    ++byVoice;
            }
            if (control == &list()) {
                EXPECT_EQ(onItem, 1);
                EXPECT_EQ(byVoice, 0);
            } else {
                EXPECT_EQ(onItem, 0);
                EXPECT_EQ(byVoice, 1);
            }
            EXPECT_EQ(QApplication::focusWidget(), control) << "the keyboard stays where it was";
        }
    }
}

// A plain decision on the list is heard on its item alone: no result is told beside it.
TEST_F(ResultAnnouncements, ADecisionIsHeardOnlyOnItsItem) {
    TALVIAN_REQUIRE_ACCESSIBILITY();
    openEditor();
    AccessibleEvents events;
    QTest::keyClick(&list(), Qt::Key_Delete);
    settle();
    for (const auto& event : events.all()) EXPECT_NE(event.role, QAccessible::Notification);
}

// Opening and closing a panel sends a few events about the window behind it, whatever the size
// of the editor there: the editor is kept out of reach without a change of each of its controls.
// The panel's own controls are told as they show and hide.
TEST_F(ResultAnnouncements, APanelOpensAndClosesWithFewEventsAboutTheWindowBehind) {
    TALVIAN_REQUIRE_ACCESSIBILITY();
    openEditor();
    // The dimmer, the header's 导出, the focus leaving and coming back to the list and its item.
    constexpr std::size_t kBehind = 6;
    constexpr std::size_t kAll = 150;
    AccessibleEvents events;
    std::set<const QObject*> panelObjects;
    const auto behind = [&] {
        std::size_t count = 0;
        for (const auto& event : events.all())
            if (!panelObjects.contains(event.source)) ++count;
        return count;
    };
    for (const ModalPanel panel : {ModalPanel::settings, ModalPanel::exportPanel}) {
        SCOPED_TRACE(static_cast<int>(panel));
        events.clear();
        view().setModal(panel);
        settle();
        ASSERT_NE(view().panel(), nullptr);
        panelObjects = {view().panel()};
        for (QObject* object : view().panel()->findChildren<QObject*>()) panelObjects.insert(object);
        EXPECT_LE(behind(), kBehind);
        EXPECT_LE(events.all().size(), kAll);
        events.clear();
        view().setModal(std::nullopt);
        settle();
        EXPECT_LE(behind(), kBehind);
        EXPECT_LE(events.all().size(), kAll);
        EXPECT_EQ(QApplication::focusWidget(), &list()) << "back where it was opened from";
    }
}

// The results a sighted person reads in a banner or the status: a range added from the timeline's
// form, and a recording found again through the file panel (which then closed), each told once
// wherever the keyboard is.
TEST_F(ResultAnnouncements, ARangeAddedAndARecordingFoundAgainAreHeard) {
    TALVIAN_REQUIRE_ACCESSIBILITY();
    const auto toldByVoice = [](const AccessibleEvents& events, const QString& sentence) {
        int count = 0;
        for (const auto& event : events.all())
            if (event.type == QAccessible::ObjectShow && event.role == QAccessible::Notification &&
                event.name == sentence)
                ++count;
        return count;
    };
    const auto toldOnFocus = [](const AccessibleEvents& events, const QString& sentence) {
        int count = 0;
        for (const auto& event : events.all())
            if (event.type == QAccessible::Focus && event.description == sentence) ++count;
        return count;
    };
    {
        openEditor();
        QWidget* exportButton = buttonWithText(view().header(), QStringLiteral("导出"));
        ASSERT_NE(exportButton, nullptr);
        exportButton->setFocus(Qt::OtherFocusReason);
        settle();
        ASSERT_EQ(QApplication::focusWidget(), exportButton);
        AccessibleEvents events;
        ASSERT_TRUE(workspace->addManualCut("2.5", "3"));
        settle();
        // The new lengths beside 导出 follow.
        const QString lengths =
            QString::fromStdString(HeaderBar::spokenDurations(*workspace->document().project));
        EXPECT_EQ(toldByVoice(events, "已添加手动删除区间，可撤销或试听。" + lengths + "。"), 1);
    }

    const fs::path moved = folder / "moved.wav";
    const fs::path file = projectWithMovedSource(moved);
    workspace->setWindow(&window);
    workspace->beginProjectLoad(file);
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    ASSERT_TRUE(workspace->document().projectRecovery);
    settle();
    AccessibleEvents events;
    window.chosenSource = moved;
    workspace->relocateSource(workspace->document().projectRecovery);
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    settle();
    const QString found = QStringLiteral("已核对并找回同一原片，剪辑已保留。请保存项目以记录新位置。");
    EXPECT_EQ(toldByVoice(events, found) + toldOnFocus(events, found), 1);
}
