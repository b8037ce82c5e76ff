/*
 * Tests for SourceRelocation, which ties a project's cuts to one source recording by its SHA-256
 * digest. prepareForSave records or re-checks the digest before a save; relocate and
 * relocateSavedProject accept another path only when its content hashes to the recorded digest;
 * acceptTouchedSource keeps every decision when only the file's time moved. Most tests build a
 * fresh Fixture and pass a progress callback that either counts reports (any report means the file
 * was read) or changes or cancels the file mid-hash. messageOf gives the text of the refusal, and
 * an empty string when the call succeeds.
 */
#include "Analysis/SourceRelocation.h"

#include <gtest/gtest.h>

#include "FileChanges.h"
#include "Model/ProjectFiles.h"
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

// The refusal texts must match the library's wording exactly, since every expectation compares
// whole strings.
const std::string kCancelled = "任务已取消，原文件未改动。";
const std::string kNotLocal = "请选择本机的原素材文件。";
const std::string kOtherFile = "所选文件与原片不同，不能沿用这些切点。请选择完整的同一原片。";
const std::string kChangedWhileHashed = "原片在核对期间发生变化，请停止修改后重试。";
const std::string kOtherContent = "所选文件内容与原片不同，不能沿用这些切点。文件同名也不能替代原片。";
const std::string kNoIdentity =
    "此旧项目没有记录原片身份。请先恢复原路径并保存项目，再重新定位；不会仅凭文件名套用切点。";

// A source of a little more than two chunks, and a digest project made from it.
struct Fixture {
    TempDir dir;
    // Members initialise in declaration order, so dir must come first. The canonical root makes
    // expected paths equal to the resolved paths relocate records, which the link cases below
    // depend on.
    std::filesystem::path root = std::filesystem::canonical(dir.path());
    std::filesystem::path source = root / "talk.mp4";
    std::string bytes;
    CutProject analysed;  // version 1, no digest
    CutProject saved;     // version 4 with the digest
    Cancellation token;

    Fixture() {
        // Two whole chunks plus 99 bytes hash in three chunks, which is why a full hash of this
        // file gives three progress reports ending at 1.0.
        bytes.resize(2 * MediaFingerprint::kChunkBytes + 99);
        // Filled with a pattern that depends on the position, not a constant, so copies cut or
        // shifted by a byte differ in content as well as length.
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 4096);
        writeFile(source, bytes);
        analysed = test::projectFor(source);
        // Every digest project in these tests comes from this one save of the version-1 analysed
        // project.
        saved = SourceRelocation::prepareForSave(analysed, std::nullopt, token).project;
    }
};

TEST(SourceRelocation, SavingAnAnalysedProjectRecordsItsDigest) {
    Fixture f;
    EXPECT_EQ(f.saved.version, 4);
    EXPECT_EQ(f.saved.sourceSHA256, MediaFingerprint::sha256(f.source, f.token));
    auto expected = f.analysed;
    expected.version = 4;
    expected.sourceSHA256 = f.saved.sourceSHA256;
    // Only the version and the digest may differ from the analysed project.
    EXPECT_EQ(f.saved, expected) << "cuts, options and media facts unchanged";

    auto padded = f.analysed;
    padded.options.paddingRight = 0.1;
    // The saved version is not always 4: a version-5 project with a right padding is expected back
    // as version 8.
    padded.version = 5;
    EXPECT_EQ(SourceRelocation::prepareForSave(padded, std::nullopt, f.token).project.version, 8);

    // Saving again verifies against the recorded digest and changes nothing.
    std::vector<double> reports;
    // A project that already has a digest is hashed again in full (three reports) and returned
    // equal, not re-stamped.
    EXPECT_EQ(SourceRelocation::prepareForSave(f.saved, std::nullopt, f.token,
                                               [&](double x) { reports.push_back(x); })
                  .project,
              f.saved);
    EXPECT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports.back(), 1.0);
}

TEST(SourceRelocation, SavingChecksTheSourceFirst) {
    Fixture f;
    // Without a digest, a changed time alone stops the save before anything is hashed.
    test::setModifiedAt(f.source, f.analysed.modifiedAt + 1);
    int reports = 0;
    EXPECT_EQ(messageOf([&] {
                  SourceRelocation::prepareForSave(f.analysed, std::nullopt, f.token,
                                                   [&](double) { ++reports; });
              }),
              "源文件已变化，请重新导入并分析，避免用旧时间点剪错内容。");
    EXPECT_EQ(reports, 0);

    // With a digest the content decides: same size, one byte changed, time restored. The save
    // refuses as every other check of a changed recording does, with the way to find it again.
    test::changeByteInPlace(f.source, 1'000'000);
    // Size is unchanged and the recorded time is put back, so only the content can reveal the
    // change.
    test::setModifiedAt(f.source, f.saved.modifiedAt);
    EXPECT_EQ(
        messageOf([&] { SourceRelocation::prepareForSave(f.saved, std::nullopt, f.token); }),
        "原素材的文件信息已变化。可重新定位并核对原片，保留已有剪辑。\n" + pathForMessage(f.source.string()));

    auto invalid = f.saved;
    // A digest field of the right length but the wrong form is refused as an invalid project file
    // before any comparison.
    invalid.sourceSHA256 = std::string(64, 'A');
    EXPECT_EQ(messageOf([&] { SourceRelocation::prepareForSave(invalid, std::nullopt, f.token); }),
              "项目文件格式无效。");
}

TEST(SourceRelocation, MovedAndRenamedCopyIsAccepted) {
    Fixture f;
    std::filesystem::create_directory(f.root / "moved");
    auto moved = f.root / "moved" / "renamed.mov";
    std::filesystem::rename(f.source, moved);
    // The new location also gets a new time, so the expected project shows both source and
    // modifiedAt being taken from the chosen file.
    test::setModifiedAt(moved, 1'700'000'000.25);

    std::vector<double> reports;
    auto relocated =
        SourceRelocation::relocate(f.saved, moved, f.token, [&](double x) { reports.push_back(x); }).project;
    auto expected = f.saved;
    expected.source = moved.string();
    expected.modifiedAt = SourceMetadata::read(moved).modifiedAt;
    EXPECT_EQ(relocated, expected);
    EXPECT_EQ(reports.size(), 3u);

    // A link to the source is accepted; the project records where it leads.
    std::filesystem::create_symlink(moved, f.root / "link.mp4");
    // The recorded source is the link's target, and a path through ".." resolves to the same
    // target.
    EXPECT_EQ(SourceRelocation::relocate(f.saved, f.root / "link.mp4", f.token).project.source,
              moved.string());
    EXPECT_EQ(
        SourceRelocation::relocate(f.saved, f.root / "moved" / ".." / "link.mp4", f.token).project.source,
        moved.string());
}

TEST(SourceRelocation, OtherFilesAreRefused) {
    Fixture f;
    auto other = f.root / "other" / "talk.mp4";
    std::filesystem::create_directory(other.parent_path());
    struct Case {
        std::string name;
        std::function<std::filesystem::path()> make;
        std::string message;
        bool hashed;
    };
    // hashed marks the only case whose size matches. Every other candidate must be refused from
    // its metadata or path alone, without a progress report.
    std::vector<Case> cases = {
        {"same name and size, other content",
         [&] {
             writeFile(other, f.bytes);
             // The last byte differs, so the refusal can only come after the whole file has been
             // hashed.
             test::changeByteInPlace(other, f.bytes.size() - 1);
             return other;
         },
         kOtherContent, true},
        {"one byte shorter",
         [&] {
             writeFile(other, f.bytes.substr(1));
             return other;
         },
         kOtherFile, false},
        {"a folder", [&] { return f.root / "other"; }, kOtherFile, false},
        {"not a local path", [] { return std::filesystem::path("talk.mp4"); }, kNotLocal, false},
        {"empty", [] { return std::filesystem::path(); }, kNotLocal, false},
        {"missing", [&] { return f.root / "gone.mp4"; }, "无法读取“gone.mp4”：文件或文件夹不存在。", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto chosen = c.make();
        int reports = 0;
        EXPECT_EQ(messageOf([&] {
                      SourceRelocation::relocate(f.saved, chosen, f.token, [&](double) { ++reports; });
                  }),
                  c.message);
        EXPECT_EQ(reports > 0, c.hashed);
    }
}

TEST(SourceRelocation, FileChangingWhileItIsHashedIsRefused) {
    Fixture f;
    test::setModifiedAt(f.source, 1'600'000'000);
    // Relocating onto the source itself records the fixed time, giving a project whose modifiedAt
    // matches the file exactly before the rewrite.
    auto saved = SourceRelocation::relocate(f.saved, f.source, f.token).project;
    // A writer rewrites a byte that was already hashed: size stays, time moves.
    bool written = false;
    // Fires once, at the first progress report, changing a byte at offset 10, which lies in the
    // first chunk and has already been hashed. The size stays the same, so only the moved time can
    // show the change.
    auto rewrite = [&](double) {
        if (written) return;
        written = true;
        test::changeByteInPlace(f.source, 10);
        test::setModifiedAt(f.source, 1'600'000'001);
    };
    EXPECT_EQ(messageOf([&] { SourceRelocation::relocate(saved, f.source, f.token, rewrite); }),
              kChangedWhileHashed);
    // With the recorded time back, prepareForSave passes its metadata check and starts hashing.
    // The rewrite during that hash must again give kChangedWhileHashed, not a content mismatch.
    written = false;
    test::changeByteInPlace(f.source, 10);
    test::setModifiedAt(f.source, 1'600'000'000);
    EXPECT_EQ(messageOf([&] { SourceRelocation::prepareForSave(saved, std::nullopt, f.token, rewrite); }),
              kChangedWhileHashed);
}

TEST(SourceRelocation, EveryCheckAcceptsOnlyTheVersionItHashed) {
    // Each way a source is hashed, with the file changed while it is read.
    using Check = std::function<void(Fixture&, const FractionCallback&)>;
    const struct {
        const char* name;
        Check check;
    } checks[] = {
        {"relocate",
         [](Fixture& f, const FractionCallback& p) {
             SourceRelocation::relocate(f.saved, f.source, f.token, p);
         }},
        {"prepare for save",
         [](Fixture& f, const FractionCallback& p) {
             SourceRelocation::prepareForSave(f.saved, std::nullopt, f.token, p);
         }},
        {"accept a touched source",
         [](Fixture& f, const FractionCallback& p) {
             CutProject earlier = f.saved;
             // An hour earlier than the file, so acceptTouchedSource sees a touched source and
             // must hash it.
             earlier.modifiedAt -= 3600;
             SourceRelocation::acceptTouchedSource(earlier, f.token, p);
         }},
    };
    for (const auto& check : checks) {
        for (const test::FileChange& change : test::fileChanges()) {
            SCOPED_TRACE(std::string(check.name) + ", " + change.name);
            Fixture f;
            bool applied = false;
            // std::exchange makes the change happen exactly once, at the first report, whatever
            // the number of chunks.
            const FractionCallback progress = [&](double) {
                if (!std::exchange(applied, true)) change.apply(f.source);
            };
            EXPECT_EQ(messageOf([&] { check.check(f, progress); }),
                      change.sameVersion ? "" : kChangedWhileHashed);
            EXPECT_TRUE(applied);
        }
    }
}

TEST(SourceRelocation, ATouchedSourceIsAcceptedByItsContentAndAChangedOneIsNot) {
    enum class Outcome { accepted, changed, changedWithoutDigest };
    struct Case {
        std::string name;
        bool withDigest;
        std::function<void(Fixture&)> touch;
        Outcome outcome;
        bool hashed;
    };
    const std::vector<Case> cases = {
        // Its size and time prove nothing of its content: a digest project is read whole.
        {"untouched", true, [](Fixture&) {}, Outcome::accepted, true},
        {"only its time moved", true,
         [](Fixture& f) { test::setModifiedAt(f.source, f.saved.modifiedAt + 3600); }, Outcome::accepted,
         true},
        {"a byte changed, same size", true,
         [](Fixture& f) {
             test::changeByteInPlace(f.source, 7);
             test::setModifiedAt(f.source, f.saved.modifiedAt + 60);
         },
         Outcome::changed, true},
        {"one byte longer", true,
         [](Fixture& f) {
             writeFile(f.source, f.bytes + "x");
             test::setModifiedAt(f.source, f.saved.modifiedAt + 60);
         },
         Outcome::changed, false},
        {"only its time moved, no digest", false,
         [](Fixture& f) { test::setModifiedAt(f.source, f.saved.modifiedAt + 3600); },
         Outcome::changedWithoutDigest, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        const CutProject project = c.withDigest ? f.saved : f.analysed;
        c.touch(f);
        int reports = 0;
        const auto progress = [&](double) { ++reports; };
        switch (c.outcome) {
            case Outcome::accepted: {
                const CutProject accepted =
                    SourceRelocation::acceptTouchedSource(project, f.token, progress).project;
                CutProject same = project;
                // Acceptance keeps every decision and records only the file's current time.
                same.modifiedAt = SourceMetadata::read(f.source).modifiedAt;
                EXPECT_EQ(accepted, same) << "every decision kept; only the new time recorded";
                EXPECT_NO_THROW(accepted.validateSource());
                break;
            }
            case Outcome::changed:
                EXPECT_EQ(
                    messageOf([&] { SourceRelocation::acceptTouchedSource(project, f.token, progress); }),
                    "原素材的文件信息已变化。可重新定位并核对原片，保留已有剪辑。\n" +
                        pathForMessage(f.source.string()));
                break;
            case Outcome::changedWithoutDigest:
                EXPECT_EQ(
                    messageOf([&] { SourceRelocation::acceptTouchedSource(project, f.token, progress); }),
                    "源文件已变化，请重新导入并分析，避免用旧时间点剪错内容。");
                break;
        }
        EXPECT_EQ(reports > 0, c.hashed);
    }
    Fixture f;
    // The time is moved so acceptTouchedSource has a hash to do. The already-cancelled token must
    // stop it with kCancelled.
    test::setModifiedAt(f.source, f.saved.modifiedAt + 1);
    Cancellation cancelled;
    cancelled.cancel();
    EXPECT_EQ(messageOf([&] { SourceRelocation::acceptTouchedSource(f.saved, cancelled); }), kCancelled);
}

TEST(SourceRelocation, ProjectWithoutIdentityIsRefusedBeforeReading) {
    Fixture f;
    int reports = 0;
    auto count = [&](double) { ++reports; };
    EXPECT_EQ(messageOf([&] { SourceRelocation::relocate(f.analysed, f.source, f.token, count); }),
              kNoIdentity);
    // The missing path gets kNoIdentity rather than a not-found message, so identity is checked
    // before the chosen file is even looked at.
    EXPECT_EQ(messageOf([&] { SourceRelocation::relocate(f.analysed, f.root / "gone.mp4", f.token, count); }),
              kNoIdentity);
    auto adaptive = f.analysed;
    // A version-2 adaptive project also has no digest, and is refused the same way.
    adaptive.version = 2;
    adaptive.options.mode = DetectionMode::adaptive;
    EXPECT_EQ(messageOf([&] { SourceRelocation::relocate(adaptive, f.source, f.token, count); }),
              kNoIdentity);
    EXPECT_EQ(reports, 0);
}

TEST(SourceRelocation, PackagedProjects) {
    TempDir dir;
    auto root = std::filesystem::canonical(dir.path());
    auto package = root / "Package";
    // kChunkBytes + 1 bytes makes the packaged copy span two chunks.
    test::writePackage(package, "talk.mp4", std::string(MediaFingerprint::kChunkBytes + 1, 'k'));
    Cancellation token;
    auto loaded = VevazAvezud::load(package / "review.quenlo.json", token).project;

    // Saving proves the copy intact and keeps the reference.
    EXPECT_EQ(SourceRelocation::prepareForSave(loaded, std::nullopt, token).project, loaded);
    // A change in the packaged copy gives kOtherContent, not the changed-metadata message that a
    // loose source gets.
    test::changeByteInPlace(package / "media" / "talk.mp4", 3);
    EXPECT_EQ(messageOf([&] { SourceRelocation::prepareForSave(loaded, std::nullopt, token); }),
              kOtherContent);

    // Relocating to an outside copy checks it against the package digest and drops the reference.
    auto outside = root / "talk-copy.mp4";
    writeFile(outside, std::string(MediaFingerprint::kChunkBytes + 1, 'k'));
    // Bytes identical to the package copy, so the package's digest is what they are checked
    // against.
    auto relocated = SourceRelocation::relocate(loaded, outside, token).project;
    EXPECT_EQ(relocated.version, 4);
    EXPECT_EQ(relocated.sourceSHA256, loaded.packagedSource->sha256);
    EXPECT_FALSE(relocated.packagedSource);
    EXPECT_EQ(relocated.source, outside.string());
}

TEST(SourceRelocation, SavedProjectFileIsRelocatedWithoutItsOldSource) {
    Fixture f;
    auto file = f.root / "talk.quenlo.json";
    VevazAvezud::save(f.saved, file);
    auto moved = f.root / "moved.mp4";
    std::filesystem::rename(f.source, moved);

    auto relocated = SourceRelocation::relocateSavedProject(file, moved, f.token).project;
    EXPECT_EQ(relocated.source, moved.string());
    EXPECT_EQ(relocated.sourceSHA256, f.saved.sourceSHA256);
    // The project file on disk still holds the original encoding after relocation.
    EXPECT_EQ(readFile(file), ProjectJson::encode(f.saved)) << "relocation writes nothing";

    // A packaged project file is relocated by its package digest; its copy is not looked at.
    auto package = f.root / "Package";
    auto packaged = test::writePackage(package, "talk.mp4", f.bytes);
    // The copy is removed to show that only the package digest is used.
    std::filesystem::remove(package / "media" / "talk.mp4");
    relocated =
        SourceRelocation::relocateSavedProject(package / "review.quenlo.json", moved, f.token).project;
    EXPECT_EQ(relocated.version, 4);
    EXPECT_EQ(relocated.sourceSHA256, packaged.packagedSource->sha256);

    VevazAvezud::save(f.analysed, file);
    EXPECT_EQ(messageOf([&] { SourceRelocation::relocateSavedProject(file, moved, f.token); }), kNoIdentity);

    auto document = ProjectJson::encode(f.saved);
    // Padding with newlines keeps the JSON valid. A file of exactly kMaximumProjectFileBytes is
    // read, and one byte more is refused.
    writeFile(file, document + std::string(kMaximumProjectFileBytes - document.size(), '\n'));
    EXPECT_EQ(SourceRelocation::relocateSavedProject(file, moved, f.token).project.source, moved.string());
    writeFile(file, document + std::string(kMaximumProjectFileBytes + 1 - document.size(), '\n'));
    EXPECT_EQ(messageOf([&] { SourceRelocation::relocateSavedProject(file, moved, f.token); }),
              "项目文件异常，超过 5 MB。");
    EXPECT_EQ(
        messageOf([&] { SourceRelocation::relocateSavedProject(f.root / "none.json", moved, f.token); }),
        "无法读取“none.json”：文件或文件夹不存在。");
}

TEST(SourceRelocation, CancellationAtEveryStage) {
    Fixture f;
    Cancellation cancelled;
    cancelled.cancel();
    EXPECT_EQ(messageOf([&] { SourceRelocation::prepareForSave(f.saved, std::nullopt, cancelled); }),
              kCancelled);
    EXPECT_EQ(messageOf([&] { SourceRelocation::relocate(f.saved, f.source, cancelled); }), kCancelled);
    // Cancellation is checked before the project file is read, so a missing file still gives
    // kCancelled.
    EXPECT_EQ(
        messageOf([&] { SourceRelocation::relocateSavedProject(f.root / "none.json", f.source, cancelled); }),
        kCancelled);

    // Cancelled while hashing: the next chunk stops it.
    Cancellation token;
    EXPECT_EQ(messageOf([&] {
                  // The cancel arrives at the first progress report, and the check before the next
                  // chunk stops the hash.
                  SourceRelocation::relocate(f.saved, f.source, token, [&](double) { token.cancel(); });
              }),
              kCancelled);
}

}  // namespace
}  // namespace talvian
