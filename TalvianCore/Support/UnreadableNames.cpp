/*
 * Finds the entries of a folder whose names are not valid UTF-8, and matches a text that shows
 * such a name through U+FFFD marks back to the real entry. A name is compared by decoding it
 * lossily and folding each run of U+FFFD to one, applied to both sides, so the number of marks in
 * a run does not matter.
 */
#include "UnreadableNames.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "FileSystem.h"
#include "UnicodeText.h"

namespace talvian {

namespace {

// The same three bytes decodeLossy writes for each ill-formed sequence.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The text with every run of U+FFFD made one.
std::string foldedReplacements(std::string_view text) {
    std::string folded;
    folded.reserve(text.size());
    bool inRun = false;
    for (std::size_t i = 0; i < text.size();) {
        // In valid UTF-8 these bytes can only appear together as the whole replacement scalar.
        if (text.substr(i, kReplacement.size()) == kReplacement) {
            if (!inRun) folded += kReplacement;
            inRun = true;
            i += kReplacement.size();
            continue;
        }
        inRun = false;
        folded += text[i++];
    }
    return folded;
}

// The names in `folder` that are not UTF-8; empty when it cannot be read.
std::vector<std::string> unreadableNames(const std::filesystem::path& folder) {
    const UniqueFd opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!opened) return {};
    std::vector<std::string> names = entryNames(opened.get());
    // Keeps only the names that fail UTF-8 validation.
    std::erase_if(names, [](const std::string& name) { return isValidUtf8(name); });
    return names;
}

}  // namespace

std::vector<std::filesystem::path> filesWithUnreadableNames(const std::filesystem::path& folder) {
    std::vector<std::pair<std::string, std::filesystem::path>> found;
    for (const auto& name : unreadableNames(folder)) {
        const auto file = folder / name;
        struct stat facts {};
        // stat follows symbolic links, so a link to a regular file counts; folders and other
        // entries are dropped.
        if (::stat(file.c_str(), &facts) == 0 && S_ISREG(facts.st_mode))
            found.emplace_back(decodeLossy(name), file);
    }
    // Sorts by the decoded text, which gives the order the names read in; the path breaks ties
    // between names that decode alike.
    std::sort(found.begin(), found.end());
    std::vector<std::filesystem::path> files;
    for (auto& [readable, file] : found) files.push_back(std::move(file));
    return files;
}

bool readsAs(std::string_view shown, std::string_view name) {
    return foldedReplacements(shown) == foldedReplacements(decodeLossy(name));
}

std::optional<std::filesystem::path> entryNamedByText(const std::filesystem::path& path) {
    struct stat facts {};
    // An entry that exists at exactly this path, even a dangling link, is returned unchanged.
    if (::lstat(path.c_str(), &facts) == 0) return path;
    const std::string shown = path.filename().string();
    if (shown.find(kReplacement) == std::string::npos) return std::nullopt;
    std::optional<std::filesystem::path> match;
    for (const auto& name : unreadableNames(path.parent_path())) {
        if (!readsAs(shown, name)) continue;
        if (match) return std::nullopt;
        match = path.parent_path() / name;
    }
    return match;
}

}  // namespace talvian
