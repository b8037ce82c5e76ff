#pragma once
// One verified mono WAV per physical channel of an exported multichannel file, so that an
// editor can lay each channel on a track of its own. The input file is never written.

#include <filesystem>
#include <optional>
#include <string>

#include "Model/CoreTypes.h"
#include "Model/SourceVersion.h"
#include "Support/Cancellation.h"

namespace talvian::ChannelStems {

// Stem files are "声道-01.wav", "声道-02.wav" … (32-bit float, RF64 only when needed).
std::string stemFileName(int channel);
// True when `folder` holds the marker "未完成.txt" of a split that has not finished (a regular
// file, not followed through a link). Never throws.
bool leftUnfinished(const std::filesystem::path& folder);

// Splits `input` (three or more channels, exactly one audio track) into a new folder
// `folder` (created with mode 0700; it must not exist): the stems, a manifest with the
// SHA-256 of the input and of every stem, and an instructions text. While unfinished the
// folder holds the marker "未完成.txt"; a failure after the folder exists keeps it, with its
// marker and whatever was written, and reports it in two lines, as a MediaError
// "声道文件未完成，已导出的文件未改动。未完成的声道文件保留在：<folder>\n<reason>" (the first line
// "声道文件未完成。未完成的声道文件保留在：<folder>" when the exported file itself changed during the
// split, which it then no longer calls untouched): the reason a sentence of
// its own whose advice fits what failed ("读取声道文件超时。可稍后重试。" for a stem probe that timed out,
// "处理被中断。可稍后重试。" for ffmpeg stopped from outside, "分离声道时出错。请检查保存位置的
// 空间和权限后重试。" for ffmpeg failing otherwise, a file error with advice for its errno, else the
// failure's own sentence; diagnostics carried over); when cancelled, as an OperationCancelled with
// its own sentence "任务已取消，已导出的文件未改动。未完成的声道文件保留在：<folder>". Earlier failures throw
// "请选择本机文件和输出位置。", "已导出的文件“<name>”已不在原位置…" (the input is gone),
// "分声道需要恰好一条音轨；多音轨文件请分别处理。", "此文件不是多声道文件，无需分声道。",
// "无法读取导出文件。", "已导出的文件“<name>”在导出后被改动或替换。…" (with `delivered`, the
// export's facts and digest of the file: another file or other content under its name, also
// written in place with its time put back; a file only touched still splits),
// "导出文件在分离期间发生变化，…" (its facts moved while it was split),
// "无法新建声道文件夹；同名文件不会被覆盖。" (a name in the way), "无法在
// “<place>”中新建声道文件夹：<没有写入权限|磁盘是只读的|磁盘空间不足>。…" (the place refuses
// it), OperationCancelled or the probe, runner and read errors. Returns `folder`. Progress
// 0 … 1 with step texts. The very version `delivered` describes (the same facts, change time
// included) is neither probed nor hashed again: its probe answer and digest stand for both.
// Background thread; blocking.
std::filesystem::path exportStems(const std::filesystem::path& input, const std::filesystem::path& folder,
                                  const CancellationToken& cancellation,
                                  const ProgressCallback& progress = {},
                                  const std::optional<KnownVersion>& delivered = std::nullopt);

}  // namespace talvian::ChannelStems
