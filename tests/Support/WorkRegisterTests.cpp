#include "Support/WorkRegister.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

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

// The work a killed export leaves in its output folder: a hidden work file and a work folder.
struct LeftWork {
    fs::path file;
    fs::path folder;
};

LeftWork leaveExportWork(const fs::path& folder) {
    LeftWork left{folder / (".Talvian-" + Uuid::random().string() + ".m4a"),
                  folder / (".TalvianAudio-" + Uuid::random().string())};
    writeFile(left.file, "encoded so far");
    fs::create_directory(left.folder);
    writeFile(left.folder / "source.f32", "samples");
    return left;
}

// An output folder the user renamed while an export filled it, the export then killed: the
// start's sweep still finds it, by its identity, among its old parent's entries, and removes the
// work there exactly as at its old name. Nothing it cannot tell is that folder is touched: a
// folder moved to another parent, a link at its old name, the parent itself and its other
// folders keep their work. A list as written before folders carried their identity still works.
TEST(WorkRegister, AListedFolderRenamedInItsParentIsStillSwept) {
    struct Case {
        const char* name;
        bool identityListed;  // false: the list as older versions wrote it, the path alone
        // What happens to the folder after it was listed; returns where it is now.
        std::function<fs::path(const fs::path& listed, const fs::path& elsewhere)> change;
        bool swept;
        bool oldNameSwept;  // a folder of ours is at the listed name at the start
    };
    const Case cases[] = {
        {"not renamed", true, [](const fs::path& listed, const fs::path&) { return listed; }, true, true},
        {"renamed in its parent", true,
         [](const fs::path& listed, const fs::path&) {
             fs::rename(listed, listed.parent_path() / "采访成片");
             return listed.parent_path() / "采访成片";
         },
         true, false},
        {"renamed, and a new folder made under its old name", true,
         [](const fs::path& listed, const fs::path&) {
             fs::rename(listed, listed.parent_path() / "旧输出");
             fs::create_directory(listed);
             leaveExportWork(listed);
             return listed.parent_path() / "旧输出";
         },
         true, true},
        {"moved to another parent", true,
         [](const fs::path& listed, const fs::path& elsewhere) {
             fs::rename(listed, elsewhere / "输出");
             return elsewhere / "输出";
         },
         false, false},
        {"moved away, a link to it in its parent", true,
         [](const fs::path& listed, const fs::path& elsewhere) {
             fs::rename(listed, elsewhere / "输出");
             fs::create_directory_symlink(elsewhere / "输出", listed.parent_path() / "链接");
             return elsewhere / "输出";
         },
         false, false},
        {"an old list entry, not renamed", false,
         [](const fs::path& listed, const fs::path&) { return listed; }, true, true},
        {"an old list entry, renamed in its parent", false,
         [](const fs::path& listed, const fs::path&) {
             fs::rename(listed, listed.parent_path() / "采访成片");
             return listed.parent_path() / "采访成片";
         },
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir data;
        TempDir places;
        const WorkRegister listed(data / "handoff-work");
        const fs::path parent = places / "下载";
        const fs::path elsewhere = places / "别处";
        const fs::path output = parent / "Talvian 输出";
        fs::create_directories(output);
        fs::create_directories(elsewhere);
        // Work of ours beside the listed folder, in its parent and in a sibling: none of it listed.
        const LeftWork inParent = leaveExportWork(parent);
        fs::create_directory(parent / "另一个文件夹");
        const LeftWork inSibling = leaveExportWork(parent / "另一个文件夹");
        const LeftWork inOutput = leaveExportWork(output);
        writeFile(output / "talk-粗剪.m4a", "the user's");

        if (c.identityListed) {
            ASSERT_TRUE(listed.remember(output));
        } else {
            writeFile(data / "handoff-work", output.native() + std::string(1, '\0'));
        }
        EXPECT_EQ(listed.entries(), std::vector<fs::path>{output});
        const fs::path now = c.change(output, elsewhere);
        const LeftWork moved{now / inOutput.file.filename(), now / inOutput.folder.filename()};

        std::vector<fs::path> expected;
        if (c.oldNameSwept) expected.push_back(output);
        if (c.swept && now != output) expected.push_back(now);
        EXPECT_EQ(listed.sweep(), expected);
        EXPECT_EQ(present(moved.file), !c.swept);
        EXPECT_EQ(present(moved.folder), !c.swept);
        if (c.oldNameSwept) {
            for (const auto& entry : fs::directory_iterator(output))
                EXPECT_FALSE(isWorkName(entry.path())) << entry.path();
        }
        EXPECT_EQ(readFile(now / "talk-粗剪.m4a"), "the user's");
        for (const LeftWork& untouched : {inParent, inSibling}) {
            EXPECT_TRUE(present(untouched.file));
            EXPECT_EQ(readFile(untouched.folder / "source.f32"), "samples");
        }
        EXPECT_TRUE(listed.entries().empty());
    }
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
