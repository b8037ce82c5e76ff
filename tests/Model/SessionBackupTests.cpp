#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <optional>

#include <gtest/gtest.h>

#include "FileChanges.h"
#include "Model/ProjectJson.h"
#include "Model/SessionBackup.h"
#include "ProjectFixtures.h"
#include "TestSupport.h"
#include "ToolCounts.h"

using namespace talvian;
using namespace talvian::test;
namespace fs = std::filesystem;

namespace {

std::vector<fs::path> namesStartingWith(const fs::path& folder, const std::string& prefix) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(prefix)) found.push_back(entry.path());
    return found;
}

// The permission bits of an entry itself (a link is not followed).
unsigned modeOf(const fs::path& path) {
    struct stat facts {};
    EXPECT_EQ(::lstat(path.c_str(), &facts), 0) << path;
    return facts.st_mode & 07777;
}

// Runs `step` with a deadline: a FIFO opened for reading would wait for a writer for ever. On
// time-out the FIFO gets a writer (which frees the reader) and the step counts as blocked.
bool finishesWithoutWaiting(const std::function<void()>& step, const std::optional<fs::path>& fifo) {
    auto done = std::async(std::launch::async, step);
    if (done.wait_for(std::chrono::seconds(10)) == std::future_status::ready) {
        done.get();
        return true;
    }
    if (fifo) ::close(::open(fifo->c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    done.wait();
    return false;
}

// An environment variable changed while the scope lives.
class EnvironmentScope {
  public:
    EnvironmentScope(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) saved_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvironmentScope() {
        if (saved_)
            setenv(name_, saved_->c_str(), 1);
        else
            unsetenv(name_);
    }
    EnvironmentScope(const EnvironmentScope&) = delete;
    EnvironmentScope& operator=(const EnvironmentScope&) = delete;

  private:
    const char* name_;
    std::optional<std::string> saved_;
};

// Someone else's user id: the tests run as root, who may hand a file to anyone.
constexpr uid_t kOtherUser = 65534;

class SessionBackupTest : public ::testing::Test {
  protected:
    TempDir folder;
    fs::path url = folder / "Recovery/last-session.quenlo.json";
    fs::path history = folder / "Recovery/recent-sessions.json";
    fs::path source = folder / "talk.wav";

    void SetUp() override { writeFile(source, "x"); }
    std::map<double, CutProject> made;
    // The same project (cut identities included) for the same start.
    const CutProject& project(double start) {
        auto found = made.find(start);
        if (found == made.end()) {
            CutProject fresh = projectFor(source);
            fresh.cuts = {CutRegion(start, start + 1, true)};
            found = made.emplace(start, std::move(fresh)).first;
        }
        return found->second;
    }
};

}  // namespace

TEST_F(SessionBackupTest, FirstBackupWritesOnlyTheLastSessionInTheByteForm) {
    SessionBackup backup(url);
    EXPECT_EQ(fs::status(url.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    backup.write(project(1), true, RecentSession::Origin::switching);
    EXPECT_FALSE(fs::exists(history));
    const std::string bytes = readFile(url);
    EXPECT_EQ(bytes, SessionBackup::encoded(project(1)));
    EXPECT_EQ(bytes.find('\n'), std::string::npos);
    EXPECT_NE(bytes.find("\\/"), std::string::npos);
    EXPECT_EQ(SessionBackup::project(url)->cuts, project(1).cuts);
    // Only the user may read the edit; the history and a selected session too.
    backup.write(project(2), true, RecentSession::Origin::switching);
    const auto selected = backup.selectRecent(backup.recentSessions().front().id);
    for (const auto& file : {url, history, selected}) EXPECT_EQ(modeOf(file), 0600u) << file;
}

TEST_F(SessionBackupTest, ReplacingASessionArchivesItOnceAndKeepsEightEntries) {
    SessionBackup backup(url);
    const auto first = project(0.5);
    backup.write(first, true, RecentSession::Origin::switching);
    backup.write(first, true, RecentSession::Origin::switching);  // the same session: no entry
    EXPECT_TRUE(backup.recentSessions().empty());
    for (int i = 1; i <= 9; ++i)
        backup.write(project(0.5 + i * 0.5), true,
                     i % 2 ? RecentSession::Origin::switching : RecentSession::Origin::reanalysis);
    const auto sessions = backup.recentSessions();
    ASSERT_EQ(sessions.size(), 8u);
    EXPECT_EQ(sessions[0].project.cuts[0].start, 4.5);  // newest first
    EXPECT_EQ(sessions[0].origin, "switching");
    EXPECT_EQ(sessions[1].origin, "reanalysis");
    EXPECT_EQ(sessions[7].project.cuts[0].start, 1.0);  // the oldest was pushed out

    // Reopened from disk: the same list.
    const auto text = readFile(history);
    EXPECT_TRUE(text.starts_with("{\"entries\":[{\"archivedAt\":"));
    EXPECT_NE(text.find("\"version\":1}"), std::string::npos);
}

TEST_F(SessionBackupTest, ASourceNameThatIsNotUtf8IsKeptByItsBytesInTheLastSessionAndTheHistory) {
    struct Case {
        const char* label;
        std::string name;
        std::string shown;  // in the menu, between the isolate marks
    };
    const Case cases[] = {
        {"GBK bytes", "\xc2\xbc\xd2\xf4.wav", "\u00bc\uFFFD\uFFFD.wav"},
        {"bytes of no encoding", "bad\xff\xfe.mp4", "bad\uFFFD\uFFFD.mp4"},
        {"UTF-8", "录音.wav", "录音.wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path recording = folder / c.name;
        writeFile(recording, "x");
        CutProject named = projectFor(recording);
        named.cuts = {CutRegion(1, 2, true)};
        {
            SessionBackup backup(url);
            backup.write(named, true, RecentSession::Origin::switching);
            EXPECT_EQ(SessionBackup::project(url), named);
            // Another recording replaces it: the edit moves into the history.
            backup.write(project(3), true, RecentSession::Origin::switching);
        }
        // Read again from disk, as the next start does.
        SessionBackup reopened(url);
        EXPECT_FALSE(reopened.historyIssue());
        const auto sessions = reopened.recentSessions();
        ASSERT_FALSE(sessions.empty());
        EXPECT_EQ(sessions.front().project, named);
        EXPECT_EQ(fs::path(sessions.front().project.source), recording);
        EXPECT_TRUE(sessions.front().menuLabel().starts_with("自动保存 · \u2068" + c.shown + "\u2069 · "))
            << sessions.front().menuLabel();
        EXPECT_EQ(reopened.selectRecent(sessions.front().id),
                  url.parent_path() / "selected-recent.quenlo.json");
        EXPECT_EQ(SessionBackup::project(url.parent_path() / "selected-recent.quenlo.json"), named);
    }
}

TEST_F(SessionBackupTest, SessionsDifferByTheirDecisionsAndContentNotByPauseIdsOrATouch) {
    const CutProject plain = project(1);
    const auto variant = [](const CutProject& from, const std::function<void(CutProject&)>& change) {
        CutProject changed = from;
        change(changed);
        return changed;
    };
    const auto recording = [](char digit) {
        return [digit](CutProject& p) {
            p.sourceSHA256 = std::string(64, digit);
            p.version = p.versionForBase(CutProject::kBaseDigest);
        };
    };
    // The source given a new modification time, as a copy back or a sync does.
    const auto touch = [](CutProject& p) { p.modifiedAt += 3600; };
    const CutProject hashed = variant(plain, recording('a'));
    struct Case {
        const char* name;
        CutProject base;
        CutProject other;
        bool sameSession;
    };
    const Case cases[] = {
        {"new pause ids", plain, variant(plain, [](CutProject& p) { p.cuts[0].id = Uuid::random(); }), true},
        {"the source digest recorded", plain, hashed, true},
        {"the pause kept", plain, variant(plain, [](CutProject& p) { p.cuts[0].remove = false; }), false},
        {"the pause moved", plain, variant(plain, [](CutProject& p) { p.cuts[0].end += 0.1; }), false},
        {"other options", plain, variant(plain, [](CutProject& p) { p.options.minimumSilence += 0.1; }),
         false},
        {"touched, the same content recorded", hashed, variant(hashed, touch), true},
        {"touched, no content recorded", plain, variant(plain, touch), false},
        {"touched, the content recorded once", plain, variant(hashed, touch), false},
        {"touched, other content", hashed, variant(variant(hashed, touch), recording('b')), false},
        {"untouched, other content", hashed, variant(hashed, recording('b')), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CutProject& base = c.base;
        EXPECT_EQ(SessionBackup::sessionKey(c.other).sameSession(SessionBackup::sessionKey(base)),
                  c.sameSession);
        EXPECT_EQ(SessionBackup::sessionKey(base).sameSession(SessionBackup::sessionKey(c.other)),
                  c.sameSession);
        fs::remove_all(url.parent_path());
        std::vector<RecentSession> sessions;
        {
            SessionBackup backup(url);
            backup.write(project(5), true, RecentSession::Origin::switching);
            backup.write(base, true, RecentSession::Origin::switching);
            backup.write(c.other, true, RecentSession::Origin::switching);
            backup.write(project(6), true, RecentSession::Origin::switching);
            sessions = backup.recentSessions();
        }
        // The same session is one entry, archived as its latest form.
        ASSERT_EQ(sessions.size(), c.sameSession ? 2u : 3u);
        EXPECT_EQ(sessions[0].project, c.other);
        // Stored entries read back the same way after a restart.
        EXPECT_EQ(SessionBackup(url).recentSessions(), sessions);
    }
}

// A backup encodes its project once: the session key is cut from that byte form. It must be
// exactly the byte form of the project without what differs between analyses and resumes.
TEST_F(SessionBackupTest, TheKeyFromTheOneEncodingIsTheByteFormOfThePlainProject) {
    const auto plainForm = [](const CutProject& project) {
        CutProject plain = project;
        for (auto& cut : plain.cuts) cut.id = Uuid();
        plain.modifiedAt = 0;
        if (!plain.packagedSource) {
            plain.sourceSHA256.reset();
            plain.version = plain.versionForBase(CutProject::kBaseAnyModePath);
        }
        return ProjectJson::encode(plain, ProjectJson::Style::compact);
    };
    const auto variant = [this](const std::function<void(CutProject&)>& change) {
        CutProject changed = project(1);
        change(changed);
        return changed;
    };
    const std::pair<const char*, CutProject> cases[] = {
        {"plain", project(1)},
        {"no cuts", variant([](CutProject& p) { p.cuts.clear(); })},
        {"many cuts, a negative time", variant([](CutProject& p) {
             p.info.duration = 60;
             for (int k = 0; k < 50; ++k)
                 p.cuts.push_back(CutRegion(7 + k * 0.25, 7.1 + k * 0.25, k % 2 == 0));
             p.modifiedAt = -1.5;
         })},
        {"digest", variant([](CutProject& p) {
             p.sourceSHA256 = std::string(64, 'a');
             p.version = p.versionForBase(CutProject::kBaseDigest);
         })},
        {"right padding", variant([](CutProject& p) {
             p.options.paddingRight = 0.2;
             p.version = p.versionForBase(CutProject::kBaseAnyModePath);
         })},
        {"packaged", variant([](CutProject& p) {
             p.packagedSource = PackagedSource{"media/talk.wav", std::string(64, 'b')};
             p.version = p.versionForBase(CutProject::kBasePackaged);
         })},
        {"a name that is not UTF-8",
         variant([this](CutProject& p) { p.source = (folder / "\xe5\xbd\x95.wav").string(); })},
    };
    for (const auto& [name, project] : cases) {
        SCOPED_TRACE(name);
        const auto encoded = SessionBackup::encodedWithKey(project);
        EXPECT_EQ(encoded.data, SessionBackup::encoded(project));
        EXPECT_EQ(encoded.key.decisions, plainForm(project));
        EXPECT_EQ(SessionBackup::sessionKey(project).decisions, encoded.key.decisions);
    }
}

// After its own write the writer knows the file by its facts and does not read it back; a file
// someone else changed or replaced since (even with size and time put back) is read and judged
// again, and kept aside when it cannot be read.
TEST_F(SessionBackupTest, AWriteReadsBackNothingItWroteItselfButJudgesAnyOtherFile) {
    CutProject edit = project(1);
    for (int k = 0; k < 1000; ++k) edit.cuts.push_back(CutRegion(3 + k * 0.5, 3.2 + k * 0.5, true));
    edit.info.duration = 600;
    struct Case {
        const char* name;
        std::function<void()> change;
        bool setAside;
    };
    const Case cases[] = {
        {"its own file", [] {}, false},
        {"garbled in place, its times put back", [this] { rewriteInPlaceWithTimePutBack(url, false); }, true},
        {"another file renamed over it", [this] { renameOverWithSameSizeAndTime(url); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(url.parent_path());
        SessionBackup backup(url);
        backup.write(edit, false, RecentSession::Origin::switching);
        c.change();
        edit.cuts[5].remove = !edit.cuts[5].remove;
        const std::int64_t before = bytesReadSoFar();
        backup.write(edit, false, RecentSession::Origin::switching);
        const std::int64_t read = bytesReadSoFar() - before;
        const auto size = static_cast<std::int64_t>(fs::file_size(url));
        if (c.setAside)
            EXPECT_GE(read, size);
        else
            EXPECT_LT(read, size / 10);
        EXPECT_EQ(namesStartingWith(url.parent_path(), "unreadable-").size(), c.setAside ? 1u : 0u);
        EXPECT_EQ(readFile(url), SessionBackup::encoded(edit));
    }
}

TEST_F(SessionBackupTest, AnEntryEqualToTheNewProjectLeavesTheHistoryOnlyWhenReplacing) {
    {
        SessionBackup backup(url);
        backup.write(project(1), true, RecentSession::Origin::switching);
        backup.write(project(2), true, RecentSession::Origin::switching);
        ASSERT_EQ(backup.recentSessions().size(), 1u);
    }
    SessionBackup backup(url);
    ASSERT_EQ(backup.recentSessions().size(), 1u);
    const auto id = backup.recentSessions()[0].id;
    // Reopening the entry: it is written to the selected file, then becomes the last session.
    const auto selected = backup.selectRecent(id);
    EXPECT_EQ(selected.filename(), "selected-recent.quenlo.json");
    const auto reopened = *SessionBackup::project(selected);
    backup.write(reopened, false, RecentSession::Origin::switching);
    EXPECT_TRUE(backup.recentSessions().empty());  // hidden while it is the last session
    backup.write(reopened, true, RecentSession::Origin::switching);
    EXPECT_EQ(backup.recentSessions().size(), 0u);
    EXPECT_THROW(
        {
            try {
                backup.selectRecent(Uuid::random());
            } catch (const MediaError& error) {
                EXPECT_EQ(error.message(), "这份先前剪辑已不在列表中，请打开已保存的项目。");
                throw;
            }
        },
        MediaError);
}

TEST_F(SessionBackupTest, UnreadableHistoriesArePreservedOnceBesideAFreshOne) {
    const std::string valid = [&] {
        SessionBackup backup(url);
        backup.write(project(1), true, RecentSession::Origin::switching);
        backup.write(project(2), true, RecentSession::Origin::switching);
        return readFile(history);
    }();
    const auto entry = [&](const std::string& replace, const std::string& with) {
        std::string text = valid;
        const auto at = text.find(replace);
        EXPECT_NE(at, std::string::npos) << replace;
        return text.replace(at, replace.size(), with);
    };
    const std::string damaged[] = {
        "not json",
        entry("\"version\":1}", "\"version\":2}"),
        entry("\"source\":\"\\/", "\"source\":\""),
        entry("\"entries\":[", "\"entries\":[" + valid.substr(12, valid.find("],\"version\"") - 12) + ","),
    };
    for (const auto& text : damaged) {
        fs::remove_all(url.parent_path());
        fs::create_directories(url.parent_path());
        writeFile(history, text);
        SessionBackup backup(url);
        EXPECT_EQ(backup.historyIssue(), "先前剪辑备份无法读取，旧文件已保留。可继续或打开已保存的项目。");
        EXPECT_TRUE(backup.recentSessions().empty());
        backup.write(project(3), true, RecentSession::Origin::switching);
        backup.write(project(4), false, RecentSession::Origin::switching);
        const auto kept = namesStartingWith(url.parent_path(), "unreadable-recent-");
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(readFile(kept[0]), text);
        EXPECT_FALSE(backup.historyIssue());
    }
}

TEST_F(SessionBackupTest, TheGarbledFileIsCopiedOnceAndADirectoryIsNeverMoved) {
    fs::create_directories(url.parent_path());
    writeFile(url, "{garbled");
    SessionBackup backup(url);
    backup.write(project(1), false, RecentSession::Origin::switching);
    backup.write(project(2), false, RecentSession::Origin::switching);
    const auto kept = namesStartingWith(url.parent_path(), "unreadable-");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(readFile(kept[0]), "{garbled");
    EXPECT_TRUE(kept[0].filename().string().ends_with(".quenlo.json"));

    EXPECT_FALSE(backup.writeBlocker());
    fs::remove(url);
    fs::create_directory(url);
    writeFile(url / "kept.txt", "kept");
    // Said before any write, and by the write in the same words.
    const std::string inTheWay =
        "“" + url.string() +
        "”是一个文件夹，占用了本机备份文件的位置，剪辑无法自动备份。请移走这个文件夹，或自行保存"
        "剪辑项目。";
    EXPECT_EQ(backup.writeBlocker(), inTheWay);
    EXPECT_EQ(SessionBackup(folder / "fresh/last-session.quenlo.json").writeBlocker(), std::nullopt);
    try {
        backup.write(project(3), false, RecentSession::Origin::switching);
        FAIL();
    } catch (const MediaError& error) {
        EXPECT_EQ(error.message(), inTheWay);
    }
    EXPECT_EQ(namesStartingWith(url.parent_path(), "unreadable-").size(), 1u);
    EXPECT_EQ(readFile(url / "kept.txt"), "kept");
}

// The backup folder is named by its whole path wherever it cannot be made: "Recovery" alone does
// not say where to look. What stands in its way is named, not the folder that cannot be made.
TEST_F(SessionBackupTest, AFolderThatCannotBeMadeIsNamedByItsWholePath) {
    const auto notAFolder = [](const std::string& place) {
        return "本机备份位置“" + place +
               "”不是文件夹，为安全起见不再使用，剪辑无法自动备份。请移走它，或自行保存剪辑项目。";
    };
    const fs::path data = folder / "data";
    writeFile(data, "a file where the data folder goes");
    const fs::path deep = data / "Talvian/Recovery/last-session.quenlo.json";
    EXPECT_EQ(messageOf([&] { SessionBackup backup(deep); }), notAFolder(data.string()));
    EXPECT_THROW(SessionBackup backup(deep), SessionBackupFolderError);
    // The resume says the same: no backup can be read there.
    EXPECT_THROW(SessionBackup::project(deep), SessionBackupFolderError);
    // Where the path is too long for a sentence, its beginning and its end stand for it.
    const fs::path longFolder = folder / std::string(100, 'x') / std::string(100, 'y');
    fs::create_directories(longFolder);
    writeFile(longFolder / "Talvian", "a file where the application's folder goes");
    const fs::path longPath = longFolder / "Talvian/Recovery/last.json";
    const std::string shortened = messageOf([&] { SessionBackup backup(longPath); });
    EXPECT_EQ(shortened, notAFolder(pathForMessage((longFolder / "Talvian").string())));
    EXPECT_NE(shortened.find("…"), std::string::npos) << shortened;
    EXPECT_NE(shortened.find("/Talvian”"), std::string::npos) << shortened;
}

// Whatever stands at a backup file's name other than a regular file of this user (a link to
// a file only the user may read, a link to a folder, a FIFO, a file of another owner) is never
// read, written or copied through: it is moved aside under an "unreadable-" name as itself, and a
// fresh backup file of the user's takes the name. Nothing waits on a FIFO.
TEST_F(SessionBackupTest, ForeignEntriesAtTheBackupNamesAreSetAsideUnread) {
    enum class Planted { linkToFile, linkToFolder, fifo, otherOwner };
    struct Case {
        const char* name;
        fs::path at;
        const char* asidePrefix;
        Planted planted;
    };
    const Case cases[] = {
        {"last session: link to a private file", url, "unreadable-", Planted::linkToFile},
        {"last session: link to a folder", url, "unreadable-", Planted::linkToFolder},
        {"last session: FIFO", url, "unreadable-", Planted::fifo},
        {"last session: another owner's file", url, "unreadable-", Planted::otherOwner},
        {"history: link to a private file", history, "unreadable-recent-", Planted::linkToFile},
        {"history: link to a folder", history, "unreadable-recent-", Planted::linkToFolder},
        {"history: FIFO", history, "unreadable-recent-", Planted::fifo},
        {"history: another owner's file", history, "unreadable-recent-", Planted::otherOwner},
    };
    const fs::path secret = folder / "secret.txt";
    const fs::path elsewhere = folder / "elsewhere";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(url.parent_path());
        fs::remove_all(elsewhere);
        fs::create_directories(url.parent_path());
        fs::create_directories(elsewhere);
        writeFile(secret, "{only the user may read this");
        ::chmod(secret.c_str(), 0600);
        std::optional<fs::path> fifo;
        switch (c.planted) {
            case Planted::linkToFile:
                fs::create_symlink(secret, c.at);
                break;
            case Planted::linkToFolder:
                fs::create_symlink(elsewhere, c.at);
                break;
            case Planted::fifo:
                ASSERT_EQ(::mkfifo(c.at.c_str(), 0666), 0);
                fifo = c.at;
                break;
            case Planted::otherOwner:
                writeFile(c.at, readFile(secret));
                ASSERT_EQ(::chown(c.at.c_str(), kOtherUser, kOtherUser), 0);
                break;
        }
        struct stat planted {};
        ASSERT_EQ(::lstat(c.at.c_str(), &planted), 0);

        ASSERT_TRUE(finishesWithoutWaiting(
            [&] {
                SessionBackup backup(url);
                backup.write(project(1), true, RecentSession::Origin::switching);
                backup.write(project(2), true, RecentSession::Origin::switching);
            },
            fifo));

        // The planted entry itself, unchanged, under the aside name.
        const auto aside = namesStartingWith(url.parent_path(), c.asidePrefix);
        ASSERT_EQ(aside.size(), 1u);
        struct stat moved {};
        ASSERT_EQ(::lstat(aside[0].c_str(), &moved), 0);
        EXPECT_EQ(moved.st_ino, planted.st_ino);
        // Nothing read through the link: the private file and the folder are as they were, and
        // no file in the backup folder holds the private text.
        EXPECT_EQ(readFile(secret), "{only the user may read this");
        EXPECT_TRUE(fs::is_empty(elsewhere));
        for (const auto& entry : fs::directory_iterator(url.parent_path())) {
            if (entry.is_symlink() || !entry.is_regular_file() || entry.path() == aside[0]) continue;
            EXPECT_EQ(readFile(entry.path()).find("only the user"), std::string::npos) << entry.path();
        }
        // A fresh file of the user's in its place.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(c.at)));
        EXPECT_EQ(modeOf(c.at), 0600u);
    }
}

// The folder must be the user's own and closed to others: one of another user is refused
// unread (the resume too), a link in its place is never followed and is called a link whether it
// leads to a folder or nowhere, a wider mode of the user's own folder is narrowed.
TEST_F(SessionBackupTest, TheFolderMustBeTheUsersOwnAndPrivate) {
    const fs::path recovery = url.parent_path();
    const fs::path elsewhere = folder / "elsewhere";
    struct Case {
        const char* name;
        std::function<void()> plant;
        std::optional<std::string> refusal;
    };
    const Case cases[] = {
        {"another user's folder",
         [&] {
             fs::create_directories(recovery);
             writeFile(url, SessionBackup::encoded(project(1)));
             ASSERT_EQ(::chown(recovery.c_str(), kOtherUser, kOtherUser), 0);
             ::chmod(recovery.c_str(), 0777);
         },
         "本机备份文件夹“" + recovery.string() +
             "”属于其他用户，为安全起见不再使用，剪辑无法自动备份。请移走这个文件夹，或自行保存剪辑项目。"},
        {"a link to a folder of the user's",
         [&] {
             fs::create_directories(elsewhere);
             writeFile(elsewhere / "last-session.quenlo.json", SessionBackup::encoded(project(1)));
             fs::create_symlink(elsewhere, recovery);
         },
         "本机备份位置“" + recovery.string() +
             "”是一个链接，为安全起见不再使用，剪辑无法自动备份。请移走它，或自行保存剪辑项目。"},
        {"a link to nowhere", [&] { fs::create_symlink(elsewhere, recovery); },
         "本机备份位置“" + recovery.string() +
             "”是一个链接，为安全起见不再使用，剪辑无法自动备份。请移走它，或自行保存剪辑项目。"},
        {"a file of the user's", [&] { writeFile(recovery, "a file where the folder goes"); },
         "本机备份位置“" + recovery.string() +
             "”不是文件夹，为安全起见不再使用，剪辑无法自动备份。请移走它，或自行保存剪辑项目。"},
        {"the user's folder open to everyone",
         [&] {
             fs::create_directories(recovery);
             ::chmod(recovery.c_str(), 0777);
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(recovery);
        fs::remove_all(elsewhere);
        c.plant();
        const auto before =
            fs::is_directory(recovery) ? namesStartingWith(recovery, "") : std::vector<fs::path>{};
        if (!c.refusal) {
            SessionBackup backup(url);
            EXPECT_EQ(modeOf(recovery), 0700u);
            continue;
        }
        EXPECT_EQ(messageOf([&] { SessionBackup backup(url); }), *c.refusal);
        // The resume is refused unread, in the same words: whether a backup lies there is not known.
        EXPECT_THROW(SessionBackup::project(url), SessionBackupFolderError);
        EXPECT_EQ(messageOf([&] { SessionBackup::project(url); }), *c.refusal);
        // Nothing was added to it.
        if (fs::is_directory(recovery)) {
            EXPECT_EQ(namesStartingWith(recovery, "").size(), before.size());
        }
    }
}

// A lock file that cannot be used stops the backup; the start page names it by its whole path
// with what stands there (the open edit keeps the short sentence).
TEST_F(SessionBackupTest, ALockThatCannotBeUsedIsNamedWithWhatIsWrong) {
    const fs::path lock = url.string() + ".lock";
    struct Case {
        const char* name;
        std::function<void()> plant;
        std::string what;
    };
    const Case cases[] = {
        {"a folder", [&] { fs::create_directories(lock); }, "是一个文件夹"},
        {"a link", [&] { fs::create_symlink(folder / "elsewhere", lock); }, "是一个链接"},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }, "不是普通文件"},
        {"another user's file",
         [&] {
             writeFile(lock, "");
             ASSERT_EQ(::chown(lock.c_str(), kOtherUser, kOtherUser), 0);
         },
         "属于其他用户"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(url.parent_path());
        fs::create_directories(url.parent_path());
        c.plant();
        try {
            SessionBackup backup(url);
            ADD_FAILURE() << "the lock was taken";
        } catch (const SessionBackupLockError& error) {
            EXPECT_EQ(error.reason(), SessionBackupLockError::Reason::unopenable);
            EXPECT_EQ(error.message(), "无法打开本机备份锁，请先保存项目。");
            EXPECT_EQ(error.problem(),
                      "本机备份的锁定文件“" + lock.string() + "”" + c.what +
                          "，这个窗口中的剪辑不会自动备份。请移走它，或在剪辑时自行保存剪辑项目。");
        }
    }
}

// A write killed between its temporary file and the rename leaves the temporary file; the
// writer that takes the lock removes every such file of the backup's names, since no other
// writer can be at work then, and nothing else. A writer that finds the lock held touches none.
TEST_F(SessionBackupTest, TakingTheLockRemovesWhatKilledWritesLeft) {
    const fs::path recovery = url.parent_path();
    fs::create_directories(recovery);
    const std::string uuid = "0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9";
    const std::vector<std::string> leftovers = {".last-session.quenlo.json." + uuid + ".tmp",
                                                ".recent-sessions.json." + uuid + ".tmp",
                                                ".selected-recent.quenlo.json." + uuid + ".tmp"};
    const std::vector<std::string> kept = {"notes.txt", ".last-session.quenlo.json.notes.tmp",
                                           ".other.json." + uuid + ".tmp"};
    for (const auto& name : leftovers) writeFile(recovery / name, "partial");
    for (const auto& name : kept) writeFile(recovery / name, "kept");
    {
        SessionBackup holder(url);
        for (const auto& name : leftovers) EXPECT_FALSE(fs::exists(recovery / name)) << name;
        // Another instance's own write in progress is not the business of one refused the lock.
        writeFile(recovery / leftovers[0], "being written");
        EXPECT_THROW(SessionBackup refused(url), SessionBackupLockError);
        EXPECT_TRUE(fs::exists(recovery / leftovers[0]));
    }
    for (const auto& name : kept) EXPECT_EQ(readFile(recovery / name), "kept") << name;
}

// Without XDG_DATA_HOME and HOME (or with names that are not absolute), the backup goes under the
// account's home from the password database, never into the shared temporary folder.
TEST(SessionBackupLocation, ComesFromTheAccountWhenTheEnvironmentNamesNoHome) {
    struct passwd* account = ::getpwuid(::getuid());
    ASSERT_NE(account, nullptr);
    const fs::path expected =
        fs::path(account->pw_dir) / ".local/share/Talvian/Recovery/last-session.quenlo.json";
    struct Case {
        const char* name;
        const char* dataHome;
        const char* home;
        fs::path expected;
    };
    const Case cases[] = {
        {"neither set", nullptr, nullptr, expected},
        {"relative names", "data", "home", expected},
        {"HOME", nullptr, "/home/someone",
         "/home/someone/.local/share/Talvian/Recovery/last-session.quenlo.json"},
        {"XDG_DATA_HOME", "/data", "/home/someone", "/data/Talvian/Recovery/last-session.quenlo.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EnvironmentScope dataHome("XDG_DATA_HOME", c.dataHome);
        const EnvironmentScope home("HOME", c.home);
        EXPECT_EQ(SessionBackup::locateDefaultURL(), c.expected);
        EXPECT_FALSE(SessionBackup::locateDefaultURL().string().starts_with("/tmp"));
    }
    // No home at all: the backup says so instead of writing anywhere.
    EXPECT_EQ(messageOf([] { SessionBackup backup{fs::path()}; }),
              "找不到当前用户的主文件夹，无法在本机备份。");
    EXPECT_EQ(SessionBackup::project(fs::path()), std::nullopt);
}

TEST_F(SessionBackupTest, RefusalsOfTheWriter) {
    SessionBackup backup(url);
    CutProject intoBackup = project(1);
    intoBackup.source = url.string();
    try {
        backup.write(intoBackup, false, RecentSession::Origin::switching);
        FAIL();
    } catch (const MediaError& error) {
        EXPECT_EQ(error.message(), "本机备份不能覆盖原素材，请另存项目。");
    }
    CutProject big = project(1);
    big.waveform.assign(2000, 0.123456789012345);
    big.cuts.clear();
    for (int i = 0; i < 9999; ++i) big.cuts.emplace_back(i * 0.001, i * 0.001 + 0.0005, true);
    big.info.duration = 100;
    big.source = (folder / std::string(200, 'n')).string();
    const auto size = SessionBackup::encoded(big).size();
    if (size > SessionBackup::kMaxProjectBytes) {
        try {
            backup.write(big, false, RecentSession::Origin::switching);
            FAIL();
        } catch (const MediaError& error) {
            EXPECT_EQ(error.message(), "本机备份超过5 MB，请保存项目。");
        }
    }
    EXPECT_FALSE(fs::exists(url));
}

TEST_F(SessionBackupTest, PackagedProjectsAreBackedUpWithTheirDigest) {
    SessionBackup backup(url);
    CutProject packaged = project(1);
    packaged.version = 3;
    packaged.packagedSource = PackagedSource{"media/talk.wav", std::string(64, 'a')};
    backup.write(packaged, false, RecentSession::Origin::switching);
    const auto stored = *SessionBackup::project(url);
    EXPECT_EQ(stored.version, 4);
    EXPECT_EQ(stored.sourceSHA256, std::string(64, 'a'));
    EXPECT_FALSE(stored.packagedSource);
}

// A backup whose cut list names one id twice (written by an older version, or edited by hand)
// stays recoverable, from the last session and from the history: the later cut gets its own id.
TEST_F(SessionBackupTest, ABackupWhoseCutsRepeatAnIdIsRecoveredWithAnIdForEach) {
    CutProject repeated = projectFor(source);
    repeated.cuts = {CutRegion(1, 2, true), CutRegion(3, 4, false)};
    repeated.cuts[1].id = repeated.cuts[0].id;
    const auto expectOwnIds = [&](const CutProject& read) {
        ASSERT_EQ(read.cuts.size(), 2u);
        EXPECT_EQ(read.cuts[0], repeated.cuts[0]);
        EXPECT_NE(read.cuts[1].id, read.cuts[0].id);
        EXPECT_EQ(read.cuts[1].start, 3);
        EXPECT_FALSE(read.cuts[1].remove);
    };
    {
        SessionBackup backup(url);
        backup.write(repeated, true, RecentSession::Origin::switching);
        // Another session moves it into the history.
        backup.write(project(5), true, RecentSession::Origin::switching);
    }
    ASSERT_EQ(SessionBackup(url).recentSessions().size(), 1u);
    expectOwnIds(SessionBackup(url).recentSessions().front().project);
    writeFile(url, SessionBackup::encoded(repeated));
    const std::optional<CutProject> last = SessionBackup::project(url);
    ASSERT_TRUE(last);
    expectOwnIds(*last);
}

TEST_F(SessionBackupTest, MenuLabelsNameOriginFileCountAndKeptTime) {
    RecentSession session;
    session.project = project(1);
    session.origin = "reanalysis";
    session.archivedAt = 0;
    session.project.source = "/x/talk.wav";
    // The name stands isolated, so its own direction cannot reorder the label around it.
    EXPECT_TRUE(session.menuLabel().starts_with("重新分析前 · \u2068talk.wav\u2069 · "));
    EXPECT_TRUE(session.menuLabel().ends_with(" · 1段待删 · 剪后00:09.0"));
    session.origin = "other";
    EXPECT_EQ(session.originLabel(), "先前版本");
    session.origin = std::nullopt;
    EXPECT_TRUE(session.menuLabel().starts_with("先前版本 · "));
    session.origin = "switching";
    EXPECT_EQ(session.originLabel(), "自动保存");
}

TEST_F(SessionBackupTest, MenuLabelsCutNamesAfter28UserPerceivedCharacters) {
    const std::string thumb =
        "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";    // thumbs up with a skin tone: 2 code points
    const std::string accented = "e\xCC\x81";  // e with a combining acute: 2 code points
    const std::string a22(22, 'a');
    const struct {
        const char* name;
        std::string file;
        std::string shown;
    } cases[] = {
        {"28 characters, 28 code points", a22 + "中文.wav", a22 + "中文.wav"},
        {"29 characters", "b" + a22 + "中文.wav", "b" + a22 + "中文.wa…"},
        // 28 characters but 30 code points: shown whole.
        {"emoji with modifier and accent, 28 characters", thumb + accented + a22 + ".wav",
         thumb + accented + a22 + ".wav"},
        {"emoji with modifier and accent, 29 characters", "b" + thumb + accented + a22 + ".wav",
         "b" + thumb + accented + a22 + ".wa…"},
        // The 28th character is the emoji: it stays whole.
        {"cut right after an emoji", std::string(27, 'a') + thumb + "x.wav",
         std::string(27, 'a') + thumb + "…"},
        {"cut right after an accented letter", std::string(27, 'a') + accented + "x.wav",
         std::string(27, 'a') + accented + "…"},
        // Controls are counted as characters and shown on one line: a control character as a
        // space, an override as a visible mark.
        {"an override and a newline", "a\u202Egpj\n.wav", "a\uFFFDgpj .wav"},
        {"cut right after an override", std::string(27, 'a') + "\u202Exyz.wav",
         std::string(27, 'a') + "\uFFFD…"},
        {"a tab and an isolate", "x\t\u2066y.wav", "x \uFFFDy.wav"},
    };
    RecentSession session;
    session.project = project(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        session.project.source = "/x/" + c.file;
        EXPECT_NE(session.menuLabel().find(" · \u2068" + c.shown + "\u2069 · "), std::string::npos)
            << session.menuLabel();
    }
}

TEST_F(SessionBackupTest, MenuLabelsGiveTheArchiveTimeInTheLocalTimeZone) {
    const char* previous = std::getenv("TZ");
    const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
    RecentSession session;
    session.project = project(1);
    session.archivedAt = 86400.0 * 31 + 3661.5;  // 2001-02-01 01:01:01.5 UTC
    const struct {
        const char* zone;
        const char* shown;
    } zones[] = {{"UTC", " · 02-01 01:01:01 · "},
                 {"Asia/Shanghai", " · 02-01 09:01:01 · "},
                 {"America/New_York", " · 01-31 20:01:01 · "}};
    for (const auto& [zone, shown] : zones) {
        SCOPED_TRACE(zone);
        setenv("TZ", zone, 1);
        tzset();
        EXPECT_NE(session.menuLabel().find(shown), std::string::npos) << session.menuLabel();
    }
    if (saved)
        setenv("TZ", saved->c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}
