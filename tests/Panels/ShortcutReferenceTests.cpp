#include "Panels/ShortcutReference.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <QAccessible>
#include <QFontInfo>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "../Shell/ShellFixture.h"
#include "FocusMarks.h"
#include "Shell/MenuCommands.h"

// Failures print the texts, not their bytes.
static void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace talvian::test {
namespace {

const std::vector<QString> kAllActions = {
    "导入素材",
    "打开剪辑项目",
    "保存剪辑项目",
    "撤销 / 重做",
    "打开菜单",
    "播放 / 暂停",
    "上一段 / 下一段并听原音",
    "听当前段原音 / 剪后",
    "切换循环试听",
    "切换当前段保留 / 删除",
    "回退三段并听原音",
    "缩放波形",
    "适配全片",
    "用播放位置设起点 / 终点",
    "端点微调 0.01 秒",
    "端点微调 0.1 秒",
    "切换一个区间的选择",
    "追加当前顺序的连续范围",
};

std::vector<QString> actionsOf(const std::vector<ShortcutGroup>& groups) {
    std::vector<QString> actions;
    for (const ShortcutGroup& group : groups)
        for (const ShortcutRow& row : group.rows) actions.push_back(row.action);
    return actions;
}

TEST(ShortcutTable, HoldsTheGroupsInOrderWithTheKeysAsTheMenusWriteThem) {
    const auto& groups = ShortcutReference::groups();
    std::vector<QString> titles;
    for (const ShortcutGroup& group : groups) titles.push_back(group.title);
    EXPECT_EQ(titles, (std::vector<QString>{"素材与项目", "播放与逐段复核", "波形与复听", "手动标记与边界",
                                            "批量选择"}));
    EXPECT_EQ(actionsOf(groups), kAllActions);

    // The signs are easy to mistype as look-alikes (a hyphen for the minus, one space around
    // the dot): the code points are compared.
    const std::pair<QString, QString> keys[] = {
        {"导入素材", "Ctrl+O"},
        {"打开剪辑项目", "Ctrl+Shift+O"},
        {"保存剪辑项目", "Ctrl+S"},
        {"撤销 / 重做", "Ctrl+Z / Ctrl+Shift+Z"},
        {"打开菜单", "F10"},
        {"播放 / 暂停", QString::fromUtf16(u"\u7A7A\u683C")},
        {"上一段 / 下一段并听原音", QString::fromUtf16(u"\u2191 / \u2193  \u00B7  Ctrl+Alt+P / Ctrl+Alt+N")},
        {"听当前段原音 / 剪后", QString::fromUtf16(u"O / R  \u00B7  Ctrl+Alt+1 / Ctrl+Alt+2")},
        {"切换循环试听", "Ctrl+Shift+L"},
        {"切换当前段保留 / 删除", QString::fromUtf16(u"Delete  \u00B7  Ctrl+Shift+R")},
        {"缩放波形", QString::fromUtf16(u"+ / \u2212")},
        {"用播放位置设起点 / 终点", "Ctrl+Alt+I / Ctrl+Alt+O"},
        {"端点微调 0.01 秒", QString::fromUtf16(u"\u2190 / \u2192")},
        {"端点微调 0.1 秒", QString::fromUtf16(u"Shift+\u2190 / Shift+\u2192")},
        {"切换一个区间的选择", "Ctrl+点时间码"},
        {"追加当前顺序的连续范围", "Shift+点时间码"},
    };
    for (const auto& [action, expected] : keys) {
        SCOPED_TRACE(action.toStdString());
        bool found = false;
        for (const ShortcutGroup& group : groups)
            for (const ShortcutRow& row : group.rows)
                if (row.action == action) {
                    found = true;
                    EXPECT_EQ(row.keys, expected);
                }
        EXPECT_TRUE(found);
    }
    // The two fine-tuning rows and the two batch rows share their remarks; the others without
    // a remark have none. The remarks name the buttons as they read: the batch bar's "保留" and
    // "删除", the manual form's "添加" and the menu item "添加手动删除区间".
    EXPECT_EQ(groups[3].rows[1].note, groups[3].rows[2].note);
    EXPECT_EQ(groups[4].rows[0].note, groups[4].rows[1].note);
    EXPECT_EQ(groups[4].rows[0].note, QString("选择本身不改剪辑；再点“保留”或“删除”。"));
    EXPECT_EQ(groups[3].rows[0].note,
              QString("取点会暂停，只填入时间；点击“添加”或菜单中的“添加手动删除区间”后才修改剪辑。"));
    EXPECT_FALSE(groups[0].rows[0].note.has_value());
    // The menu key's row names the access keys as the menu bar marks them: the first menu's.
    EXPECT_EQ(groups[0].rows[4].note, QString("也可按 Alt 加菜单名后括号里的字母，如 Alt+F 打开“文件”。"));
}

// The menu commands each row of the sheet quotes, in the order its keys name them.
std::vector<MenuCommands::Command> commandsOf(const QString& action) {
    using Command = MenuCommands::Command;
    static const std::map<QString, std::vector<Command>> quoted = {
        {"导入素材", {Command::importFiles}},
        {"打开剪辑项目", {Command::openProject}},
        {"保存剪辑项目", {Command::saveProject}},
        {"撤销 / 重做", {Command::undo, Command::redo}},
        {"上一段 / 下一段并听原音", {Command::previousReview, Command::nextReview}},
        {"听当前段原音 / 剪后", {Command::auditionOriginal, Command::auditionEdited}},
        {"切换循环试听", {Command::repeatAudition}},
        {"切换当前段保留 / 删除", {Command::toggleReviewCut}},
        {"用播放位置设起点 / 终点", {Command::captureManualStart, Command::captureManualEnd}},
    };
    const auto found = quoted.find(action);
    return found == quoted.end() ? std::vector<Command>{} : found->second;
}

// The chord each menu item is bound to, as the model gives it to the item's action.
QKeySequence menuChord(MenuCommands::Command command) {
    for (const auto& menu : MenuCommands::model({}))
        for (const auto& item : menu.items)
            if (item.command == command)
                return QKeySequence(QString::fromStdString(item.shortcut), QKeySequence::PortableText);
    ADD_FAILURE() << "no menu item";
    return {};
}

TEST(ShortcutTable, QuotesEveryMenuChordAsTheMenuBindsIt) {
    std::set<QKeySequence> quotedChords;
    for (const ShortcutGroup& group : ShortcutReference::groups())
        for (const ShortcutRow& row : group.rows) {
            SCOPED_TRACE(row.action.toStdString());
            const auto commands = commandsOf(row.action);
            // The menu chords stand after the window's own keys, one per command: "Ctrl+Z /
            // Ctrl+Shift+Z", "↑ / ↓  ·  Ctrl+Alt+P / Ctrl+Alt+N".
            const QString chords = row.keys.split(QStringLiteral("  ·  ")).last();
            const QStringList written = chords.split(QStringLiteral(" / "));
            if (commands.empty()) {
                for (const QString& keys : written) {
                    const QKeySequence read = QKeySequence::fromString(keys, QKeySequence::NativeText);
                    EXPECT_FALSE(!read.isEmpty() && (read[0].keyboardModifiers() & Qt::ControlModifier) &&
                                 read[0].key() != Qt::Key_unknown)
                        << keys.toStdString() << " reads as a menu chord";
                }
                continue;
            }
            ASSERT_EQ(written.size(), static_cast<qsizetype>(commands.size())) << row.keys.toStdString();
            for (std::size_t i = 0; i < commands.size(); ++i) {
                const QKeySequence menu = menuChord(commands[i]);
                EXPECT_EQ(QKeySequence::fromString(written[i], QKeySequence::NativeText), menu)
                    << written[i].toStdString();
                // Written letter for letter as the menu shows it.
                EXPECT_EQ(written[i], menu.toString(QKeySequence::NativeText));
                quotedChords.insert(menu);
            }
        }
    // Every menu chord but quitting's is on the sheet.
    std::set<QKeySequence> menuChords;
    for (const auto& menu : MenuCommands::model({}))
        for (const auto& item : menu.items)
            if (!item.shortcut.empty() && item.command != MenuCommands::Command::quit)
                menuChords.insert(
                    QKeySequence(QString::fromStdString(item.shortcut), QKeySequence::PortableText));
    EXPECT_EQ(quotedChords, menuChords);
}

// The Mac's modifier signs, which no key of this keyboard carries.
bool holdsMacSign(const QString& text) {
    for (const char16_t sign : {u'\u2318', u'\u2325', u'\u21E7', u'\u2303'})
        if (text.contains(QChar(sign))) return true;
    return false;
}

TEST(ShortcutTable, NoTextOfTheSheetOrTheMenusShowsAMacSign) {
    std::vector<QString> texts;
    for (const ShortcutGroup& group : ShortcutReference::groups()) {
        texts.push_back(group.title);
        for (const ShortcutRow& row : group.rows) {
            texts.push_back(row.action);
            texts.push_back(row.keys);
            if (row.note) texts.push_back(*row.note);
        }
    }
    // Every state the menus' texts depend on.
    MenuCommands::State reviewing;
    reviewing.hasProject = true;
    reviewing.reviewIndex = 0;
    reviewing.reviewCutRemoved = false;
    for (const MenuCommands::State& state : {MenuCommands::State{}, reviewing})
        for (const auto& menu : MenuCommands::model(state)) {
            texts.push_back(QString::fromStdString(menu.title));
            for (const auto& item : menu.items) {
                texts.push_back(QString::fromStdString(item.text));
                texts.push_back(
                    QKeySequence(QString::fromStdString(item.shortcut), QKeySequence::PortableText)
                        .toString(QKeySequence::NativeText));
            }
        }
    // The sheet itself: title, intro, count, the no-match state, the bottom line, hidden or not.
    QWidget window;
    ShortcutReference sheet(&window);
    for (QLabel* label : sheet.findChildren<QLabel*>()) texts.push_back(label->text());
    for (QAbstractButton* button : sheet.findChildren<QAbstractButton*>()) {
        texts.push_back(button->text());
        texts.push_back(button->accessibleName());
    }
    texts.push_back(sheet.searchField().placeholderText());
    for (const QString& text : texts) EXPECT_FALSE(holdsMacSign(text)) << text.toStdString();

    const auto shown = [&](const QString& text) {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    };
    EXPECT_TRUE(shown("试试“循环”“保存”或 Ctrl+S，也可以清空搜索。"));
}

// Two typed texts fold alike exactly when the search treats them as the same text.
TEST(ShortcutSearch, FoldsWidthCaseAccentsModifierNamesSpacesAndPlusSigns) {
    const auto fold = &ShortcutReference::searchText;
    struct Case {
        QString typed;
        QString same;
        bool alike;
    };
    const Case cases[] = {
        {"Cmd + S", "ctrl s", true},
        {QString::fromUtf16(u"\uFF43\uFF54\uFF52\uFF4C\u3000\uFF53"), "Ctrl+S",
         true},  // full-width, ideographic space
        {"COMMAND", "Control", true},
        {"ctrl", "cmd", true},
        {QString::fromUtf16(u"\u2318s"), "ctrl s", true},
        {"Option alt", QString::fromUtf16(u"\u2325\u2325"), true},
        {QString::fromUtf16(u"\u21E7"), "Shift", true},
        {"space", "空格", true},
        {"Délète", "delete", true},
        {" + \t+\n", "", true},
        {"端点微调 0.1 秒", "端点微调0.1秒", true},
        // A chord's modifiers in any order, the Mac's notation included.
        {"Ctrl+Shift+O", "shift ctrl o", true},
        {"Ctrl+Alt+O", "alt+control+o", true},
        {"Ctrl+Shift+O", QString::fromUtf16(u"\u21E7\u2318O"), true},
        {"Ctrl+Alt+Shift+Z", "shift alt ctrl z", true},
        {"Ctrl+Shift+O", "Ctrl+O", false},
        {"Ctrl+Alt+O", "Ctrl+Shift+O", false},
        {"alt", "shift", false},
        {"ctrl", "c", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString() + " / " + c.same.toStdString());
        EXPECT_EQ(fold(c.typed) == fold(c.same), c.alike);
    }
    // The stand-ins for the modifiers are no text anyone types or sees.
    for (const QChar point : fold("Ctrl+Alt+Shift")) {
        EXPECT_EQ(point.category(), QChar::Other_PrivateUse);
        EXPECT_FALSE(holdsMacSign(point));
    }
    // The other signs of the table come through unchanged.
    EXPECT_EQ(fold("− ↑ ↓ ← → ·"), "−↑↓←→·");
}

TEST(ShortcutSearch, KeepsTheRowsWhoseGroupActionKeysOrNoteHoldTheQuery) {
    const std::vector<QString> save = {"保存剪辑项目"};
    const std::vector<QString> withO = {"导入素材", "打开剪辑项目", "用播放位置设起点 / 终点"};
    // The menu key's note names Alt with a menu's letter.
    const std::vector<QString> withAlt = {"打开菜单", "上一段 / 下一段并听原音", "听当前段原音 / 剪后",
                                          "用播放位置设起点 / 终点"};
    const std::vector<QString> withShift = {"打开剪辑项目",    "撤销 / 重做",
                                            "切换循环试听",    "切换当前段保留 / 删除",
                                            "端点微调 0.1 秒", "追加当前顺序的连续范围"};
    const std::vector<QString> withCtrlShift = {"打开剪辑项目", "撤销 / 重做", "切换循环试听",
                                                "切换当前段保留 / 删除"};
    struct Case {
        QString query;
        std::vector<QString> actions;
        QString count;
    };
    const Case cases[] = {
        {"", kAllActions, "18 项操作"},
        {"   ", kAllActions, "18 项匹配"},
        {"+", kAllActions, "18 项匹配"},  // the zoom row cannot be singled out by its plus
        {" + + ", kAllActions, "18 项匹配"},
        // Ctrl and S: only saving, however it is typed.
        {"ctrl s", save, "1 项匹配"},
        {"Ctrl+S", save, "1 项匹配"},
        {"control s", save, "1 项匹配"},
        {"cmd s", save, "1 项匹配"},
        {"Cmd+S", save, "1 项匹配"},
        {"command s", save, "1 项匹配"},
        {"⌘S", save, "1 项匹配"},
        {QString::fromUtf16(u"\uFF43\uFF54\uFF52\uFF4C \uFF53"), save, "1 项匹配"},
        // Ctrl and O: importing (Ctrl+O), opening (Ctrl+Shift+O) and the manual end (Ctrl+Alt+O).
        {"ctrl o", withO, "3 项匹配"},
        {"Ctrl+O", withO, "3 项匹配"},
        {"ctrl+o", withO, "3 项匹配"},
        {"cmd o", withO, "3 项匹配"},
        {"⌘o", withO, "3 项匹配"},
        {QString::fromUtf16(u"\uFF23\uFF54\uFF52\uFF4C\uFF0B\uFF2F"), withO, "3 项匹配"},
        // Whole chords in any order of their modifiers.
        {"ctrl shift o", {"打开剪辑项目"}, "1 项匹配"},
        {"Shift+Ctrl+O", {"打开剪辑项目"}, "1 项匹配"},
        {"alt ctrl o", {"用播放位置设起点 / 终点"}, "1 项匹配"},
        {"Ctrl+Alt+O", {"用播放位置设起点 / 终点"}, "1 项匹配"},
        {"ctrl l", {"切换循环试听"}, "1 项匹配"},
        {"ctrl shift", withCtrlShift, "4 项匹配"},
        // Each modifier alone: the rows whose keys hold it.
        {"alt", withAlt, "4 项匹配"},
        {"option", withAlt, "4 项匹配"},
        {"ALT", withAlt, "4 项匹配"},
        {"f10", {"打开菜单"}, "1 项匹配"},
        {"shift", withShift, "6 项匹配"},
        {"Shift", withShift, "6 项匹配"},
        {"⇧", withShift, "6 项匹配"},
        {"space", {"播放 / 暂停"}, "1 项匹配"},
        {"空格", {"播放 / 暂停"}, "1 项匹配"},
        {"delete", {"切换当前段保留 / 删除"}, "1 项匹配"},
        {"Délete", {"切换当前段保留 / 删除"}, "1 项匹配"},
        {"循环", {"切换循环试听"}, "1 项匹配"},
        {"批量", {"切换一个区间的选择", "追加当前顺序的连续范围"}, "2 项匹配"},  // the group title
        {"−", {"缩放波形"}, "1 项匹配"},
        {"·", {"上一段 / 下一段并听原音", "听当前段原音 / 剪后", "切换当前段保留 / 删除"}, "3 项匹配"},
        {"shift ←", {"端点微调 0.1 秒"}, "1 项匹配"},
        {"添加手动删除区间", {"用播放位置设起点 / 终点"}, "1 项匹配"},  // in the note only
        {"qxz", {}, "0 项匹配"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        const auto kept = ShortcutReference::matches(c.query);
        EXPECT_EQ(actionsOf(kept), c.actions);
        for (const ShortcutGroup& group : kept) EXPECT_FALSE(group.rows.empty()) << group.title.toStdString();
        EXPECT_EQ(ShortcutReference::countText(c.query), c.count);
    }
}

// The sheet over a real window, opened as the window opens it.
class ShortcutSheet : public ::testing::Test {
  protected:
    QWidget window;
    ShortcutReference* sheet = nullptr;

    void SetUp() override {
        window.resize(900, 700);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window, test::kWaitDeadlineMilliseconds));
        sheet = new ShortcutReference(&window);
        sheet->open();
        ASSERT_TRUE(QTest::qWaitForWindowActive(sheet, test::kWaitDeadlineMilliseconds));
        ASSERT_TRUE(QTest::qWaitFor([&] { return field().hasFocus(); }, test::kWaitDeadlineMilliseconds));
    }

    QLineEdit& field() { return sheet->searchField(); }
    // A picture after the layouts have caught up with the last change.
    void shot(const std::string& name) {
        QCoreApplication::processEvents();
        saveShot(*sheet, name);
    }

    // The actions whose rows are on screen, in table order.
    std::vector<QString> shownActions() {
        std::vector<QString> shown;
        const auto labels = sheet->findChildren<QLabel*>();
        for (const QString& action : kAllActions)
            for (QLabel* label : labels)
                if (label->text() == action && label->isVisible()) shown.push_back(action);
        return shown;
    }
    int shownGroupTitles() {
        int shown = 0;
        for (QLabel* label : sheet->findChildren<QLabel*>())
            for (const ShortcutGroup& group : ShortcutReference::groups())
                if (label->text() == group.title && label->isVisible()) ++shown;
        return shown;
    }
};

TEST_F(ShortcutSheet, OpensWindowModalWithTheWholeTableAndTheSearchFocused) {
    // The fixture waited for the focus to reach the search field.
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->size(), QSize(560, 600));
    EXPECT_EQ(sheet->query(), QString());
    EXPECT_EQ(shownActions(), kAllActions);
    EXPECT_EQ(shownGroupTitles(), 5);
    EXPECT_EQ(sheet->countLabel().text(), "18 项操作");
    EXPECT_FALSE(sheet->clearButton().isVisible());
    EXPECT_FALSE(sheet->noMatchState().isVisible());
    EXPECT_EQ(field().placeholderText(), "搜索操作或按键");
    EXPECT_EQ(field().accessibleName(), "搜索快捷键");
    EXPECT_EQ(sheet->clearButton().accessibleName(), "清空快捷键搜索");
    // No Latin word on screen but the names of keys.
    for (QString text : visibleTexts(*sheet)) {
        for (const char* key : {"Ctrl", "Alt", "Shift", "Delete"}) text.remove(QLatin1String(key));
        const bool latinWord = text.contains(QRegularExpression(QStringLiteral("[A-Za-z]{2}")));
        EXPECT_FALSE(latinWord) << text.toStdString();
    }
    shot("shortcut-reference");
}

TEST_F(ShortcutSheet, TypingNarrowsTheListAndTheCountAndScrollsToTheTop) {
    QScrollBar& bar = *sheet->list().verticalScrollBar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar.maximum() > 0; }, test::kWaitDeadlineMilliseconds))
        << "the whole table overflows";
    bar.setValue(bar.maximum());
    shot("shortcut-reference-end");

    QTest::keyClicks(&field(), "shift");
    EXPECT_EQ(sheet->query(), "shift");
    EXPECT_EQ(shownActions(),
              (std::vector<QString>{"打开剪辑项目", "撤销 / 重做", "切换循环试听", "切换当前段保留 / 删除",
                                    "端点微调 0.1 秒", "追加当前顺序的连续范围"}));
    EXPECT_EQ(shownGroupTitles(), 4);
    EXPECT_EQ(sheet->countLabel().text(), "6 项匹配");
    EXPECT_TRUE(sheet->clearButton().isVisible());
    EXPECT_EQ(bar.value(), 0);
    shot("shortcut-reference-shift");

    QTest::keyClicks(&field(), "qq");
    EXPECT_TRUE(shownActions().empty());
    EXPECT_EQ(shownGroupTitles(), 0);
    EXPECT_TRUE(sheet->noMatchState().isVisible());
    EXPECT_EQ(sheet->countLabel().text(), "0 项匹配");
    shot("shortcut-reference-no-match");

    field().clear();
    QTest::keyClicks(&field(), "  ");
    EXPECT_EQ(shownActions(), kAllActions);
    EXPECT_EQ(sheet->countLabel().text(), "18 项匹配");
    EXPECT_TRUE(sheet->clearButton().isVisible());
    EXPECT_FALSE(sheet->noMatchState().isVisible());
}

// Only part of the table fits: the list scrolls from the keyboard, typed in the search field
// (where the focus stays, and Home and End still move the cursor) or in the list itself, the
// Tab stop after the search, which then shows its focus.
TEST_F(ShortcutSheet, TheListScrollsFromTheKeyboardInTheSearchAndAsATabStop) {
    QScrollBar& bar = *sheet->list().verticalScrollBar();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return bar.maximum() > bar.pageStep(); }, test::kWaitDeadlineMilliseconds))
        << "the whole table fits: nothing to scroll";
    const int line = bar.singleStep();
    const int page = bar.pageStep();
    const int end = bar.maximum();
    ASSERT_GT(line, 0);
    const struct {
        const char* name;
        Qt::Key key;
        int value;  // where the list is after the key, from its top
    } keys[] = {
        {"Down", Qt::Key_Down, line},      {"Down again", Qt::Key_Down, 2 * line},
        {"Up", Qt::Key_Up, line},          {"Page Down", Qt::Key_PageDown, line + page},
        {"Page Up", Qt::Key_PageUp, line}, {"End", Qt::Key_End, end},
        {"Home", Qt::Key_Home, 0},
    };
    for (QWidget* target : {static_cast<QWidget*>(&field()), static_cast<QWidget*>(&sheet->list())}) {
        SCOPED_TRACE(target == &field() ? "in the search field" : "in the list");
        if (target == &sheet->list()) {
            // Tab from the (empty) search reaches the list; its ring shows it.
            QTest::keyClick(&field(), Qt::Key_Tab);
            ASSERT_TRUE(sheet->list().hasFocus());
            QCoreApplication::processEvents();
            EXPECT_TRUE(studioMarkAround(grabbed(*sheet), placeIn(sheet->list(), *sheet)))
                << "no focus ring around the list";
            shot("shortcut-reference-list-focused");
        }
        bar.setValue(0);
        for (const auto& k : keys) {
            SCOPED_TRACE(k.name);
            QTest::keyClick(target, k.key);
            EXPECT_EQ(bar.value(), std::min(k.value, end));
            EXPECT_TRUE(target->hasFocus());
        }
    }
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&sheet->list())->text(QAccessible::Name), "快捷键列表");

    // In the field Home and End keep their own meaning as well; a chord that selects text does
    // not scroll.
    field().setFocus(Qt::TabFocusReason);
    QTest::keyClicks(&field(), "  ");
    ASSERT_EQ(sheet->countLabel().text(), "18 项匹配");
    QTest::keyClick(&field(), Qt::Key_Home);
    EXPECT_EQ(field().cursorPosition(), 0);
    QTest::keyClick(&field(), Qt::Key_End);
    EXPECT_EQ(field().cursorPosition(), 2);
    EXPECT_EQ(bar.value(), end);
    QTest::keyClick(&field(), Qt::Key_Home, Qt::ShiftModifier);
    EXPECT_EQ(bar.value(), end);
    EXPECT_EQ(field().selectedText(), "  ");
}

TEST_F(ShortcutSheet, TheClearButtonEmptiesTheSearchAndKeepsTheFocusThere) {
    QTest::keyClicks(&field(), "cmd s");
    ASSERT_EQ(shownActions(), std::vector<QString>{"保存剪辑项目"});

    QTest::mouseClick(&sheet->clearButton(), Qt::LeftButton);
    EXPECT_EQ(sheet->query(), QString());
    EXPECT_TRUE(field().hasFocus());
    EXPECT_FALSE(sheet->clearButton().isVisible());
    EXPECT_EQ(shownActions(), kAllActions);
    EXPECT_EQ(sheet->countLabel().text(), "18 项操作");

    // Reached from the keyboard the button holds the focus when pressed; clearing hands it back.
    QTest::keyClicks(&field(), "alt");
    sheet->clearButton().setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(sheet->clearButton().hasFocus());
    QTest::keyClick(&sheet->clearButton(), Qt::Key_Space);
    EXPECT_EQ(sheet->query(), QString());
    EXPECT_TRUE(field().hasFocus());
}

// The keys' face tells the letter O from the digit 0 ("Ctrl+O" beside "Ctrl+Alt+1"); its Latin
// letters come from DejaVu Sans Mono, whose zero is marked inside.
TEST_F(ShortcutSheet, TheKeysAreSetInAFaceThatTellsOFromZero) {
    int keyLabels = 0;
    for (QLabel* label : sheet->findChildren<QLabel*>()) {
        if (label->text() != "Ctrl+O" &&
            label->text() != QString::fromUtf16(u"O / R  \u00B7  Ctrl+Alt+1 / Ctrl+Alt+2"))
            continue;
        ++keyLabels;
        EXPECT_EQ(QFontInfo(label->font()).family(), "DejaVu Sans Mono") << label->text().toStdString();
        EXPECT_TRUE(QFontInfo(label->font()).fixedPitch());
    }
    EXPECT_EQ(keyLabels, 2);
}

// A screen reader finds Ctrl+F's control by its name and can press it; it is no stop of the
// keyboard's tab order and draws nothing.
TEST_F(ShortcutSheet, TheFindShortcutIsANamedButtonForScreenReaders) {
    QAccessibleInterface* found = nullptr;
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        for (int i = 0; i < node->childCount(); ++i) {
            QAccessibleInterface* child = node->child(i);
            if (!child) continue;
            if (child->text(QAccessible::Name) == "查找快捷键") found = child;
            walk(child);
        }
    };
    walk(QAccessible::queryAccessibleInterface(sheet));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->object(), &sheet->findButton());
    EXPECT_EQ(found->role(), QAccessible::Button);
    EXPECT_FALSE(found->state().invisible);
    EXPECT_FALSE(found->state().disabled);
    EXPECT_EQ(sheet->findButton().focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(sheet->findButton().shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F));

    sheet->closeButton().setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(sheet->closeButton().hasFocus());
    QAccessibleActionInterface* actions = found->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(QTest::qWaitFor([&] { return field().hasFocus(); }, test::kWaitDeadlineMilliseconds));
    EXPECT_EQ(sheet->query(), QString());
}

TEST_F(ShortcutSheet, CtrlFReturnsTheFocusToTheSearch) {
    sheet->closeButton().setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(sheet->closeButton().hasFocus());
    QTest::keyClick(&sheet->closeButton(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(field().hasFocus());
    EXPECT_EQ(sheet->query(), QString()) << "the shortcut types nothing";
    EXPECT_TRUE(sheet->isVisible());
}

// Return and Enter in the field keep the sheet; Escape and "关闭" close it.
TEST_F(ShortcutSheet, OnlyEscapeAndTheCloseButtonCloseTheSheet) {
    struct Case {
        const char* name;
        std::function<void(ShortcutReference&)> act;
        bool closes;
    };
    const Case cases[] = {
        {"Return in the field",
         [](ShortcutReference& s) { QTest::keyClick(&s.searchField(), Qt::Key_Return); }, false},
        {"Enter in the field",
         [](ShortcutReference& s) { QTest::keyClick(&s.searchField(), Qt::Key_Enter, Qt::KeypadModifier); },
         false},
        {"Return with a search",
         [](ShortcutReference& s) {
             QTest::keyClicks(&s.searchField(), "cmd s");
             QTest::keyClick(&s.searchField(), Qt::Key_Return);
         },
         false},
        {"Escape in the field",
         [](ShortcutReference& s) { QTest::keyClick(&s.searchField(), Qt::Key_Escape); }, true},
        {"the close button",
         [](ShortcutReference& s) { QTest::mouseClick(&s.closeButton(), Qt::LeftButton); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto fresh = std::make_unique<ShortcutReference>(&window);
        QSignalSpy finished(fresh.get(), &QDialog::finished);
        fresh->open();
        ASSERT_TRUE(QTest::qWaitForWindowActive(fresh.get(), test::kWaitDeadlineMilliseconds));
        ASSERT_TRUE(QTest::qWaitFor([&] { return fresh->searchField().hasFocus(); },
                                    test::kWaitDeadlineMilliseconds));
        c.act(*fresh);
        if (c.closes) {
            EXPECT_EQ(finished.size(), 1);
            EXPECT_FALSE(fresh->isVisible());
        } else {
            EXPECT_TRUE(finished.isEmpty());
            EXPECT_TRUE(fresh->isVisible());
        }
    }
}

}  // namespace
}  // namespace talvian::test
