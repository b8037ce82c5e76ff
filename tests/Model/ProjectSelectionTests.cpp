/*
 * Checks how a selected or dropped path is matched to a project: `projectURL` turns a project file
 * or a handoff folder into the project file's path, or throws one of two fixed sentences, and
 * `namesProject` says whether an item looks like a project at all. Temporary folders are filled
 * with files, folders, links and a FIFO before each check.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "Model/ProjectSelection.h"
#include "ProjectFixtures.h"
#include "TestSupport.h"

using namespace talvian;
using namespace talvian::test;
namespace fs = std::filesystem;

namespace {

// Expected when the selection is not a usable file or folder; `kNoProject` is expected when a
// folder lacks a regular review.quenlo.json.
const std::string kInvalid = "请选择剪辑项目 JSON 文件，或完整的交接文件夹。";
const std::string kNoProject =
    "此文件夹内没有有效的 review.quenlo.json。请选择完整的交接文件夹，或直接选择剪辑项目文件。";

}  // namespace

TEST(ProjectSelection, ProjectFilesAndPackageFoldersLeadToTheirProject) {
    TempDir folder;
    // The upper-case extension must still count as a project file.
    writeFile(folder / "SAVED.JSON", "{}");
    fs::create_directories(folder / "package");
    writeFile(folder / "package/review.quenlo.json", "{}");
    // A folder is looked into whatever its name.
    fs::create_directories(folder / "named.json");
    writeFile(folder / "named.json/review.quenlo.json", "{}");
    // Each pair maps a selection to the path `projectURL` must return: a file comes back as
    // itself, a folder as its review.quenlo.json.
    const std::pair<fs::path, fs::path> cases[] = {
        {folder / "SAVED.JSON", folder / "SAVED.JSON"},
        {folder / "package", folder / "package/review.quenlo.json"},
        {folder / "named.json", folder / "named.json/review.quenlo.json"},
    };
    for (const auto& [selection, expected] : cases)
        EXPECT_EQ(ProjectSelection::projectURL(selection), expected) << selection;
}

TEST(ProjectSelection, AnythingElseIsRefusedWithItsOwnSentence) {
    TempDir folder;
    writeFile(folder / "notes.txt", "not a project");
    writeFile(folder / "elsewhere.quenlo.json", "{}");
    fs::create_directories(folder / "linked");
    fs::create_symlink(folder / "elsewhere.quenlo.json", folder / "linked/review.quenlo.json");
    fs::create_directories(folder / "empty");
    fs::create_directories(folder / "nested/review.quenlo.json");
    // A FIFO with a .json name must be refused with `kInvalid`, just like a text file.
    ASSERT_EQ(::mkfifo((folder / "pipe.json").c_str(), 0600), 0);
    const std::pair<fs::path, std::string> cases[] = {
        {folder / "notes.txt", kInvalid},
        {"relative.json", kInvalid},
        {"", kInvalid},
        {folder / "pipe.json", kInvalid},
        // A link could lead outside the package; a folder in the project's place is no file.
        {folder / "linked", kNoProject},
        {folder / "empty", kNoProject},
        {folder / "nested", kNoProject},
    };
    // Each selection must throw exactly the sentence paired with it.
    for (const auto& [selection, expected] : cases)
        EXPECT_EQ(messageOf([&] { ProjectSelection::projectURL(selection); }), expected) << selection;

    // A selection that cannot be read reports the file error, not a refusal of its kind.
    const std::string missing = messageOf([&] { ProjectSelection::projectURL(folder / "gone.json"); });
    // A missing file must still give some message, and not the kind refusal.
    EXPECT_NE(missing, "");
    EXPECT_NE(missing, kInvalid);
}

TEST(ProjectSelection, ADroppedItemIsTakenForAProjectByItsNameOrItsPackageFile) {
    TempDir folder;
    writeFile(folder / "talk.quenlo.json", "{}");
    writeFile(folder / "EDIT.Json", "not even JSON");
    writeFile(folder / "talk.wav", "RIFF");
    writeFile(folder / "notes.txt", "text");
    fs::create_directories(folder / "package");
    writeFile(folder / "package/review.quenlo.json", "{}");
    // A link in its place still says "package": opening it then says what is wrong.
    fs::create_directories(folder / "linked");
    fs::create_symlink(folder / "package/review.quenlo.json", folder / "linked/review.quenlo.json");
    fs::create_directories(folder / "plain.json");
    fs::create_directories(folder / "work");
    writeFile(folder / "work/notes.md", "x");
    // Only names and the package file decide here: EDIT.Json holds no JSON and gone.json does not
    // exist, yet both count, while the folder plain.json has no package file and does not.
    const std::pair<fs::path, bool> cases[] = {
        {folder / "talk.quenlo.json", true}, {folder / "EDIT.Json", true}, {folder / "package", true},
        {folder / "linked", true},           {folder / "gone.json", true}, {folder / "talk.wav", false},
        {folder / "notes.txt", false},       {folder / "work", false},     {folder / "plain.json", false},
        {folder / "gone.wav", false},
    };
    for (const auto& [item, project] : cases)
        EXPECT_EQ(ProjectSelection::namesProject(item), project) << item;
}
