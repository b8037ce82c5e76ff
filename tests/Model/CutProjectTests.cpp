/*
 * These tests check CutProject's structural rules and the exact Chinese message each broken rule
 * throws. They also cover PackagedSource reference rules, derived values (format version, whether
 * the source can be relocated, removed and kept time, quiet-recording hint) and validateSource
 * against real files. Most tests start from validProject(), change one thing, and compare the
 * thrown MediaError message through expectValidation. Source tests build files in a temporary
 * folder and set their modification times with utimensat, so size, time and file kind are exact.
 * They also check which exception type validateSource throws.
 */
#include "Model/CutProject.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <functional>
#include <limits>

#include "Model/FileNaming.h"
#include "Support/UserError.h"
#include "TestSupport.h"

namespace talvian {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// 64 lower-case characters is the only digest form the cases accept: 63 or 65 characters, an
// upper-case letter, or a non-hex letter are all rejected.
const std::string kDigest(64, 'a');
// Messages are compared byte for byte, so these must match the text the validators produce.
const char* kInvalid = "项目文件格式无效。";
const char* kOptionsInvalid = "停顿参数超出有效范围。";
const char* kPackageInvalid = "交接包的素材引用无效。请保留完整的 media 文件夹。";

// Passes validateStructure unchanged, as the "valid version 1" case shows. It has version 1, an
// absolute source, one removed and one kept cut inside the 60 s duration, and waveform values
// within 0…1.
CutProject validProject() {
    CutProject project;
    project.version = 1;
    project.source = "/media/talk.mp4";
    project.sourceBytes = 1000;
    project.modifiedAt = 1'700'000'000.25;
    project.info.duration = 60;
    project.info.hasAudio = true;
    project.info.audioTracks = 1;
    project.cuts = {CutRegion(1, 2, true), CutRegion(5, 6.5, false)};
    project.waveform = {0, 0.5, 1};
    return project;
}

// Throws the given message, or nothing when `expected` is empty.
void expectValidation(const std::function<void()>& check, const std::string& expected,
                      const std::string& label) {
    // A MediaError with a non-empty message fails when nothing was expected. An exception of any
    // other type is not caught here and fails the test.
    try {
        check();
        EXPECT_TRUE(expected.empty()) << label << ": accepted";
    } catch (const MediaError& error) {
        EXPECT_EQ(error.message(), expected) << label;
    }
}

// The cases pin down the version rules. Version 2 is what permits adaptive mode. Version 3 needs a
// packaged source and version 4 needs a digest without one. Right padding adds 4 to the base (1→5,
// 2→6), and 5 rejects adaptive mode. 0, 9 and any mismatch give kInvalid.
TEST(CutProjectStructure, EveryRuleAndItsMessage) {
    struct Case {
        const char* label;
        std::function<void(CutProject&)> change;
        std::string expected;
    };
    // The smallest change that makes a valid version 3 project. Later cases capture it by
    // reference and build on it.
    auto packaged = [](CutProject& p) {
        p.version = 3;
        p.packagedSource = PackagedSource{"media/talk.mp4", kDigest};
    };
    // Limits shown here: a cut may end up to 0.01 s past the 60 s duration (60.01 passes, 60.011
    // fails). There may be at most 9,999 cuts and 2,000 waveform values. effectiveThresholdDB may
    // equal -35 but not be above it or non-finite.
    const Case cases[] = {
        {"valid version 1", [](CutProject&) {}, ""},
        {"version 0", [](CutProject& p) { p.version = 0; }, kInvalid},
        {"version 9", [](CutProject& p) { p.version = 9; }, kInvalid},
        {"version 5 without right padding", [](CutProject& p) { p.version = 5; }, kInvalid},
        {"version 1 with right padding", [](CutProject& p) { p.options.paddingRight = 0.2; }, kInvalid},
        {"version 5 with right padding",
         [](CutProject& p) {
             p.version = 5;
             p.options.paddingRight = 0.2;
         },
         ""},
        {"version 2 in fixed mode", [](CutProject& p) { p.version = 2; }, ""},
        {"version 2 in adaptive mode",
         [](CutProject& p) {
             p.version = 2;
             p.options.mode = DetectionMode::adaptive;
         },
         ""},
        {"version 1 in adaptive mode", [](CutProject& p) { p.options.mode = DetectionMode::adaptive; },
         kInvalid},
        {"version 5 in adaptive mode",
         [](CutProject& p) {
             p.version = 5;
             p.options.paddingRight = 0.2;
             p.options.mode = DetectionMode::adaptive;
         },
         kInvalid},
        {"version 3 packaged", packaged, ""},
        {"version 3 without packaged source", [](CutProject& p) { p.version = 3; }, kInvalid},
        {"version 4 with packaged source",
         [](CutProject& p) {
             p.version = 4;
             p.sourceSHA256 = kDigest;
             p.packagedSource = PackagedSource{"media/talk.mp4", kDigest};
         },
         kInvalid},
        {"version 4 with digest",
         [](CutProject& p) {
             p.version = 4;
             p.sourceSHA256 = kDigest;
         },
         ""},
        {"version 4 without digest", [](CutProject& p) { p.version = 4; }, kInvalid},
        {"digest on version 2",
         [](CutProject& p) {
             p.version = 2;
             p.sourceSHA256 = kDigest;
         },
         kInvalid},
        {"digest with an upper-case letter",
         [](CutProject& p) {
             p.version = 4;
             p.sourceSHA256 = std::string(63, 'a') + "A";
         },
         kInvalid},
        {"digest of 63 characters",
         [](CutProject& p) {
             p.version = 4;
             p.sourceSHA256 = std::string(63, 'a');
         },
         kInvalid},
        {"digest of 65 characters",
         [](CutProject& p) {
             p.version = 4;
             p.sourceSHA256 = std::string(65, 'a');
         },
         kInvalid},
        {"relative source", [](CutProject& p) { p.source = "media/talk.mp4"; }, kInvalid},
        {"empty source", [](CutProject& p) { p.source.clear(); }, kInvalid},
        {"zero duration", [](CutProject& p) { p.info.duration = 0; }, kInvalid},
        {"NaN duration", [](CutProject& p) { p.info.duration = kNaN; }, kInvalid},
        {"infinite duration", [](CutProject& p) { p.info.duration = INFINITY; }, kInvalid},
        {"effective threshold equal", [](CutProject& p) { p.effectiveThresholdDB = -35; }, ""},
        {"effective threshold above", [](CutProject& p) { p.effectiveThresholdDB = -34; }, kInvalid},
        {"effective threshold NaN", [](CutProject& p) { p.effectiveThresholdDB = kNaN; }, kInvalid},
        {"effective threshold -inf", [](CutProject& p) { p.effectiveThresholdDB = -INFINITY; }, kInvalid},
        {"9,999 cuts", [](CutProject& p) { p.cuts.assign(9'999, CutRegion(1, 2, true)); }, ""},
        {"10,000 cuts", [](CutProject& p) { p.cuts.assign(10'000, CutRegion(1, 2, true)); }, kInvalid},
        {"2,000 waveform values", [](CutProject& p) { p.waveform.assign(2'000, 0.5); }, ""},
        {"2,001 waveform values", [](CutProject& p) { p.waveform.assign(2'001, 0.5); }, kInvalid},
        {"cut to duration + 0.01", [](CutProject& p) { p.cuts = {CutRegion(0, 60.01, true)}; }, ""},
        {"cut to duration + 0.011", [](CutProject& p) { p.cuts = {CutRegion(0, 60.011, true)}; }, kInvalid},
        {"empty cut", [](CutProject& p) { p.cuts = {CutRegion(3, 3, true)}; }, kInvalid},
        {"inverted kept range", [](CutProject& p) { p.cuts = {CutRegion(4, 3, false)}; }, kInvalid},
        {"cut starting at -0.0", [](CutProject& p) { p.cuts = {CutRegion(-0.0, 3, true)}; }, ""},
        {"cut starting below 0", [](CutProject& p) { p.cuts = {CutRegion(-0.001, 3, true)}; }, kInvalid},
        {"cut with NaN start", [](CutProject& p) { p.cuts = {CutRegion(kNaN, 3, true)}; }, kInvalid},
        {"cut with infinite end", [](CutProject& p) { p.cuts = {CutRegion(1, INFINITY, true)}; }, kInvalid},
        {"overlapping unsorted duplicate cuts",
         [](CutProject& p) {
             // The same region twice, overlapping an unsorted kept range, still passes: the
             // structure check does not ask for sorted or disjoint cuts.
             CutRegion a(5, 9, true);
             p.cuts = {a, CutRegion(1, 6, false), a};
         },
         ""},
        {"waveform 1.0", [](CutProject& p) { p.waveform = {1.0}; }, ""},
        {"waveform 1.0000001", [](CutProject& p) { p.waveform = {1.0000001}; }, kInvalid},
        {"waveform -0.0", [](CutProject& p) { p.waveform = {-0.0}; }, ""},
        {"waveform negative", [](CutProject& p) { p.waveform = {-0.1}; }, kInvalid},
        {"waveform NaN", [](CutProject& p) { p.waveform = {kNaN}; }, kInvalid},
        {"options out of range", [](CutProject& p) { p.options.thresholdDB = -81; }, kOptionsInvalid},
        {"options NaN", [](CutProject& p) { p.options.minimumSilence = kNaN; }, kOptionsInvalid},
        {"a format fault comes before the options",
         [](CutProject& p) {
             // Alone, -81 dB gives kOptionsInvalid; the waveform value 2 makes the format message
             // win. Format faults are therefore checked before the options.
             p.options.thresholdDB = -81;
             p.waveform = {2};
         },
         kInvalid},
        {"bad package reference",
         [&](CutProject& p) {
             packaged(p);
             p.packagedSource->relativePath = "Media/talk.mp4";
         },
         kPackageInvalid},
        {"options come before the package reference",
         [&](CutProject& p) {
             // "talk.mp4" is a bad reference by itself (see ReferenceRules), yet padding 3 is
             // reported first. Options are checked before the package reference.
             packaged(p);
             p.packagedSource->relativePath = "talk.mp4";
             p.options.padding = 3;
         },
         kOptionsInvalid},
        {"unchecked fields",
         [](CutProject& p) {
             // None of these values is checked by validateStructure. This case keeps a nonsensical
             // size, time, width, frame rate or diagnostics from rejecting a project.
             p.sourceBytes = -5;
             p.modifiedAt = kNaN;
             p.info.width = -1;
             p.info.frameRate = kNaN;
             p.diagnostics = DetectionDiagnostics{kNaN, 0, 0, std::nullopt};
         },
         ""},
    };
    for (const auto& c : cases) {
        // A fresh project per case keeps each change from leaking into the next.
        CutProject project = validProject();
        c.change(project);
        expectValidation([&] { project.validateStructure(); }, c.expected, c.label);
    }
}

// A valid reference is "media/" followed by exactly one non-empty name that is not "." or "..". It
// has no further slash, no NUL, and the folder spelled in lower case, with a 64-character
// lower-case hex digest. A leading dot in the name is allowed.
TEST(PackagedSource, ReferenceRules) {
    struct Case {
        std::string relativePath;
        std::string sha256;
        bool valid;
    };
    // The NUL case passes its length, 15, so the string keeps the NUL and the bytes after it.
    const Case cases[] = {
        {"media/talk.mp4", kDigest, true},
        {"media/.hidden", kDigest, true},
        {"media/sub/talk.mp4", kDigest, false},
        {"media//talk.mp4", kDigest, false},
        {"media/", kDigest, false},
        {"media/..", kDigest, false},
        {"media/.", kDigest, false},
        {"./media/talk.mp4", kDigest, false},
        {"Media/talk.mp4", kDigest, false},
        {"talk.mp4", kDigest, false},
        {"/media/talk.mp4", kDigest, false},
        {std::string("media/ta\0lk.mp4", 15), kDigest, false},
        {"media/talk.mp4", std::string(63, 'a'), false},
        {"media/talk.mp4", std::string(64, 'A'), false},
        {"media/talk.mp4", std::string(63, '0') + "g", false},
    };
    for (const auto& c : cases) {
        PackagedSource source{c.relativePath, c.sha256};
        // The label joins path and digest so a failing case can be told apart.
        expectValidation([&] { source.validate(); }, c.valid ? "" : kPackageInvalid,
                         c.relativePath + " " + c.sha256);
    }
}

TEST(CutProjectDerived, VersionsRelocationAndDurations) {
    CutProject project = validProject();
    // With no right padding the base is returned as is; with right padding, 4 becomes 8.
    EXPECT_EQ(project.versionForBase(4), 4);
    project.options.paddingRight = 0.1;
    EXPECT_EQ(project.versionForBase(4), 8);
    // Relocation needs something to identify the file by: a digest or a packaged source.
    EXPECT_FALSE(project.canRelocateSource());
    project.sourceSHA256 = kDigest;
    EXPECT_TRUE(project.canRelocateSource());
    project.sourceSHA256.reset();
    project.packagedSource = PackagedSource{"media/a.mp4", kDigest};
    EXPECT_TRUE(project.canRelocateSource());

    // Overlaps count once, kept ranges and parts past the duration not at all.
    project.cuts = {CutRegion(1, 3, true), CutRegion(2, 4, true), CutRegion(10, 20, false),
                    CutRegion(58, 70, true)};
    // Removed cuts (1,3) and (2,4) merge to 1…4, 3 s. (58,70) is clipped to 58…60, 2 s. The kept
    // range (10,20) adds nothing, so 5 s.
    EXPECT_DOUBLE_EQ(project.removedDuration(), 5);
    // Kept is the duration minus the removed time: 60 − 5 = 55.
    EXPECT_DOUBLE_EQ(project.keptDuration(), 55);
    project.cuts = {CutRegion(0, 60, true)};
    EXPECT_DOUBLE_EQ(project.keptDuration(), 0);
}

// The hint is an optional string: present only when fixed mode lowered the effective threshold
// below -35 dB. The dB value is written with a U+2212 minus sign and one decimal.
TEST(CutProjectDerived, QuietRecordingHint) {
    CutProject project = validProject();
    EXPECT_FALSE(project.quietRecordingHint());
    project.effectiveThresholdDB = -41.3;
    EXPECT_EQ(project.quietRecordingHint(), "这段录音音量较轻，静音阈值已降至 \u221241.3 dB。");
    project.effectiveThresholdDB = -41.25;  // one decimal, rounded as printf does
    EXPECT_EQ(project.quietRecordingHint(), "这段录音音量较轻，静音阈值已降至 \u221241.2 dB。");
    // -35 is no lowering, so there is no hint.
    project.effectiveThresholdDB = -35;
    EXPECT_FALSE(project.quietRecordingHint());
    project.effectiveThresholdDB = -41.3;
    // Adaptive mode gives no hint, even with the same lowered threshold.
    project.options.mode = DetectionMode::adaptive;
    EXPECT_FALSE(project.quietRecordingHint());
}

// Sets access and modification time to the same value, following symlinks because the flag is 0.
// For example, 1.009 becomes tv_sec 1 and tv_nsec 9,000,000. A failed ASSERT returns only from
// this helper, not from the calling test.
void setModificationTime(const std::filesystem::path& path, double seconds) {
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(seconds);
    times[0].tv_nsec = times[1].tv_nsec =
        static_cast<long>(std::llround((seconds - std::floor(seconds)) * 1e9));
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// validateSource accepts the file when its size matches and its time lies within 0.01 s of the
// recorded one. 1.009 and 0.991 pass; 1.01, 0.99 and NaN do not.
TEST(CutProjectSource, SameFileWithinTolerance) {
    test::TempDir folder;
    auto path = folder / "talk.wav";
    test::writeFile(path, std::string(1000, 'x'));
    // A small time keeps 0.01 s representable: at today's epoch a double resolves only ~2e-7 s.
    setModificationTime(path, 1.0);
    CutProject project = validProject();
    project.source = path.string();
    project.sourceBytes = 1000;

    struct Case {
        double recorded;
        bool same;
    };
    for (auto c : {Case{1.0, true}, Case{1.009, true}, Case{0.991, true}, Case{1.01, false},
                   Case{0.99, false}, Case{kNaN, false}}) {
        project.modifiedAt = c.recorded;
        expectValidation([&] { project.validateSource(); },
                         c.same ? "" : "源文件已变化，请重新导入并分析，避免用旧时间点剪错内容。",
                         std::to_string(c.recorded));
    }
    project.modifiedAt = 1.0;
    // The time matches, but one byte of difference in size is enough to count as changed.
    project.sourceBytes = 999;
    expectValidation([&] { project.validateSource(); },
                     "源文件已变化，请重新导入并分析，避免用旧时间点剪错内容。", "size differs");

    // With a digest the controller may locate the file again.
    project.version = 4;
    project.sourceSHA256 = kDigest;
    // With a digest the change is thrown as ChangedProjectSource, carrying the path, rather than
    // just a message. Version 4 is set so the structure check still passes.
    try {
        project.validateSource();
        ADD_FAILURE() << "changed source accepted";
    } catch (const ChangedProjectSource& error) {
        EXPECT_EQ(error.path, path.string());
    }
}

// A missing file (ENOENT) and a path that runs through a regular file (ENOTDIR) are both reported
// as MissingProjectSource. canRelocate follows whether a digest is set; isPackage stays false
// because there is no packaged source.
TEST(CutProjectSource, MissingFileAndPathThroughAFile) {
    test::TempDir folder;
    test::writeFile(folder / "plain", "x");
    struct Case {
        std::filesystem::path path;
        bool digest;
    };
    for (const auto& c : {Case{folder / "gone.mp4", false}, Case{folder / "plain" / "talk.mp4", true}}) {
        CutProject project = validProject();
        project.source = c.path.string();
        if (c.digest) {
            project.version = 4;
            project.sourceSHA256 = kDigest;
        }
        try {
            project.validateSource();
            ADD_FAILURE() << "missing source accepted";
        } catch (const MissingProjectSource& error) {
            EXPECT_EQ(error.path, c.path.string());
            EXPECT_EQ(error.canRelocate, c.digest);
            EXPECT_FALSE(error.isPackage);
        }
    }
}

// A name that leads to no recording file at all is said as what it is, not as a changed file.
TEST(CutProjectSource, AFolderADeviceOrAPipeIsNoRecordingFile) {
    // A directory, a FIFO and a symlink to a device each carry a media extension. The link is
    // followed, so its target's kind decides. The message quotes only the file name, not the
    // folder.
    test::TempDir dir;
    std::filesystem::create_directory(dir / "takes.mp4");
    ASSERT_EQ(::mkfifo((dir / "pipe.wav").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", dir / "zero.wav");
    for (const char* name : {"takes.mp4", "pipe.wav", "zero.wav"}) {
        CutProject project = validProject();
        project.source = (dir / name).string();
        expectValidation([&] { project.validateSource(); },
                         std::string("剪辑项目记录的原片“") + name +
                             "”不是普通文件（可能是文件夹、设备或管道），不能用于剪辑。请重新选择原片，或导"
                             "入其他音视频。",
                         name);
    }
}

TEST(CutProjectSource, StructureIsCheckedFirstAndOtherErrorsAreChinese) {
    CutProject project = validProject();
    project.source = "relative.mp4";
    // A relative source fails the structure check before any file is looked at.
    expectValidation([&] { project.validateSource(); }, kInvalid, "structure first");

    // A path no system call can name is a structural fault, not a missing file.
    project = validProject();
    // One 5,000-byte component is longer than any file name the system accepts.
    project.source = "/" + std::string(5000, 'a');
    expectValidation([&] { project.validateSource(); }, kInvalid, "name too long");
    // Length 20 keeps the NUL and ".txt" inside the string, so the path cannot be passed to a
    // system call.
    project.source = std::string("/media/talk.mp4\0.txt", 20);
    expectValidation([&] { project.validateSource(); }, kInvalid, "NUL");

    test::TempDir dir;
    // A link to itself makes lookup fail with ELOOP. Other errors report the file name with the
    // system's reason in Chinese.
    std::filesystem::create_symlink(dir / "loop.mp4", dir / "loop.mp4");  // ELOOP
    project = validProject();
    project.source = (dir / "loop.mp4").string();
    expectValidation([&] { project.validateSource(); }, "无法读取“loop.mp4”：符号链接层级过多。",
                     "other errno");
}

}  // namespace
}  // namespace talvian
