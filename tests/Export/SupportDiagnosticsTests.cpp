/*
 * Tests that SupportDiagnostics::text builds a plain support report line by line: version, build,
 * Linux kernel version, chip, language and last error, then an optional error detail and five
 * media lines. Each value passes a filter of its own, and the test tables show most refused values
 * as a dash. The helpers privateError, privateDetail, kernelVersion, modelName, systemVersion and
 * processorName are checked on their own and also fed through text, so what the machine reports
 * must pass the same filters. Error cases use exceptions raised at real throw sites where
 * possible, so the test follows the errors the program actually throws.
 */
#include "Export/SupportDiagnostics.h"
#include "Support/AppConfiguration.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

#include "Export/AudioRenderer.h"
#include "Export/CutExport.h"
#include "Media/LinkedMediaEntries.h"
#include "Process/Runner.h"
#include "ProjectFixtures.h"
#include "TestSupport.h"

namespace talvian {
namespace {

// NaN and infinity feed the media-number filter. kPrivacyText is the sentence expected in place of
// any error that was not thrown as reportable.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
const std::string kPrivacyText = "发生错误。为保护隐私，详细错误文案已省略。";

// The expected version comes from the build's own info dictionary rather than a fixed string. The
// ASSERT stops the test before get<std::string> would throw on a missing key.
TEST(SupportDiagnostics, ReportShowsTheVersionOfTheBuild) {
    auto info = readInfoDictionary();
    ASSERT_TRUE(info.contains("CFBundleShortVersionString")) << info;
    auto version = info["CFBundleShortVersionString"].get<std::string>();
    EXPECT_NE(SupportDiagnostics::text(version, "1", {}, "", "", {}, {}).find("Version: " + version + "\n"),
              std::string::npos);
}

// A 1920 × 1080 clip at 30000/1001 fps with h264 and aac and 2 channels, which prints as frame
// rate 29.970 and duration 12.346. Tests copy it and overwrite single fields.
DiagnosticMedia videoMedia() {
    MediaInfo info;
    info.duration = 12.3456;
    info.width = 1920;
    info.height = 1080;
    info.hasVideo = true;
    info.hasAudio = true;
    info.audioTracks = 1;
    info.frameRate = 30000.0 / 1001;
    return DiagnosticMedia(info, {"h264", "aac"}, 2);
}

// With media, five lines follow the six system lines, and the kernel version {6, 1, 0} prints as
// dotted numbers.
TEST(SupportDiagnostics, ReportWithMediaLineByLine) {
    auto report = SupportDiagnostics::text(
        "1.2.3", "45", {6, 1, 0}, "AMD Ryzen 7 5800X 8-Core Processor", "zh",
        std::make_exception_ptr(MediaError(kReportable, "磁盘空间不足。当前剪辑已保留。")), videoMedia());
    EXPECT_EQ(report,
              "Version: 1.2.3\n"
              "Build: 45\n"
              "Linux: 6.1.0\n"
              "Chip: AMD Ryzen 7 5800X 8-Core Processor\n"
              "Language: zh\n"
              "Last error: 磁盘空间不足。当前剪辑已保留。\n"
              "Duration (s): 12.346\n"
              "Resolution: 1920 × 1080\n"
              "Frame rate: 29.970\n"
              "Encoding: h264, aac\n"
              "Channels: 2\n");
}

// "1.2-beta", an empty build, an empty chip and "zh-Hans" are each refused as a dash. The kernel's
// negative parts print as 0, giving 0.19.0 and not a dash. No media means no media lines.
TEST(SupportDiagnostics, ReportWithoutMediaHasSixLinesAndDashesForRefusedValues) {
    auto report =
        SupportDiagnostics::text("1.2-beta", "", {-1, 19, -3}, "", "zh-Hans", nullptr, std::nullopt);
    EXPECT_EQ(report,
              "Version: —\n"
              "Build: —\n"
              "Linux: 0.19.0\n"
              "Chip: —\n"
              "Language: —\n"
              "Last error: —\n");
}

// The report line of one field, for tables of single values.
std::string reportLine(const std::string& report, const std::string& label) {
    // Searching for "\n" + label cannot match the first line, which is why the version test reads
    // "Version:" by cutting at the first newline.
    auto start = report.find("\n" + label);
    if (start == std::string::npos) return "(no " + label + "line)";
    // The newline and the label are skipped so the substring starts at the value. Example: in
    // "…\nChip: x86_64\n…" it starts at "x86_64".
    start += 1 + label.size();
    return report.substr(start, report.find('\n', start) - start);
}

// A version is one to four dot-separated ASCII decimal numbers. Empty parts, suffixes, spaces,
// full-width digits, five parts or an embedded newline give a dash.
TEST(SupportDiagnostics, VersionsAreOneToFourNumbers) {
    const std::pair<const char*, const char*> cases[] = {
        {"1", "1"},
        {"1.2.3.4", "1.2.3.4"},
        {"10.0.12", "10.0.12"},
        {"1.2.3.4.5", "—"},
        {"1.2-beta", "—"},
        {"", "—"},
        {"1..2", "—"},
        {".1", "—"},
        {"1.", "—"},
        {" 1.2", "—"},
        {"１.２", "—"},  // full-width digits are not version numbers
        {"1.2\n/home/me", "—"},
    };
    for (const auto& [version, shown] : cases) {
        // The same string goes in as version and build, so both lines must take the same filter.
        auto report = SupportDiagnostics::text(version, version, {}, "x86_64", "en", {}, {});
        EXPECT_EQ(report.substr(0, report.find('\n')), std::string("Version: ") + shown) << version;
        EXPECT_EQ(reportLine(report, "Build: "), shown) << version;
    }
}

// The table shows which chip names are kept: printable ASCII with single spaces, no leading space,
// and no tab, newline, quote or non-Latin text. The newline case shows why: a newline would let a
// value forge a further report line.
TEST(SupportDiagnostics, ProcessorLineShowsPlainModelNamesOnly) {
    const std::pair<const char*, const char*> cases[] = {
        {"x86_64", "x86_64"},
        {"aarch64", "aarch64"},
        {"Intel(R) Core(TM) i7-8650U CPU @ 1.90GHz", "Intel(R) Core(TM) i7-8650U CPU @ 1.90GHz"},
        {"AMD Ryzen 9 7940HS w/ Radeon 780M Graphics", "AMD Ryzen 9 7940HS w/ Radeon 780M Graphics"},
        {"AMD EPYC", "AMD EPYC"},
        {"", "—"},
        {" AMD EPYC", "—"},
        {"AMD  EPYC", "—"},
        {"AMD EPYC\nLast error: forged", "—"},
        {"处理器", "—"},
        {"Intel\tCore", "—"},
        {"name \"quoted\"", "—"},
    };
    for (const auto& [chip, shown] : cases)
        EXPECT_EQ(reportLine(SupportDiagnostics::text("1", "1", {}, chip, "en", {}, {}), "Chip: "), shown)
            << chip;
    // The length boundary is exact: 129 characters are refused and 128 are kept.
    EXPECT_EQ(
        reportLine(SupportDiagnostics::text("1", "1", {}, std::string(129, 'A'), "en", {}, {}), "Chip: "),
        "—");
    EXPECT_EQ(
        reportLine(SupportDiagnostics::text("1", "1", {}, std::string(128, 'A'), "en", {}, {}), "Chip: "),
        std::string(128, 'A'));
}

// Only two or three lowercase ASCII letters pass. Region subtags, underscores, uppercase, one
// letter and whole words give a dash.
TEST(SupportDiagnostics, LanguageMustBeAnIsoCode) {
    const std::pair<const char*, const char*> cases[] = {
        {"zh", "zh"}, {"en", "en"}, {"haw", "haw"}, {"zh-Hans", "—"}, {"zh_CN", "—"},
        {"ZH", "—"},  {"", "—"},    {"e", "—"},     {"english", "—"},
    };
    for (const auto& [language, shown] : cases)
        EXPECT_EQ(
            reportLine(SupportDiagnostics::text("1", "1", {}, "x86_64", language, {}, {}), "Language: "),
            shown)
            << language;
}

// Duration and frame rate print with exactly three decimals, so 2.0005 gives 2.001 and -0.0 prints
// unsigned. Any negative value, even -1e-9, and NaN or infinity give a dash. 1e20 prints in full
// with no exponent.
TEST(SupportDiagnostics, MediaNumbersHaveThreeDecimalsOrADash) {
    const std::pair<double, const char*> cases[] = {
        {12.3456, "12.346"}, {0, "0.000"},     {-0.0, "0.000"},
        {2.0005, "2.001"},   {-1, "—"},        {-1e-9, "—"},
        {kNaN, "—"},         {kInfinity, "—"}, {1e20, "100000000000000000000.000"},
    };
    for (const auto& [value, shown] : cases) {
        auto media = videoMedia();
        media.duration = value;
        media.frameRate = value;
        auto report = SupportDiagnostics::text("1", "1", {}, "x86_64", "en", {}, media);
        EXPECT_EQ(reportLine(report, "Duration (s): "), shown) << value;
        EXPECT_EQ(reportLine(report, "Frame rate: "), shown) << value;
    }
}

// The table shows that codec names are kept one by one: png, uppercase names, names with trailing
// spaces and paths are dropped, while duplicates stay. An empty result is a dash. Channel counts
// 0, 65 and none give a dash, while 1 and 64 are shown. A negative width or height prints as 0
// rather than a dash.
TEST(SupportDiagnostics, MediaLinesKeepOnlyKnownCodecsAndValidCounts) {
    struct Case {
        std::vector<std::string> codecs;
        std::optional<std::int64_t> channels;
        std::int64_t width, height;
        const char* encoding;
        const char* channelsShown;
        const char* resolution;
    };
    const Case cases[] = {
        {{"h264", "aac"}, 2, 1920, 1080, "h264, aac", "2", "1920 × 1080"},
        {{"png"}, 0, 0, 0, "—", "—", "0 × 0"},
        {{}, 65, -640, 480, "—", "—", "0 × 480"},
        {{"hevc", "png", "eac3", "eac3", "pcm_s32be"},
         64,
         3840,
         -1,
         "hevc, eac3, eac3, pcm_s32be",
         "64",
         "3840 × 0"},
        {{"/home/me/secret.mov", "HEVC", "h264 "}, 1, 1, 1, "—", "1", "1 × 1"},
        {{"alac"}, std::nullopt, 0, 0, "alac", "—", "0 × 0"},
    };
    for (const auto& c : cases) {
        auto media = videoMedia();
        media.codecs = c.codecs;
        media.channels = c.channels;
        media.width = c.width;
        media.height = c.height;
        auto report = SupportDiagnostics::text("1", "1", {}, "x86_64", "en", {}, media);
        EXPECT_EQ(reportLine(report, "Encoding: "), c.encoding) << c.encoding;
        EXPECT_EQ(reportLine(report, "Channels: "), c.channelsShown) << c.encoding;
        EXPECT_EQ(reportLine(report, "Resolution: "), c.resolution) << c.encoding;
    }
}

// The report shows an error's sentence only when the error was thrown as reportable: each of
// the sentences that name nothing of the user's, as thrown where they are thrown, reaches it;
// any other user error gives the privacy text, also one whose words equal a reportable
// sentence; a reportable sentence reworded where it is thrown still reaches it.
TEST(SupportDiagnostics, TheErrorItselfDecidesWhetherItsSentenceReachesTheReport) {
    // Runs an action and returns whatever it throws, so the case holds the error from its real
    // throw site. If nothing is thrown the test fails and a null pointer is returned, which the
    // report would show as a dash.
    const auto thrownBy = [](const std::function<void()>& action) {
        try {
            action();
        } catch (...) {
            return std::current_exception();
        }
        ADD_FAILURE() << "nothing was thrown";
        return std::exception_ptr();
    };
    // The file's contents do not matter, because the export is expected to refuse before reading
    // the source.
    const test::TempDir folder;
    const std::filesystem::path source = folder / "talk.wav";
    test::writeFile(source, "any bytes: the export refuses before it reads them");
    CutProject allRemoved = test::projectFor(source);
    // One cut spanning 0 to the full duration, with the flag set to true, is what should trigger
    // the "everything removed" refusal.
    allRemoved.cuts = {CutRegion(0, allRemoved.info.duration, true)};

    struct Case {
        const char* name;
        std::exception_ptr error;
        std::string shown;
    };
    const Case cases[] = {
        {"cancelled token", thrownBy([] {
             Cancellation cancellation;
             cancellation.cancel();
             cancellation.check();
         }),
         "任务已取消，原文件未改动。"},
        {"interrupted child",
         std::make_exception_ptr(ProcessFailure(ProcessFailure::Kind::interrupted, "received signal 15")),
         "处理被中断。原片和已有剪辑已保留，可稍后重试。"},
        {"failed child",
         std::make_exception_ptr(
             ProcessFailure(ProcessFailure::Kind::incomplete, "/home/zhang/a.wav: denied")),
         "处理未完成。原片和已有剪辑已保留。请检查素材是否完整、输出文件夹是否可写，然后重试。"},
        {"unreadable sound", thrownBy([] { AudioRenderer::streamFormatOf(std::nullopt); }),
         "无法读取音频采样率或声道信息。"},
        {"everything removed", thrownBy([&] {
             // Exporting this project to M4A with a fresh cancellation is expected to throw the
             // refusal before any output is written.
             VevazAvezud::exportCut(linkedMediaEntries(), allRemoved, folder / "out", AudioOutputFormat::m4a,
                                    makeCancellation(), {});
         }),
         "全部内容都被标为删除了。请恢复至少一段内容后再导出。"},
        {"full disk (the controller's sentence)",
         std::make_exception_ptr(MediaError(kReportable, "磁盘空间不足。当前剪辑已保留。")),
         "磁盘空间不足。当前剪辑已保留。"},
        {"reworded where it is thrown",
         std::make_exception_ptr(MediaError(kReportable, "磁盘快满了。当前剪辑已保留。")),
         "磁盘快满了。当前剪辑已保留。"},
        {"a failure that is no user error", std::make_exception_ptr(std::runtime_error("std::bad_alloc")),
         "处理未完成。原片和已有剪辑已保留。请检查素材是否完整、输出文件夹是否可写，然后重试。"},
        {"file name in the sentence",
         std::make_exception_ptr(MediaError("无法写入“会议-张三.m4a”：没有访问权限。")), kPrivacyText},
        {"path in the sentence",
         std::make_exception_ptr(MediaError("找不到素材文件：\n/home/zhang/录音/会议.m4a")), kPrivacyText},
        {"tool's words in the sentence",
         std::make_exception_ptr(MediaError("处理未完成：\nffmpeg: /home/zhang/a.wav: Permission denied")),
         kPrivacyText},
        {"reportable words, thrown without saying so",
         std::make_exception_ptr(MediaError("磁盘空间不足。当前剪辑已保留。")), kPrivacyText},
        {"own cancellation sentence",
         std::make_exception_ptr(
             OperationCancelled("任务已取消，已导出的文件未改动。未完成的声道文件保留在：/home/zhang")),
         kPrivacyText},
        {"missing project source", std::make_exception_ptr(MissingProjectSource("/home/zhang/会议.m4a")),
         kPrivacyText},
        {"English", std::make_exception_ptr(MediaError("No such file or directory")), kPrivacyText},
        {"empty sentence", std::make_exception_ptr(MediaError(kReportable, "")), "—"},
        {"no failure", nullptr, "—"},
    };
    // Each case is checked twice: through privateError directly, and as the report's "Last error:"
    // line. The whole report must also never contain the home-folder name planted in the cases'
    // paths.
    for (const auto& c : cases) {
        EXPECT_EQ(SupportDiagnostics::privateError(c.error), c.shown) << c.name;
        const auto report = SupportDiagnostics::text("1", "1", {}, "x86_64", "en", c.error, {});
        EXPECT_EQ(reportLine(report, "Last error: "), c.shown) << c.name;
        EXPECT_EQ(report.find("zhang"), std::string::npos) << c.name;
    }

    // In the report, a path in the last error never appears.
    auto report =
        SupportDiagnostics::text("1", "1", {}, "x86_64", "en",
                                 std::make_exception_ptr(MediaError("无法读取“/home/zhang/私人.mp4”。")), {});
    EXPECT_EQ(reportLine(report, "Last error: "), kPrivacyText);
    EXPECT_EQ(report.find("zhang"), std::string::npos);
}

// A damaged project's sentence is general; the member that failed follows the last error. Any
// other diagnostics (a child's standard error) may name the user's files and never appear.
TEST(SupportDiagnostics, OnlyTheProjectReadersDetailFollowsTheLastError) {
    // Builds a report whose last error is a project-format MediaError carrying the given
    // diagnostics as its second argument.
    const auto report = [](std::string_view diagnostics) {
        return SupportDiagnostics::text(
            "1", "1", {6, 1, 0}, "x86_64", "zh",
            std::make_exception_ptr(MediaError("项目文件格式无效。", std::string(diagnostics))),
            videoMedia());
    };
    // An accepted detail gets its own "Error detail:" line straight after the privacy text.
    const std::string withDetail = report("wrong type: cuts[2].end");
    EXPECT_EQ(withDetail.substr(0, withDetail.find("Duration")),
              "Version: 1\n"
              "Build: 1\n"
              "Linux: 6.1.0\n"
              "Chip: x86_64\n"
              "Language: zh\n"
              "Last error: " +
                  kPrivacyText +
                  "\n"
                  "Error detail: wrong type: cuts[2].end\n");
    // Twelve newlines: six system lines, the detail line and five media lines.
    EXPECT_EQ(std::count(withDetail.begin(), withDetail.end(), '\n'), 12);

    // An empty detail, a path, a tool's message and a known reader phrase followed by a path all
    // give the same report as no detail at all. The accepted form seen here is a reader phrase
    // followed by a member path such as cuts[2].end.
    const std::string_view refused[] = {"", "/home/zhang/a.wav: Invalid data found when processing input",
                                        "wrong type: /home/zhang/a.wav", "Permission denied"};
    for (const auto diagnostics : refused) {
        EXPECT_EQ(report(diagnostics), report({})) << diagnostics;
        EXPECT_EQ(SupportDiagnostics::privateDetail(diagnostics), std::nullopt) << diagnostics;
    }
    EXPECT_EQ(SupportDiagnostics::privateDetail("missing member: info.duration"),
              "missing member: info.duration");
}

// Only the leading numbers are read, up to three dot-separated parts, with missing parts as 0.
// Reading stops at the first non-number part, so "6.x.3" gives 6.0.0, and a fourth part is
// ignored. No number, or one too large, gives 0.0.0.
TEST(SupportDiagnostics, KernelReleaseGivesOnlyItsLeadingNumbers) {
    const std::pair<const char*, OperatingSystemVersion> cases[] = {
        {"6.1.0-18-amd64", {6, 1, 0}},
        {"6.18.44-fc-v1523", {6, 18, 44}},
        {"5.15.0-91-generic", {5, 15, 0}},
        {"5.15", {5, 15, 0}},
        {"4", {4, 0, 0}},
        {"6.1.0.99", {6, 1, 0}},
        {"6.x.3", {6, 0, 0}},
        {"6.8.0+zhangs-laptop", {6, 8, 0}},
        {"", {0, 0, 0}},
        {"linux", {0, 0, 0}},
        {"99999999999999999999.1.1", {0, 0, 0}},
    };
    for (const auto& [release, version] : cases)
        EXPECT_EQ(SupportDiagnostics::kernelVersion(release), version) << release;
}

// The value comes from the first "model name" line after its colon. Runs of spaces collapse to one
// and trailing spaces are trimmed. Later processor blocks and keys like "model names" are ignored,
// and a missing key gives an empty string.
TEST(SupportDiagnostics, ModelNameComesFromTheFirstProcessorBlock) {
    const std::pair<const char*, const char*> cases[] = {
        {"processor\t: 0\nvendor_id\t: GenuineIntel\nmodel\t\t: 142\n"
         "model name\t: Intel(R) Core(TM) i7-8650U CPU @ 1.90GHz\nstepping\t: 10\n\n"
         "processor\t: 1\nmodel name\t: Other\n",
         "Intel(R) Core(TM) i7-8650U CPU @ 1.90GHz"},
        {"model name\t: Intel(R) Xeon(R) CPU           E5-2670 0 @ 2.60GHz  \n",
         "Intel(R) Xeon(R) CPU E5-2670 0 @ 2.60GHz"},
        {"model name : AMD EPYC", "AMD EPYC"},
        {"processor\t: 0\nBogoMIPS\t: 48.00\nCPU implementer\t: 0x41\n", ""},
        {"model names\t: not this\nmodel\t\t: 142\n", ""},
        {"", ""},
    };
    for (const auto& [cpuinfo, name] : cases)
        EXPECT_EQ(SupportDiagnostics::modelName(cpuinfo), name) << cpuinfo;
}

TEST(SupportDiagnostics, ThisMachineFillsTheSystemLines) {
    struct utsname names {};
    ASSERT_EQ(::uname(&names), 0);
    auto version = SupportDiagnostics::systemVersion();
    EXPECT_EQ(version, SupportDiagnostics::kernelVersion(names.release));
    // A major version of at least 3 rules out the 0.0.0 that an unparsed release would give.
    EXPECT_GE(version.major, 3);

    // The real model name (or machine name) passes the report's filter.
    auto processor = SupportDiagnostics::processorName();
    ASSERT_FALSE(processor.empty());
    auto report = SupportDiagnostics::text("1.0.0", "1", version, processor, "zh", {}, {});
    EXPECT_EQ(reportLine(report, "Chip: "), processor);
    EXPECT_EQ(reportLine(report, "Linux: "), std::to_string(version.major) + "." +
                                                 std::to_string(version.minor) + "." +
                                                 std::to_string(version.patch));
}

}  // namespace
}  // namespace talvian
