/*
 * Turns what the user picked into the path of a review-project file, and guesses whether a dropped
 * item is meant as a project. projectURL needs an absolute path and follows links on the selection
 * itself. For a folder it accepts only a regular, non-link "review.quenlo.json" inside it;
 * otherwise it accepts a regular file ending in ".json" in any case. namesProject gives the same
 * answer more loosely and never throws.
 */
#include "ProjectSelection.h"

#include <sys/stat.h>

#include <cerrno>

#include "Support/FileSystem.h"
#include "Support/Localization.h"

namespace fs = std::filesystem;

namespace talvian::ProjectSelection {

namespace {

// Only A–Z are folded, so ".JSON" becomes ".json" whatever the locale, and bytes of a non-UTF-8
// name are left as they are.
std::string asciiLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace

fs::path projectURL(const fs::path& selection) {
    const auto invalidFile = [] { return MediaError(L("请选择剪辑项目 JSON 文件，或完整的交接文件夹。")); };
    if (selection.empty() || !selection.is_absolute()) throw invalidFile();
    struct stat facts {};
    // stat follows links, so a link to a folder or to a JSON file counts as what it leads to.
    if (::stat(selection.c_str(), &facts) != 0) throw readError(selection, errno);
    if (S_ISDIR(facts.st_mode)) {
        const fs::path candidate = selection / "review.quenlo.json";
        // A link could lead the package's project anywhere outside the package.
        struct stat entry {};
        // lstat does not follow links, so a link named "review.quenlo.json" is refused even when
        // it leads to a regular file.
        if (::lstat(candidate.c_str(), &entry) != 0 || !S_ISREG(entry.st_mode))
            throw MediaError(L(
                "此文件夹内没有有效的 review.quenlo.json。请选择完整的交接文件夹，或直接选择剪辑项目文件。"));
        return candidate;
    }
    if (S_ISREG(facts.st_mode) && asciiLower(selection.extension().string()) == ".json") return selection;
    throw invalidFile();
}

bool namesProject(const fs::path& item) {
    struct stat facts {};
    // When stat fails, the item falls through to the extension test. Inside a folder, an entry of
    // any kind counts, so projectURL can report what is wrong with it.
    if (::stat(item.c_str(), &facts) == 0 && S_ISDIR(facts.st_mode)) {
        struct stat entry {};
        return ::lstat((item / "review.quenlo.json").c_str(), &entry) == 0;
    }
    return asciiLower(item.extension().string()) == ".json";
}

}  // namespace talvian::ProjectSelection
