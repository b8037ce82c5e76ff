#include "ChannelStems.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>
#include <vector>

#include "ExportProgress.h"
#include "Process/Dependencies.h"
#include "Process/MediaProbe.h"
#include "Process/Runner.h"
#include "Support/FileIdentity.h"
#include "Support/FileSystem.h"
#include "Support/FileVersion.h"
#include "Support/Localization.h"
#include "Support/MediaFingerprint.h"
#include "Support/StrictJson.h"

namespace talvian::ChannelStems {

namespace {

constexpr double kBytesPerSample = 4;  // 32-bit float stems
constexpr mode_t kFolderMode = 0700;
constexpr int kManifestSchema = 1;

void report(const ProgressCallback& progress, double fraction, const std::string& step) {
    if (progress) progress(fraction, step);
}

std::string decimal(std::int64_t value) {
    return std::to_string(value);
}

// "[0:a:0]asplit=3[s0][s1][s2];[s0]pan=mono|c0=c0[o0];…": one pass writes every stem.
std::string splitGraph(std::int64_t channels) {
    std::string graph = "[0:a:0]asplit=" + decimal(channels);
    for (std::int64_t j = 0; j < channels; ++j) graph += "[s" + decimal(j) + "]";
    for (std::int64_t j = 0; j < channels; ++j)
        graph += ";[s" + decimal(j) + "]pan=mono|c0=c" + decimal(j) + "[o" + decimal(j) + "]";
    return graph;
}

std::string instructions() {
    return L(
        "各 WAV 对应已导出文件中的物理声道，长度相同，起点均为剪后文件的 0 秒。\n"
        "请保留原片。在剪辑软件中，把每个 WAV 放到独立音轨，所有音轨的起点都对齐到 0 "
        "秒；不要把它们首尾相接。\n"
        "剪映 11.6 测试中，“根据选中素材新建时间线”会将多个 WAV 串接，请检查并手动对齐。\n"
        "若与视频一起使用，请对齐视频起点，并先静音视频自带音频，避免声音重复。\n"
        "混合多个声道可能削波或相位抵消；请在目标软件中逐声道试听、调整音量并检查同步。\n"
        "32 位浮点混音可能超过 0 dBFS，即使文件尚未截断，播放或转为整数音频时仍可能削波。\n"
        "若混音峰值超标，请降低参与混音的音轨音量，重新导出并检查峰值；固定衰减值不能保证所有素材安全。\n"
        "这些文件不是原片的可编辑切点工程；目标软件导出时仍可能混音或丢失声音。");
}

// The stem's "duration_ts" after checking it is one channel at the input's rate.
std::int64_t verifiedFrames(const std::filesystem::path& stem, std::int64_t sampleRate,
                            const CancellationToken& token) {
    const auto stream = MediaProbe::firstStream(MediaProbe::runJson(
        ProbeQuery::firstAudio("stream=channels,sample_rate,time_base,duration_ts"), stem, token));
    if (!stream || stream->channels != 1 || stream->sampleRate != sampleRate ||
        stream->timeBase != "1/" + decimal(sampleRate) || !stream->durationTicks ||
        *stream->durationTicks < 1)
        throw MediaError(L("声道文件的时长或规格不一致，未完成交接。"));
    return *stream->durationTicks;
}

// Why the stems folder could not be made, where the user chose to put it: a name in the way
// keeps its own sentence (nothing is ever replaced); a refusal of the place says what it is.
MediaError folderError(const std::filesystem::path& folder, int code) {
    if (code == EEXIST) return MediaError(L("无法新建声道文件夹；同名文件不会被覆盖。"));
    const auto place = folder.parent_path();
    const std::string name = place.has_filename() ? place.filename().string() : place.string();
    std::string reason;
    switch (code) {
        case EACCES:
        case EPERM:
            reason = L("无法在“%@”中新建声道文件夹：没有写入权限。请选择其他位置。", pathForMessage(name));
            break;
        case EROFS:
            reason = L("无法在“%@”中新建声道文件夹：磁盘是只读的。请选择其他位置。", pathForMessage(name));
            break;
        case ENOSPC:
        case EDQUOT:
            reason = L("无法在“%@”中新建声道文件夹：磁盘空间不足。请清理空间或选择其他位置。",
                       pathForMessage(name));
            break;
        default:
            return fileError(L("新建"), folder, code);
    }
    // The errno stays in the diagnostics, as every file error keeps it.
    return MediaError(std::move(reason), fileError(L("新建"), folder, code).diagnostics());
}

// What to do after a file of the split was refused by the system: the words follow the errno.
std::string stemsFileAdvice(int code) {
    switch (code) {
        case ENOSPC:
        case EDQUOT:
            // The unfinished folder is kept and holds part of what filled the disk.
            return L("未完成的声道文件夹也占用空间，可先删除它，再清理空间或选择其他位置后重试。");
        case EROFS:
        case EACCES:
        case EPERM:
            return L("请选择其他位置后重试。");
        default:
            return L("可稍后重试。");
    }
}

// The exported file itself moved while it was split: the failure's sentence must not call it
// untouched. Its own type, so the sentence is chosen by what failed, never by its words.
class ChangedDuringSplit : public MediaError {
  public:
    using MediaError::MediaError;
};

MediaError changedSinceExport(const std::filesystem::path& input) {
    return MediaError(L("已导出的文件“%@”在导出后被改动或替换。请重新导出后再分离声道。",
                        pathForMessage(input.filename().string())));
}

// The marker a split keeps in its folder until every stem is written and checked.
std::filesystem::path unfinishedMarker(const std::filesystem::path& folder) {
    return folder / (L("未完成") + ".txt");
}

// Where the split reads and writes, as the user chose them: the exported file's own path and
// the new folder's (without a trailing "/"). Refuses anything but a local file and a folder
// below the root, and a file no longer where it was exported.
struct Places {
    std::filesystem::path source;
    std::filesystem::path folder;
};
Places checkedPlaces(const std::filesystem::path& input, const std::filesystem::path& destination) {
    auto folder = destination.lexically_normal();
    if (!folder.has_filename()) folder = folder.parent_path();  // a trailing "/"
    if (!input.is_absolute() || !folder.is_absolute() || folder == folder.root_path())
        throw MediaError(L("请选择本机文件和输出位置。"));
    const auto source = resolvedPath(input);
    // A file moved or deleted since its export would only make the probe fail without a reason.
    if (struct stat status{}; ::stat(source.c_str(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR))
        throw MediaError(L("已导出的文件“%@”已不在原位置，可能已被移动或删除。请重新导出后再分离声道。",
                           pathForMessage(input.filename().string())));
    return {source, folder};
}

// The exported file as the split knows it: held open from the digest to the end, which checks
// that its name still leads to it unchanged, so that the digest and the stems describe this very
// file; its probed facts; and the digest the manifest records.
struct DeliveredFile {
    FileVersion opened;
    MediaInfo info;
    AudioStreamInfo audio;
    std::string digest;
};

// The digest of `opened`, taken from the export's record when it still describes the very
// version open, else read again. Progress as the first check of the file.
std::string deliveredDigest(const FileVersion& opened, const std::optional<KnownVersion>& delivered,
                            bool exactlyDelivered, const CancellationToken& token,
                            const ProgressCallback& progress) {
    // Where the file system's times do not follow writes, equal facts prove nothing: the digest
    // is read again and decides.
    if (exactlyDelivered && delivered->sha256 && opened.timesFollowWrites()) {
        report(progress, kChannelStemsProgress.firstHash.at(1.0), L("核验已导出文件"));
        return *delivered->sha256;
    }
    return opened.sha256(*token, [&](double fraction) {
        report(progress, kChannelStemsProgress.firstHash.at(fraction), L("核验已导出文件"));
    });
}

// Identifies the file to split: the one the export delivered (`delivered`, when known), one
// audio track of more than two channels, its digest taken. Refuses another file or other
// content under its name.
DeliveredFile identifyDelivered(const std::filesystem::path& input, const std::filesystem::path& source,
                                const std::optional<KnownVersion>& delivered, const CancellationToken& token,
                                const ProgressCallback& progress) {
    std::optional<FileVersion> opened;
    try {
        opened.emplace(source);
    } catch (const std::system_error&) {
        // Said below, after the probe's own complaints, as before the probe was shared.
    }
    // The very version the export delivered: what the export read of it (its probe answer, its
    // digest) still describes it, and nothing is read again.
    const bool exactlyDelivered = delivered && opened && opened->metadata() == delivered->facts;
    const bool answered = exactlyDelivered && delivered->probeAnswer;
    const MediaInfo info =
        answered ? MediaProbe::mediaInfoFromProbeOutput(*delivered->probeAnswer, delivered->facts.bytes)
                 : MediaProbe::probe(source, token);
    if (info.audioTracks != 1) throw MediaError(L("分声道需要恰好一条音轨；多音轨文件请分别处理。"));
    const AudioStreamInfo audio = answered ? AudioStreamProbe::fromWholeAnswer(*delivered->probeAnswer)
                                           : AudioStreamProbe::read(source, token);
    if (audio.channels <= 2) throw MediaError(L("此文件不是多声道文件，无需分声道。"));
    if (!opened) opened.emplace(FileVersion::open(source));
    if (!opened->metadata().isRegularFile) throw MediaError(L("无法读取导出文件。"));
    // The file as the export delivered it, or only touched since (the same content): another
    // file or other content under its name would give the stems of something else.
    const bool asDelivered = !delivered || opened->metadata() == delivered->facts;
    if (!asDelivered && (!delivered->sha256 || opened->metadata().bytes != delivered->facts.bytes))
        throw changedSinceExport(input);
    std::string digest = deliveredDigest(*opened, delivered, exactlyDelivered, token, progress);
    if (delivered && delivered->sha256 && digest != *delivered->sha256) throw changedSinceExport(input);
    return {std::move(*opened), info, audio, std::move(digest)};
}

// The stems' paths in `folder`: "声道-01.wav" for the first of `channels` physical channels, and
// so on.
std::vector<std::filesystem::path> stemPaths(const std::filesystem::path& folder, std::int64_t channels) {
    std::vector<std::filesystem::path> stems;
    for (std::int64_t j = 0; j < channels; ++j)
        stems.push_back(folder / stemFileName(static_cast<int>(j + 1)));
    return stems;
}

// The arguments of the one ffmpeg run that writes every stem of `source`, each a 32-bit float
// WAV at `sampleRate` (RF64 when it must be).
std::vector<std::string> splitArguments(const std::filesystem::path& source,
                                        const std::vector<std::filesystem::path>& stems,
                                        std::int64_t sampleRate) {
    const auto channels = static_cast<std::int64_t>(stems.size());
    std::vector<std::string> arguments{"-hide_banner",    "-nostdin",          "-n", "-i", source.string(),
                                       "-filter_complex", splitGraph(channels)};
    for (std::int64_t j = 0; j < channels; ++j)
        for (const auto& argument :
             {std::string("-map"), "[o" + decimal(j) + "]", std::string("-c:a"), std::string("pcm_f32le"),
              std::string("-ar"), decimal(sampleRate), std::string("-f"), std::string("wav"),
              std::string("-rf64"), std::string("auto"), stems[static_cast<std::size_t>(j)].string()})
            arguments.push_back(argument);
    return arguments;
}

// Runs the split into `stems`, reporting the bytes written against what the file's length
// and format give.
void runSplit(const std::filesystem::path& source, const std::vector<std::filesystem::path>& stems,
              const DeliveredFile& file, const CancellationToken& token, const ProgressCallback& progress) {
    const double expectedBytes =
        std::max(file.info.duration * static_cast<double>(file.audio.sampleRate * file.audio.channels) *
                     kBytesPerSample,
                 1.0);
    Runner::runWriting(stems.front(), Dependencies::require("ffmpeg"),
                       splitArguments(source, stems, file.audio.sampleRate), token, std::nullopt, {}, [&] {
                           double written = 0;
                           for (const auto& stem : stems) written += static_cast<double>(fileBytes(stem));
                           report(progress,
                                  kChannelStemsProgress.split.at(std::min(written / expectedBytes, 1.0)),
                                  L("正在分离各声道"));
                       });
}

// Checks every stem (one channel at the input's rate, all of the same length) and gives the
// manifest's entry of each, with its digest.
nlohmann::json checkedStems(const std::vector<std::filesystem::path>& stems, std::int64_t sampleRate,
                            const CancellationToken& token, const ProgressCallback& progress) {
    auto files = nlohmann::json::array();
    std::optional<std::int64_t> firstFrames;
    for (std::size_t k = 0; k < stems.size(); ++k) {
        token->check();
        auto frames = verifiedFrames(stems[k], sampleRate, token);
        if (firstFrames && frames != *firstFrames)
            throw MediaError(L("声道文件的时长或规格不一致，未完成交接。"));
        firstFrames = frames;
        auto entry = nlohmann::json::object();
        entry["physical_channel"] = static_cast<std::int64_t>(k + 1);
        entry["file"] = stems[k].filename().string();
        entry["frames"] = frames;
        entry["sha256"] = MediaFingerprint::sha256(stems[k], *token);
        files.push_back(std::move(entry));
        report(progress,
               kChannelStemsProgress.stemChecks.atAmount(static_cast<double>(k + 1),
                                                         static_cast<double>(stems.size())),
               L("核验声道文件"));
    }
    return files;
}

// Writes the manifest ("声道信息.json") and the instructions ("使用说明.txt") beside the stems.
void writeManifest(const std::filesystem::path& folder, const std::filesystem::path& source,
                   const DeliveredFile& file, nlohmann::json files) {
    auto manifest = nlohmann::json::object();
    manifest["schema"] = kManifestSchema;
    manifest["source"] = source.string();
    manifest["source_sha256"] = file.digest;
    manifest["sample_rate"] = file.audio.sampleRate;
    manifest["physical_channels"] = file.audio.channels;
    manifest["files"] = std::move(files);
    writeNewFile(folder / (L("声道信息") + ".json"), StrictJson::dump(manifest, StrictJson::Style::pretty));
    writeNewFile(folder / (L("使用说明") + ".txt"), instructions());
}

// The failure as the user reads it, in two lines: where the unfinished folder is (the exported
// file untouched, unless its change is what failed), then why, in a sentence of its own whose
// advice fits what failed. A child's words stay in the diagnostics; a cancellation stays a
// cancellation, in words that name the folder left behind.
std::exception_ptr unfinishedError(const std::filesystem::path& folder, const std::exception_ptr& error) {
    const std::string shown = pathForMessage(folder.string());
    std::string reason;
    std::string diagnostics;
    try {
        std::rethrow_exception(error);
    } catch (const OperationCancelled&) {
        return std::make_exception_ptr(
            OperationCancelled(L("任务已取消，已导出的文件未改动。未完成的声道文件保留在：%@", shown)));
    } catch (const ChangedDuringSplit& inner) {
        return std::make_exception_ptr(
            MediaError(L("声道文件未完成。未完成的声道文件保留在：%@\n%@", shown, inner.message()),
                       inner.diagnostics()));
    } catch (const ProcessTimeout& inner) {
        // Only the stems are probed once the folder exists: the source is not in question.
        reason = L("读取声道文件超时。可稍后重试。");
        diagnostics = inner.diagnostics();
    } catch (const ProcessFailure& inner) {
        reason = inner.kind() == ProcessFailure::Kind::interrupted
                     ? L("处理被中断。可稍后重试。")
                     : L("分离声道时出错。请检查保存位置的空间和权限后重试。");
        diagnostics = inner.diagnostics();
    } catch (const FileError& inner) {
        reason = inner.message() + stemsFileAdvice(inner.code());
        diagnostics = inner.diagnostics();
    } catch (const UserError& inner) {
        reason = inner.message();
        diagnostics = inner.diagnostics();
    } catch (const std::exception& inner) {
        reason = L("分离声道时出错。请检查保存位置的空间和权限后重试。");
        diagnostics = inner.what();
    } catch (...) {
        reason = L("分离声道时出错。请检查保存位置的空间和权限后重试。");
    }
    return std::make_exception_ptr(
        MediaError(L("声道文件未完成，已导出的文件未改动。未完成的声道文件保留在：%@\n%@", shown, reason),
                   std::move(diagnostics)));
}

}  // namespace

bool leftUnfinished(const std::filesystem::path& folder) {
    struct stat facts {};
    return ::lstat(unfinishedMarker(folder).c_str(), &facts) == 0 && S_ISREG(facts.st_mode);
}

std::string stemFileName(int channel) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "-%02d.wav", channel);
    return L("声道") + suffix;
}

std::filesystem::path exportStems(const std::filesystem::path& input,
                                  const std::filesystem::path& destination,
                                  const CancellationToken& cancellation, const ProgressCallback& progress,
                                  const std::optional<KnownVersion>& delivered) {
    const auto token = cancellation ? cancellation : makeCancellation();
    const auto [source, folder] = checkedPlaces(input, destination);
    const DeliveredFile file = identifyDelivered(input, source, delivered, token, progress);
    token->check();

    if (::mkdir(folder.c_str(), kFolderMode) != 0) throw folderError(folder, errno);
    const auto marker = unfinishedMarker(folder);
    try {
        writeNewFile(marker, L("此文件夹尚未完成，请勿用于交接。\n"));
        const auto stems = stemPaths(folder, file.audio.channels);
        runSplit(source, stems, file, token, progress);
        token->check();

        // Any write to the file while it was split moved its change time, and another file put
        // under its name has another inode: its facts tell what reading it again would.
        report(progress, kChannelStemsProgress.secondHash.at(1.0), L("核对导出文件"));
        if (!file.opened.unchanged())
            throw ChangedDuringSplit(L("导出文件在分离期间发生变化，请重新导出后再试。"));

        writeManifest(folder, source, file, checkedStems(stems, file.audio.sampleRate, token, progress));
        token->check();

        if (::unlink(marker.c_str()) != 0) throw fileError(L("删除"), marker, errno);
    } catch (...) {
        std::rethrow_exception(unfinishedError(folder, std::current_exception()));
    }

    report(progress, 1.0, L("声道文件已完成"));
    return folder;
}

}  // namespace talvian::ChannelStems
