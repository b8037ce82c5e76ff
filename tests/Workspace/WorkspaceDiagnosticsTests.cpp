/*
 * Tests of the diagnostics export, which writes to the location that the stub window's save panel
 * returns. Each test reads the report back as lines. Without an analyzed project it has six
 * general lines. An analyzed source adds media lines up to eleven. A damaged project adds a
 * seventh line with the error detail. A write that fails only sets the job notice, and a cancelled
 * panel does nothing.
 */
#include <functional>
#include <regex>

#include "Model/ProjectJson.h"
#include "Process/Runner.h"
#include "WorkspaceFixture.h"

using namespace talvian;
using namespace talvian::test;
namespace fs = std::filesystem;

namespace {

// Splits on '\n'; when no newline follows, substr with npos takes the rest. A trailing newline
// adds no empty element, because the loop stops once begin reaches the size: "a\nb\n" gives
// {"a","b"}, "" gives {} and "a\n\nb" keeps the empty middle line.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> list;
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto end = text.find('\n', begin);
        list.push_back(text.substr(begin, end - begin));
        if (end == std::string::npos) break;
        begin = end + 1;
    }
    return list;
}

class WorkspaceDiagnosticsTest : public WorkspaceTest {
  protected:
    fs::path report = folder / "reports/Talvian-Diagnostics.txt";

    void SetUp() override {
        WorkspaceTest::SetUp();
        fs::create_directories(report.parent_path());
        // The stub's save panel returns this path; when it is reset, the panel acts as cancelled.
        window.chosenSaveLocation = report;
    }
    // Exports the report and returns its lines once it is written.
    std::vector<std::string> exportReport() {
        // The export finishes asynchronously; removing the old file first lets the wait below see
        // only the new one.
        fs::remove(report);
        workspace->exportDiagnostics();
        EXPECT_TRUE(waitUntil([&] { return fs::exists(report); }));
        return lines(readFile(report));
    }
};

}  // namespace

TEST_F(WorkspaceDiagnosticsTest, WithoutAProjectTheReportHasTheSixGeneralLines) {
    auto report = exportReport();
    ASSERT_EQ(window.savePanels.size(), 1u);
    EXPECT_EQ(window.savePanels[0].defaultName, "Talvian-Diagnostics.txt");
    EXPECT_EQ(window.savePanels[0].kind, SavePanelRequest::Kind::plainText);
    ASSERT_EQ(report.size(), 6u);
    EXPECT_TRUE(report[0].starts_with("Version: "));
    EXPECT_EQ(report[5], "Last error: —");

    // A source without a finished analysis adds nothing either.
    workspace->loadSource(sourceA, false);
    EXPECT_EQ(exportReport().size(), 6u);
    EXPECT_FALSE(workspace->job().busy);
}

TEST_F(WorkspaceDiagnosticsTest, AVideoSourceReportsItsCodecsAndChannels) {
    const fs::path video = folder / "talk.mp4";
    // A one-second 64x48 H.264 video with 6-channel AAC audio, so both codecs and the channel
    // count appear.
    makeMedia(
        "-f lavfi -i testsrc=size=64x48:rate=30:duration=1 -f lavfi -i sine=frequency=440:duration=1 "
        "-ac 6 -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest",
        video);
    open(video);
    const auto report = exportReport();
    // Six general lines plus five about the analyzed source, with encoding at index 9 and channels
    // at index 10.
    ASSERT_EQ(report.size(), 11u);
    EXPECT_EQ(report[9], "Encoding: h264, aac");
    EXPECT_EQ(report[10], "Channels: 6");
}

TEST_F(WorkspaceDiagnosticsTest, AProbeFailureLeavesTheMediaFactsOpenAndTheLastErrorPrivate) {
    open(sourceA);  // not a media file: ffprobe fails
    analysis.thrown = std::make_exception_ptr(
        ProcessFailure(ProcessFailure::Kind::incomplete, "/home/someone/a.wav: Invalid data\n"));
    workspace->analyze();
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    const auto report = exportReport();
    ASSERT_EQ(report.size(), 11u);
    EXPECT_EQ(
        report[5],
        "Last error: 处理未完成。原片和已有剪辑已保留。请检查素材是否完整、输出文件夹是否可写，然后重试。");
    // The probe failed, so the media facts stay as dashes.
    EXPECT_EQ(report[9], "Encoding: —");
    EXPECT_EQ(report[10], "Channels: —");
}

TEST_F(WorkspaceDiagnosticsTest, AnExistingReportIsReplacedAndAnUnwritablePlaceOnlySetsTheNotice) {
    // An existing file at the chosen place is overwritten, so the wait is on its content, not its
    // existence.
    writeFile(report, "old report");
    workspace->exportDiagnostics();
    ASSERT_TRUE(waitUntil([&] { return readFile(report) != "old report"; }));
    EXPECT_EQ(lines(readFile(report)).size(), 6u);
    EXPECT_FALSE(workspace->job().notice);

    open(sourceA);
    const auto status = workspace->job().status;
    // A plain file used as a folder makes the chosen path impossible to write.
    writeFile(folder / "plain-file", "");
    window.chosenSaveLocation = folder / "plain-file/Talvian-Diagnostics.txt";
    workspace->exportDiagnostics();
    ASSERT_TRUE(waitUntil([&] { return workspace->job().notice.has_value(); }));
    EXPECT_EQ(workspace->job().notice, "无法保存诊断信息，请选择其他保存位置。");
    EXPECT_EQ(workspace->job().status, status);
    EXPECT_FALSE(workspace->job().busy);

    // A cancelled panel does nothing at all.
    window.chosenSaveLocation.reset();
    // The notice is cleared so that any notice afterwards could only come from the cancelled
    // export.
    workspace->setNotice(std::nullopt);
    workspace->exportDiagnostics();
    // shutdown waits for background work and processEvents delivers any posted completion, so a
    // late notice would show up here.
    EXPECT_TRUE(workspace->shutdown(std::chrono::seconds(10)));
    QCoreApplication::processEvents();
    EXPECT_FALSE(workspace->job().notice);
}

// A damaged project tells the user one Chinese sentence; the member that failed, which names the
// format's own English keys, reaches only the report. A later failure without such a detail
// drops it, so the report never pairs it with another error.
TEST_F(WorkspaceDiagnosticsTest, ADamagedProjectShowsOneSentenceAndTheReportNamesTheMember) {
    using nlohmann::json;
    // A valid saved project with cuts at indices 0 and 1; each case damages one member of a fresh
    // copy.
    const json saved = ProjectJson::toJson(
        makeProject(sourceA, 10, {CutRegion(1, 2, true), CutRegion(4, 5, false)}, CutOptions()));
    struct Case {
        const char* label;
        std::function<void(json&)> damage;
        std::string detail;
    };
    const Case cases[] = {
        {"no cuts", [](json& d) { d.erase("cuts"); }, "missing member: cuts"},
        {"text for the duration", [](json& d) { d["info"]["duration"] = "10"; }, "wrong type: info.duration"},
        {"a cut without its end", [](json& d) { d["cuts"][1].erase("end"); }, "missing member: cuts[1].end"},
        {"a fractional width", [](json& d) { d["info"]["width"] = 0.5; }, "not an integer: info.width"},
        {"an unknown mode", [](json& d) { d["options"]["mode"] = "manual"; }, "unknown value: options.mode"},
        {"a malformed identity", [](json& d) { d["cuts"][0]["id"] = "x"; }, "not a UUID: cuts[0].id"},
    };
    const fs::path file = folder / "damaged.quenlo.json";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        json document = saved;
        c.damage(document);
        fs::remove(file);
        writeFile(file, document.dump());
        workspace->beginProjectLoad(file);
        ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
        ASSERT_TRUE(workspace->job().notice);
        const std::string& notice = *workspace->job().notice;
        EXPECT_EQ(notice, "项目文件格式无效。请打开其他剪辑项目，或重新导入原片并分析。");
        EXPECT_EQ(workspace->job().status, notice);
        // The notice may hold no Latin letter at all, so the format's English keys never reach the
        // user.
        EXPECT_FALSE(std::regex_search(notice, std::regex("[A-Za-z]"))) << notice;
        const auto report = exportReport();
        ASSERT_EQ(report.size(), 7u);
        EXPECT_EQ(report[5], "Last error: 发生错误。为保护隐私，详细错误文案已省略。");
        EXPECT_EQ(report[6], "Error detail: " + c.detail);
    }

    // Text that is no JSON: the sentence names only the file's kind, the detail the byte.
    fs::remove(file);
    // The JSON ends right after a comma, so the parser fails at the byte past the end.
    const std::string cutShort = R"({"version": 1, "source": "/home/someone/talk.mp4",)";
    writeFile(file, cutShort);
    workspace->beginProjectLoad(file);
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    EXPECT_EQ(workspace->job().notice, "项目文件格式无效。请打开其他剪辑项目，或重新导入原片并分析。");
    // The text ends where a member should follow: the byte after the last.
    EXPECT_EQ(exportReport()[6], "Error detail: malformed JSON: byte " + std::to_string(cutShort.size() + 1));

    // A selection that is no project fails without a detail: the previous one is gone.
    writeFile(folder / "notes.txt", "not a project");
    // A non-project selection is refused at once: the notice is checked without waiting.
    workspace->beginProjectLoad(folder / "notes.txt");
    EXPECT_EQ(workspace->job().notice, "请选择剪辑项目 JSON 文件，或完整的交接文件夹。");
    // Back to six lines: the earlier error detail was dropped.
    EXPECT_EQ(exportReport().size(), 6u);
}
