// 帮助 → 关于 Talvian: the sheet the menu opens over the window, what it shows, how it closes
// and gives the window back its focus, and what a screen reader finds in it.

#include "Panels/AboutSheet.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <string>

#include "../Shell/ShellFixture.h"
#include "AccessibleEvents.h"
#include "Shell/MenuCommands.h"
#include "Support/AppConfiguration.h"

namespace talvian::test {
namespace {

using Command = MenuModel::Command;

const QString kSummary = "找出单人讲话录音中的停顿，逐一复核后导出更紧凑的版本。";

// The version the build wrote into Info.json (from the same project version, by another way than
// the one compiled into the program).
QString installedVersion() {
    return QString::fromStdString(readInfoDictionary().value("CFBundleShortVersionString", std::string()));
}

class AboutSheetTest : public ShellTest {
  protected:
    MenuCommands* menus = nullptr;
    // A control of the window that holds the focus before the sheet opens.
    QWidget* focused = nullptr;

    void SetUp() override {
        ShellTest::SetUp();
        showWindow();
        menus = &mainWindow->installMenus(
            {{}, {}, {}, [](QWidget* parent) -> QDialog* { return new AboutSheet(parent); }});
        // As a person's click would: also on a real X server, where the test asks for it.
        mainWindow->activateWindow();
        ASSERT_TRUE(waitUntil([&] { return mainWindow->isActiveWindow(); }));
        for (QWidget* widget : mainWindow->findChildren<QWidget*>()) {
            if (widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus)) {
                focused = widget;
                break;
            }
        }
        ASSERT_NE(focused, nullptr);
        focused->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitUntil([&] { return focused->hasFocus(); }));
    }
    void TearDown() override {
        menus = nullptr;
        ShellTest::TearDown();
    }

    // Opens the sheet as 帮助 → 关于 Talvian does, and waits until its close button has the focus.
    AboutSheet* openFromTheMenu() {
        QAction* about = menus->action(Command::about);
        if (!about || !about->isEnabled()) return nullptr;
        about->trigger();
        auto* sheet = qobject_cast<AboutSheet*>(menus->sheet());
        if (!sheet || !waitUntil([&] { return sheet->isActiveWindow(); })) return nullptr;
        if (!waitUntil([&] { return sheet->closeButton().hasFocus(); })) return nullptr;
        return sheet;
    }
};

TEST_F(AboutSheetTest, HelpOpensItWithTheNameTheVersionAndWhatTheProgramDoes) {
    // The first item of 帮助.
    QAction* about = menus->action(Command::about);
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(menus->menu("帮助")->actions().front(), about);
    EXPECT_EQ(about->text(), "关于 Talvian");

    AboutSheet* sheet = openFromTheMenu();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->parentWidget(), mainWindow.get());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->windowTitle(), "关于 Talvian");
    EXPECT_TRUE(menus->blocked());
    EXPECT_FALSE(about->isEnabled());

    ASSERT_FALSE(installedVersion().isEmpty());
    EXPECT_EQ(sheet->nameLabel().text(), "Talvian");
    EXPECT_EQ(sheet->versionLabel().text(), "版本 " + installedVersion());
    EXPECT_EQ(sheet->summaryLabel().text(), kSummary);
    EXPECT_EQ(sheet->closeButton().text(), "关闭");
    // No Latin word on screen but the name, and no other number than the version.
    for (QString text : visibleTexts(*sheet)) {
        text.remove(QStringLiteral("Talvian"));
        text.remove(installedVersion());
        EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("[A-Za-z0-9]")))) << text.toStdString();
    }
    // Nothing cut off: every text has the room it asks for, inside the sheet.
    QCoreApplication::processEvents();
    for (QLabel* label : sheet->findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty()) continue;
        SCOPED_TRACE(label->text().toStdString());
        if (label->wordWrap())
            EXPECT_GE(label->height(), label->heightForWidth(label->width()));
        else
            EXPECT_GE(label->width(), label->sizeHint().width());
        EXPECT_TRUE(sheet->rect().contains(QRect(label->mapTo(sheet, QPoint(0, 0)), label->size())));
    }
    EXPECT_TRUE(sheet->rect().contains(
        QRect(sheet->closeButton().mapTo(sheet, QPoint(0, 0)), sheet->closeButton().size())));
    QCoreApplication::processEvents();
    saveShot(*sheet, "about-sheet");
}

// Escape, 关闭 and Space on the focused 关闭 each close it; the window gets the menus and the
// control that had the focus back.
TEST_F(AboutSheetTest, EscapeAndCloseGiveTheWindowItsFocusBack) {
    const struct {
        const char* name;
        std::function<void(AboutSheet&)> act;
    } cases[] = {
        {"Escape", [](AboutSheet& s) { QTest::keyClick(&s, Qt::Key_Escape); }},
        {"Escape on the button", [](AboutSheet& s) { QTest::keyClick(&s.closeButton(), Qt::Key_Escape); }},
        {"a click on 关闭", [](AboutSheet& s) { QTest::mouseClick(&s.closeButton(), Qt::LeftButton); }},
        {"Space on 关闭", [](AboutSheet& s) { QTest::keyClick(&s.closeButton(), Qt::Key_Space); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AboutSheet* sheet = openFromTheMenu();
        ASSERT_NE(sheet, nullptr);
        QPointer<AboutSheet> shown = sheet;
        QSignalSpy finished(sheet, &QDialog::finished);
        c.act(*sheet);
        EXPECT_EQ(finished.size(), 1);
        EXPECT_FALSE(sheet->isVisible());
        EXPECT_FALSE(menus->blocked());
        EXPECT_TRUE(menus->action(Command::about)->isEnabled());
        EXPECT_TRUE(waitUntil([&] { return mainWindow->isActiveWindow(); }));
        EXPECT_TRUE(waitUntil([&] { return focused->hasFocus(); }));
        // Deleted later: a test outside any event loop delivers that by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(shown.isNull());
    }
}

// A screen reader meets a dialog named by its title and described by its texts, the texts
// themselves, and 关闭 as a button it can press.
TEST_F(AboutSheetTest, AScreenReaderFindsItsTextsAndItsButton) {
    AboutSheet* sheet = openFromTheMenu();
    ASSERT_NE(sheet, nullptr);
    QAccessibleInterface* dialog = QAccessible::queryAccessibleInterface(sheet);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->role(), QAccessible::Dialog);
    EXPECT_EQ(dialog->text(QAccessible::Name), "关于 Talvian");
    const QString description = dialog->text(QAccessible::Description);
    EXPECT_TRUE(description.contains("版本 " + installedVersion())) << description.toStdString();
    EXPECT_TRUE(description.contains(kSummary)) << description.toStdString();

    QStringList texts;
    QAccessibleInterface* close = nullptr;
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        for (int i = 0; i < node->childCount(); ++i) {
            QAccessibleInterface* child = node->child(i);
            if (!child || child->state().invisible) continue;
            if (child->role() == QAccessible::StaticText) texts << child->text(QAccessible::Name);
            if (child->role() == QAccessible::Button && child->text(QAccessible::Name) == "关闭")
                close = child;
            walk(child);
        }
    };
    walk(dialog);
    EXPECT_EQ(texts, (QStringList{"Talvian", "版本 " + installedVersion(), kSummary}));
    ASSERT_NE(close, nullptr);
    EXPECT_TRUE(close->state().focused);
    QAccessibleActionInterface* actions = close->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    QSignalSpy finished(sheet, &QDialog::finished);
    // A pressed button clicks after its pressed look has shown.
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(waitUntil([&] { return finished.size() == 1; }));
    EXPECT_FALSE(menus->blocked());
}

// What a screen reader hears: the dialog starting, named by its title and described by its
// texts, the focus on 关闭; closed, the focus back on the window's control.
class AboutSheetAnnouncements : public AboutSheetTest {};

TEST_F(AboutSheetAnnouncements, OpeningSaysTheDialogWithItsTextsAndClosingGivesTheFocusBack) {
    TALVIAN_REQUIRE_ACCESSIBILITY();
    AccessibleEvents events;
    AboutSheet* sheet = openFromTheMenu();
    ASSERT_NE(sheet, nullptr);
    const auto started = std::find_if(events.all().begin(), events.all().end(), [](const auto& event) {
        return event.type == QAccessible::DialogStart;
    });
    ASSERT_NE(started, events.all().end());
    EXPECT_EQ(started->role, QAccessible::Dialog);
    EXPECT_EQ(started->name, "关于 Talvian");
    EXPECT_TRUE(started->description.contains("版本 " + installedVersion()));
    EXPECT_TRUE(started->description.contains(kSummary));
    EXPECT_EQ(events.take({QAccessible::Focus}), (std::vector<HeardEvent>{{QAccessible::Focus, "关闭"}}));

    QTest::keyClick(sheet, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return focused->hasFocus(); }));
    const std::vector<HeardEvent> focus =
        events.take({QAccessible::Focus},
                    [&](const AccessibleEvents::Recorded& event) { return event.source == focused; });
    EXPECT_EQ(focus.size(), 1u);
}

}  // namespace
}  // namespace talvian::test
