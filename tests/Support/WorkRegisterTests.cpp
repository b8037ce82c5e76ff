#include "Support/WorkRegister.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "ProcessTestSupport.h"
#include "Support/FileSystem.h"
#include "Support/Uuid.h"
#include "TestSupport.h"

namespace talvian {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempDir;
using test::writeFile;

fs::path handoffWork(const fs::path& folder) {
    return folder / (std::string(kHandoffWorkPrefix) + Uuid::random().string());
}

// A work folder as a killed hand-off leaves it: made and locked, then let go without removal.
fs::path leftWorkFolder(const fs::path& folder) {
    const fs::path work = handoffWork(folder);
    UniqueFd lock;
    EXPECT_EQ(createLockedFolder(work, lock), 0);
    writeFile(work / "partial.mp4", "copied so far");
    return work;
}

bool present(const fs::path& path) {
    return fs::exists(fs::symlink_status(path));
}

// What the start's sweep does with each listed entry, wherever it is: stale work of ours goes,
// everything else stays untouched; the list keeps only what is still there and could be ours.
TEST(WorkRegister, TheSweepRemovesListedStaleWorkAndNothingElse) {
    TempDir data;
    TempDir places;
    TempDir logs;
    const WorkRegister listed(data / "handoff-work");
    fs::create_directories(places / "target");
    writeFile(places / "target" / "keep", "x");

    struct Case {
        const char* name;
        fs::path entry;
        bool thereAfter;
        bool staysListed;
    };
    std::vector<Case> cases;
    // Each in a folder of its own: none is in a folder that any start sweeps.
    auto place = [&](const std::string& name) {
        fs::create_directories(places / name);
        return places / name;
    };
    cases.push_back({"left by a killed hand-off", leftWorkFolder(place("a")), false, false});
    cases.push_back({"left in another folder", leftWorkFolder(place("b")), false, false});
    const fs::path inUse = leftWorkFolder(place("c"));
    test::LockHolder holder(inUse, logs.path());
    cases.push_back({"in use by a running instance", inUse, true, true});
    const fs::path usersFolder = place("d") / "采访素材";
    fs::create_directory(usersFolder);
    writeFile(usersFolder / "clip.mp4", "the user's");
    cases.push_back({"a folder of the user's", usersFolder, true, false});
    const fs::path link = handoffWork(place("e"));
    fs::create_directory_symlink(places / "target", link);
    cases.push_back({"a link with our name", link, true, true});
    const fs::path foreign = leftWorkFolder(place("f"));
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    cases.push_back({"another user's folder with our name", foreign, true, true});
    const fs::path file = handoffWork(place("g"));
    writeFile(file, "a file");
    cases.push_back({"a file with a folder's name", file, true, true});
    cases.push_back({"renamed into place already", handoffWork(place("h")), false, false});
    // An export's output folder, listed while the export ran: the work a kill left there goes,
    // the user's files stay, and the folder itself is handed back to the caller.
    const fs::path exportFolder = place("i");
    const fs::path staleFile = exportFolder / (".Talvian-" + Uuid::random().string() + ".m4a");
    writeFile(staleFile, "encoded so far");
    const fs::path staleFolder = exportFolder / (".TalvianAudio-" + Uuid::random().string());
    fs::create_directory(staleFolder);
    writeFile(staleFolder / "source.f32", "samples");
    writeFile(exportFolder / "talk-粗剪.m4a", "the user's");
    cases.push_back({"an export's folder", exportFolder, true, false});
    const fs::path othersFolder = place("j") / "别人的";
    fs::create_directory(othersFolder);
    ASSERT_EQ(::chown(othersFolder.c_str(), 65534, 65534), 0);
    cases.push_back({"another user's folder", othersFolder, true, false});
    for (const auto& c : cases) ASSERT_TRUE(listed.remember(c.entry)) << c.name;

    EXPECT_EQ(listed.sweep(), (std::vector<fs::path>{usersFolder, exportFolder}));
    EXPECT_FALSE(present(staleFile));
    EXPECT_FALSE(present(staleFolder));
    EXPECT_EQ(readFile(exportFolder / "talk-粗剪.m4a"), "the user's");
    std::vector<fs::path> stays;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(present(c.entry), c.thereAfter);
        if (c.staysListed) stays.push_back(c.entry);
    }
    EXPECT_EQ(listed.entries(), stays);
    EXPECT_EQ(readFile(usersFolder / "clip.mp4"), "the user's");
    EXPECT_EQ(readFile(places / "target" / "keep"), "x");

    // The running instance ended: its work is stale now, and the list lets it go.
    holder.release();
    listed.sweep();
    EXPECT_FALSE(present(inUse));
    const auto after = listed.entries();
    EXPECT_EQ(std::count(after.begin(), after.end(), inUse), 0);
}

// A work folder is listed from before it exists until after it is renamed or removed, once.
TEST(WorkRegister, WorkIsListedForTheGuardsLife) {
    TempDir data;
    TempDir place;
    const WorkRegister listed(data / "handoff-work");
    const fs::path first = handoffWork(place.path());
    const fs::path second = handoffWork(place.path());
    {
        const ListedWork guard(&listed, first);
        EXPECT_EQ(listed.entries(), std::vector<fs::path>{first});
        {
            const ListedWork other(&listed, second);
            EXPECT_TRUE(listed.remember(second));
            EXPECT_EQ(listed.entries(), (std::vector<fs::path>{first, second}));
        }
        EXPECT_EQ(listed.entries(), std::vector<fs::path>{first});
    }
    EXPECT_TRUE(listed.entries().empty());
    EXPECT_EQ(::access((data / "handoff-work").c_str(), F_OK), 0);
    struct stat status {};
    ASSERT_EQ(::stat((data / "handoff-work").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // No register: nothing is listed anywhere, and the work goes on.
    const ListedWork unlisted(nullptr, first);
}

// The list is written only as our own regular file: never through a link, never into a FIFO,
// never where its folder is missing; the work then goes on unlisted.
TEST(WorkRegister, AListThatCannotBeOursListsNothing) {
    TempDir data;
    TempDir place;
    writeFile(data / "elsewhere", "untouched");
    fs::create_symlink(data / "elsewhere", data / "link");
    ASSERT_EQ(::mkfifo((data / "fifo").c_str(), 0600), 0);
    for (const char* name : {"link", "fifo", "missing/handoff-work"}) {
        SCOPED_TRACE(name);
        const WorkRegister listed(data / name);
        EXPECT_FALSE(listed.remember(handoffWork(place.path())));
        EXPECT_TRUE(listed.entries().empty());
        listed.sweep();
    }
    EXPECT_EQ(readFile(data / "elsewhere"), "untouched");
    EXPECT_FALSE(fs::exists(data / "missing"));
    // A relative path is never listed.
    EXPECT_FALSE(WorkRegister(data / "handoff-work").remember(".TalvianHandoff-x"));
}

}  // namespace
}  // namespace talvian
