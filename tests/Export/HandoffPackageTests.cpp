/*
 * Tests the editor hand-off: the timeline file name and XML text that EditorHandoff derives from a
 * source path, and the package that exportPackage writes. The package holds a byte-exact copy of
 * the source under media, the timeline, a handoff.json manifest, a review project and an
 * instructions text. Timelines are checked for well-formedness with xmllint, and clipsOf and
 * framesOf turn clip times back into frame counts so they can be checked. Several tests use the
 * progress callback to cancel, change the source or take the destination name at a chosen step.
 * They then check which message was thrown and which files remain.
 */
#include "Export/HandoffPackage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "FileChanges.h"
#include "HandoffFixtures.h"
#include "Model/ProjectFiles.h"
#include "Model/ProjectJson.h"
#include "ProjectFixtures.h"
#include "Support/FileIdentity.h"
#include "TestSupport.h"

namespace talvian {
namespace {

namespace fs = std::filesystem;
using test::makeRec709Video;
using test::messageOf;
using test::probedProject;
using test::readFile;
using test::repeated;
using test::sha256sum;
using test::shell;
using test::shellQuote;
using test::TempDir;
using test::writeFile;

// Overwrites check.fcpxml in the given folder on every call. xmllint exits with 0 only for
// well-formed XML, and its error output is discarded.
bool wellFormed(const std::string& xmlText, const TempDir& dir) {
    auto file = dir / "check.fcpxml";
    writeFile(file, xmlText);
    return shell("xmllint --noout " + shellQuote(file.string()) + " 2>/dev/null") == 0;
}

// Checks a file where it lies; unlike wellFormed, xmllint's errors appear in the test output.
bool wellFormedFile(const fs::path& file) {
    return shell("xmllint --noout " + shellQuote(file.string())) == 0;
}

// Every name ends in "-粗剪.fcpxml" after the cleaned stem. A stem of only dots and spaces falls
// back to a fixed name, and ideographic and no-break spaces are trimmed like ASCII ones. The long
// cases fit a cap of 200 UTF-8 bytes: 200 ASCII letters stay whole, while 66 three-byte characters
// make 198 bytes and a 67th would make 201.
TEST(EditorHandoffTimeline, FileNamesFollowTheSourceStem) {
    const std::string seventy = repeated("字", 70);
    const std::string sixtySix = repeated("字", 66);
    // 199 ASCII letters, then "é" as e + combining acute: the whole character does not fit.
    std::string letters(199, 'a');
    struct Case {
        std::string source;
        std::string expected;
    };
    // The colon becomes "_", and invalid bytes become U+FFFD. In the second control case, the
    // leading DEL and trailing newline become spaces that are then trimmed, and U+200E becomes
    // "_".
    for (const auto& c : std::vector<Case>{
             {"/m/Talk.final.mp4", "Talk.final-粗剪.fcpxml"},
             {"/m/. . ..mp4", "口播素材-粗剪.fcpxml"},
             {"/m/ \u3000 talk \u00a0.mov", "talk-粗剪.fcpxml"},
             {"/m/a:b.mp4", "a_b-粗剪.fcpxml"},
             // Control characters become spaces, as in every name made from the source.
             {"/m/a\x01"
              "b\tc.mp4",
              "a b c-粗剪.fcpxml"},
             {"/m/\x7f"
              "x\u200ey\n.mp4",
              "x_y-粗剪.fcpxml"},
             {"/m/\xff\xfe.mp4", "\uFFFD\uFFFD-粗剪.fcpxml"},
             {"/m/" + seventy + ".mp4", sixtySix + "-粗剪.fcpxml"},
             {"/m/" + letters + "e\u0301.mp4", letters + "-粗剪.fcpxml"},
             {"/m/" + std::string(200, 'b') + ".mp4", std::string(200, 'b') + "-粗剪.fcpxml"},
         }) {
        EXPECT_EQ(EditorHandoff::xmlFilename(c.source), c.expected) << c.source;
    }
}

// This plan has 25 fps and 400 source frames, which is 16 s. Its ranges are half-open, so 100 +
// 150 + 90 = 340 frames are kept, or 13.6 s, which is written as 68/5s. The timeline uses these
// frames, not requestedDuration (13.55 s), which never appears in the expected text.
EditorHandoffPlan threeRanges() {
    EditorHandoffPlan plan;
    plan.frameRate = HandoffFrameRate("25/1");
    plan.sourceFrames = 400;
    plan.ranges = {{0, 100}, {150, 300}, {310, 400}};
    plan.requestedDuration = 13.55;
    plan.width = 320;
    plan.height = 240;
    plan.channels = 2;
    plan.sampleRate = 48000;
    return plan;
}

// In the expected text, clip start and duration are the ranges divided by 25 and written as
// reduced fractions: frame 310 gives 62/5s and 90 frames give 18/5s. Offsets are running sums of
// the clip durations (0, 4, 10 s), and the asset spans all 400 frames (16/1s). In the URL the
// spaces are percent-encoded, but "&" and "'" are only XML-escaped.
TEST(EditorHandoffTimeline, WritesTheFcpxmlTextLineForLine) {
    TempDir dir;
    auto text = EditorHandoff::xml(threeRanges(), "/pkg/media/Talk & Q's.mp4");
    EXPECT_EQ(
        text,
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE fcpxml>\n"
        "<fcpxml version=\"1.9\">\n"
        "  <resources>\n"
        "    <format id=\"r1\" frameDuration=\"1/25s\" width=\"320\" height=\"240\" colorSpace=\"1-1-1 (Rec. "
        "709)\"/>\n"
        "    <asset id=\"r2\" name=\"Talk &amp; Q&apos;s.mp4\" start=\"0s\" duration=\"16/1s\" "
        "hasVideo=\"1\" "
        "format=\"r1\" hasAudio=\"1\" audioSources=\"1\" audioChannels=\"2\" audioRate=\"48000\">\n"
        "      <media-rep kind=\"original-media\" src=\"file:///pkg/media/Talk%20&amp;%20Q&apos;s.mp4\"/>\n"
        "    </asset>\n"
        "  </resources>\n"
        "  <library><event name=\"Talvian\"><project name=\"Talk &amp; Q&apos;s.mp4 粗剪交接\">\n"
        "    <sequence format=\"r1\" duration=\"68/5s\" tcStart=\"0s\" tcFormat=\"NDF\" "
        "audioLayout=\"stereo\" "
        "audioRate=\"48k\">\n"
        "      <spine>\n"
        "        <asset-clip name=\"保留段 1\" ref=\"r2\" offset=\"0s\" start=\"0s\" duration=\"4/1s\" "
        "audioRole=\"dialogue\"/>\n"
        "        <asset-clip name=\"保留段 2\" ref=\"r2\" offset=\"4/1s\" start=\"6/1s\" duration=\"6/1s\" "
        "audioRole=\"dialogue\"/>\n"
        "        <asset-clip name=\"保留段 3\" ref=\"r2\" offset=\"10/1s\" start=\"62/5s\" "
        "duration=\"18/5s\" "
        "audioRole=\"dialogue\"/>\n"
        "      </spine>\n"
        "    </sequence>\n"
        "  </project></event></library>\n"
        "</fcpxml>\n");
    // Exact text alone does not show that it parses, so xmllint checks it as well.
    EXPECT_TRUE(wellFormed(text, dir));
}

// Linux file names may hold any byte but "/" and NUL; none of them may break the timeline.
TEST(EditorHandoffTimeline, StaysWellFormedXmlForAnyFileName) {
    // Inside the timeline, C0 and C1 controls, DEL and the noncharacters U+FFFE and U+FFFF become
    // "_", whereas the same controls in file names become spaces. Invalid bytes become U+FFFD, and
    // markup characters are escaped, including an "&" that already starts an entity. Emoji and
    // combining marks pass through unchanged.
    TempDir dir;
    struct Case {
        std::string name;
        std::string asset;  // expected name attribute
    };
    for (const auto& c : std::vector<Case>{
             {"a\x01"
              "b\x1b"
              "c.mp4",
              "a_b_c.mp4"},
             {"tab\tline\nreturn\r.mp4", "tab_line_return_.mp4"},
             {"del\x7f"
              "c1\u0085.mp4",
              "del_c1_.mp4"},
             {"bad\xff\xc3.mp4", "bad\uFFFD\uFFFD.mp4"},
             {"nonchar\uFFFE\uFFFF.mp4", "nonchar__.mp4"},
             {"<clip a=\"1\">]]>&amp;.mp4", "&lt;clip a=&quot;1&quot;&gt;]]&gt;&amp;amp;.mp4"},
             {"讲座 😀 e\u0301.mp4", "讲座 😀 e\u0301.mp4"},
         }) {
        auto text = EditorHandoff::xml(threeRanges(), "/pkg/media/" + c.name);
        EXPECT_TRUE(wellFormed(text, dir)) << text;
        // Requiring start="0s" right after the name attribute ties the match to the asset element,
        // not to a clip.
        EXPECT_NE(text.find("name=\"" + c.asset + "\" start=\"0s\""), std::string::npos) << c.asset;
        EXPECT_NE(text.find("<project name=\"" + c.asset + " 粗剪交接\">"), std::string::npos) << c.asset;
    }
    // Space, the control byte and "%" are percent-encoded, "é" is encoded as its two UTF-8 bytes,
    // and the slashes are kept.
    EXPECT_EQ(EditorHandoff::fileURL("/a b/\x01%é/x.mp4"), "file:///a%20b/%01%25%C3%A9/x.mp4");
}

// ---- Packages of generated media ----------------------------------------------------------

struct Clip {
    // These are the raw time strings of one clip, in the order the XML writes them.
    std::string offset, start, duration;
};

// The pattern only matches clips that reference r2 with their attributes in exactly this order.
// Any other clip is silently skipped, so callers assert the number of clips found.
std::vector<Clip> clipsOf(const std::string& text) {
    static const std::regex clip(
        R"re(<asset-clip name="[^"]*" ref="r2" offset="([^"]+)" start="([^"]+)" duration="([^"]+)" audioRole="dialogue"/>)re");
    std::vector<Clip> clips;
    for (std::sregex_iterator it(text.begin(), text.end(), clip), end; it != end; ++it)
        clips.push_back({(*it)[1], (*it)[2], (*it)[3]});
    return clips;
}

// A timeline time "A/Bs" or "0s" as a number of frames; fails the test unless it is whole.
std::int64_t framesOf(const std::string& time, const HandoffFrameRate& rate) {
    // "0s" is handled first because the timeline writes zero without a fraction.
    if (time == "0s") return 0;
    std::smatch parts;
    static const std::regex fraction(R"((\d+)/(\d+)s)");
    EXPECT_TRUE(std::regex_match(time, parts, fraction)) << time;
    // After a failed match, -1 is returned so the caller's later checks also fail instead of
    // reading empty groups.
    if (parts.empty()) return -1;
    // A/B seconds at num/den fps is A·num / (B·den) frames. For example, "1001/30000s" at
    // 30000/1001 gives 30030000 / 30030000, which is exactly 1 frame.
    auto top = std::stoll(parts[1]) * rate.numerator;
    auto bottom = std::stoll(parts[2]) * rate.denominator;
    EXPECT_EQ(top % bottom, 0) << time << " is not a whole frame";
    return top / bottom;
}

// This is the expected instructions file. Each "%@" is replaced with the timeline's file name
// before comparing.
const std::string kInstructionsTemplate =
    "剪映11.6：在首页“本地草稿”旁点击“…” → “导入PR或FCP工程”，选择本包的“%@”。\n"
    "若未显示该入口：在全局设置的“草稿”页开启PR/"
    "FCP工程导入，再回首页操作。编辑窗口的“导入”是媒体入口，不用于此工程交接。\n"
    "剪映5.5：在全局设置启用“导入工程”，回首页选择“%@”。\n"
    "若剪映提示读取权限，请在系统文件面板选择本包的 media 文件夹。\n"
    "media 内保存完整原片，可以拉回片段边缘继续修改；整个目录一起移动。\n"
    "切点向外对齐整帧，可能多保留少量停顿。8ms 音频淡入淡出不传递，请复核接缝。\n"
    "搬移后剪映若提示“链接媒体”，点击“链接媒体”，选择本包的 media "
    "文件夹；保持“链接文件夹时自动匹配丢失媒体”勾选。\n"
    "review.quenlo.json 可用新版 Talvian 打开；整个包搬移后自动校验并关联包内原片，无需手改路径。\n"
    "若把复核项目另存到包外，它将使用当前原片的绝对路径；下次搬移请继续保留整个交接包。\n"
    "DaVinci Resolve：先用“文件 → 导入 → 媒体”选择 media 文件夹里的原片，再用“文件 → 导入 → "
    "时间线”选择本包的 "
    ".fcpxml 文件，并取消勾选“自动将源片段导入媒体池”。\n"
    "此功能仍为试验。已实测剪映 Mac 5.5.0、11.6.0 的 30fps H.264 合成 SDR 测试片，以及 DaVinci Resolve "
    "21（App "
    "Store 版）；其他版本与真实长片尚未完成验证。";

TEST(EditorHandoffPackage, WritesAVerifiedPackageWithAWellFormedTimeline) {
    TempDir dir;
    // The source name holds a control byte, so both the copy's name and the timeline's name show
    // how the export cleans names.
    const std::string name = "Talk & Q's\x01.mp4";
    // The copy and the timeline are named as every name made from the source: the control
    // character as a space (trimmed at the timeline name's end).
    const std::string copied = "Talk & Q's .mp4";
    makeRec709Video(dir / name, "25");
    // The video is 3 s at 25 fps, which is 75 frames. Two cuts leave three kept stretches.
    auto project = probedProject(dir / name, {{0.5, 1.0, true}, {1.7, 2.2, true}});
    const auto package = dir / "交接包";
    std::vector<std::pair<double, std::string>> reports;
    auto result = EditorHandoff::exportPackage(project, package, makeCancellation(),
                                               [&](double f, const std::string& step) {
                                                   reports.push_back({f, step});
                                               });

    // The control byte becomes a space that ends up at the end of the stem, where it is trimmed.
    const std::string timelineName = "Talk & Q's-粗剪.fcpxml";
    EXPECT_EQ(result.folder, package);
    EXPECT_EQ(result.xmlURL, package / timelineName);
    EXPECT_EQ(result.clips, 3);
    struct stat info {};
    ASSERT_EQ(::stat(package.c_str(), &info), 0);
    // The package folder must be readable and writable by its owner only.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    std::vector<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(package))
        entries.push_back(fs::relative(entry.path(), package).string());
    std::sort(entries.begin(), entries.end());
    // The listing has exactly six entries at every depth, so no hidden work folder or temporary
    // file may remain.
    EXPECT_EQ(entries, (std::vector<std::string>{timelineName, "handoff.json", "media", "media/" + copied,
                                                 "review.quenlo.json", "导入说明.txt"}));

    // The copy is byte for byte the source.
    const auto copy = package / "media" / copied;
    const auto digest = sha256sum(dir / name);
    EXPECT_EQ(sha256sum(copy), digest);
    EXPECT_EQ(readFile(copy), readFile(dir / name));

    EXPECT_TRUE(wellFormedFile(result.xmlURL));
    auto timeline = readFile(result.xmlURL);
    // The timeline must be exactly what prepare and xml give for the same project, pointed at the
    // package copy rather than the original.
    EXPECT_EQ(timeline, EditorHandoff::xml(EditorHandoff::prepare(project, makeCancellation()), copy));
    EXPECT_NE(timeline.find("name=\"Talk &amp; Q&apos;s .mp4\""), std::string::npos);

    auto manifestText = readFile(package / "handoff.json");
    // The raw text is searched because the manifest writer escapes "/" as "\/", which a parsed
    // comparison would hide.
    EXPECT_NE(manifestText.find("\"media\\/Talk & Q's .mp4\""), std::string::npos) << manifestText;
    auto manifest = nlohmann::json::parse(manifestText);
    EXPECT_EQ(manifest.size(), 18u);
    EXPECT_EQ(manifest["experimental"], true);
    EXPECT_EQ(manifest["fps"], "25/1");
    EXPECT_EQ(manifest["limitations"].size(), 4u);
    EXPECT_EQ(manifest["media"], "media/" + copied);
    EXPECT_EQ(manifest["source_frames"], 75);
    // Kept [0, 0.5] [1.0, 1.7] [2.2, 3.0]: frames [0,13) [25,43) [55,75).
    EXPECT_EQ(manifest["retained_frame_ranges"], nlohmann::json::parse("[[0,13],[25,43],[55,75]]"));
    // 13 + 18 + 20 = 51 kept frames.
    EXPECT_EQ(manifest["output_frames"], 51);
    // 51 frames at 25 fps is 2.04 s, slightly longer than the requested 3.0 − 0.5 − 0.5 = 2.0 s,
    // because cuts are aligned outward to whole frames.
    EXPECT_DOUBLE_EQ(manifest["output_duration_seconds"].get<double>(), 51.0 / 25);
    EXPECT_DOUBLE_EQ(result.duration, 51.0 / 25);
    EXPECT_NEAR(manifest["requested_duration_seconds"].get<double>(), 2.0, 1e-9);
    EXPECT_EQ(manifest["review_project_version"], 3);
    EXPECT_EQ(manifest["schema"], 1);
    EXPECT_EQ(manifest["source_bytes"], project.sourceBytes);
    EXPECT_EQ(manifest["source_sha256"], digest);
    EXPECT_EQ(manifest["xml"], timelineName);
    EXPECT_EQ(manifest["xml_sha256"], sha256sum(result.xmlURL));

    // The packaged review project describes the copy: its path, size and modification time,
    // together with its path relative to the package and the source's hash. It carries no source
    // hash of its own.
    auto packaged = ProjectJson::decode(readFile(package / "review.quenlo.json"));
    EXPECT_EQ(packaged.version, 3);
    EXPECT_EQ(packaged.source, copy.string());
    EXPECT_EQ(packaged.sourceBytes, static_cast<std::int64_t>(fs::file_size(copy)));
    EXPECT_EQ(packaged.modifiedAt, SourceMetadata::read(copy).modifiedAt);
    ASSERT_TRUE(packaged.packagedSource);
    EXPECT_EQ(packaged.packagedSource->relativePath, "media/" + copied);
    EXPECT_EQ(packaged.packagedSource->sha256, digest);
    EXPECT_FALSE(packaged.sourceSHA256);
    EXPECT_EQ(packaged.cuts, project.cuts);
    EXPECT_NO_THROW(packaged.validateSource());

    // Each search starts again from the beginning; this ends because the timeline's name contains
    // no "%@".
    auto instructions = kInstructionsTemplate;
    for (auto at = instructions.find("%@"); at != std::string::npos; at = instructions.find("%@"))
        instructions.replace(at, 2, timelineName);
    EXPECT_EQ(readFile(package / "导入说明.txt"), instructions);

    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front(), (std::pair<double, std::string>{0.0, "正在检查色彩、帧率和切点…"}));
    EXPECT_EQ(reports.back(), (std::pair<double, std::string>{1.0, "交接包已生成，原片与切点均已保留。"}));
    // Reports may repeat a fraction but never go down.
    for (std::size_t i = 1; i < reports.size(); ++i) EXPECT_GE(reports[i].first, reports[i - 1].first);
}

TEST(EditorHandoffPackage, ClipsAreWholeFramesThatEndInsideTheMedia) {
    TempDir dir;
    // The rates include two fractional ones, where a frame is not a whole number of milliseconds.
    for (auto rateText : {"25/1", "30000/1001", "24000/1001"}) {
        SCOPED_TRACE(rateText);
        const HandoffFrameRate rate(rateText);
        // The file name uses the numerator so that each rate gets its own source and package.
        auto source = dir / ("rate " + std::to_string(rate.numerator) + ".mp4");
        makeRec709Video(source, rateText);
        // Cuts off frame boundaries; the last kept stretch runs to the end of the sound.
        auto project = probedProject(source, {{0.31, 0.77, true}, {1.234, 1.5, true}, {2.01, 2.4, true}});
        auto result = EditorHandoff::exportPackage(
            project, dir / ("package " + std::to_string(rate.numerator)), makeCancellation());
        EXPECT_TRUE(wellFormedFile(result.xmlURL));
        auto timeline = readFile(result.xmlURL);
        auto manifest = nlohmann::json::parse(readFile(result.folder / "handoff.json"));
        const std::int64_t sourceFrames = manifest["source_frames"];
        EXPECT_EQ(manifest["fps"], rateText);

        auto clips = clipsOf(timeline);
        // Three cuts inside the sound leave four kept stretches.
        ASSERT_EQ(clips.size(), 4u);
        EXPECT_EQ(result.clips, 4);
        // previousEnd starts at -1 so that a first clip starting at frame 0 still passes the
        // not-touching check.
        std::int64_t offset = 0, previousEnd = -1;
        for (const auto& clip : clips) {
            auto start = framesOf(clip.start, rate);
            auto length = framesOf(clip.duration, rate);
            EXPECT_EQ(framesOf(clip.offset, rate), offset);
            EXPECT_GT(length, 0);
            EXPECT_GT(start, previousEnd);  // disjoint and not touching
            EXPECT_LE(start + length, sourceFrames);
            offset += length;
            previousEnd = start + length;
        }
        EXPECT_EQ(previousEnd, sourceFrames);  // the tail ends at the last frame, not past it
        EXPECT_EQ(manifest["output_frames"], offset);
        // The sequence duration must equal the sum of the clip lengths, written with the rate's
        // own time format.
        EXPECT_NE(timeline.find("<sequence format=\"r1\" duration=\"" + rate.time(offset) + "\""),
                  std::string::npos);
        // The asset's duration covers every source frame, not only the kept ones.
        EXPECT_NE(timeline.find("duration=\"" + rate.time(sourceFrames) + "\" hasVideo=\"1\""),
                  std::string::npos);
    }
}

TEST(EditorHandoffPackage, RefusesAnExistingDestinationWithoutTouchingIt) {
    TempDir dir;
    makeRec709Video(dir / "talk.mp4", "25", 1);
    auto project = probedProject(dir / "talk.mp4");
    fs::create_directory(dir / "empty");
    writeFile(dir / "file", "mine");
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    // The destinations are an empty folder, a file, a dangling link (which exists() reports as
    // absent while the link itself is present), and a relative path. All four are refused with the
    // same message.
    for (const auto& destination : {dir / "empty", dir / "file", dir / "dangling", fs::path("relative")}) {
        EXPECT_EQ(messageOf([&] { EditorHandoff::exportPackage(project, destination, makeCancellation()); }),
                  "交接文件夹已存在，请换一个名称；已有文件不会覆盖。")
            << destination;
    }
    EXPECT_TRUE(fs::is_empty(dir / "empty"));
    EXPECT_EQ(readFile(dir / "file"), "mine");
    // The dangling link's target must still not exist afterwards.
    EXPECT_FALSE(fs::exists(dir / "nowhere"));

    // A refusal of the check comes before any folder.
    auto everythingCut = probedProject(dir / "talk.mp4", {{0, 1, true}});
    // A cut over [0, 1] leaves nothing kept, and that refusal must come before any folder is
    // created.
    EXPECT_EQ(
        messageOf([&] { EditorHandoff::exportPackage(everythingCut, dir / "new", makeCancellation()); }),
        "没有保留内容，请先恢复一段再导出。");
    EXPECT_FALSE(fs::exists(dir / "new"));
}

// A work folder that cannot be made says the hand-off's sentence and keeps the system's reason
// for the support report.
TEST(EditorHandoffPackage, AWorkFolderThatCannotBeMadeKeepsItsCause) {
    TempDir dir;
    makeRec709Video(dir / "talk.mp4", "25", 1);
    const auto project = probedProject(dir / "talk.mp4", {{0.2, 0.4, true}});
    writeFile(dir / "a file", "mine");
    struct Case {
        const char* name;
        fs::path destination;
        std::string diagnostics;
    };
    // A missing parent gives ENOENT and a file in place of the parent gives ENOTDIR. The user sees
    // the same sentence in both cases, while the diagnostics keep the errno and its system text.
    for (const Case& c : {
             Case{"a folder that does not exist", dir / "missing" / "交接包",
                  "errno 2 (No such file or directory)"},
             Case{"a file in place of the folder", dir / "a file" / "交接包", "errno 20 (Not a directory)"},
         }) {
        SCOPED_TRACE(c.name);
        try {
            EditorHandoff::exportPackage(project, c.destination, makeCancellation());
            // Reaching this line means nothing was thrown. A thrown type other than MediaError
            // escapes the catch and fails the test on its own.
            ADD_FAILURE() << "made";
        } catch (const MediaError& error) {
            EXPECT_EQ(error.message(), "无法新建交接文件夹。请检查路径、空间或同名文件。");
            EXPECT_EQ(error.diagnostics(), c.diagnostics);
        }
    }
    EXPECT_EQ(readFile(dir / "a file"), "mine");
}

// A place this user may not write is said as the export says it, naming the package chosen (the
// work folder is hidden); root writes anywhere, so this runs as another user (ctest does so).
TEST(EditorHandoffPackage, AFolderThisUserMayNotWriteIsNamedAsSuch) {
    // Root ignores the missing write permission, so the refusal could not happen.
    if (::geteuid() == 0) GTEST_SKIP() << "root may write anywhere";
    TempDir dir;
    makeRec709Video(dir / "talk.mp4", "25", 1);
    const auto project = probedProject(dir / "talk.mp4", {{0.2, 0.4, true}});
    const auto locked = dir / "locked";
    fs::create_directory(locked);
    // Mode 0500 lets the owner list and enter the folder but not create anything in it.
    ASSERT_EQ(::chmod(locked.c_str(), 0500), 0);
    try {
        EditorHandoff::exportPackage(project, locked / "交接包", makeCancellation());
        ADD_FAILURE() << "made";
    } catch (const MediaError& error) {
        EXPECT_EQ(error.message(), "无法新建“交接包”：没有访问权限。");
        EXPECT_EQ(error.diagnostics(), "errno 13 (Permission denied)");
    }
    ::chmod(locked.c_str(), 0700);
    EXPECT_TRUE(fs::is_empty(locked));
}

TEST(EditorHandoffPackage, LeavesNothingBehindWhenCancelledOrTheSourceChangesOrTheNameIsTaken) {
    TempDir dir;
    makeRec709Video(dir / "talk.mp4", "25", 1);
    enum class Event { cancel, touchSource, takeName };
    struct Case {
        const char* when;  // the step during which it happens
        Event event;
        std::string message;
    };
    // Every case uses the same destination, so each case must leave it absent or remove it.
    const auto destination = dir / "package";
    for (const auto& c : std::vector<Case>{
             {"正在复制完整原片…", Event::cancel, "任务已取消，原文件未改动。"},
             {"正在校验原片副本…", Event::cancel, "任务已取消，原文件未改动。"},
             {"正在校验原片未改变…", Event::touchSource,
              "原片在交接过程中发生变化，已取消生成。请重新分析后再试。"},
             // Someone else's folder under the name while the package was assembled.
             {"正在复制完整原片…", Event::takeName, "交接文件夹已存在，请换一个名称；已有文件不会覆盖。"},
         }) {
        // Probed again each time: a touched source is a changed one for the next case.
        const auto project = probedProject(dir / "talk.mp4");
        auto token = makeCancellation();
        // The callback acts only while the matching step is being reported. It can be called more
        // than once for that step, so each action must tolerate repeats.
        auto progress = [&](double, const std::string& step) {
            if (step != c.when) return;
            switch (c.event) {
                case Event::cancel:
                    token->cancel();
                    break;
                case Event::touchSource:
                    // Setting a fixed past modification time changes the file facts the export
                    // compares against the probed project.
                    shell("touch -d '2001-02-03 04:05:06' " + shellQuote((dir / "talk.mp4").string()));
                    break;
                case Event::takeName:
                    // This guard creates the folder in the way only once, however many reports the
                    // step sends.
                    if (!fs::exists(destination)) {
                        fs::create_directory(destination);
                        writeFile(destination / "mine.txt", "mine");
                    }
                    break;
            }
        };
        EXPECT_EQ(messageOf([&] { EditorHandoff::exportPackage(project, destination, token, progress); }),
                  c.message)
            << c.when;
        // Nothing of the package is left, hidden work included; a folder in the way is untouched.
        std::vector<std::string> left;
        // The whole temporary folder is listed recursively, so hidden work folders would be
        // included.
        for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
            left.push_back(fs::relative(entry.path(), dir.path()));
        std::sort(left.begin(), left.end());
        if (c.event == Event::takeName) {
            EXPECT_EQ(left, (std::vector<std::string>{"package", "package/mine.txt", "talk.mp4"}));
            // The folder in the way is removed so that the next case starts without it.
            fs::remove_all(destination);
        } else {
            EXPECT_EQ(left, std::vector<std::string>{"talk.mp4"}) << c.when;
        }
    }
}

TEST(EditorHandoffPackage, PackagesOnlyTheVersionItCopiedAndChecked) {
    for (const test::FileChange& change : test::fileChanges()) {
        SCOPED_TRACE(change.name);
        TempDir dir;
        const auto source = dir / "talk.mp4";
        makeRec709Video(source, "25", 1);
        const auto project = probedProject(source);
        const auto destination = dir / "package";
        // The change lands once the source was copied and hashed again, before the end's check.
        bool applied = false;
        const auto progress = [&](double, const std::string& step) {
            // std::exchange returns the old flag and sets it, so the change is applied only on the
            // first report of the copy-check step.
            if (step == "正在校验原片副本…" && !std::exchange(applied, true)) change.apply(source);
        };
        EXPECT_EQ(messageOf([&] {
                      EditorHandoff::exportPackage(project, destination, makeCancellation(), progress);
                  }),
                  change.sameVersion ? "" : "原片在交接过程中发生变化，已取消生成。请重新分析后再试。");
        EXPECT_TRUE(applied);
        // A package remains only when the change kept the same version of the source.
        EXPECT_EQ(fs::exists(destination), change.sameVersion);
    }
}

TEST(EditorHandoffPackage, ASourceNameThatIsNotUtf8OrHoldsControlsIsCopiedUnderItsReadableName) {
    TempDir dir;
    struct Case {
        const char* label;
        std::string source;
        std::string copy;
    };
    // Bytes that are not valid UTF-8 each become U+FFFD, while any valid sequence among them is
    // kept. Tab and line break become spaces. Unlike the timeline's file name, the copy's name is
    // not shortened.
    const Case cases[] = {
        {"GBK bytes", "\xc2\xbc\xd2\xf4.mp4", "\u00bc\uFFFD\uFFFD.mp4"},
        {"bytes of no encoding", "bad\xff\xfe.mp4", "bad\uFFFD\uFFFD.mp4"},
        {"a line break and a tab", "第1期\n讲座\t定稿.mp4", "第1期 讲座 定稿.mp4"},
        {"UTF-8", "录音.mp4", "录音.mp4"},
        // A course recording's long title (249 bytes): the copy keeps it whole.
        {"a long title", repeated("课", 83) + ".mp4", repeated("课", 83) + ".mp4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        makeRec709Video(dir / c.source, "25", 1);
        const auto project = probedProject(dir / c.source, {{0.2, 0.5, true}});
        // Each case gets its own package name. The sources accumulate side by side in one folder.
        const auto package = dir / (std::string(c.label) + " 交接");
        const auto result = EditorHandoff::exportPackage(project, package, makeCancellation());

        const auto copy = package / "media" / c.copy;
        EXPECT_EQ(readFile(copy), readFile(dir / c.source));
        EXPECT_TRUE(wellFormedFile(result.xmlURL));
        // The timeline finds the copy through a file URL that percent-encodes its bytes.
        EXPECT_NE(readFile(result.xmlURL).find("src=\"" + EditorHandoff::fileURL(copy) + "\""),
                  std::string::npos);
        EXPECT_EQ(nlohmann::json::parse(readFile(package / "handoff.json"))["media"], "media/" + c.copy);
        // The package opens again: its project is read and its copy verified.
        Cancellation token;
        // Loading the packaged project resolves its source to the copy inside the package.
        EXPECT_EQ(VevazAvezud::load(package / "review.quenlo.json", token).project.source, copy.string());
    }
}

TEST(EditorHandoffPackage, CopiesALinkedSourceUnderItsOwnNameAndKeepsRightPadding) {
    TempDir dir;
    fs::create_directory(dir / "recordings");
    makeRec709Video(dir / "recordings" / "lecture.mp4", "30000/1001", 1);
    // The project names the link, while the file behind it lives elsewhere under another name.
    fs::create_symlink(dir / "recordings" / "lecture.mp4", dir / "shortcut.mp4");
    auto project = probedProject(dir / "shortcut.mp4", {{0.2, 0.5, true}});
    project.options.paddingRight = 0.1;
    // Compared with the earlier default project, which packaged as version 3, this project set to
    // version 5 is packaged as version 7.
    project.version = 5;

    auto result = EditorHandoff::exportPackage(project, dir / "package", makeCancellation());
    EXPECT_EQ(result.xmlURL, dir / "package" / "lecture-粗剪.fcpxml");
    // The link is followed: the package holds a regular file named after the target, not another
    // link.
    EXPECT_TRUE(fs::is_regular_file(dir / "package" / "media" / "lecture.mp4"));
    EXPECT_FALSE(fs::is_symlink(dir / "package" / "media" / "lecture.mp4"));
    auto manifest = nlohmann::json::parse(readFile(dir / "package" / "handoff.json"));
    EXPECT_EQ(manifest["media"], "media/lecture.mp4");
    EXPECT_EQ(manifest["fps"], "30000/1001");
    EXPECT_EQ(manifest["review_project_version"], 7);
    auto packaged = ProjectJson::decode(readFile(dir / "package" / "review.quenlo.json"));
    EXPECT_EQ(packaged.version, 7);
    // The right padding passes into the packaged project unchanged.
    EXPECT_EQ(packaged.options.paddingRight, 0.1);
}

}  // namespace
}  // namespace talvian
