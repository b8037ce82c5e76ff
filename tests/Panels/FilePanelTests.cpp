#include <QAbstractProxyModel>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <chrono>

#include "../Shell/NameCases.h"
#include "../Shell/ShellFixture.h"
#include "App/QtTranslations.h"
#include "Panels/FilePanel.h"

namespace talvian::test {
namespace {

namespace fs = std::filesystem;

// Acts on the panel once it runs modally.
void whenShown(const std::function<void(FilePanel&)>& act) {
    QTimer::singleShot(0, [act] {
        QElapsedTimer clock;
        clock.start();
        while (!qobject_cast<FilePanel*>(QApplication::activeModalWidget()) && clock.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        auto* panel = qobject_cast<FilePanel*>(QApplication::activeModalWidget());
        ASSERT_NE(panel, nullptr);
        act(*panel);
    });
}

QPushButton* buttonNamed(QWidget& root, const QString& text) {
    for (auto* button : root.findChildren<QPushButton*>())
        if (button->text() == text) return button;
    return nullptr;
}

class FilePanelTest : public ShellTest {
  protected:
    // As the application does at launch: Qt's own buttons and labels in Chinese.
    static void SetUpTestSuite() { ASSERT_TRUE(installQtTranslations(*QCoreApplication::instance())); }
};

TEST_F(FilePanelTest, TheProjectPanelShowsTheMessageAndTakesAFileOrTheFolderShown) {
    showWindow();
    const auto package = folder / "交接包";
    std::filesystem::create_directories(package);
    writeFile(package / "review.quenlo.json", "{}");
    const OpenPanelRequest request{"打开剪辑项目或交接包", "选择剪辑项目 JSON 文件，或完整的交接文件夹。",
                                   package};

    // The folder being shown: a hand-off package.
    whenShown([&](FilePanel& panel) {
        QStringList notes;
        for (auto* label : panel.findChildren<QLabel*>()) notes << label->text();
        EXPECT_TRUE(notes.contains(QStringLiteral("选择剪辑项目 JSON 文件，或完整的交接文件夹。")));
        EXPECT_EQ(panel.windowTitle(), QStringLiteral("打开剪辑项目或交接包"));
        saveShot(panel, "project-panel");
        QPushButton* choose = buttonNamed(panel, QStringLiteral("选择当前文件夹"));
        ASSERT_NE(choose, nullptr);
        EXPECT_FALSE(choose->autoDefault());
        // Qt's own texts of the file dialog are Chinese too.
        EXPECT_NE(buttonNamed(panel, QStringLiteral("取消")), nullptr);
        EXPECT_EQ(buttonNamed(panel, QStringLiteral("Cancel")), nullptr);
        choose->click();
    });
    EXPECT_EQ(mainWindow->chooseProjectFile(request), package);

    // A file chosen in the file dialog.
    whenShown([&](FilePanel& panel) {
        panel.files().selectFile(QString::fromStdString((package / "review.quenlo.json").string()));
        // What the dialog's Open button does.
        QMetaObject::invokeMethod(&panel.files(), "accept");
    });
    EXPECT_EQ(mainWindow->chooseProjectFile(request), package / "review.quenlo.json");

    // Cancelled.
    whenShown([](FilePanel& panel) { panel.files().reject(); });
    EXPECT_EQ(mainWindow->chooseProjectFile(request), std::nullopt);
}

TEST_F(FilePanelTest, ASourcePanelOffersNoFolder) {
    showWindow();
    whenShown([&](FilePanel& panel) {
        EXPECT_EQ(buttonNamed(panel, QStringLiteral("选择当前文件夹")), nullptr);
        panel.files().reject();
    });
    EXPECT_EQ(
        mainWindow->chooseSourceFile({"重新定位原素材，保留剪辑", "请选择搬移后的同一原片。", folder.path()}),
        std::nullopt);
}

// Qt's listing leaves out names that are not UTF-8 ("录音.wav" from an archive made on Chinese
// Windows, in GBK): the panel lists those the name filter takes below it, and opening one imports
// the recording by its own bytes.
TEST_F(FilePanelTest, FilesWhoseNamesAreNotUtf8AreListedAndOpenedByTheirBytes) {
    showWindow();
    const fs::path shown = folder / "素材";
    fs::create_directories(shown);
    const fs::path gbk = shown / "\xc2\xbc\xd2\xf4.wav";
    const fs::path noEncoding = shown / "bad\xff\xfe.mp4";
    const fs::path plain = shown / "录音.wav";
    for (const auto& file : {gbk, noEncoding, plain})
        makeMedia("-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1", file);
    writeFile(shown / "notes\xff.txt", "x");
    const struct {
        const char* label;
        fs::path file;
        int row;
        const char* shownName;
        bool byButton;  // else Enter on the row
    } cases[] = {
        {"bytes of no encoding", noEncoding, 0, "bad\uFFFD\uFFFD.mp4", false},
        {"GBK bytes", gbk, 1, "\u00bc\uFFFD\uFFFD.wav", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        whenShown([&](FilePanel& panel) {
            panel.files().setDirectory(QString::fromStdString(shown.string()));
            auto* list = panel.findChild<QListWidget*>(QStringLiteral("unreadableNames"));
            ASSERT_NE(list, nullptr);
            ASSERT_TRUE(waitUntil([&] { return list->isVisible(); }));
            // The media filter: the text file is not offered, the UTF-8 name is Qt's own.
            EXPECT_EQ(panel.unreadableNameFiles(), (std::vector<fs::path>{noEncoding, gbk}));
            ASSERT_EQ(list->count(), 2);
            EXPECT_EQ(list->item(c.row)->text(), isolated(c.shownName));
            saveShot(panel, "file-panel-unreadable-names");
            list->setFocus();
            list->setCurrentRow(c.row);
            if (c.byButton)
                buttonNamed(panel, QStringLiteral("打开所选文件"))->click();
            else
                QTest::keyClick(list, Qt::Key_Return);
        });
        workspace->importFiles();
        ASSERT_TRUE(waitUntil([&] { return workspace->document().source == c.file; }));
        ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
        EXPECT_TRUE(workspace->document().project);
        EXPECT_FALSE(workspace->job().notice);
    }

    // Every file: the text file too. A folder of UTF-8 names only shows no such list.
    whenShown([&](FilePanel& panel) {
        panel.files().setDirectory(QString::fromStdString(shown.string()));
        auto* types = panel.files().findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        ASSERT_NE(types, nullptr);
        // Chosen as a user does, from the keyboard: the second and last filter.
        ASSERT_EQ(types->count(), 2);
        QTest::keyClick(types, Qt::Key_Down);
        ASSERT_EQ(types->currentIndex(), 1);
        EXPECT_EQ(panel.unreadableNameFiles(),
                  (std::vector<fs::path>{noEncoding, shown / "notes\xff.txt", gbk}));
        panel.files().setDirectory(QString::fromStdString(folder.path().string()));
        ASSERT_TRUE(waitUntil([&] { return panel.unreadableNameFiles().empty(); }));
        EXPECT_FALSE(panel.findChild<QListWidget*>(QStringLiteral("unreadableNames"))->isVisible());
        panel.files().reject();
    });
    workspace->importFiles();
}

// The files a phone, a camera card or an audiobook shop leaves are offered under the default
// filter whatever the case of their extensions, and nothing else is.
TEST_F(FilePanelTest, TheMediaFilterOffersVoiceMemosCameraClipsAndAudiobooks) {
    showWindow();
    const fs::path shown = folder / "录音";
    fs::create_directories(shown);
    const std::vector<std::string> offered = {"book.m4b", "CLIP0001.MTS", "memo.3gp", "memo.amr",
                                              "talk.mka", "VOICE.AMR",    "call.3g2"};
    for (const auto& name : offered) writeFile(shown / name, "x");
    for (const char* name : {"notes.txt", "cover.jpg", "memo.amr.part"}) writeFile(shown / name, "x");
    whenShown([&](FilePanel& panel) {
        panel.files().setDirectory(QString::fromStdString(shown.string()));
        auto* list = panel.files().findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_NE(list, nullptr);
        const auto listed = [&] {
            std::vector<std::string> names;
            auto* model = list->model();
            for (int row = 0; row < model->rowCount(list->rootIndex()); ++row) {
                const auto index = model->index(row, 0, list->rootIndex());
                if (model->flags(index) & Qt::ItemIsEnabled)
                    names.push_back(index.data().toString().toStdString());
            }
            std::sort(names.begin(), names.end());
            return names;
        };
        auto expected = offered;
        std::sort(expected.begin(), expected.end());
        EXPECT_TRUE(waitUntil([&] { return listed() == expected; }));
        EXPECT_EQ(listed(), expected);
        panel.files().reject();
    });
    workspace->importFiles();
}

// The save panels have titles of their own: the menu item's words without its ellipsis.
TEST_F(FilePanelTest, TheProjectAndDiagnosticsSavePanelsCarryTheirTitles) {
    showWindow();
    open(sourceA);
    const struct {
        const char* title;
        std::function<void()> ask;
    } cases[] = {
        {"保存剪辑项目", [&] { workspace->saveProject(); }},
        {"导出诊断信息", [&] { workspace->exportDiagnostics(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        QString title;
        whenShown([&](FilePanel& panel) {
            title = panel.windowTitle();
            panel.files().reject();
        });
        c.ask();
        EXPECT_EQ(title, QString::fromUtf8(c.title));
    }
}

// What Qt's dialog leaves unsaid, the panel says: a folder shown that this user may not read
// (Qt lists it as empty), and a file to open that may not be read, chosen or typed (Qt says
// "文件未找到" for a name in a folder it may not enter). The panel stays open.
TEST_F(FilePanelTest, SaysWhenAFolderOrAFileMayNotBeRead) {
    if (!WithoutPermissions::bindThisProcess())
        GTEST_SKIP() << "mode bits deny this process (root) nothing; FileSystem tests check the sentences";
    const fs::path shown = folder / "素材";
    fs::create_directories(shown / "锁住的文件夹");
    writeFile(shown / "锁住的文件夹" / "里面.wav", "x");
    writeFile(shown / "锁住.wav", "x");
    writeFile(shown / "可读.wav", "x");
    const QString folderSentence =
        QStringLiteral("没有权限读取这个文件夹。请检查文件夹的读取权限，或换一个文件夹。");
    const WithoutPermissions lockedFolder(shown / "锁住的文件夹");
    const WithoutPermissions lockedFile(shown / "锁住.wav");

    const struct {
        const char* name;
        fs::path start;
        std::optional<fs::path> chosen;  // typed or picked, then Open
        QString problem;
        bool opens;
    } cases[] = {
        {"a readable folder", shown, std::nullopt, QString(), false},
        {"a folder that may not be read", shown / "锁住的文件夹", std::nullopt, folderSentence, false},
        {"a name typed in that folder", shown / "锁住的文件夹", fs::path("里面.wav"),
         QStringLiteral("没有权限读取“里面.wav”。请检查文件的读取权限，或换一个文件。"), false},
        {"a file that may not be read", shown, shown / "锁住.wav",
         QStringLiteral("没有权限读取“锁住.wav”。请检查文件的读取权限，或换一个文件。"), false},
        {"a readable file", shown, shown / "可读.wav", QString(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FilePanel panel(nullptr, "选择原素材", {}, c.start);
        panel.files().setFileMode(QFileDialog::ExistingFile);
        panel.show();
        EXPECT_EQ(panel.files().directory().absolutePath().toStdString(), c.start.string());
        if (!c.chosen) {
            EXPECT_EQ(panel.accessProblem(), c.problem);
            if (!c.problem.isEmpty()) {
                // Where the user reads it, in the panel.
                EXPECT_TRUE(visibleTexts(panel).contains(c.problem));
                saveShot(panel, "file-panel-folder-denied");
            }
            continue;
        }
        panel.files().selectFile(QString::fromStdString(c.chosen->string()));
        QMetaObject::invokeMethod(&panel.files(), "accept");
        EXPECT_EQ(panel.accessProblem(), c.problem);
        EXPECT_EQ(panel.result() == QDialog::Accepted, c.opens);
        if (!c.problem.isEmpty()) {
            EXPECT_TRUE(panel.isVisible()) << "the panel stays for another choice";
        }
    }
    // Moving from a folder that may not be read to one that may takes the sentence away.
    FilePanel panel(nullptr, "选择原素材", {}, shown / "锁住的文件夹");
    panel.show();
    ASSERT_FALSE(panel.accessProblem().isEmpty());
    panel.files().setDirectory(QString::fromStdString(shown.string()));
    EXPECT_TRUE(waitUntil([&] { return panel.accessProblem().isEmpty(); }));
}

// Qt's own file model writes types, sizes and dates in the session's language ("Folder",
// "12/11/26 9:00 AM" under LANG=C) and sizes in binary units: the panel shows them in Chinese
// whatever the session's is, and sizes as the rest of the window writes them.
TEST_F(FilePanelTest, TheFileListShowsTypesSizesAndDatesInChinese) {
    EXPECT_EQ(QLocale().name(), QStringLiteral("zh_CN"));
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    const auto modified =
        std::chrono::sys_seconds(std::chrono::seconds(1'796'979'600));  // 2026-12-11 09:00 UTC
    const QDateTime modifiedAt = QDateTime::fromSecsSinceEpoch(modified.time_since_epoch().count());
    const fs::path shown = folder / "素材";
    fs::create_directories(shown / "旧稿");
    writeFile(shown / "口播.wav", std::string(123'456, 'x'));
    const struct {
        const char* name;
        QString type;  // empty: whatever the file's kind is called, not checked
        QString size;
    } rows[] = {
        {"旧稿", QStringLiteral("文件夹"), QString()},
        {"口播.wav", QString(), QStringLiteral("123 KB")},
    };
    for (const auto& row : rows)
        fs::last_write_time(shown / row.name, std::chrono::file_clock::from_sys(modified));

    FilePanel panel(nullptr, "选择原素材", {}, shown);
    panel.show();
    // What the dialog's list shows: its file model, through the proxy in front of it if any.
    auto* files = panel.files().findChild<QFileSystemModel*>();
    ASSERT_NE(files, nullptr);
    QAbstractProxyModel* proxy = panel.files().proxyModel();
    const auto shownIndex = [&](const QModelIndex& index) {
        return proxy ? proxy->mapFromSource(index) : index;
    };
    EXPECT_EQ(files->headerData(3, Qt::Horizontal).toString(), QStringLiteral("修改日期"));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = QString::fromStdString((shown / row.name).string());
        // The model reads the folder on a thread of its own.
        const auto cell = [&](int column) {
            return shownIndex(files->index(path)).siblingAtColumn(column).data().toString().toStdString();
        };
        ASSERT_TRUE(waitUntil([&] { return !cell(3).empty(); }));
        EXPECT_EQ(cell(0), row.name);
        EXPECT_EQ(cell(1), row.size.toStdString());
        if (!row.type.isEmpty()) {
            EXPECT_EQ(cell(2), row.type.toStdString());
        }
        EXPECT_EQ(cell(3), chinese.toString(modifiedAt, QLocale::ShortFormat).toStdString());
    }
    saveShot(panel, "file-panel-chinese-columns");
}

// Qt sizes the size, type and date columns for short Latin samples, which cut Chinese types and
// dates ("纯…档", "2026/1… 17:39"). At the panel's default size nothing in them is cut, and the
// sizes read as everywhere else in the window.
TEST_F(FilePanelTest, TheDetailColumnsShowTheirWholeTextAtTheDefaultSize) {
    const fs::path shown = folder / "素材";
    fs::create_directories(shown / "旧稿");
    const struct {
        const char* name;
        std::size_t bytes;
        const char* size;
    } files[] = {
        {"二〇二六年十二月十一日 嘉宾访谈口播（第二版）.wav", 762'000, "762 KB"},
        {"说明.txt", 812, "812 字节"},
        {"口播.mp4", 1'590'000, "1.6 MB"},
    };
    for (const auto& file : files) writeFile(shown / file.name, std::string(file.bytes, 'x'));
    const auto modified = std::chrono::sys_seconds(std::chrono::seconds(1'796'979'600));  // 2026-12-11
    for (const char* name : {"旧稿", files[0].name, files[1].name, files[2].name})
        fs::last_write_time(shown / name, std::chrono::file_clock::from_sys(modified));

    FilePanel panel(nullptr, "导入口播素材", {}, shown);
    panel.show();
    auto* list = panel.files().findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->isVisible());
    QAbstractItemModel& model = *list->model();
    const QModelIndex root = list->rootIndex();
    // The rows with every detail the model reads on its own thread.
    const auto loaded = [&] {
        if (model.rowCount(root) != 4) return false;
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column)
                if (model.index(row, column, root).data().toString().isEmpty() &&
                    !(column == 1 && model.index(row, 0, root).data().toString() == QStringLiteral("旧稿")))
                    return false;
        return true;
    };
    ASSERT_TRUE(waitUntil(loaded));

    // What a cell needs not to be cut: its text and the style's margin on either side.
    const QFontMetrics metrics(list->font());
    const int margins = 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
    QHeaderView& header = *list->header();
    const auto fits = [&](int column) {
        if (header.sectionSize(column) < header.sectionSizeHint(column)) return false;
        for (int row = 0; row < 4; ++row) {
            const QString text = model.index(row, column, root).data().toString();
            if (header.sectionSize(column) < metrics.horizontalAdvance(text) + margins) return false;
        }
        return true;
    };
    // The columns follow the rows on the next turn of the event loop.
    EXPECT_TRUE(waitUntil([&] { return fits(1) && fits(2) && fits(3); }));
    for (int column = 1; column <= 3; ++column) {
        SCOPED_TRACE(column);
        EXPECT_TRUE(fits(column));
        EXPECT_LE(header.sectionViewportPosition(column) + header.sectionSize(column),
                  list->viewport()->width())
            << "column beyond the list's right edge";
    }
    // The names keep what is left, and the default size leaves the long name whole too.
    EXPECT_GE(header.sectionSize(0), static_cast<QAbstractItemView*>(list)->sizeHintForColumn(0));

    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        const QModelIndexList found = model.match(model.index(0, 0, root), Qt::DisplayRole,
                                                  QString::fromUtf8(file.name), 1, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        EXPECT_EQ(found.front().siblingAtColumn(1).data().toString(), QString::fromUtf8(file.size));
    }
    saveShot(panel, "file-panel-columns");
}

}  // namespace
}  // namespace talvian::test
