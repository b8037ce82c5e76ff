#pragma once
// File names that are not UTF-8. A Linux name is any bytes, and one from an archive made under
// another encoding ("录音.wav" in GBK) is not UTF-8; a toolkit that turns names into text hides
// such a file from its listings or shows each ill-formed byte as U+FFFD, a name no file has.
// These find such files by their own bytes. Any thread.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace talvian {

// The regular files (links followed) in `folder` whose names are not UTF-8, ordered by their
// readable names; empty when the folder cannot be read.
std::vector<std::filesystem::path> filesWithUnreadableNames(const std::filesystem::path& folder);

// Whether the name `shown`, as text, reads as the bytes `name`: ill-formed sequences shown as
// U+FFFD, a run of replacement characters standing for any run of them (decoders disagree on
// how many one stray sequence gives). Pure.
bool readsAs(std::string_view shown, std::string_view name);

// The file `path` names when its name came through text: `path` itself when an entry has that
// name; otherwise, when its name holds U+FFFD, the one entry of its folder whose name is not
// UTF-8 and readsAs it. Nullopt when none or several do (two names that read alike cannot be
// told apart from text).
std::optional<std::filesystem::path> entryNamedByText(const std::filesystem::path& path);

}  // namespace talvian
