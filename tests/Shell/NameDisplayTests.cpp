// File names and paths wherever the window shows them: each stands isolated from the text around
// it, on one line, with characters that would reorder or break it shown as a visible mark.

#include <QAction>
#include <QLabel>

#include <gtest/gtest.h>

#include "Kit/StudioLabel.h"
#include "NameCases.h"
#include "Panels/ExportPanel.h"
#include "Shell/FooterBar.h"
#include "Shell/HeaderBar.h"
#include "Shell/RecentSessionsMenu.h"
#include "Shell/StartScreen.h"
#include "ShellFixture.h"

namespace talvian::test {
namespace {

namespace fs = std::filesystem;

// Gathers the text of every QLabel anywhere under root, so a check can ask whether some label
// shows an exact string and a failure can print all of them joined by "|".
QStringList labelTexts(QWidget& root) {
    QStringList texts;
    for (auto* label : root.findChildren<QLabel*>()) texts << label->text();
    return texts;
}

class NameDisplayTest : public ShellTest {};

// The menu and the recovery card are built once, before the loop, so each case relies on them
// following the workspace as files are opened rather than being rebuilt.
TEST_F(NameDisplayTest, TheHeaderTheRecentEditsAndTheRecoveryCardShowNamesIsolated) {
    showWindow();
    auto* title = view().header().findChild<ElidedLabel*>();
    ASSERT_NE(title, nullptr);
    RecentSessionsMenu menu(*workspace);
    RecoveryCard card(*workspace);
    for (const Name& name : kNames) {
        SCOPED_TRACE(name.label);
        const fs::path file = folder / name.file;
        // The expected path joins the folder with the shown form of the name, e.g. for "tab" it
        // ends in "/口播 定稿.wav", and the whole path sits inside one pair of isolate marks.
        const std::string shownPath = folder.path().string() + "/" + name.shown;
        writeFile(file, "x");
        open(file);
        EXPECT_EQ(title->text(), isolated(name.shown));
        // Read through shownToolTip because a name such as "<img src=x.png><b>…" makes Qt take the
        // tooltip as rich text, so its raw text must be escaped for the drawn text to match.
        EXPECT_EQ(shownToolTip(title->toolTip()), isolated(shownPath));
        // &name - kNames is the case's index in kNames, giving one screenshot per case, e.g.
        // "names-header-2" for the newline name.
        saveShot(*mainWindow, std::string("names-header-") + std::to_string(&name - kNames));

        // Another recording replaces the edit: it is listed with its name and path.
        open(sourceB);
        QAction* entry = nullptr;
        // The last matching action is kept. shownMenuText drops a lone "&" and halves "&&", so
        // "a&b&&c" matches only if the menu wrote it as "a&&b&&&&c".
        for (QAction* action : menu.actions())
            if (shownMenuText(action->text()).contains(isolated(name.shown))) entry = action;
        ASSERT_NE(entry, nullptr);
        EXPECT_TRUE(shownMenuText(entry->text())
                        .startsWith(QStringLiteral("自动保存 · ") + isolated(name.shown) + " · "))
            << entry->text().toStdString();
        EXPECT_EQ(shownToolTip(entry->toolTip()), isolated(shownPath));

        // Only the source path is expected on the card; after the check it is cleared with nullopt
        // before the next case.
        ProjectRecovery recovery;
        recovery.selection = folder / "p.quenlo.json";
        recovery.sourcePath = file.string();
        card.setRecovery(recovery);
        EXPECT_TRUE(labelTexts(card).contains(isolated(shownPath)));
        card.setRecovery(std::nullopt);
    }
    saveMenuShot(menu, "names-recent-menu");
}

TEST_F(NameDisplayTest, TheStartScreenShowsTheBackupAndTheRecentEditsIsolated) {
    for (const Name& name : kNames) {
        SCOPED_TRACE(name.label);
        const fs::path file = folder / name.file;
        writeFile(file, "x");
        // The named edit is replaced twice: once listed as a recent edit, once as the backup.
        // The listed one keeps its first pause, so that it is another edit of the same file.
        open(file);
        // Toggling the first cut makes this edit differ from the one opened after sourceA, so the
        // two are distinct saved edits of the same file.
        workspace->toggleCut(workspace->document().project->cuts[0].id);
        open(sourceA);
        open(file);
        // The window is dropped before its workspace, and a fresh workspace is made so the start
        // screen is built anew.
        mainWindow.reset();
        workspace.reset();
        workspace = makeWorkspace();
        showWindow();
        auto* start = view().findChild<StartScreen*>();
        ASSERT_NE(start, nullptr);
        const QStringList texts = visibleTexts(*start);
        EXPECT_TRUE(texts.contains(isolated(name.shown))) << texts.join("|").toStdString();
        bool listed = false;
        for (const QString& text : texts)
            listed = listed || text.startsWith(QStringLiteral("自动保存 · ") + isolated(name.shown) + " · ");
        EXPECT_TRUE(listed) << texts.join("|").toStdString();
        saveShot(*mainWindow, std::string("names-start-screen-") + std::to_string(&name - kNames));
        mainWindow.reset();
    }
}

TEST_F(NameDisplayTest, TheExportPanelShowsTheOutputFolderIsolated) {
    for (const Name& name : kNames) {
        SCOPED_TRACE(name.label);
        const fs::path output = folder / name.file;
        mainWindow.reset();
        // The case's file name becomes the output folder given on the command line, so the panel
        // must show it isolated.
        workspace = std::make_unique<Workspace>(
            players, std::nullopt, std::vector<std::string>{"Talvian", "--output", output.string()},
            analysis.analyzer());
        workspace->setWindow(&window);
        showWindow();
        open(sourceA);
        ExportPanel panel(*workspace, [] {});
        const QString shownPath = isolated(folder.path().string() + "/" + name.shown);
        QLabel* folderLabel = nullptr;
        for (auto* label : panel.findChildren<QLabel*>())
            if (label->text() == shownPath) folderLabel = label;
        ASSERT_NE(folderLabel, nullptr) << labelTexts(panel).join("|").toStdString();
        EXPECT_EQ(shownToolTip(folderLabel->toolTip()), shownPath);
    }
}

}  // namespace
}  // namespace talvian::test
