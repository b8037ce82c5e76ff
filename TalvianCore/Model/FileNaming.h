#pragma once
// Output names and clock labels.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace talvian {

class Cancellation;

// A name made from a recording's own name (or a part of it) for a file or folder we create: valid
// UTF-8, each ill-formed sequence as U+FFFD (the names are passed on to systems that hold only
// UTF-8 names), and every control character (C0, DEL, C1) as a space, so that a line break or a
// tab in the recording's name never reaches the names made from it. Everything else, Chinese and
// emoji included, stays as it is. Pure.
std::string nameFromSource(std::string_view sourceName);
// nameFromSource of the recording's name without its extension: the stem of the cut file, of its
// review project and of the hand-off package's names.
std::string sourceStem(const std::filesystem::path& source);

// `stem` followed by `suffix`, the stem cut at a user-perceived character (leadingCharacters) where
// the name would leave fewer than `reservedBytes` of NAME_MAX for what is added after it; the
// whole stem, as ever, when it fits. So a recording's long name gives names the system can make,
// and they keep what says what they are ("-粗剪", " 剪映交接", an extension). Pure.
std::string nameWithin(std::string_view stem, std::string_view suffix, std::size_t reservedBytes = 0);

// The review project beside an exported file: "x.wav" → "x.wav.quenlo.json" (any case of
// "wav"), "x.mp4" → "x.quenlo.json", "x" → "x.quenlo.json".
std::filesystem::path exportProjectURL(const std::filesystem::path& media);

// At most this many names are tried: "stem.ext" and "stem-2.ext" … "stem-10000.ext".
inline constexpr long long kMaximumOutputCandidates = 10'000;
// What uniqueOutput adds at most after a cut file's stem, for the file and its project: the last
// counter ("-10000") and the longest ending (".wav.quenlo.json"). A stem made nameWithin this
// reserve gives a name for every candidate and format.
inline constexpr std::size_t kOutputNameReserve =
    std::string_view("-10000").size() + std::string_view(".wav.quenlo.json").size();

// The first of "stem.ext", "stem-2.ext", "stem-3.ext" … in `folder` at which neither the
// file, nor its export project, nor "stem….quenlo.json" exists (any entry, dangling links too).
// Every candidate is checked as a whole name before it is looked up, with the project and the
// temporary file a Save of that project writes (isNamablePath): throws MediaError
// "导出文件名过长或无效，请重命名原片后再导出。" when one of their own names cannot be made (a
// stem not made nameWithin kOutputNameReserve, a NUL), "输出文件夹的路径过长或无效，请换一个输出文件夹。"
// when the folder's path is what cannot be named, MediaError
// "输出文件夹里同名的导出文件太多，请换一个输出文件夹。" when every candidate is taken, and the
// cancellation sentence (the token is read at every candidate).
std::filesystem::path uniqueOutput(const std::filesystem::path& folder, const std::string& stem,
                                   const std::string& ext, const Cancellation& cancellation);

// "MM:SS.s" below an hour, "H:MM:SS.s" above; non-finite or negative gives "00:00.0".
std::string timeLabel(double seconds);
// The same clock text with `fractionDigits` digits after the point ("00:00.05" with 2) in place of
// one; timeLabel(seconds, 1) is timeLabel(seconds). Digits outside 1 … kLongestTimeFraction are
// held to that range.
inline constexpr int kLongestTimeFraction = 9;
std::string timeLabel(double seconds, int fractionDigits);

}  // namespace talvian
