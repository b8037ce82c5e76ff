#include "Model/ProjectFiles.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <future>
#include <set>
#include <thread>

#include "FileChanges.h"
#include "Model/ProjectJson.h"
#include "ProjectFixtures.h"
#include "Support/FileIdentity.h"
#include "TestSupport.h"

namespace talvian {
namespace {

using test::messageOf;
using test::readFile;
using test::TempDir;
using test::writeFile;

const std::string kMismatch =
    "交接包内的原片与导出时不一致，不能套用原来的切点。请恢复完整原片，或重新导入并分析。";
const std::string kTooLarge = "项目文件异常，超过 5 MB。";
const std::string kCancelled = "任务已取消，原文件未改动。";

std::size_t entriesIn(const std::filesystem::path& folder) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

// A source file and a canonical temporary folder (links in the system's temp path resolved).
struct SourceFixture {
    TempDir dir;
    std::filesystem::path root = std::filesystem::canonical(dir.path());
    std::filesystem::path source = root / "talk.mp4";
    SourceFixture() { writeFile(source, std::string(4096, 's')); }
};

TEST(ProjectFiles, SaveAndLoadRoundTrip) {
    SourceFixture f;
    auto project = test::projectFor(f.source);
    project.options.paddingRight = 0.1;
    project.version = 5;
    auto file = f.root / "talk.quenlo.json";
    EXPECT_EQ(VevazAvezud::save(project, file), project);
    auto text = readFile(file);
    EXPECT_NE(text.find("\n"), std::string::npos) << "pretty-printed";
    EXPECT_NE(text.find("\\/talk.mp4"), std::string::npos) << "slashes escaped";

    Cancellation token;
    EXPECT_EQ(VevazAvezud::load(file, token).project, project);
}

// A project that records its source's digest is proven by content as it is opened: the file
// rewritten in place with its size and time put back (a sync while no session ran) is refused,
// and the version opened comes back with its facts and that digest for the session to check
// later reads against. A project without a digest comes back with the facts alone.
TEST(ProjectFiles, OpeningADigestProjectProvesItsSourceByContent) {
    for (const test::FileChange& change : test::fileChanges()) {
        SCOPED_TRACE(change.name);
        SourceFixture f;
        auto project = test::projectFor(f.source);
        const auto withoutDigest = f.root / "plain.quenlo.json";
        VevazAvezud::save(project, withoutDigest);
        project.sourceSHA256 = MediaFingerprint::sha256(f.source, Cancellation());
        project.version = project.versionForBase(CutProject::kBaseDigest);
        const auto file = f.root / "talk.quenlo.json";
        VevazAvezud::save(project, file);
        change.apply(f.source);

        Cancellation token;
        // Only a file that keeps its recorded size and time gets as far as its content.
        const bool recordedFacts = project.isRecordedVersion(SourceMetadata::read(f.source));
        if (change.sameContent && recordedFacts) {
            const ProvenProject loaded = VevazAvezud::load(file, token);
            EXPECT_EQ(loaded.project, project);
            ASSERT_TRUE(loaded.source);
            EXPECT_EQ(loaded.source->facts, SourceMetadata::read(f.source));
            EXPECT_EQ(loaded.source->sha256, project.sourceSHA256);
        } else {
            EXPECT_THROW(VevazAvezud::load(file, token), ChangedProjectSource);
        }
        if (recordedFacts) {
            const ProvenProject plain = VevazAvezud::load(withoutDigest, token);
            ASSERT_TRUE(plain.source);
            EXPECT_EQ(plain.source->facts, SourceMetadata::read(f.source));
            EXPECT_FALSE(plain.source->sha256);
        }
    }
}

TEST(ProjectFiles, SaveReplacesAnExistingFileAtomically) {
    SourceFixture f;
    auto file = f.root / "talk.quenlo.json";
    writeFile(file, "old");
    auto project = test::projectFor(f.source);
    VevazAvezud::save(project, file);
    EXPECT_EQ(ProjectJson::decode(readFile(file)), project);
    EXPECT_EQ(entriesIn(f.root), 2u) << "no temporary file left behind";

    // A failed write (here: an invalid project) leaves the earlier file exactly as it was.
    auto before = readFile(file);
    auto invalid = project;
    invalid.version = 9;
    EXPECT_EQ(messageOf([&] { VevazAvezud::save(invalid, file); }), "无法写入剪辑项目：项目文件格式无效。");
    invalid = project;
    invalid.waveform.push_back(std::nan(""));
    EXPECT_EQ(messageOf([&] { VevazAvezud::save(invalid, file); }), "无法写入剪辑项目：项目文件格式无效。");
    EXPECT_EQ(readFile(file), before);
    EXPECT_EQ(entriesIn(f.root), 2u);

    EXPECT_EQ(messageOf([&] { VevazAvezud::save(project, f.root / "missing" / "a.quenlo.json"); }),
              "无法写入“a.quenlo.json”：文件或文件夹不存在。");
}

TEST(ProjectFiles, SaveNeverReplacesTheSource) {
    SourceFixture f;
    std::filesystem::create_symlink(f.source, f.root / "link.json");
    std::filesystem::create_hard_link(f.source, f.root / "hard.json");
    std::filesystem::create_directory(f.root / "sub");
    auto project = test::projectFor(f.source);
    for (const auto& target :
         {f.source, f.root / "link.json", f.root / "sub" / ".." / "talk.mp4", f.root / "hard.json"}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(messageOf([&] { VevazAvezud::save(project, target); }),
                  "项目文件不能覆盖原始素材，请另选保存位置。");
    }
    EXPECT_EQ(readFile(f.source), std::string(4096, 's'));
    EXPECT_EQ(entriesIn(f.root), 4u);
}

TEST(ProjectFiles, SizeLimitIsTestedBeforeReading) {
    SourceFixture f;
    auto project = test::projectFor(f.source);
    auto document = ProjectJson::encode(project);
    auto file = f.root / "talk.quenlo.json";
    Cancellation token;

    // Whitespace keeps the document valid JSON at any size.
    writeFile(file, document + std::string(kMaximumProjectFileBytes - document.size(), ' '));
    EXPECT_EQ(VevazAvezud::load(file, token).project, project);
    writeFile(file, document + std::string(kMaximumProjectFileBytes + 1 - document.size(), ' '));
    EXPECT_EQ(messageOf([&] { VevazAvezud::load(file, token); }), kTooLarge);
    EXPECT_EQ(messageOf([&] { readProjectFile(file); }), kTooLarge);
}

// A damaged project file is told in plain words, none of the file format's own ("JSON",
// "成员"); what exactly is wrong goes to the support report.
TEST(ProjectFiles, ADamagedProjectFileSaysSoInPlainWordsAndKeepsItsDetail) {
    SourceFixture f;
    const auto document = ProjectJson::toJson(test::projectFor(f.source)).dump();
    struct Case {
        const char* name;
        std::string bytes;
        std::string shown;
        std::string detail;
    };
    const Case cases[] = {
        {"cut off", document.substr(0, document.size() / 2), "项目文件格式无效。", "malformed JSON"},
        {"empty", "", "项目文件格式无效。", "malformed JSON"},
        {"not UTF-8", "{\"version\": \"\xff\"}", "项目文件格式无效。", "malformed JSON"},
        {"a NUL inside", document.substr(0, 10) + std::string(1, '\0') + document.substr(10),
         "项目文件格式无效。", "malformed JSON"},
        {"a member named twice", "{\"cuts\": [], " + document.substr(1), "项目文件格式无效。",
         "duplicate member name"},
    };
    Cancellation token;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = f.root / "damaged.quenlo.json";
        writeFile(file, c.bytes);
        try {
            VevazAvezud::load(file, token);
            ADD_FAILURE() << "loaded";
        } catch (const MediaError& error) {
            EXPECT_EQ(error.message(), c.shown);
            EXPECT_EQ(error.message().find("JSON"), std::string::npos);
            EXPECT_EQ(error.message().find("成员"), std::string::npos);
            EXPECT_NE(error.diagnostics().find(c.detail), std::string::npos) << error.diagnostics();
        }
    }
}

TEST(ProjectFiles, LoadRefusals) {
    SourceFixture f;
    auto file = f.root / "talk.quenlo.json";
    auto project = test::projectFor(f.source);
    VevazAvezud::save(project, file);
    Cancellation token;

    Cancellation cancelled;
    cancelled.cancel();
    EXPECT_EQ(messageOf([&] { VevazAvezud::load(f.root / "none.quenlo.json", cancelled); }), kCancelled);
    EXPECT_EQ(messageOf([&] { VevazAvezud::load(f.root / "none.quenlo.json", token); }),
              "无法读取“none.quenlo.json”：文件或文件夹不存在。");

    writeFile(f.root / "broken.quenlo.json", "{");
    EXPECT_EQ(messageOf([&] { VevazAvezud::load(f.root / "broken.quenlo.json", token); }),
              "项目文件格式无效。");

    // Structure is validated before the source is looked at.
    auto invalid = ProjectJson::toJson(project);
    invalid["version"] = 3;
    writeFile(f.root / "invalid.quenlo.json", invalid.dump());
    EXPECT_EQ(messageOf([&] { VevazAvezud::load(f.root / "invalid.quenlo.json", token); }),
              "项目文件格式无效。");

    test::setModifiedAt(f.source, project.modifiedAt + 5);
    EXPECT_EQ(messageOf([&] { VevazAvezud::load(file, token); }),
              "源文件已变化，请重新导入并分析，避免用旧时间点剪错内容。");

    std::filesystem::remove(f.source);
    try {
        VevazAvezud::load(file, token);
        ADD_FAILURE() << "loaded a project whose source is gone";
    } catch (const MissingProjectSource& error) {
        EXPECT_EQ(error.path, f.source.string());
        EXPECT_FALSE(error.isPackage);
        EXPECT_FALSE(error.canRelocate);
    }
}

// A cut written twice in a project file (the same id, range and decision) is one cut: one row
// and one pause, not two rows that are the same. Cuts that differ in anything stay two, as they
// were: the same id at another range or with another decision gets an id of its own, and
// another id at the same range keeps its id (which of two such cuts the user meant is not the
// reader's guess).
TEST(ProjectFiles, ACutWrittenTwiceIsReadOnce) {
    const std::string a = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
    const std::string b = "0B3F2A10-7D4C-4E8B-9A61-5C2D8E7F1A23";
    struct Cut {
        std::string id;
        double start;
        double end;
        bool remove;
    };
    struct Case {
        const char* name;
        std::vector<Cut> written;
        std::vector<std::size_t> read;  // which written cuts the project holds, in order
    };
    const Case cases[] = {
        {"the same cut twice", {{a, 1, 2, true}, {a, 1, 2, true}}, {0}},
        {"the same cut twice, its id in other letters",
         {{a, 1, 2, true}, {"e621e1f8-c36c-495a-93fc-0c247a3e6e5f", 1, 2, true}},
         {0}},
        {"the same cut three times among others",
         {{a, 1, 2, true}, {b, 4, 5, false}, {a, 1, 2, true}, {a, 1, 2, true}},
         {0, 1}},
        {"the same id at another range", {{a, 1, 2, true}, {a, 4, 5, true}}, {0, 1}},
        {"the same id and range, another end", {{a, 1, 2, true}, {a, 1, 2.5, true}}, {0, 1}},
        {"the same id and range, another decision", {{a, 1, 2, true}, {a, 1, 2, false}}, {0, 1}},
        {"another id at the same range", {{a, 1, 2, true}, {b, 1, 2, true}}, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SourceFixture f;
        auto document = ProjectJson::toJson(test::projectFor(f.source));
        document["cuts"] = nlohmann::json::array();
        for (const Cut& cut : c.written)
            document["cuts"].push_back(
                {{"id", cut.id}, {"start", cut.start}, {"end", cut.end}, {"remove", cut.remove}});
        const auto file = f.root / "talk.quenlo.json";
        writeFile(file, document.dump(2));

        Cancellation token;
        const CutProject project = VevazAvezud::load(file, token).project;
        if (project.cuts.size() != c.read.size()) {
            ADD_FAILURE() << project.cuts.size() << " cuts read";
            continue;
        }
        std::set<Uuid> heldBefore;
        std::set<Uuid> ids;
        for (std::size_t k = 0; k < c.read.size(); ++k) {
            const Cut& written = c.written[c.read[k]];
            const CutRegion& cut = project.cuts[k];
            EXPECT_EQ(cut.start, written.start) << k;
            EXPECT_EQ(cut.end, written.end) << k;
            EXPECT_EQ(cut.remove, written.remove) << k;
            // The first holder of an id keeps it; a later, different cut gets one of its own.
            const Uuid writtenId = *Uuid::parse(written.id);
            EXPECT_EQ(cut.id == writtenId, heldBefore.insert(writtenId).second) << k;
            ids.insert(cut.id);
        }
        EXPECT_EQ(ids.size(), project.cuts.size()) << "two rows share an id";
        // Every read of the file is the same project, and it saves and reads back as it is.
        EXPECT_EQ(VevazAvezud::load(file, token).project, project);
        EXPECT_EQ(VevazAvezud::save(project, file), project);
        EXPECT_EQ(VevazAvezud::load(file, token).project, project);
    }
}

TEST(ProjectFiles, OnlyARegularFileIsReadAsAProject) {
    SourceFixture f;
    ASSERT_EQ(::mkfifo((f.root / "pipe.quenlo.json").c_str(), 0600), 0);
    std::filesystem::create_directory(f.root / "folder.quenlo.json");
    std::filesystem::create_symlink("/dev/zero", f.root / "zero.quenlo.json");
    struct Case {
        std::filesystem::path file;
        std::string expected;
    };
    const Case cases[] = {
        // A FIFO once waited in open() for a writer that never came.
        {f.root / "pipe.quenlo.json", "无法读取“pipe.quenlo.json”：这不是普通文件。"},
        {"/dev/zero", "无法读取“zero”：这不是普通文件。"},
        {"/dev/null", "无法读取“null”：这不是普通文件。"},
        {f.root / "zero.quenlo.json", "无法读取“zero.quenlo.json”：这不是普通文件。"},
        {f.root / "folder.quenlo.json", "无法读取“folder.quenlo.json”：这是一个文件夹。"},
    };
    for (const auto& c : cases) {
        auto answer = std::async(std::launch::async, [&] {
            Cancellation token;
            return messageOf([&] { VevazAvezud::load(c.file, token); });
        });
        if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            // Give a blocked open() its writer so the test ends.
            int writer = ::open((f.root / "pipe.quenlo.json").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) ::close(writer);
            ADD_FAILURE() << c.file << " blocked";
        }
        EXPECT_EQ(answer.get(), c.expected) << c.file;
    }
}

TEST(PackagedSource, PresentCopyIsVerifiedAndBecomesTheSource) {
    TempDir dir;
    auto package = std::filesystem::canonical(dir.path()) / "Package";
    auto written = test::writePackage(package, "talk.mp4", std::string(3 * 1024 * 1024 + 5, 'p'));
    Cancellation token;
    auto loaded = VevazAvezud::load(package / "review.quenlo.json", token).project;

    auto copy = package / "media" / "talk.mp4";
    auto metadata = SourceMetadata::read(copy);
    auto expected = written;
    expected.source = copy.string();
    expected.sourceBytes = metadata.bytes;
    expected.modifiedAt = metadata.modifiedAt;
    EXPECT_EQ(loaded, expected) << "version, reference and everything else unchanged";

    // Through a link to the package folder the copy is named by its real path.
    std::filesystem::create_directory_symlink(package, dir / "PackageLink");
    EXPECT_EQ(VevazAvezud::load(dir / "PackageLink" / "review.quenlo.json", token).project, expected);
}

TEST(PackagedSource, MissingCopy) {
    TempDir dir;
    auto package = std::filesystem::canonical(dir.path()) / "Package";
    test::writePackage(package, "talk.mp4", "copy bytes");
    std::filesystem::remove(package / "media" / "talk.mp4");
    Cancellation token;
    try {
        VevazAvezud::load(package / "review.quenlo.json", token);
        ADD_FAILURE() << "loaded a package without its copy";
    } catch (const MissingProjectSource& error) {
        EXPECT_EQ(error.path, (package / "media" / "talk.mp4").string());
        EXPECT_TRUE(error.isPackage);
        EXPECT_TRUE(error.canRelocate);
    }
}

TEST(PackagedSource, ChangedCopiesAreRefused) {
    struct Case {
        std::string name;
        std::function<void(const std::filesystem::path& copy)> change;
        std::string message;
    };
    std::vector<Case> cases = {
        {"one byte changed in place", [](const auto& copy) { test::changeByteInPlace(copy, 1'500'000); },
         kMismatch},
        {"one byte longer", [](const auto& copy) { writeFile(copy, readFile(copy) + "x"); }, kMismatch},
        {"a folder of the same name",
         [](const auto& copy) {
             std::filesystem::remove(copy);
             std::filesystem::create_directory(copy);
         },
         kMismatch},
        {"a link leading out of the package",
         [](const auto& copy) {
             auto outside = copy.parent_path().parent_path().parent_path() / "outside.mp4";
             std::filesystem::rename(copy, outside);
             std::filesystem::create_symlink(outside, copy);
         },
         "交接包的素材引用超出了包内 media 文件夹。"},
        {"the media folder a link to another folder",
         [](const auto& copy) {
             auto media = copy.parent_path();
             auto elsewhere = media.parent_path().parent_path() / "elsewhere";
             std::filesystem::rename(media, elsewhere);
             std::filesystem::create_directory_symlink(elsewhere, media);
         },
         "交接包的素材引用超出了包内 media 文件夹。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto package = std::filesystem::canonical(dir.path()) / "Package";
        test::writePackage(package, "talk.mp4", std::string(2 * 1024 * 1024, 'c'));
        c.change(package / "media" / "talk.mp4");
        Cancellation token;
        EXPECT_EQ(messageOf([&] { VevazAvezud::load(package / "review.quenlo.json", token); }), c.message);
    }
}

TEST(PackagedSource, MalformedReferenceAndCancellation) {
    TempDir dir;
    auto package = std::filesystem::canonical(dir.path()) / "Package";
    auto project = test::writePackage(package, "talk.mp4", "bytes");
    Cancellation token;
    for (const auto& relativePath :
         {"media/../talk.mp4", "Media/talk.mp4", "media/sub/talk.mp4", "./media/talk.mp4"}) {
        SCOPED_TRACE(relativePath);
        PackagedSource reference{relativePath, project.packagedSource->sha256};
        EXPECT_EQ(messageOf([&] { packagedSourceURL(reference, package / "review.quenlo.json"); }),
                  "交接包的素材引用无效。请保留完整的 media 文件夹。");
    }
    EXPECT_EQ(packagedSourceURL(*project.packagedSource, package / "review.quenlo.json"),
              package / "media" / "talk.mp4");

    Cancellation cancelled;
    cancelled.cancel();
    EXPECT_EQ(messageOf([&] { resolvePackagedSource(project, package / "review.quenlo.json", cancelled); }),
              kCancelled);
    EXPECT_EQ(messageOf([&] { VevazAvezud::load(package / "review.quenlo.json", cancelled); }), kCancelled);
}

TEST(PackagedSource, CopyChangingWhileItIsHashedIsRefused) {
    TempDir dir;
    auto package = std::filesystem::canonical(dir.path()) / "Package";
    auto project = test::writePackage(package, "talk.mp4", std::string(32 * 1024 * 1024, 'h'));
    auto copy = package / "media" / "talk.mp4";
    // Content stays, only the modification time moves on and on, as under a writer that
    // rewrites the same bytes; the digest alone would still match.
    std::atomic<bool> started = false;
    std::atomic<bool> done = false;
    std::thread toucher([&] {
        for (double seconds = 1'600'000'000; !done; seconds += 1) {
            test::setModifiedAt(copy, seconds);
            started = true;
        }
    });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!started && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    Cancellation token;
    auto message = messageOf([&] { resolvePackagedSource(project, package / "review.quenlo.json", token); });
    done = true;
    toucher.join();
    EXPECT_EQ(message, "原片在核对期间发生变化，请停止修改后重试。");
}

TEST(PackagedSource, SavingBesideTheCopyKeepsTheReferenceElsewhereConvertsIt) {
    TempDir dir;
    auto root = std::filesystem::canonical(dir.path());
    auto package = root / "Package";
    auto written = test::writePackage(package, "talk.mp4", "the packaged bytes");
    Cancellation token;
    auto loaded = VevazAvezud::load(package / "review.quenlo.json", token).project;

    EXPECT_EQ(VevazAvezud::save(loaded, package / "copy.quenlo.json"), loaded);
    EXPECT_EQ(ProjectJson::decode(readFile(package / "copy.quenlo.json")), loaded);
    EXPECT_EQ(ProjectJson::decode(readFile(package / "copy.quenlo.json")).version, 3);

    auto converted = loaded;
    converted.version = 4;
    converted.sourceSHA256 = written.packagedSource->sha256;
    converted.packagedSource.reset();
    EXPECT_EQ(VevazAvezud::save(loaded, root / "elsewhere.quenlo.json"), converted);
    EXPECT_EQ(ProjectJson::decode(readFile(root / "elsewhere.quenlo.json")), converted);
    // The converted file still opens: its source is the copy's absolute path.
    EXPECT_EQ(VevazAvezud::load(root / "elsewhere.quenlo.json", token).project, converted);

    auto withRightPadding = loaded;
    withRightPadding.options.paddingRight = 0.2;
    withRightPadding.version = 7;
    EXPECT_EQ(VevazAvezud::save(withRightPadding, root / "right.quenlo.json").version, 8);
}

// A save killed before its rename leaves ".<name>.<UUID>.tmp" beside the project; the next save or
// opening of that project removes it once it has gone unwritten for a while, and nothing else:
// not a temporary still being written, not another project's, not a look-alike name.
TEST(ProjectFiles, SavingOrOpeningRemovesTheProjectsOwnLeftoverTemporaries) {
    SourceFixture f;
    const auto project = test::projectFor(f.source);
    struct Entry {
        const char* name;
        bool old;
        bool swept;
    };
    const Entry entries[] = {
        {".talk.quenlo.json.0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9.tmp", true, true},
        {".talk.quenlo.json.1A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9.tmp", false, false},  // a save running now
        {".other.quenlo.json.0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9.tmp", true, false},
        {".talk.quenlo.json.0a1b2c3d-4e5f-4061-8293-a4b5c6d7e8f9.tmp", true, false},
        {".talk.quenlo.json.notes.tmp", true, false},
        {"talk.quenlo.json.0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9.tmp", true, false},
    };
    const auto file = f.root / "talk.quenlo.json";
    const std::function<void()> operations[] = {
        [&] { VevazAvezud::save(project, file); },
        [&] { VevazAvezud::load(file, Cancellation()); },
    };
    VevazAvezud::save(project, file);
    for (const auto& operation : operations) {
        for (const Entry& entry : entries) {
            writeFile(f.root / entry.name, "partial");
            if (!entry.old) continue;
            // Last written an hour ago.
            const timespec times[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, (f.root / entry.name).c_str(), times, 0), 0);
        }
        operation();
        for (const Entry& entry : entries) {
            SCOPED_TRACE(entry.name);
            EXPECT_EQ(std::filesystem::exists(f.root / entry.name), !entry.swept);
        }
        EXPECT_EQ(VevazAvezud::load(file, Cancellation()).project, project);
    }
}

TEST(ProjectFiles, APackagedCopyIsAcceptedOnlyAsTheVersionItHashed) {
    for (const test::FileChange& change : test::fileChanges()) {
        SCOPED_TRACE(change.name);
        TempDir dir;
        const auto package = dir / "package";
        test::writePackage(package, "talk.mp4", std::string(MediaFingerprint::kChunkBytes + 5, 'p'));
        const auto copy = package / "media" / "talk.mp4";
        // The change lands once the whole copy was read.
        int reports = 0;
        const FractionCallback progress = [&](double) {
            if (++reports == 2) change.apply(copy);
        };
        EXPECT_EQ(
            messageOf([&] { VevazAvezud::load(package / "review.quenlo.json", Cancellation(), progress); }),
            change.sameVersion ? "" : "原片在核对期间发生变化，请停止修改后重试。");
        // The whole copy is read, and the progress shows it.
        EXPECT_EQ(reports, 2);
    }
}

}  // namespace
}  // namespace talvian
