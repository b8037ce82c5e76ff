// The export result card: what it offers for each recorded result, and the card over the real
// controller after real exports and a real hand-off package.

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "../Shell/NameCases.h"
#include "../Shell/ShellFixture.h"
#include "HandoffFixtures.h"
#include "Kit/QtText.h"
#include "Kit/StudioLabel.h"
#include "MediaTestSupport.h"
#include "Panels/ExportResultCard.h"
#include "Shell/HeaderBar.h"
#include "Support/UnicodeText.h"

namespace talvian::test {
namespace {

namespace fs = std::filesystem;

// The cut file of a recording: its name with "-粗剪" and the cut's own extension.
std::string cutFileName(std::string recording) {
    return recording.replace(recording.rfind('.'), std::string::npos, "-粗剪.m4a");
}

TEST(ResultCardState, OffersWhatTheControllerWillActOn) {
    const fs::path cut = "/tmp/out/talk-粗剪.m4a";
    const fs::path package = "/tmp/out/talk 剪映交接";
    const fs::path timeline = package / "talk.fcpxml";
    const fs::path stems = "/tmp/out/声道-WAV-0A1B2C3D";
    struct Case {
        const char* name;
        ResultCardFacts facts;
        std::string outputName;
        bool offersStems;
        bool stemsEnabled;
        std::optional<fs::path> stemsFolder;
        std::optional<fs::path> guide;
    };
    const Case cases[] = {
        {"stereo cut file", {cut, 2, false, {}, {}, false}, "talk-粗剪.m4a", false, false, {}, {}},
        {"three channels", {cut, 3, false, {}, {}, false}, "talk-粗剪.m4a", true, true, {}, {}},
        {"six channels", {cut, 6, false, {}, {}, false}, "talk-粗剪.m4a", true, true, {}, {}},
        {"channel count unread", {cut, {}, false, {}, {}, false}, "talk-粗剪.m4a", false, false, {}, {}},
        {"six channels while a job runs",
         {cut, 6, false, {}, {}, true},
         "talk-粗剪.m4a",
         true,
         false,
         {},
         {}},
        {"stems written", {cut, 6, false, stems, {}, false}, "talk-粗剪.m4a", true, true, stems, {}},
        // The channel count is still the earlier export's: the controller ignores the request.
        {"hand-off after a six-channel export",
         {package, 6, true, {}, timeline, false},
         "talk 剪映交接",
         false,
         false,
         {},
         timeline},
        {"package named with a trailing slash",
         {package / "", {}, true, {}, timeline, false},
         "talk 剪映交接",
         false,
         false,
         {},
         timeline},
        // handoffXMLURL outlives its package: a later cut export must not show its guide.
        {"cut export after a hand-off",
         {cut, 2, false, {}, timeline, false},
         "talk-粗剪.m4a",
         false,
         false,
         {},
         {}},
        {"package that does not hold the timeline",
         {"/tmp/out/other 剪映交接", {}, true, {}, timeline, false},
         "other 剪映交接",
         false,
         false,
         {},
         {}},
        {"no output", {{}, 6, false, {}, timeline, false}, "", false, false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ResultCardState state = ResultCardState::make(c.facts);
        EXPECT_EQ(state.outputName, c.outputName);
        EXPECT_EQ(state.revealed, c.facts.output);
        EXPECT_EQ(state.offersStems, c.offersStems);
        EXPECT_EQ(state.stemsEnabled, c.stemsEnabled);
        EXPECT_EQ(state.stemsFolder, c.stemsFolder);
        EXPECT_EQ(state.guideTimeline, c.guide);
    }
}

// The name the card shows for each name of the table, as the card builds its text from the
// controller's output: the file name of the output path, isolated, on one line.
TEST(ResultCardState, NamesEveryCutFileIsolatedOnOneLine) {
    for (const Name& name : kNames) {
        SCOPED_TRACE(name.label);
        const fs::path output = fs::path("/tmp/out") / cutFileName(name.file);
        const ResultCardState state = ResultCardState::make({output, 2, false, {}, {}, false});
        const QString shown = qt(displayedName(state.outputName));
        EXPECT_EQ(shown, isolated(cutFileName(name.shown)));
        EXPECT_FALSE(shown.contains(QLatin1Char('\n')));
    }
}

TEST(HandoffGuide, NamesTheTimelineFileAndCopiesItsPlainPath) {
    const fs::path timeline = "/tmp/my clips/talk 剪映交接/talk v2.fcpxml";
    HandoffGuide guide(timeline);
    EXPECT_EQ(HandoffGuide::sentence(timeline),
              "在剪映或 DaVinci Resolve 中导入时间线文件“\u2068talk "
              "v2.fcpxml\u2069”。具体步骤见交接包里的“导入说明”。");
    auto* button = buttonWithText(guide, "复制时间线路径");
    ASSERT_TRUE(button);
    EXPECT_EQ(button->accessibleName(), "复制时间线路径");
    EXPECT_EQ(button->accessibleDescription(), "尚未复制");
    EXPECT_EQ(button->focusPolicy() & Qt::ClickFocus, 0);

    QGuiApplication::clipboard()->setText("older text");
    button->click();
    // The path itself, not a file URL, spaces unescaped.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "/tmp/my clips/talk 剪映交接/talk v2.fcpxml");
    EXPECT_TRUE(guide.copied());
    EXPECT_EQ(button->text(), "已复制路径");
    EXPECT_EQ(button->accessibleName(), "复制时间线路径");
    EXPECT_EQ(button->accessibleDescription(), "已复制路径");
}

// The window over the controller with real media and the real export back-end.
class ExportResultCardTest : public ShellTest {
  protected:
    fs::path output = folder / "out";

    void SetUp() override {
        ShellTest::SetUp();
        useRealExports(output);
        view().setPanelFactory([this](ModalPanel modal, std::function<void()> requestClose) -> QWidget* {
            return modal == ModalPanel::done ? new ExportResultCard(*workspace, std::move(requestClose))
                                             : nullptr;
        });
    }
    ExportResultCard* card() {
        return view().panel() ? view().panel()->findChild<ExportResultCard*>() : nullptr;
    }
    // Exports a 30-second six-channel recording (long enough that the split and its checks still
    // run when the test acts), starts its channel split into a fresh place and returns the
    // split's folder once it exists, with its marker; nothing when it never appeared.
    std::optional<fs::path> splitUntilItsFolderExists() {
        const fs::path room = folder / "room.wav";
        makeMedia("-f lavfi -i sine=frequency=440:sample_rate=44100:duration=30 -ac 6", room);
        open(room);
        exportAndWait();
        view().setModal(std::nullopt);
        workspace->setNotice(std::nullopt);
        const fs::path place = folder / "声道存放";
        fs::create_directory(place);
        window.chosenFolder = place;
        workspace->exportChannelStems();
        if (!workspace->job().busy) return std::nullopt;
        std::optional<fs::path> made;
        waitUntil([&] {
            for (const auto& entry : fs::directory_iterator(place))
                if (fs::exists(entry.path() / "未完成.txt")) made = entry.path();
            return made.has_value();
        });
        return made;
    }
    void exportAndWait() {
        workspace->exportCut();
        ASSERT_NO_FATAL_FAILURE(waitForExportedFile());
        ASSERT_EQ(view().modal(), ModalPanel::done);
        ASSERT_TRUE(card());
    }
    void handoffAndWait(const fs::path& package) {
        window.chosenSaveLocation = package;
        workspace->exportHandoff();
        ASSERT_NO_FATAL_FAILURE(waitForExportedFile());
        ASSERT_TRUE(card());
    }
};

TEST_F(ExportResultCardTest, ASixChannelExportOffersChannelWavsThatCloseTheCardAndAskForAFolder) {
    const fs::path room = folder / "room.wav";
    makeMedia("-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 -ac 6", room);
    open(room);
    exportAndWait();
    ExportResultCard& shown = *card();
    const QStringList texts = visibleTexts(shown);
    for (const char* text : {"导出完成", "\u2068room-粗剪.m4a\u2069", "原文件和剪辑项目均已保留。",
                             "打开文件夹", "声道 WAV…", "完成"})
        EXPECT_TRUE(texts.contains(text)) << text;
    EXPECT_FALSE(texts.contains("显示声道"));
    EXPECT_FALSE(shown.guide());
    EXPECT_EQ(shown.width(), ExportResultCard::kWidth);

    buttonWithText(shown, "打开文件夹")->click();
    EXPECT_EQ(desktop.revealedFiles, std::vector<fs::path>{output / "room-粗剪.m4a"});

    // The card is closed by the time the controller asks for the folder; the panel is cancelled.
    std::optional<bool> cardOpenAtPanel;
    window.whilePanelShown = [&] { cardOpenAtPanel = view().modal().has_value(); };
    buttonWithText(shown, "声道 WAV…")->click();
    EXPECT_EQ(cardOpenAtPanel, false);
    ASSERT_EQ(window.openPanels.size(), 1u);
    EXPECT_EQ(window.openPanels[0].title, "选择声道文件保存位置");
    EXPECT_FALSE(view().modal());
}

// A widget's rectangle on the screen.
QRect onScreen(const QWidget& widget) {
    return QRect(widget.mapToGlobal(QPoint(0, 0)), widget.size());
}

// The window with the notice alert drawn where it stands, for looking at both together.
void saveWindowWithAlert(QWidget& window, QWidget& alert, const std::string& name) {
    if (qEnvironmentVariableIsEmpty("TALVIAN_VIEW_SHOTS")) return;
    QPixmap picture = window.grab();
    QPainter painter(&picture);
    painter.drawPixmap(alert.geometry().topLeft() - window.geometry().topLeft(), alert.grab());
    painter.end();
    picture.save(qEnvironmentVariable("TALVIAN_VIEW_SHOTS") + "/" + QString::fromStdString(name) + ".png");
}

TEST_F(ExportResultCardTest, TheMultichannelNoticeLeavesTheCardReadable) {
    const fs::path room = folder / "room.wav";
    makeMedia("-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 -ac 6", room);
    open(room);
    // The smallest window: the least room for the card and the alert together.
    mainWindow->resize(mainWindow->minimumSize());
    settle();
    exportAndWait();
    ASSERT_TRUE(workspace->job().notice);
    QMessageBox* alert = view().noticeAlert();
    ASSERT_TRUE(alert && alert->isVisible());
    EXPECT_FALSE(alert->buttons().isEmpty());

    QLabel* title = nullptr;
    for (QLabel* label : card()->findChildren<QLabel*>())
        if (label->text() == "导出完成") title = label;
    ASSERT_TRUE(title);
    // The check mark is the card's first widget.
    QWidget* icon = card()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).at(0);
    const QRect shown = alert->frameGeometry();
    EXPECT_FALSE(shown.intersects(onScreen(*icon))) << "icon";
    EXPECT_FALSE(shown.intersects(onScreen(*title))) << "title";
    // Nothing of the card is under the alert, and both stay inside the window.
    EXPECT_FALSE(shown.intersects(onScreen(*view().panel())));
    EXPECT_TRUE(onScreen(view()).contains(onScreen(*view().panel())));
    EXPECT_TRUE(onScreen(view()).contains(shown));
    saveWindowWithAlert(*mainWindow, *alert, "export-result-card-with-notice");

    // Read, the alert goes and the card is back in the middle.
    const QRect moved = view().panel()->geometry();
    alert->done(QMessageBox::Cancel);
    settle();
    EXPECT_FALSE(workspace->job().notice);
    const QRect centred = view().panel()->geometry();
    EXPECT_EQ(centred.top(), (view().height() - centred.height()) / 2);
    EXPECT_LE(moved.top(), centred.top());
}

TEST_F(ExportResultCardTest, WithoutAFileOpenerTheNoticeGivesTheFolderToCopy) {
    const fs::path talk = folder / "talk.wav";
    makeMedia("-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 -ac 2", talk);
    open(talk);
    exportAndWait();
    desktop.opens = false;
    buttonWithText(*card(), "打开文件夹")->click();
    settle();
    EXPECT_EQ(desktop.revealedFiles, std::vector<fs::path>{output / "talk-粗剪.m4a"});
    EXPECT_EQ(workspace->job().notice, "无法自动打开文件夹。可复制路径后自行打开：" + output.string());
    QMessageBox* alert = view().noticeAlert();
    ASSERT_TRUE(alert && alert->isVisible());
    EXPECT_EQ(alert->text().toStdString(), *workspace->job().notice);
    QPushButton* copy = nullptr;
    for (QAbstractButton* button : alert->buttons())
        if (button->text() == "复制路径") copy = qobject_cast<QPushButton*>(button);
    ASSERT_TRUE(copy);
    EXPECT_FALSE(alert->frameGeometry().intersects(onScreen(*view().panel())));
    saveWindowWithAlert(*mainWindow, *alert, "export-result-card-no-file-opener");

    QGuiApplication::clipboard()->setText("older text");
    copy->click();
    settle();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), output.string());
    EXPECT_FALSE(workspace->job().notice);
    EXPECT_FALSE(workspace->job().noticePath);

    // A later notice that names no place offers nothing to copy.
    workspace->setNotice(std::string("另一条提示。"));
    settle();
    ASSERT_TRUE(alert->isVisible());
    ASSERT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(alert->buttons().front()->text(), "知道了");
}

TEST_F(ExportResultCardTest, AHandOffShowsItsGuideAndALaterCutExportDoesNot) {
    const fs::path video = folder / "clip.mp4";
    makeRec709Video(video, "30", 2);
    open(video);

    const fs::path package = folder / "clip 剪映交接";
    handoffAndWait(package);
    ExportResultCard& shown = *card();
    const QStringList texts = visibleTexts(shown);
    EXPECT_TRUE(texts.contains("\u2068clip 剪映交接\u2069"));
    EXPECT_FALSE(texts.contains("声道 WAV…"));
    ASSERT_TRUE(shown.guide());
    const fs::path timeline = *workspace->exports().handoffXMLURL;
    EXPECT_TRUE(texts.contains(QString::fromStdString(HandoffGuide::sentence(timeline))));
    saveShot(*view().panel(), "export-result-card-handoff");

    buttonWithText(shown, "打开文件夹")->click();
    EXPECT_EQ(desktop.revealedFiles.back(), package);
    buttonWithText(shown, "复制时间线路径")->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), timeline.string());
    EXPECT_TRUE(visibleTexts(shown).contains("已复制路径"));

    // The guide of that package never follows a later cut file.
    exportAndWait();
    EXPECT_FALSE(card()->guide());
    EXPECT_FALSE(visibleTexts(*card()).contains("复制时间线路径"));
    saveShot(*view().panel(), "export-result-card-cut");
}

// A channel split cancelled once its folder exists: the notice names the folder it left, with
// the unfinished files and their marker still in it.
TEST_F(ExportResultCardTest, ACancelledChannelSplitNamesTheFolderItLeft) {
    const auto made = splitUntilItsFolderExists();
    ASSERT_TRUE(made);
    const fs::path stems = *made;
    workspace->cancelCut();
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    settle();

    const std::string sentence = "任务已取消，已导出的文件未改动。未完成的声道文件保留在：" + stems.string();
    EXPECT_EQ(workspace->job().status, sentence);
    EXPECT_EQ(workspace->job().notice, sentence);
    ASSERT_TRUE(view().noticeShown());
    auto* notice = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->text().toStdString(), sentence);
    saveShotWithAlert(*mainWindow, *notice, "channel-split-cancelled");
    EXPECT_EQ(readFile(stems / "未完成.txt"), "此文件夹尚未完成，请勿用于交接。\n");
    EXPECT_FALSE(fs::exists(stems / "声道信息.json"));
    EXPECT_FALSE(workspace->exports().channelStemsFolder);
}

// A channel split that fails once its folder exists: the notice says where the folder is, then
// why, on a line of its own.
TEST_F(ExportResultCardTest, AFailedChannelSplitShowsTheFolderThenTheReason) {
    const auto made = splitUntilItsFolderExists();
    ASSERT_TRUE(made);
    const fs::path exported = *workspace->document().cutOutput;
    // The exported file is touched while it is split: the second check refuses it.
    ASSERT_EQ(test::shell("touch -d '2001-02-03 04:05:06' " + test::shellQuote(exported.string())), 0);
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    settle();

    // The exported file's own change stopped the split: the notice does not call it untouched.
    const std::string sentence = "声道文件未完成。未完成的声道文件保留在：" + made->string() +
                                 "\n导出文件在分离期间发生变化，请重新导出后再试。";
    EXPECT_EQ(workspace->job().notice, sentence);
    ASSERT_TRUE(view().noticeShown());
    auto* notice = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->text().toStdString(), sentence);
    saveShotWithAlert(*mainWindow, *notice, "channel-split-failed");
    EXPECT_FALSE(workspace->exports().channelStemsFolder);
}

TEST_F(ExportResultCardTest, AHandOffOfAnotherRecordingNeverOffersTheEarlierStems) {
    const fs::path room = folder / "room.wav";
    makeMedia("-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 -ac 6", room);
    open(room);
    exportAndWait();
    view().setModal(std::nullopt);
    window.chosenFolder = folder.path();
    workspace->exportChannelStems();
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    settle();
    ASSERT_TRUE(workspace->exports().channelStemsFolder) << workspace->job().status;
    workspace->setNotice(std::nullopt);
    view().setModal(std::nullopt);

    // The hand-off of another recording: its card offers nothing of the first one's stems.
    const fs::path video = folder / "clip.mp4";
    makeRec709Video(video, "30", 2);
    open(video);
    handoffAndWait(folder / "clip 剪映交接");
    EXPECT_FALSE(workspace->exports().channelStemsFolder);
    const QStringList texts = visibleTexts(*card());
    EXPECT_TRUE(texts.contains("\u2068clip 剪映交接\u2069"));
    EXPECT_FALSE(texts.contains("显示声道"));
    EXPECT_FALSE(texts.contains("声道 WAV…"));
    saveShot(*view().panel(), "export-result-card-after-switch");
}

TEST_F(ExportResultCardTest, DoneAndEscapeCloseTheCard) {
    const fs::path talk = folder / "talk.wav";
    makeMedia("-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 -ac 2", talk);
    open(talk);
    exportAndWait();
    EXPECT_FALSE(visibleTexts(*card()).contains("声道 WAV…"));
    buttonWithText(*card(), "完成")->click();
    EXPECT_FALSE(view().modal());
    EXPECT_FALSE(workspace->job().studioOverlayPresented);

    view().setModal(ModalPanel::done);
    ASSERT_TRUE(card());
    mainWindow->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(mainWindow.get(), test::kWaitDeadlineMilliseconds));
    QTest::keyClick(mainWindow.get(), Qt::Key_Escape);
    EXPECT_FALSE(view().modal());
}

// Whether a shown text holds a control character (C0, DEL, C1), which would break its line or
// draw as a replacement glyph.
bool holdsControl(const QString& text) {
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.category() == QChar::Other_Control; });
}

// A real export of a recording whose name holds a line break and a tab: the cut file and its
// review project are named with spaces there, and the header and the card show the names with
// spaces, isolated, each on one line, without a control character anywhere.
TEST_F(ExportResultCardTest, ANameWithALineBreakAndATabIsNamedAndShownWithSpaces) {
    const fs::path talk = folder / "第1期\n口播\t定稿.wav";
    makeMedia("-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2", talk);
    open(talk);
    exportAndWait();
    EXPECT_EQ(workspace->document().cutOutput->filename().string(), "第1期 口播 定稿-粗剪.m4a");
    EXPECT_TRUE(fs::is_regular_file(*workspace->document().cutOutput));
    EXPECT_TRUE(fs::is_regular_file(workspace->document().cutOutput->parent_path() /
                                    "第1期 口播 定稿-粗剪.quenlo.json"));

    auto* title = view().header().findChild<ElidedLabel*>();
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), isolated("第1期 口播 定稿.wav"));
    EXPECT_FALSE(holdsControl(shownToolTip(title->toolTip()))) << title->toolTip().toStdString();
    QLabel* label = nullptr;
    for (QLabel* candidate : card()->findChildren<QLabel*>())
        if (candidate->isVisible() && candidate->text() == isolated("第1期 口播 定稿-粗剪.m4a"))
            label = candidate;
    ASSERT_TRUE(label) << visibleTexts(*card()).join("|").toStdString();
    EXPECT_LT(label->height(), 2 * label->fontMetrics().lineSpacing());
    for (QWidget* shown : {static_cast<QWidget*>(&view().header()), static_cast<QWidget*>(card())})
        for (const QString& text : visibleTexts(*shown))
            EXPECT_FALSE(holdsControl(text)) << text.toStdString();
    saveShot(*mainWindow, "result-card-name-with-controls");
}

}  // namespace
}  // namespace talvian::test
