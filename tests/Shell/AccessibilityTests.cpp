// Every control a screen reader meets, read through Qt's accessibility interfaces exactly as an
// assistive technology walks them from the application down: on the start screen (with and
// without an edit to resume), in the editor, in each panel and in each popover. Each control
// has a name saying what it does, buttons are buttons, checkable controls say whether they are
// checked, and the popovers are windows of the application.

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <functional>
#include <map>
#include <ostream>
#include <set>

#include <nlohmann/json.hpp>

#include "AccessibleEvents.h"
#include "Analysis/SourceRelocation.h"
#include "HandoffFixtures.h"
#include "Kit/QtText.h"
#include "Kit/StudioControls.h"
#include "Kit/StudioLabel.h"
#include "Kit/StudioPopover.h"
#include "MediaTestSupport.h"
#include "Model/ProjectFiles.h"
#include "NameCases.h"
#include "Panels/DetectionSettingsPanel.h"
#include "Panels/ExportPanel.h"
#include "Panels/FilePanel.h"
#include "Panels/ModalPanels.h"
#include "Player/FakePlayer.h"
#include "Shell/EditorView.h"
#include "Shell/FooterBar.h"
#include "Shell/HeaderBar.h"
#include "Shell/RecentSessionsMenu.h"
#include "Shell/TimelineArea.h"
#include "Shell/WorkspaceView.h"
#include "ShellFixture.h"
#include "Update/UpdateService.h"
#include "Views/PauseListPanel.h"
#include "Views/PauseListView.h"
#include "Views/WaveformBoundaryHandle.h"
#include "Views/WaveformView.h"

namespace talvian::test {
namespace {

using Role = QAccessible::Role;

// What a screen reader hears of a control: its name, its role, for a checkable control whether
// it is checked, and for one that shows or hides more whether it is expanded.
struct Control {
    std::string name;
    Role role;
    std::optional<bool> checked;
    std::optional<bool> expanded = std::nullopt;
    bool operator==(const Control&) const = default;
};

void PrintTo(const Control& control, std::ostream* out) {
    *out << '{' << control.name << ", role " << static_cast<int>(control.role);
    if (control.checked) *out << (*control.checked ? ", checked" : ", unchecked");
    if (control.expanded) *out << (*control.expanded ? ", expanded" : ", collapsed");
    *out << '}';
}

constexpr Role kButton = QAccessible::Button;
constexpr Role kCheckBox = QAccessible::CheckBox;
constexpr Role kRadio = QAccessible::RadioButton;
constexpr Role kMenu = QAccessible::ButtonMenu;
constexpr Role kField = QAccessible::EditableText;
constexpr Role kSlider = QAccessible::Slider;
constexpr Role kItem = QAccessible::ListItem;
constexpr Role kList = QAccessible::List;

bool interactive(Role role) {
    switch (role) {
        case QAccessible::Button:
        case QAccessible::CheckBox:
        case QAccessible::RadioButton:
        case QAccessible::ButtonMenu:
        case QAccessible::ComboBox:
        case QAccessible::EditableText:
        case QAccessible::Slider:
        case QAccessible::SpinBox:
        case QAccessible::ListItem:
        case QAccessible::List:
        case QAccessible::Link:
            return true;
        default:
            return false;
    }
}

// A control is what has a control's role, is a button or a field, or takes the keyboard focus
// (other than `except`, the window's own key handler, and texts that can be selected).
bool isControl(QAccessibleInterface& accessible, const QObject* except) {
    QObject* object = accessible.object();
    if (object != nullptr && object == except) return false;
    if (accessible.role() == QAccessible::StaticText) return false;
    return interactive(accessible.role()) || qobject_cast<QAbstractButton*>(object) != nullptr ||
           qobject_cast<QLineEdit*>(object) != nullptr || accessible.state().focusable;
}

// The controls under `root` that are on screen, in the order a screen reader walks them.
void collect(QAccessibleInterface* root, const QObject* except, std::vector<QAccessibleInterface*>& found) {
    for (int i = 0; i < root->childCount(); ++i) {
        QAccessibleInterface* child = root->child(i);
        if (child == nullptr || !child->isValid() || child->state().invisible) continue;
        EXPECT_EQ(child->parent(), root) << child->text(QAccessible::Name).toStdString();
        EXPECT_EQ(root->indexOfChild(child), i) << child->text(QAccessible::Name).toStdString();
        if (isControl(*child, except)) found.push_back(child);
        collect(child, except, found);
    }
}

Control heard(QAccessibleInterface& accessible) {
    const QAccessible::State state = accessible.state();
    // Qt reports push buttons as Button.
    return {accessible.text(QAccessible::Name).toStdString(), accessible.role(),
            state.checkable ? std::optional<bool>(state.checked) : std::nullopt,
            state.expandable ? std::optional<bool>(state.expanded) : std::nullopt};
}

QAccessibleInterface* application() {
    return QAccessible::queryAccessibleInterface(qApp);
}

class AccessibilityTest : public ShellTest {
  protected:
    // The controls under `root`, each checked against the rules every control follows.
    std::vector<Control> controls(QAccessibleInterface* root) {
        std::vector<QAccessibleInterface*> found;
        collect(root, &view(), found);
        std::vector<Control> result;
        for (QAccessibleInterface* accessible : found) {
            const Control control = heard(*accessible);
            SCOPED_TRACE(testing::PrintToString(control));
            EXPECT_FALSE(control.name.empty()) << "a control without a name";
            EXPECT_TRUE(interactive(control.role)) << "a control without a control's role";
            const bool button = control.role == kButton || control.role == kCheckBox ||
                                control.role == kRadio || control.role == kMenu;
            if (qobject_cast<QAbstractButton*>(accessible->object())) {
                EXPECT_TRUE(button);
            }
            if (control.role == kCheckBox || control.role == kRadio) {
                EXPECT_TRUE(control.checked.has_value()) << "not checkable";
            }
            // What a button does, a screen reader can do.
            const QAccessible::State state = accessible->state();
            if (button && !state.disabled) {
                QAccessibleActionInterface* actions = accessible->actionInterface();
                EXPECT_NE(actions, nullptr);
                const QStringList names = actions ? actions->actionNames() : QStringList();
                EXPECT_TRUE(names.contains(QAccessibleActionInterface::pressAction()) ||
                            names.contains(QAccessibleActionInterface::toggleAction()))
                    << names.join(',').toStdString();
            }
            result.push_back(control);
        }
        return result;
    }
    std::vector<Control> windowControls() {
        return controls(QAccessible::queryAccessibleInterface(mainWindow.get()));
    }

    // The application's windows that are popovers, by name.
    std::vector<std::string> popoverWindows() {
        std::vector<std::string> names;
        QAccessibleInterface* app = application();
        for (int i = 0; i < app->childCount(); ++i) {
            QAccessibleInterface* window = app->child(i);
            if (window == nullptr || !qobject_cast<StudioPopover*>(window->object())) continue;
            EXPECT_EQ(window->role(), QAccessible::Dialog);
            EXPECT_EQ(window->parent(), app);
            EXPECT_EQ(app->indexOfChild(window), i);
            names.push_back(window->text(QAccessible::Name).toStdString());
        }
        return names;
    }
    QAccessibleInterface* popoverWindow(const std::string& name) {
        QAccessibleInterface* app = application();
        for (int i = 0; i < app->childCount(); ++i) {
            QAccessibleInterface* window = app->child(i);
            if (window && window->text(QAccessible::Name).toStdString() == name) return window;
        }
        return nullptr;
    }

    // The control named `name` under `root`, as a screen reader finds it.
    QAccessibleInterface* find(QAccessibleInterface* root, const std::string& name) {
        std::vector<QAccessibleInterface*> found;
        collect(root, &view(), found);
        for (QAccessibleInterface* accessible : found)
            if (accessible->text(QAccessible::Name).toStdString() == name) return accessible;
        return nullptr;
    }
    // Runs the action of the control named `name` in the window, as a screen reader would.
    void act(const std::string& name, const QString& action) {
        QAccessibleInterface* control = find(QAccessible::queryAccessibleInterface(mainWindow.get()), name);
        ASSERT_NE(control, nullptr) << name;
        ASSERT_NE(control->actionInterface(), nullptr) << name;
        ASSERT_TRUE(control->actionInterface()->actionNames().contains(action))
            << name << " " << control->actionInterface()->actionNames().join(',').toStdString()
            << " disabled " << control->state().disabled;
        control->actionInterface()->doAction(action);
    }
    static void settle() {
        for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    }
    // The editor over a loaded recording whose preview is ready, the first pause under review.
    void openEditor() {
        showWindow();
        open(sourceA);
        players.last()->finishLoading(10);
        ASSERT_TRUE(waitUntil([&] { return workspace->playback().previewReady; }));
        workspace->selectCutRow(workspace->document().project->cuts.at(0).id, false, false);
        settle();
    }
};

const std::vector<Control> kHeader = {
    {"撤销", kButton, {}},
    {"重做", kButton, {}},
    {"导出", kButton, {}},
};

std::vector<Control> joined(std::vector<Control> first, const std::vector<Control>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

TEST_F(AccessibilityTest, StartScreenWithAndWithoutAnEditToResume) {
    showWindow();
    const std::vector<Control> invitation = {
        {"选择文件…", kButton, {}},
        {"试用示例", kButton, {}},
        {"打开剪辑项目…", kButton, {}},
    };
    EXPECT_EQ(windowControls(), joined(kHeader, invitation));
    // The keyboard starts on what the screen offers first: a file to choose, or the edit that
    // waits, whose name says so.
    const auto firstFocus = [&] {
        mainWindow->activateWindow();
        EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() != nullptr; }));
        settle();
        QWidget* focus = QApplication::focusWidget();
        return focus ? focus->accessibleName().isEmpty()
                           ? qobject_cast<QAbstractButton*>(focus)->text().toStdString()
                           : focus->accessibleName().toStdString()
                     : std::string();
    };
    EXPECT_EQ(firstFocus(), "选择文件…");

    // Three recordings edited; a fresh window over the same backup offers the last and two
    // before it.
    const auto sourceC = folder / "c.wav";
    writeFile(sourceC, "c");
    for (const auto& source : {sourceA, sourceB, sourceC}) open(source);
    mainWindow.reset();
    workspace.reset();
    workspace = makeWorkspace();
    showWindow();
    ASSERT_EQ(workspace->document().sessionBackupName, "c.wav");
    ASSERT_GE(workspace->document().recentSessions.size(), 2u);
    // The names are read without the isolate marks the rows draw around them.
    std::vector<Control> resume = {{"继续上次剪辑：c.wav", kButton, {}}};
    for (std::size_t i = 0; i < 2; ++i)
        resume.push_back(
            {spokenText(qt(workspace->document().recentSessions[i].menuLabel())).toStdString(), kButton, {}});
    EXPECT_EQ(windowControls(), joined(joined(kHeader, invitation), resume));
    EXPECT_EQ(firstFocus(), "继续上次剪辑：c.wav");

    // The named row does what it says.
    act("继续上次剪辑：c.wav", QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy && workspace->document().project; }));
    EXPECT_EQ(workspace->document().source, sourceC);
}

TEST_F(AccessibilityTest, EditorWithEveryRowAndItsPopovers) {
    openEditor();
    const std::vector<Control> editor = {
        {"播放或暂停", kButton, {}},
        {"跳转到原片时间", kButton, {}},
        {"跳过切点", kCheckBox, false},
        {"预览结果", kButton, {}},
        {"播放速度", kMenu, {}},
        {"循环", kCheckBox, false},
        {"按时间", kMenu, {}},
        {"选择", kButton, {}},
        {"更多停顿操作", kMenu, {}},
        // The list is a Tab stop; each pause is an item that reads its time, length and
        // decision and is checked like its mark; the reviewed one holds the row's controls.
        {"停顿列表", kList, {}},
        {"00:01.0，1.0 秒，待删除", kItem, true},
        {"切换保留或删除", kCheckBox, true},
        {"00:01.0", kButton, {}},
        {"听原音", kButton, {}},
        {"听剪后", kButton, {}},
        {"保留此停顿", kButton, {}},
        {"起点", kField, {}},
        {"终点", kField, {}},
        {"00:04.0，1.5 秒，待删除", kItem, true},
        {"00:07.0，0.5 秒，待删除", kItem, true},
        {"检测设置", kButton, {}},
        {"添加切点", kButton, {}},
        {"缩小波形", kButton, {}},
        {"放大波形", kButton, {}},
        {"波形向前半页", kButton, {}},
        {"波形向后半页", kButton, {}},
        {"当前段", kButton, {}},
        {"适配", kButton, {}},
        {"拖动调整起点，点击精确输入", kSlider, {}},
        {"拖动调整终点，点击精确输入", kSlider, {}},
    };
    EXPECT_EQ(windowControls(), joined(kHeader, editor));
    EXPECT_EQ(find(QAccessible::queryAccessibleInterface(mainWindow.get()), "拖动调整起点，点击精确输入")
                  ->text(QAccessible::Value),
              QStringLiteral("1.0000 秒"));
    EXPECT_EQ(popoverWindows(), std::vector<std::string>{});

    // Each popover, opened as a screen reader opens it, is a window of the application with
    // its own named controls; closed, it is gone from the list.
    struct Popover {
        std::string opener;
        std::string window;
        std::vector<Control> controls;
    };
    const Popover popovers[] = {
        {"添加切点",
         "添加切点",
         {{"起点", kField, {}},
          {"取起点", kButton, {}},
          {"终点", kField, {}},
          {"取终点", kButton, {}},
          {"听原音", kButton, {}},
          {"听剪后", kButton, {}},
          {"添加", kButton, {}}}},
        {"拖动调整起点，点击精确输入",
         "调整区间边界",
         {{"调整起点秒数", kField, {}},
          {"调整终点秒数", kField, {}},
          {"听原音", kButton, {}},
          {"听剪后", kButton, {}},
          {"取消", kButton, {}},
          {"应用", kButton, {}}}},
        {"跳转到原片时间",
         "跳转到原片时间",
         {{"秒 / 分:秒", kField, {}}, {"取消", kButton, {}}, {"跳转", kButton, {}}}},
    };
    for (const Popover& popover : popovers) {
        SCOPED_TRACE(popover.window);
        act(popover.opener, QAccessibleActionInterface::pressAction());
        ASSERT_TRUE(waitUntil([&] { return popoverWindow(popover.window) != nullptr; }));
        EXPECT_EQ(popoverWindows(), std::vector<std::string>{popover.window});
        QAccessibleInterface* window = popoverWindow(popover.window);
        EXPECT_EQ(controls(window), popover.controls);
        auto* widget = qobject_cast<QWidget*>(window->object());
        ASSERT_NE(widget, nullptr);
        widget->close();
        settle();
        EXPECT_EQ(popoverWindows(), std::vector<std::string>{});
    }
}

TEST_F(AccessibilityTest, OnePopoverAtATimeAlsoWhenAScreenReaderPressesTheOpeners) {
    openEditor();
    // Each press opens its popover over the one before, which closes: only one is listed.
    for (const auto& [opener, window] :
         std::vector<std::pair<std::string, std::string>>{{"添加切点", "添加切点"},
                                                          {"跳转到原片时间", "跳转到原片时间"},
                                                          {"拖动调整起点，点击精确输入", "调整区间边界"},
                                                          {"添加切点", "添加切点"}}) {
        SCOPED_TRACE(window);
        act(opener, QAccessibleActionInterface::pressAction());
        ASSERT_TRUE(waitUntil([&] { return popoverWindow(window) != nullptr; }));
        settle();
        EXPECT_EQ(popoverWindows(), std::vector<std::string>{window});
    }
    qobject_cast<QWidget*>(popoverWindow("添加切点")->object())->close();
    settle();
    EXPECT_EQ(popoverWindows(), std::vector<std::string>{});
}

TEST_F(AccessibilityTest, TheHeaderReadsTheWholeNameOfTheRecordingAsItChanges) {
    showWindow();
    auto* title = view().header().findChild<ElidedLabel*>();
    ASSERT_NE(title, nullptr);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(title);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::StaticText);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Talvian"));

    // A name too long for the header is elided on screen and read whole.
    const std::string longName = "第一次试讲 " + std::string(160, 'x') + " 定稿.wav";
    writeFile(folder / longName, "x");
    open(folder / longName);
    ASSERT_NE(title->shownText(), title->text()) << "the name fits: nothing is elided";
    EXPECT_EQ(accessible->text(QAccessible::Name).toStdString(), longName);
    open(sourceB);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("b.wav"));
}

// Every description under `root` (shown or not), with the name of what it describes.
void collectDescriptions(QAccessibleInterface* root, std::vector<std::pair<QString, QString>>& found,
                         int depth = 0) {
    if (root == nullptr || depth > 40) return;
    const QString description = root->text(QAccessible::Description);
    if (!description.isEmpty()) found.emplace_back(root->text(QAccessible::Name), description);
    for (int i = 0; i < root->childCount(); ++i) collectDescriptions(root->child(i), found, depth + 1);
}

TEST_F(AccessibilityTest, DescriptionsAreThePlainWordsOfTheTooltipsNeverTheirMarkup) {
    // Names that look like markup, in the recording, the output folder and an earlier edit.
    const auto odd = folder / "<b>x & y.wav";
    const auto output = folder / "<i>成片";
    workspace = std::make_unique<Workspace>(players, backupURL,
                                            std::vector<std::string>{"Talvian", "--output", output.string()},
                                            analysis.analyzer());
    workspace->setWindow(&window);
    workspace->setDesktopServices(&desktop);
    writeFile(odd, "x");
    showWindow();
    open(odd);
    RecentSessionsMenu menu(*workspace);

    QAccessibleInterface* title =
        QAccessible::queryAccessibleInterface(view().header().findChild<ElidedLabel*>());
    EXPECT_EQ(title->text(QAccessible::Name), QStringLiteral("<b>x & y.wav"));
    EXPECT_EQ(title->text(QAccessible::Description).toStdString(), odd.string());
    view().setModal(ModalPanel::exportPanel);
    settle();
    std::vector<std::pair<QString, QString>> descriptions;
    collectDescriptions(QAccessible::queryAccessibleInterface(mainWindow.get()), descriptions);

    // Another recording replaces the edit, which the menu of recent edits now lists.
    open(sourceB);
    QAccessibleInterface* items = QAccessible::queryAccessibleInterface(&menu);
    QAccessibleInterface* earlier = nullptr;
    for (int i = 0; i < items->childCount(); ++i)
        if (items->child(i)->text(QAccessible::Name).contains(QStringLiteral("<b>x & y.wav")))
            earlier = items->child(i);
    ASSERT_NE(earlier, nullptr);
    EXPECT_EQ(earlier->role(), QAccessible::MenuItem);
    EXPECT_EQ(earlier->text(QAccessible::Description).toStdString(), odd.string());
    collectDescriptions(items, descriptions);

    const QString folderPath = QString::fromStdString(output.string());
    EXPECT_TRUE(std::any_of(descriptions.begin(), descriptions.end(), [&](const auto& described) {
        return described.second == folderPath;
    })) << "the output folder is described by its path";
    for (const auto& [name, description] : descriptions) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(description.startsWith(QStringLiteral("<p")) ||
                     description.contains(QStringLiteral("&lt;")) ||
                     description.contains(QStringLiteral("&amp;")))
            << description.toStdString();
        EXPECT_FALSE(description.startsWith(QChar(0x2068)) || description.endsWith(QChar(0x2069)))
            << description.toStdString();
    }
    // The drawn tooltips stay literal.
    EXPECT_EQ(shownToolTip(view().header().findChild<ElidedLabel*>()->toolTip()),
              QStringLiteral("\u2068") + QString::fromStdString(sourceB.string()) + QStringLiteral("\u2069"));
    view().setModal(std::nullopt);
    settle();
}

TEST_F(AccessibilityTest, TheListsItemsActLikeTheirRows) {
    openEditor();
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(mainWindow.get());
    const Uuid second = workspace->document().project->cuts.at(1).id;

    // Toggling a painted row flips its pause, its checked state and the decision it reads;
    // pressing it reviews it, and the item holds the row widget from then on.
    act("00:04.0，1.5 秒，待删除", QAccessibleActionInterface::toggleAction());
    settle();
    EXPECT_FALSE(workspace->document().project->cuts.at(1).remove);
    EXPECT_EQ(heard(*find(window, "00:04.0，1.5 秒，保留")),
              (Control{"00:04.0，1.5 秒，保留", kItem, false}));
    act("00:04.0，1.5 秒，保留", QAccessibleActionInterface::pressAction());
    settle();
    EXPECT_EQ(workspace->review().reviewID, second);
    QAccessibleInterface* row = find(window, "00:04.0，1.5 秒，保留");
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->childCount(), 1);
    EXPECT_EQ(row->child(0)->object(), &view().editor().findChild<PauseListView*>()->rowWidget());
    EXPECT_EQ(heard(*find(window, "删除此停顿")), (Control{"删除此停顿", kButton, {}}));

    // The mark of the row widget is checked with its checkmark: in batch mode, with the batch.
    act("切换保留或删除", QAccessibleActionInterface::toggleAction());
    ASSERT_TRUE(waitUntil([&] { return workspace->document().project->cuts.at(1).remove; }));
    settle();
    EXPECT_EQ(heard(*find(window, "切换保留或删除")), (Control{"切换保留或删除", kCheckBox, true}));
    workspace->beginBatchSelection();
    settle();
    EXPECT_EQ(heard(*find(window, "选择区间")), (Control{"选择区间", kCheckBox, false}));
    // There an item's checked state is its selection, which its name says too.
    EXPECT_EQ(heard(*find(window, "00:07.0，0.5 秒，待删除，未选中")),
              (Control{"00:07.0，0.5 秒，待删除，未选中", kItem, false}));
    act("00:07.0，0.5 秒，待删除，未选中", QAccessibleActionInterface::toggleAction());
    settle();
    EXPECT_EQ(workspace->review().batchIDs, std::set<Uuid>{workspace->document().project->cuts.at(2).id});
    EXPECT_TRUE(workspace->document().project->cuts.at(2).remove) << "in batch mode only the batch changes";
    QAccessibleInterface* selected = find(window, "00:07.0，0.5 秒，待删除，已选中");
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(heard(*selected), (Control{"00:07.0，0.5 秒，待删除，已选中", kItem, true}));

    // A new analysis lists new pauses: the items read the new list.
    workspace->resetBatchSelection();
    analysis.cuts = [](const CutOptions&) { return std::vector<CutRegion>{CutRegion(3, 3.5, false)}; };
    CutOptions options = workspace->detection().cutOptions;
    options.minimumSilence = 1.5;
    workspace->setCutOptions(options);
    workspace->analyze();
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy && !workspace->guards().needsAnalysis; }));
    settle();
    EXPECT_EQ(find(window, "00:04.0，1.5 秒，待删除"), nullptr);
    QAccessibleInterface* list =
        QAccessible::queryAccessibleInterface(view().editor().findChild<PauseListView*>());
    ASSERT_EQ(list->childCount(), 1);
    EXPECT_EQ(list->child(0)->text(QAccessible::Name).toStdString(), "00:03.0，0.5 秒，保留");
}

TEST_F(AccessibilityTest, ThePauseListIsANamedTabStopThatTakesTheKeysWhenTheEditorComes) {
    showWindow();
    mainWindow->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() != nullptr; }));
    PauseListView& listView = view().editor().pauseList().list();
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&listView);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(list->text(QAccessible::Name), QStringLiteral("停顿列表"));
    EXPECT_TRUE(list->state().focusable);
    // Reached with Tab, never taken by a click, so the space bar still plays after one.
    EXPECT_EQ(listView.focusPolicy(), Qt::TabFocus);

    // The editor replaces the start screen: the review has the keys, and with them the focus
    // is on the pause under review.
    makeMedia("-f lavfi -i sine=f=440:r=48000:d=10", sourceA);
    open(sourceA);
    players.last()->finishLoading(10);
    ASSERT_TRUE(waitUntil([&] { return workspace->playback().previewReady; }));
    EXPECT_EQ(QApplication::focusWidget(), &listView);
    EXPECT_TRUE(list->state().focused);
    workspace->selectCutRow(workspace->document().project->cuts.at(1).id, false, false);
    settle();
    ASSERT_NE(list->focusChild(), nullptr);
    EXPECT_EQ(list->focusChild(), list->child(1));
    EXPECT_EQ(list->child(1)->text(QAccessible::Name), QStringLiteral("00:04.0，1.5 秒，待删除"));
    EXPECT_TRUE(list->child(1)->state().focused);
    EXPECT_FALSE(list->child(0)->state().focused);
    saveShot(*mainWindow, "pause-list-focused");

    // Tab goes on from the list into the reviewed pause's controls, and Shift+Tab back.
    QTest::keyClick(&listView, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), &listView.rowWidget().markButton());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), &listView);
}

TEST_F(AccessibilityTest, EachPanel) {
    openEditor();
    struct Panel {
        ModalPanel modal;
        std::string name;    // the panel's title, read as a dialog's name
        std::string opener;  // a button that shows the rest of the panel, pressed first
        std::vector<Control> controls;
    };
    const Panel panels[] = {
        {ModalPanel::settings,
         "检测设置",
         "高级",
         {{"关闭", kButton, {}},
          {"轻柔", kRadio, false},
          {"自然", kRadio, true},
          {"紧凑", kRadio, false},
          {"高级", kButton, {}, true},
          {"手动阈值", kRadio, true},
          {"自动（测试版）", kRadio, false},
          {"静音阈值（dB）", kSlider, {}},
          {"最短停顿（秒）", kSlider, {}},
          {"保留边缘（秒）", kSlider, {}},
          {"两侧分别保留", kCheckBox, false},
          {"重置", kButton, {}},
          {"取消", kButton, {}},
          {"应用", kButton, {}}}},
        {ModalPanel::exportPanel,
         "导出",
         "",
         {{"M4A", kRadio, true},
          {"WAV", kRadio, false},
          {"更改…", kButton, {}},
          {"打开文件夹", kButton, {}},
          {"导出到其他剪辑软件…", kButton, {}},
          {"取消", kButton, {}},
          {"导出", kButton, {}}}},
    };
    for (const Panel& panel : panels) {
        SCOPED_TRACE(static_cast<int>(panel.modal));
        view().setModal(panel.modal);
        settle();
        ASSERT_NE(view().panel(), nullptr);
        QAccessibleInterface* root = QAccessible::queryAccessibleInterface(view().panel());
        EXPECT_EQ(root->role(), QAccessible::Dialog);
        EXPECT_EQ(root->text(QAccessible::Name).toStdString(), panel.name);
        if (!panel.opener.empty()) {
            QAccessibleInterface* opener = find(root, panel.opener);
            ASSERT_NE(opener, nullptr);
            opener->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            settle();
        }
        EXPECT_EQ(controls(root), panel.controls);
        // Every choice is reached with the keyboard too.
        for (const Control& control : panel.controls) {
            if (control.role != kRadio) continue;
            SCOPED_TRACE(control.name);
            EXPECT_TRUE(find(root, control.name)->state().focusable);
        }
        view().setModal(std::nullopt);
        settle();
    }
}

TEST_F(AccessibilityTest, AChoicePressedByAScreenReaderIsTheCheckedOneOfItsGroup) {
    openEditor();
    struct Press {
        ModalPanel modal;
        std::string choice;
        // The group's choices and whether each is checked afterwards.
        std::vector<Control> group;
    };
    // Pressing the chosen one again keeps it checked; the last press of a panel is undone by
    // closing it, so each panel starts from the controller's state.
    const Press presses[] = {
        {ModalPanel::settings,
         "紧凑",
         {{"轻柔", kRadio, false}, {"自然", kRadio, false}, {"紧凑", kRadio, true}}},
        {ModalPanel::settings,
         "紧凑",
         {{"轻柔", kRadio, false}, {"自然", kRadio, false}, {"紧凑", kRadio, true}}},
        {ModalPanel::settings,
         "轻柔",
         {{"轻柔", kRadio, true}, {"自然", kRadio, false}, {"紧凑", kRadio, false}}},
        {ModalPanel::settings,
         "自动（测试版）",
         {{"手动阈值", kRadio, false}, {"自动（测试版）", kRadio, true}}},
        {ModalPanel::settings,
         "自动（测试版）",
         {{"手动阈值", kRadio, false}, {"自动（测试版）", kRadio, true}}},
        {ModalPanel::settings, "手动阈值", {{"手动阈值", kRadio, true}, {"自动（测试版）", kRadio, false}}},
        {ModalPanel::settings, "手动阈值", {{"手动阈值", kRadio, true}, {"自动（测试版）", kRadio, false}}},
        {ModalPanel::exportPanel, "WAV", {{"M4A", kRadio, false}, {"WAV", kRadio, true}}},
        {ModalPanel::exportPanel, "WAV", {{"M4A", kRadio, false}, {"WAV", kRadio, true}}},
        {ModalPanel::exportPanel, "M4A", {{"M4A", kRadio, true}, {"WAV", kRadio, false}}},
    };
    for (const Press& press : presses) {
        SCOPED_TRACE(press.choice);
        if (view().modal() != press.modal) {
            view().setModal(press.modal);
            settle();
        }
        ASSERT_NE(view().panel(), nullptr);
        QAccessibleInterface* root = QAccessible::queryAccessibleInterface(view().panel());
        if (press.modal == ModalPanel::settings && !find(root, "手动阈值")) {
            find(root, "高级")->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            settle();
        }
        QAccessibleInterface* choice = find(root, press.choice);
        ASSERT_NE(choice, nullptr);
        ASSERT_NE(choice->actionInterface(), nullptr);
        choice->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        settle();
        std::vector<Control> group;
        for (const Control& expected : press.group) {
            QAccessibleInterface* member = find(root, expected.name);
            ASSERT_NE(member, nullptr) << expected.name;
            group.push_back(heard(*member));
        }
        EXPECT_EQ(group, press.group);
    }
    EXPECT_EQ(workspace->exports().audioOutputFormat, AudioOutputFormat::m4a);
    view().setModal(std::nullopt);
    settle();
}

TEST_F(AccessibilityTest, TheControlsThatOnlySomeStatesShow) {
    openEditor();

    // Batch mode: the bar's links, and the reviewed row without its details, its mark selecting.
    workspace->beginBatchSelection();
    workspace->toggleBatchCut(workspace->document().project->cuts.at(1).id, false);
    settle();
    const std::vector<Control> all = windowControls();
    std::vector<Control> pauseList(std::find(all.begin(), all.end(), Control{"按时间", kMenu, {}}),
                                   std::find(all.begin(), all.end(), Control{"检测设置", kButton, {}}));
    EXPECT_EQ(pauseList, (std::vector<Control>{{"按时间", kMenu, {}},
                                               {"完成选择", kButton, {}},
                                               {"更多停顿操作", kMenu, {}},
                                               {"全选", kButton, {}},
                                               {"清空选择", kButton, {}},
                                               {"保留", kButton, {}},
                                               {"删除", kButton, {}},
                                               {"停顿列表", kList, {}},
                                               {"00:01.0，1.0 秒，待删除，未选中", kItem, false},
                                               {"选择区间", kCheckBox, false},
                                               {"00:01.0", kButton, {}},
                                               {"00:04.0，1.5 秒，待删除，已选中", kItem, true},
                                               {"00:07.0，0.5 秒，待删除，未选中", kItem, false}}));
    act("完成选择", QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(waitUntil([&] { return !workspace->review().batchMode; }));

    // Both sides kept separately: the right side's slider is named too.
    view().setModal(ModalPanel::settings);
    settle();
    QAccessibleInterface* panel = QAccessible::queryAccessibleInterface(view().panel());
    if (!find(panel, "两侧分别保留"))
        find(panel, "高级")->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    settle();
    find(panel, "两侧分别保留")->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    settle();
    const std::vector<Control> settings = controls(panel);
    EXPECT_NE(std::find(settings.begin(), settings.end(), Control{"两侧分别保留", kCheckBox, true}),
              settings.end());
    EXPECT_NE(std::find(settings.begin(), settings.end(), Control{"右侧保留（秒）", kSlider, {}}),
              settings.end());
    view().setModal(std::nullopt);
    settle();
}

// The progress bars a screen reader finds on screen under `root`: name and value text.
void collectProgress(QAccessibleInterface* root, std::vector<std::pair<QString, QString>>& found) {
    for (int i = 0; i < root->childCount(); ++i) {
        QAccessibleInterface* child = root->child(i);
        if (child == nullptr || child->state().invisible) continue;
        if (child->role() == QAccessible::ProgressBar)
            found.emplace_back(child->text(QAccessible::Name), child->text(QAccessible::Value));
        collectProgress(child, found);
    }
}

TEST_F(AccessibilityTest, TheFirstAnalysisAndTheBusyRowReadAsProgressBarsNamedByTheirPhase) {
    analysis.hold = true;
    showWindow();
    const auto progressBars = [&] {
        std::vector<std::pair<QString, QString>> found;
        collectProgress(QAccessible::queryAccessibleInterface(mainWindow.get()), found);
        return found;
    };
    const std::vector<std::pair<QString, QString>> halfDecoded = {{QStringLiteral("解码原始音频"), "50%"}};
    // Halfway through the analysis `start` begins, one bar says so; none once it ended.
    const auto heardHalfway = [&](const std::function<void()>& start) {
        start();
        ASSERT_TRUE(waitUntil([&] { return workspace->job().progress > 0; }));
        settle();
        EXPECT_EQ(progressBars(), halfDecoded);
        analysis.release();
        ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
        settle();
        EXPECT_TRUE(progressBars().empty());
    };
    // The first analysis covers the preview; a later one runs in the banner under the timeline.
    heardHalfway([&] { workspace->loadSource(sourceA, true); });
    heardHalfway([&] {
        CutOptions options = workspace->detection().cutOptions;
        options.minimumSilence = 1.5;
        workspace->setCutOptions(options);
        workspace->analyze();
    });
}

// Every name and description under `root`, shown or not.
void collectTexts(QAccessibleInterface* root, QStringList& found, int depth = 0) {
    if (root == nullptr || depth > 40) return;
    for (const QAccessible::Text kind : {QAccessible::Name, QAccessible::Description}) {
        const QString text = root->text(kind);
        if (!text.isEmpty()) found << text;
    }
    for (int i = 0; i < root->childCount(); ++i) collectTexts(root->child(i), found, depth + 1);
}

bool holdsIsolateMarks(const QString& text) {
    return text.contains(QChar(0x2068)) || text.contains(QChar(0x2069));
}

// The marks keep a drawn name from reordering the text around it; a screen reader gets the
// characters in their order, and the marks would only read as noise on a braille line. So the
// screen draws them and no name or description holds them: the resumable edit and the earlier
// ones, their menu, and the recovery card.
TEST_F(AccessibilityTest, NoNameOrDescriptionHoldsTheIsolateMarksTheScreenDraws) {
    for (const auto& source : {sourceA, sourceB}) open(source);
    mainWindow.reset();
    workspace.reset();
    workspace = makeWorkspace();
    showWindow();
    RecentSessionsMenu menu(*workspace);
    // A saved project whose recording is gone: the card names it.
    const auto gone = folder / "访谈.wav";
    writeFile(gone, "talk");
    const auto projectFile = folder / "访谈.quenlo.json";
    VevazAvezud::save(makeProject(gone, 10, {CutRegion(1, 2, true)}), projectFile);
    std::filesystem::remove(gone);
    workspace->beginProjectLoad(projectFile);
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    settle();
    ASSERT_TRUE(workspace->document().projectRecovery);

    const QStringList drawn = visibleTexts(*mainWindow);
    EXPECT_TRUE(std::any_of(drawn.begin(), drawn.end(), holdsIsolateMarks)) << "no name drawn isolated";
    QStringList heardTexts;
    collectTexts(QAccessible::queryAccessibleInterface(mainWindow.get()), heardTexts);
    collectTexts(QAccessible::queryAccessibleInterface(&menu), heardTexts);
    for (const QString& name : {QStringLiteral("继续上次剪辑：b.wav"), QString::fromStdString(gone.string())})
        EXPECT_TRUE(heardTexts.contains(name)) << name.toStdString();
    EXPECT_TRUE(std::any_of(heardTexts.begin(), heardTexts.end(), [](const QString& text) {
        return text.startsWith(QStringLiteral("自动保存 · a.wav · "));
    })) << heardTexts.join('|').toStdString();
    for (const QString& text : heardTexts) EXPECT_FALSE(holdsIsolateMarks(text)) << text.toStdString();
}

// A saved project of `source` that records its identity, at `file`.
void saveDigestProject(const std::filesystem::path& source, const std::filesystem::path& file) {
    VevazAvezud::save(SourceRelocation::prepareForSave(makeProject(source, 10, {CutRegion(1, 2, true)}),
                                                       std::nullopt, Cancellation())
                          .project,
                      file);
}

// The card of a project whose recording is missing or changed is an alert named by its title,
// its text (the recording's path) as the description, said when it appears.
TEST_F(AccessibilityTest, TheRecoveryCardIsANamedAlert) {
    showWindow();
    const auto source = folder / "访谈.wav";
    writeFile(source, "talk");
    const auto projectFile = folder / "访谈.quenlo.json";
    saveDigestProject(source, projectFile);
    const struct {
        const char* name;
        std::function<void()> change;
        QString title;
    } cases[] = {
        {"changed", [&] { writeFile(source, "a longer talk"); }, QStringLiteral("原片已变化")},
        {"missing", [&] { std::filesystem::remove(source); }, QStringLiteral("找不到原素材")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        workspace->beginProjectLoad(projectFile);
        ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
        settle();
        RecoveryCard* shown = nullptr;
        for (auto* card : mainWindow->findChildren<RecoveryCard*>())
            if (card->isVisible()) shown = card;
        ASSERT_NE(shown, nullptr);
        QAccessibleInterface* card = QAccessible::queryAccessibleInterface(shown);
        EXPECT_EQ(card->role(), QAccessible::AlertMessage);
        EXPECT_EQ(card->text(QAccessible::Name), c.title);
        EXPECT_EQ(card->text(QAccessible::Description).toStdString(), source.string());
        // Its buttons are reached inside it, and the first has the focus: a screen reader
        // reads an alert out only where the focus goes.
        EXPECT_NE(find(card, "恢复后重试"), nullptr);
        QWidget* focus = mainWindow->focusWidget();
        ASSERT_NE(focus, nullptr);
        EXPECT_TRUE(shown->isAncestorOf(focus));
        EXPECT_EQ(QAccessible::queryAccessibleInterface(focus)->text(QAccessible::Name),
                  QStringLiteral("恢复后重试"));
        workspace->dismissProjectRecovery();
        settle();
        EXPECT_FALSE(shown->isVisible());
    }
}

// The tests of what a screen reader is told as it happens: they need Qt's accessibility active,
// so ctest runs them again on the accessibility bus.
class AccessibilityAnnouncements : public AccessibilityTest {
  protected:
    // The editor over a ten-second recording (each move starts an audition, which reads its
    // tracks), in the active window, with the keys on the pause list.
    PauseListView& reviewByKeys() {
        makeMedia("-f lavfi -i sine=f=440:r=48000:d=10", sourceA);
        openEditor();
        mainWindow->activateWindow();
        PauseListView& list = view().editor().pauseList().list();
        view().focusReview();
        EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == &list; }));
        settle();
        return list;
    }
};

TEST_F(AccessibilityAnnouncements, TheRecoveryCardIsSaidOnceWhenItAppears) {
    TALVIAN_REQUIRE_ACCESSIBILITY();
    AccessibleEventRecorder events;
    showWindow();
    const auto source = folder / "访谈.wav";
    writeFile(source, "talk");
    const auto projectFile = folder / "访谈.quenlo.json";
    saveDigestProject(source, projectFile);
    std::filesystem::remove(source);
    workspace->beginProjectLoad(projectFile);
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    settle();
    // Both screens hold a card; the one on screen speaks.
    std::size_t alerts = 0;
    for (auto* card : mainWindow->findChildren<RecoveryCard*>()) {
        const std::size_t said = events.of(card, QAccessible::Alert).size();
        alerts += said;
        if (card->isVisible()) {
            EXPECT_EQ(said, 1u);
        }
    }
    EXPECT_EQ(alerts, 1u);
}

// "高级" shows or hides the advanced settings: a button that says whether it is expanded (no
// check box: nothing is switched on), pressed like a click.
TEST_F(AccessibilityTest, TheAdvancedSettingsAreShownByAnExpandableButton) {
    openEditor();
    view().setModal(ModalPanel::settings);
    settle();
    QAccessibleInterface* panel = QAccessible::queryAccessibleInterface(view().panel());
    QAccessibleInterface* advanced = find(panel, "高级");
    ASSERT_NE(advanced, nullptr);
    EXPECT_EQ(advanced->role(), QAccessible::Button);
    ASSERT_TRUE(advanced->actionInterface());
    EXPECT_TRUE(
        advanced->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    const bool startsExpanded = advanced->state().expanded;
    for (const bool expanded : {!startsExpanded, startsExpanded}) {
        SCOPED_TRACE(expanded);
        advanced->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        settle();
        const QAccessible::State state = advanced->state();
        EXPECT_TRUE(state.expandable);
        EXPECT_EQ(state.expanded, expanded);
        EXPECT_EQ(state.collapsed, !expanded);
        EXPECT_FALSE(state.checkable);
        EXPECT_EQ(find(panel, "手动阈值") != nullptr, expanded);
    }
    view().setModal(std::nullopt);
    settle();
}

TEST_F(AccessibilityAnnouncements, TheAdvancedSettingsButtonTellsWhenItExpandsOrCollapses) {
    TALVIAN_REQUIRE_ACCESSIBILITY();
    AccessibleEventRecorder events;
    openEditor();
    view().setModal(ModalPanel::settings);
    settle();
    QAccessibleInterface* advanced = find(QAccessible::queryAccessibleInterface(view().panel()), "高级");
    ASSERT_NE(advanced, nullptr);
    for (int press = 0; press < 2; ++press) {
        SCOPED_TRACE(press);
        events.clear();
        advanced->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        settle();
        const auto changes = events.of(advanced->object(), QAccessible::StateChanged);
        EXPECT_TRUE(
            std::any_of(changes.begin(), changes.end(), [](const AccessibleEventRecorder::Event& change) {
                return change.changed.expanded && change.changed.collapsed;
            }));
    }
    // The platform's bridge passes no change of expanded on: pressed from the keyboard, the
    // button is focused again as a new object, which a screen reader reads with its new state.
    auto* button = qobject_cast<QAbstractButton*>(advanced->object());
    ASSERT_NE(button, nullptr);
    // Without a window manager the window is made the active one directly.
    QApplication::setActiveWindow(mainWindow.get());
    ASSERT_TRUE(waitUntil([&] { return mainWindow->isActiveWindow(); }));
    button->setFocus(Qt::TabFocusReason);
    settle();
    ASSERT_TRUE(button->hasFocus());
    for (int press = 0; press < 2; ++press) {
        SCOPED_TRACE(press);
        const QAccessible::Id met = QAccessible::uniqueId(QAccessible::queryAccessibleInterface(button));
        const bool expanded = !button->isChecked();
        events.clear();
        QTest::keyClick(button, Qt::Key_Space);
        settle();
        ASSERT_EQ(button->isChecked(), expanded);
        EXPECT_EQ(events.of(button, QAccessible::Focus).size(), 1u);
        QAccessibleInterface* now = QAccessible::queryAccessibleInterface(button);
        EXPECT_NE(QAccessible::uniqueId(now), met) << "a new object";
        EXPECT_EQ(now->state().expanded, expanded);
        EXPECT_EQ(now->state().collapsed, !expanded);
    }
    view().setModal(std::nullopt);
    settle();
}

// The keys of 选择 on the list: the space bar selects the pause under review there, as its mark
// does, and plays nothing; in the review it plays and pauses as before.
class SelectionModeKeysTest : public AccessibilityAnnouncements {};

TEST_F(SelectionModeKeysTest, TheSpaceBarOnTheListSelectsThePauseUnderReviewInsteadOfPlaying) {
    PauseListView& listView = reviewByKeys();
    ASSERT_EQ(QApplication::focusWidget(), &listView);
    const auto reviewed = workspace->review().reviewID;
    ASSERT_TRUE(reviewed.has_value());
    const auto space = [&] {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        settle();
    };
    space();
    EXPECT_TRUE(workspace->playback().isPlaying) << "the review plays";
    space();
    ASSERT_FALSE(workspace->playback().isPlaying);

    workspace->beginBatchSelection();
    settle();
    ASSERT_EQ(QApplication::focusWidget(), &listView);
    for (const bool selected : {true, false}) {
        SCOPED_TRACE(selected);
        space();
        EXPECT_EQ(workspace->review().batchIDs, selected ? std::set<Uuid>{*reviewed} : std::set<Uuid>{});
        EXPECT_FALSE(workspace->playback().isPlaying);
        EXPECT_EQ(workspace->auditionPlayer(), nullptr);
        EXPECT_EQ(QApplication::focusWidget(), &listView);
    }
    // Held down, the space bar selects once.
    QTest::keyPress(&listView, Qt::Key_Space);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
    QApplication::sendEvent(&listView, &repeat);
    QTest::keyRelease(&listView, Qt::Key_Space);
    settle();
    EXPECT_EQ(workspace->review().batchIDs, std::set<Uuid>{*reviewed});

    workspace->resetBatchSelection();
    settle();
    space();
    EXPECT_TRUE(workspace->playback().isPlaying) << "the review plays again";
}

// The result card after real exports of small generated media.
class ResultCardAccessibilityTest : public AccessibilityTest {
  protected:
    std::filesystem::path output = folder / "out";

    void SetUp() override {
        AccessibilityTest::SetUp();
        useRealExports(output);
    }
};

TEST_F(ResultCardAccessibilityTest, EveryControlOfTheCardAfterAnExportAndAHandOff) {
    struct Result {
        std::string name;
        std::function<std::filesystem::path(const std::filesystem::path&)> make;  // the medium
        bool handoff;
        std::vector<Control> controls;
    };
    const Result results[] = {
        {"six-channel cut export",
         [](const std::filesystem::path& folder) {
             const auto room = folder / "room.wav";
             makeMedia("-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 -ac 6", room);
             return room;
         },
         false,
         {{"打开文件夹", kButton, {}}, {"声道 WAV…", kButton, {}}, {"完成", kButton, {}}}},
        {"stereo cut export",
         [](const std::filesystem::path& folder) {
             const auto talk = folder / "talk.wav";
             makeMedia("-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 -ac 2", talk);
             return talk;
         },
         false,
         {{"打开文件夹", kButton, {}}, {"完成", kButton, {}}}},
        {"hand-off of a video",
         [](const std::filesystem::path& folder) {
             const auto clip = folder / "clip.mp4";
             makeRec709Video(clip, "30", 2);
             return clip;
         },
         true,
         {{"打开文件夹", kButton, {}}, {"完成", kButton, {}}, {"复制时间线路径", kButton, {}}}},
    };
    for (const Result& result : results) {
        SCOPED_TRACE(result.name);
        open(result.make(folder.path()));
        if (result.handoff) {
            window.chosenSaveLocation = folder / (result.name + " 剪映交接");
            workspace->exportHandoff();
        } else {
            workspace->exportCut();
        }
        ASSERT_NO_FATAL_FAILURE(waitForExportedFile());
        ASSERT_EQ(view().modal(), ModalPanel::done);
        QAccessibleInterface* card = QAccessible::queryAccessibleInterface(view().panel());
        EXPECT_EQ(controls(card), result.controls);
        // What was made and what was kept are read with the card and its first button, where
        // the focus lands as it opens.
        const QString output = QString::fromStdString(workspace->document().cutOutput->filename().string());
        for (QAccessibleInterface* said : {card, find(card, "打开文件夹")}) {
            ASSERT_NE(said, nullptr);
            const QString description = said->text(QAccessible::Description);
            EXPECT_TRUE(description.contains(output)) << description.toStdString();
            EXPECT_TRUE(description.contains(QStringLiteral("原文件和剪辑项目均已保留。")))
                << description.toStdString();
        }
        EXPECT_EQ(mainWindow->focusWidget(), find(card, "打开文件夹")->object());
        // The output's name and the hand-off's sentence are drawn isolated and read plainly.
        QStringList heardTexts;
        collectTexts(card, heardTexts);
        for (const QString& text : heardTexts) EXPECT_FALSE(holdsIsolateMarks(text)) << text.toStdString();
        // The copy button's value says whether the path was copied; its name stays.
        if (result.handoff) {
            QAccessibleInterface* copy = find(card, "复制时间线路径");
            ASSERT_NE(copy, nullptr);
            EXPECT_EQ(copy->text(QAccessible::Value), QStringLiteral("尚未复制"));
            copy->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            EXPECT_EQ(copy->text(QAccessible::Name), QStringLiteral("复制时间线路径"));
            EXPECT_EQ(copy->text(QAccessible::Value), QStringLiteral("已复制路径"));
        }
        // "完成" does what it says.
        find(card, "完成")->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_TRUE(waitUntil([&] { return !view().modal(); }));
    }
}

TEST_F(AccessibilityAnnouncements, EveryMoveOfTheReviewAndEveryDecisionIsHeardOnItsItem) {
    TALVIAN_REQUIRE_ACCESSIBILITY();
    PauseListView& listView = reviewByKeys();
    // The menus hold 撤销 and 重做.
    UpdateService updates(nlohmann::json::object(), nullptr);
    mainWindow->installMenus(
        {AppServiceConfiguration{}, [&]() -> UpdateService& { return updates; }, nullptr});
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&listView);
    AccessibleEvents events;
    // What the list's items said, as a screen reader hears it.
    const auto heardFromItems = [&] {
        return events.take({QAccessible::Focus, QAccessible::Selection, QAccessible::SelectionRemove,
                            QAccessible::NameChanged, QAccessible::StateChanged},
                           [&](const AccessibleEvents::Recorded& event) {
                               return event.role == QAccessible::ListItem && event.parent == list;
                           });
    };
    const auto press = [](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    };

    const std::string first = "00:01.0，1.0 秒，";
    const std::string second = "00:04.0，1.5 秒，";
    const std::string third = "00:07.0，0.5 秒，";
    const std::string removed = "待删除";
    const std::string kept = "保留";
    using E = QAccessible::Event;
    struct Step {
        const char* name;
        std::function<void()> act;
        std::vector<HeardEvent> heard;
        std::string said = {};  // read with the focused item: what the command did
        // What the window's voice said: what the command did to a pause other than the focused one.
        std::vector<std::string> voiced = {};
    };
    const Step steps[] = {
        {"next",
         [&] { press(Qt::Key_Down); },
         {{E::Focus, second + removed},
          {E::SelectionRemove, first + removed},
          {E::Selection, second + removed}}},
        {"previous",
         [&] { press(Qt::Key_Up); },
         {{E::Focus, first + removed},
          {E::SelectionRemove, second + removed},
          {E::Selection, first + removed}}},
        {"keep",
         [&] { press(Qt::Key_Delete); },
         {{E::NameChanged, first + kept}, {E::StateChanged, first + kept}, {E::Focus, first + kept}}},
        {"delete",
         [&] { press(Qt::Key_Delete); },
         {{E::NameChanged, first + removed},
          {E::StateChanged, first + removed},
          {E::Focus, first + removed}}},
        // The menu's 撤销 and 重做: the item is heard again with its decision and what was done.
        {"undo",
         [&] { press(Qt::Key_Z, Qt::ControlModifier); },
         {{E::NameChanged, first + kept}, {E::StateChanged, first + kept}, {E::Focus, first + kept}},
         "已撤销上一步剪辑。"},
        {"redo",
         [&] { press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); },
         {{E::NameChanged, first + removed}, {E::StateChanged, first + removed}, {E::Focus, first + removed}},
         "已重做剪辑。"},
        // The list is rebuilt in the same turn as the move: longest first, the first pause is
        // second in line and the third comes after it.
        {"next in a list rebuilt at once",
         [&] {
             workspace->setReviewOrder(ReviewOrder::longestFirst);
             press(Qt::Key_Down);
         },
         {{E::Focus, third + removed},
          {E::SelectionRemove, first + removed},
          {E::Selection, third + removed}}},
        {"previous, longest first",
         [&] { press(Qt::Key_Up); },
         {{E::Focus, first + removed},
          {E::SelectionRemove, third + removed},
          {E::Selection, first + removed}}},
        {"keep again",
         [&] { press(Qt::Key_Delete); },
         {{E::NameChanged, first + kept}, {E::StateChanged, first + kept}, {E::Focus, first + kept}}},
        {"previous to the second",
         [&] { press(Qt::Key_Up); },
         {{E::Focus, second + removed},
          {E::SelectionRemove, first + kept},
          {E::Selection, second + removed}}},
        // The undo changes the first pause while the second is reviewed: the focused item, which
        // did not change, stays quiet, and the voice names the pause that did.
        {"undo of a pause not under review",
         [&] { press(Qt::Key_Z, Qt::ControlModifier); },
         {},
         "",
         {first + removed + "。已撤销上一步剪辑。"}},
        {"redo of a pause not under review",
         [&] { press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); },
         {},
         "",
         {first + kept + "。已重做剪辑。"}},
    };
    std::string focusedName;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        events.clear();
        step.act();
        settle();
        std::vector<std::string> voiced;
        for (const auto& event : events.all())
            if (event.type == QAccessible::ObjectShow && event.role == QAccessible::Notification)
                voiced.push_back(event.name.toStdString());
        EXPECT_EQ(voiced, step.voiced);
        EXPECT_EQ(heardFromItems(), step.heard);
        EXPECT_EQ(QApplication::focusWidget(), &listView) << "the keys stay with the review";
        // The focused item is the list's own child at the reviewed row.
        const auto row = workspace->reviewIndex();
        ASSERT_TRUE(row.has_value());
        EXPECT_EQ(list->focusChild(), list->child(static_cast<int>(*row)));
        if (!step.heard.empty()) focusedName = step.heard.back().name;
        EXPECT_EQ(list->focusChild()->text(QAccessible::Name).toStdString(), focusedName);
        EXPECT_EQ(list->focusChild()->text(QAccessible::Description).toStdString(), step.said);
    }

    // A move's focus comes before what the move changes around it (the row's fields and its
    // button): a screen reader handles each event in turn before it speaks.
    CutRow& row = view().editor().pauseList().rowWidget();
    events.clear();
    press(Qt::Key_Down);
    settle();
    std::size_t rowEvents = 0;
    bool focusCame = false;
    for (const auto& event : events.all()) {
        if (event.type == QAccessible::Focus && event.role == QAccessible::ListItem) focusCame = true;
        const auto* widget = qobject_cast<const QWidget*>(event.source);
        if (widget != nullptr && row.isAncestorOf(widget)) {
            ++rowEvents;
            EXPECT_TRUE(focusCame) << "an event of the row's " << event.name.toStdString() << " came first";
        }
    }
    EXPECT_GT(rowEvents, 0u) << "the row changed with the move";
}

// In 选择 what the switch, the bar's links and the list's items do is heard where the keyboard
// stays: the switch by its new name, as a new object (a renamed one is read malformed), 全选 and
// 清空选择 by the count they came to, and an item selected with the space bar by its name, which
// says what its checked state means there.
TEST_F(AccessibilityAnnouncements, SelectionModeIsHeardOnItsSwitchItsLinksAndItsItems) {
    TALVIAN_REQUIRE_ACCESSIBILITY();
    PauseListView& listView = reviewByKeys();
    PauseListPanel& panel = view().editor().pauseList();
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&listView);
    QAbstractButton& toggle = panel.selectionSwitch();
    AccessibleEvents events;
    const auto focusedNames = [&](const QObject* source) {
        std::vector<std::string> names;
        for (const auto& event : events.all())
            if (event.type == QAccessible::Focus && event.source == source)
                names.push_back(event.name.toStdString());
        return names;
    };
    const auto voiced = [&] {
        std::vector<std::string> names;
        for (const auto& event : events.all())
            if (event.type == QAccessible::ObjectShow && event.role == QAccessible::Notification)
                names.push_back(event.name.toStdString());
        return names;
    };
    const auto itemsFocused = [&] {
        std::vector<std::string> names;
        for (const auto& event : events.all())
            if (event.type == QAccessible::Focus && event.role == QAccessible::ListItem &&
                event.parent == list)
                names.push_back(event.name.toStdString());
        return names;
    };
    const auto press = [&](QWidget& control) {
        control.setFocus(Qt::TabFocusReason);
        settle();
        events.clear();
        QTest::keyClick(&control, Qt::Key_Space);
        settle();
    };

    struct Step {
        const char* name;
        std::function<QWidget&()> control;
        std::vector<std::string> switchFocused;
        std::vector<std::string> voiced;
        std::vector<std::string> itemFocused;
    };
    const std::string first = "00:01.0，1.0 秒，待删除，";
    const Step steps[] = {
        {"选择", [&]() -> QWidget& { return toggle; }, {"完成选择"}, {}, {}},
        {"全选", [&]() -> QWidget& { return *buttonWithText(panel, "全选"); }, {}, {"已选 3 段"}, {}},
        {"清空选择", [&]() -> QWidget& { return *buttonWithText(panel, "清空选择"); }, {}, {"已选 0 段"}, {}},
        {"space on the list", [&]() -> QWidget& { return listView; }, {}, {}, {first + "已选中"}},
        {"space on the list again", [&]() -> QWidget& { return listView; }, {}, {}, {first + "未选中"}},
        {"完成选择", [&]() -> QWidget& { return toggle; }, {"选择"}, {}, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        QWidget& control = step.control();
        const QAccessible::Id met = QAccessible::uniqueId(QAccessible::queryAccessibleInterface(&toggle));
        press(control);
        EXPECT_EQ(focusedNames(&toggle), step.switchFocused);
        if (!step.switchFocused.empty()) {
            EXPECT_NE(QAccessible::uniqueId(QAccessible::queryAccessibleInterface(&toggle)), met)
                << "met as a new object";
        }
        EXPECT_EQ(voiced(), step.voiced);
        EXPECT_EQ(itemsFocused(), step.itemFocused);
        EXPECT_EQ(QApplication::focusWidget(), &control) << "the keyboard stays";
    }
    EXPECT_FALSE(workspace->review().batchMode);
}

// A panel is read whole as it shows, not control by control as it is made: none of its controls'
// names, descriptions, values or states set before it shows reaches a screen reader, which would
// handle each of them before the focus the panel takes. What the window does meanwhile is heard.
TEST_F(AccessibilityAnnouncements, APanelTellsNothingOfItsMaking) {
    TALVIAN_REQUIRE_ACCESSIBILITY();
    reviewByKeys();
    const std::set<QAccessible::Event> changes = {QAccessible::NameChanged, QAccessible::DescriptionChanged,
                                                  QAccessible::ValueChanged, QAccessible::StateChanged};
    // The changes recorded of widgets inside `root` before it first showed, by name.
    const auto changesInside = [&](const AccessibleEvents& events, const QWidget& root) {
        std::vector<std::string> found;
        for (const auto& event : events.all()) {
            const auto* widget = qobject_cast<const QWidget*>(event.source);
            if (widget == nullptr || (widget != &root && !root.isAncestorOf(widget))) continue;
            if (event.type == QAccessible::ObjectShow) break;
            if (changes.count(event.type) != 0) found.push_back(event.name.toStdString());
        }
        return found;
    };
    const std::pair<ModalPanel, std::function<QWidget*()>> panels[] = {
        {ModalPanel::settings, [&]() -> QWidget* { return view().findChild<DetectionSettingsPanel*>(); }},
        {ModalPanel::exportPanel, [&]() -> QWidget* { return view().findChild<ExportPanel*>(); }},
    };
    for (const auto& [modal, find] : panels) {
        SCOPED_TRACE(modalPanelName(modal));
        AccessibleEvents events;
        view().setModal(modal);
        QWidget* panel = find();
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(changesInside(events, *panel), std::vector<std::string>{});
        // The focus it takes is told.
        const auto focused = events.take({QAccessible::Focus}, [&](const AccessibleEvents::Recorded& event) {
            const auto* widget = qobject_cast<const QWidget*>(event.source);
            return widget != nullptr && panel->isAncestorOf(widget);
        });
        EXPECT_FALSE(focused.empty());
        view().setModal(std::nullopt);
        settle();
    }
    // A file panel: Qt's dialog sets up its buttons, lists and folder history as it is made.
    AccessibleEvents events;
    std::vector<std::string> made;
    {
        FilePanel panel(mainWindow.get(), "选择口播视频或音频", std::string(), folder.path());
        QTimer::singleShot(0, &panel, [&] {
            made = changesInside(events, panel);
            panel.reject();
        });
        EXPECT_EQ(panel.run(), std::nullopt);
    }
    EXPECT_EQ(made, std::vector<std::string>{});
}

// The row's 保留此停顿 / 删除此停顿, pressed from the keyboard, keeps the focus under its other
// name: heard by it, as a new object.
TEST_F(AccessibilityAnnouncements, TheRowsKeepOrDeleteLinkIsHeardByItsNewName) {
    TALVIAN_REQUIRE_ACCESSIBILITY();
    reviewByKeys();
    QAbstractButton* flip = buttonWithText(view().editor().pauseList(), "保留此停顿");
    ASSERT_NE(flip, nullptr);
    AccessibleEvents events;
    for (const char* said : {"删除此停顿", "保留此停顿"}) {
        SCOPED_TRACE(said);
        flip->setFocus(Qt::TabFocusReason);
        settle();
        const QAccessible::Id met = QAccessible::uniqueId(QAccessible::queryAccessibleInterface(flip));
        events.clear();
        QTest::keyClick(flip, Qt::Key_Space);
        settle();
        std::vector<std::string> focused;
        for (const auto& event : events.all())
            if (event.type == QAccessible::Focus && event.source == flip)
                focused.push_back(event.name.toStdString());
        EXPECT_EQ(focused, std::vector<std::string>{said});
        EXPECT_NE(QAccessible::uniqueId(QAccessible::queryAccessibleInterface(flip)), met)
            << "met as a new object";
        EXPECT_EQ(QApplication::focusWidget(), flip) << "the keyboard stays";
    }
}

// While an audition plays, nothing a person did not ask for reaches a screen reader: the clock,
// the speed and the progress stay quiet, so the review's moves are heard at once. No text is
// announced again unchanged.
TEST_F(AccessibilityAnnouncements, AReviewMovedWhileAnAuditionPlaysIsHeardAmongFewEvents) {
    TALVIAN_REQUIRE_ACCESSIBILITY();
    PauseListView& listView = reviewByKeys();
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&listView);
    AccessibleEvents events;
    // Plays the audition the last move started for `seconds` of ticks, as the player reports them.
    const auto play = [&](double seconds) {
        EXPECT_TRUE(waitUntil([&] { return workspace->auditionPlayer() != nullptr; }));
        auto* audition = players.scripted(workspace->auditionPlayer());
        ASSERT_NE(audition, nullptr);
        if (audition->status() != PlayerItemStatus::readyToPlay)
            audition->finishLoading(audition->timeline()->durationSeconds());
        settle();
        for (double played = 0; played < seconds; played += 0.08) {
            audition->advance(0.08);
            QCoreApplication::processEvents();
        }
        settle();
    };
    const auto press = [](Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); };
    const auto listed = [&] {
        std::string text;
        for (const AccessibleEvents::Recorded& event : events.all())
            text += std::string(qAccessibleEventString(event.type)) + " " + event.name.toStdString() + " | ";
        return text;
    };
    // Every text announced, per control and kind: none is announced twice in a row unchanged.
    std::map<std::pair<const QAccessibleInterface*, QAccessible::Event>, QString> said;
    const auto checkNothingRepeated = [&] {
        for (const AccessibleEvents::Recorded& event : events.all()) {
            QString text;
            if (event.type == QAccessible::NameChanged)
                text = event.name;
            else if (event.type == QAccessible::DescriptionChanged)
                text = event.description;
            else if (event.type == QAccessible::ValueChanged)
                text = event.value;
            else
                continue;
            const auto key = std::make_pair(event.object, event.type);
            const auto before = said.find(key);
            EXPECT_TRUE(before == said.end() || before->second != text)
                << qAccessibleEventString(event.type) << " again: " << text.toStdString();
            said[key] = text;
        }
    };

    press(Qt::Key_Down);
    ASSERT_NO_FATAL_FAILURE(play(0.5));
    events.clear();
    // Two seconds of an audition playing on its own.
    ASSERT_NO_FATAL_FAILURE(play(2));
    checkNothingRepeated();
    EXPECT_LE(events.all().size(), 4u) << "while nobody did anything: " << listed();

    const struct {
        const char* name;
        Qt::Key key;
    } moves[] = {{"next", Qt::Key_Down}, {"previous", Qt::Key_Up}, {"next again", Qt::Key_Down}};
    for (const auto& move : moves) {
        SCOPED_TRACE(move.name);
        events.clear();
        press(move.key);
        ASSERT_NO_FATAL_FAILURE(play(1));
        checkNothingRepeated();
        // The reviewed item's focus is among few events: the move's own (the list, the row's
        // fields, the transport held while the audition loads) and nothing more in the second
        // that the audition then plays.
        const auto row = workspace->reviewIndex();
        ASSERT_TRUE(row.has_value());
        const QAccessibleInterface* item = list->child(static_cast<int>(*row));
        EXPECT_TRUE(std::any_of(events.all().begin(), events.all().end(),
                                [&](const AccessibleEvents::Recorded& event) {
                                    return event.type == QAccessible::Focus && event.object == item;
                                }));
        EXPECT_LE(events.all().size(), 24u) << listed();
    }
}

// A nudged grip is heard: a slider whose value changes to the edge's new time.
TEST_F(AccessibilityAnnouncements, ANudgedGripSaysItsNewTime) {
    TALVIAN_REQUIRE_ACCESSIBILITY();
    openEditor();
    mainWindow->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return mainWindow->isActiveWindow(); }));
    WaveformBoundaryHandle* grip = view().editor().timeline().waveform().handle(CutBoundary::start);
    ASSERT_TRUE(grip && grip->isVisible());
    grip->setFocus(Qt::TabFocusReason);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(grip);
    EXPECT_EQ(accessible->role(), QAccessible::Slider);
    AccessibleEventRecorder events;
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        double seconds;
    } nudges[] = {{Qt::Key_Right, Qt::NoModifier, 1.01}, {Qt::Key_Left, Qt::ShiftModifier, 0.91}};
    for (const auto& nudge : nudges) {
        SCOPED_TRACE(nudge.seconds);
        events.clear();
        QTest::keyClick(grip, nudge.key, nudge.modifiers);
        settle();
        const auto changes = events.of(grip, QAccessible::ValueChanged);
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_NEAR(changes.front().value.toDouble(), nudge.seconds, 1e-9);
        EXPECT_NEAR(accessible->valueInterface()->currentValue().toDouble(), nudge.seconds, 1e-9);
    }
}

}  // namespace
}  // namespace talvian::test
