#include "Export/ChannelStems.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "ChildProcesses.h"
#include "FileChanges.h"
#include "HandoffFixtures.h"
#include "Process/MediaProbe.h"
#include "ProcessTestSupport.h"
#include "ProjectFixtures.h"
#include "Support/Cancellation.h"
#include "Support/FileVersion.h"
#include "Support/UserError.h"
#include "TestSupport.h"
#include "ToolCounts.h"

namespace talvian {
namespace {

using test::bytesReadSoFar;
using test::makeMedia;
using test::messageOf;
using test::ProbeCount;
using test::readFile;
using test::sha256sum;
using test::shell;
using test::shellQuote;
using test::TempDir;
using test::writeFile;

namespace fs = std::filesystem;

constexpr int kSampleRate = 48000;
constexpr int kSamples = 72000;  // 1.5 s

// Six channels that differ in level and pitch, so a swapped or mixed channel shows.
void makeSixChannels(const fs::path& file, const std::string& codec = "pcm_s16le") {
    makeMedia(
        "-f lavfi -i "
        "'aevalsrc=0.1*sin(2*PI*220*t)|0.2*sin(2*PI*330*t)|0.3*sin(2*PI*440*t)|0.4*sin(2*PI*550*t)|"
        "0.5*sin(2*PI*660*t)|0.6*sin(2*PI*770*t):s=48000:d=1.5' -c:a " +
            codec,
        file);
}

// Decoded samples as raw little-endian values of the given ffmpeg sample format.
template <class Sample>
std::vector<Sample> decoded(const fs::path& file, const std::string& format, const TempDir& dir) {
    auto raw = dir / ("decoded." + format);
    makeMedia("-i " + shellQuote(file.string()) + " -f " + format + " -c:a pcm_" + format, raw);
    auto bytes = readFile(raw);
    std::vector<Sample> samples(bytes.size() / sizeof(Sample));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(Sample));
    return samples;
}

struct Progress {
    std::vector<std::pair<double, std::string>> reports;
    ProgressCallback callback() {
        return [this](double fraction, const std::string& step) { reports.push_back({fraction, step}); };
    }
};

const std::string kMarker = "未完成.txt";
const std::string kInstructions =
    "各 WAV 对应已导出文件中的物理声道，长度相同，起点均为剪后文件的 0 秒。\n"
    "请保留原片。在剪辑软件中，把每个 WAV 放到独立音轨，所有音轨的起点都对齐到 0 秒；不要把它们首尾相接。\n"
    "剪映 11.6 测试中，“根据选中素材新建时间线”会将多个 WAV 串接，请检查并手动对齐。\n"
    "若与视频一起使用，请对齐视频起点，并先静音视频自带音频，避免声音重复。\n"
    "混合多个声道可能削波或相位抵消；请在目标软件中逐声道试听、调整音量并检查同步。\n"
    "32 位浮点混音可能超过 0 dBFS，即使文件尚未截断，播放或转为整数音频时仍可能削波。\n"
    "若混音峰值超标，请降低参与混音的音轨音量，重新导出并检查峰值；固定衰减值不能保证所有素材安全。\n"
    "这些文件不是原片的可编辑切点工程；目标软件导出时仍可能混音或丢失声音。";

TEST(ChannelStems, SplitsSixChannelsSampleExactWithManifestAndDigests) {
    TempDir dir;
    fs::create_directory(dir / "export");
    makeSixChannels(dir / "export" / "talk.wav");
    // The manifest names the file behind a link, not the link.
    fs::create_symlink(dir / "export" / "talk.wav", dir / "link.wav");
    const auto folder = dir / "talk 声道";
    Progress progress;

    // A folder chosen with a trailing "/" is the same folder.
    EXPECT_EQ(ChannelStems::exportStems(dir / "link.wav", folder.string() + "/", makeCancellation(),
                                        progress.callback()),
              folder);

    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_FALSE(fs::exists(folder / kMarker));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"使用说明.txt", "声道-01.wav", "声道-02.wav", "声道-03.wav",
                                        "声道-04.wav", "声道-05.wav", "声道-06.wav", "声道信息.json"}));
    EXPECT_EQ(readFile(folder / "使用说明.txt"), kInstructions);
    EXPECT_EQ(readFile(folder / "使用说明.txt").size(), 953u);

    // Every stem is its source channel, sample for sample.
    auto source = decoded<std::int16_t>(dir / "export" / "talk.wav", "s16le", dir);
    ASSERT_EQ(source.size(), static_cast<std::size_t>(kSamples) * 6);
    for (int channel = 0; channel < 6; ++channel) {
        SCOPED_TRACE(channel + 1);
        auto stem = decoded<float>(folder / ChannelStems::stemFileName(channel + 1), "f32le", dir);
        ASSERT_EQ(stem.size(), static_cast<std::size_t>(kSamples));
        std::size_t differing = 0;
        for (int i = 0; i < kSamples; ++i)
            if (stem[i] != static_cast<float>(source[i * 6 + channel]) / 32768.0f) ++differing;
        EXPECT_EQ(differing, 0u);
    }

    auto manifestText = readFile(folder / "声道信息.json");
    EXPECT_NE(manifestText.find("\\/"), std::string::npos);  // slashes written escaped
    auto manifest = nlohmann::json::parse(manifestText);
    EXPECT_EQ(manifest["schema"], 1);
    EXPECT_EQ(manifest["source"], (dir / "export" / "talk.wav").string());
    EXPECT_EQ(manifest["source_sha256"], sha256sum(dir / "export" / "talk.wav"));
    EXPECT_EQ(manifest["sample_rate"], kSampleRate);
    EXPECT_EQ(manifest["physical_channels"], 6);
    ASSERT_EQ(manifest["files"].size(), 6u);
    for (int k = 1; k <= 6; ++k) {
        const auto& file = manifest["files"][k - 1];
        EXPECT_EQ(file.size(), 4u);
        EXPECT_EQ(file["physical_channel"], k);
        EXPECT_EQ(file["file"], ChannelStems::stemFileName(k));
        EXPECT_EQ(file["frames"], kSamples);
        EXPECT_EQ(file["sha256"], sha256sum(folder / ChannelStems::stemFileName(k)));
    }

    ASSERT_FALSE(progress.reports.empty());
    EXPECT_EQ(progress.reports.back(), (std::pair<double, std::string>{1.0, "声道文件已完成"}));
    for (std::size_t i = 1; i < progress.reports.size(); ++i)
        EXPECT_GE(progress.reports[i].first, progress.reports[i - 1].first) << progress.reports[i].second;
}

TEST(ChannelStems, RefusesFilesThatNeedNoSplitBeforeWritingAnything) {
    TempDir dir;
    makeMedia("-f lavfi -i 'sine=frequency=440:sample_rate=48000:duration=0.5' -ac 2 -c:a pcm_s16le",
              dir / "stereo.wav");
    makeMedia(
        "-f lavfi -i 'sine=frequency=440:duration=0.5' -f lavfi -i 'sine=frequency=220:duration=0.5' "
        "-map 0 -map 1 -ac 3 -c:a pcm_s16le",
        dir / "two-tracks.mkv");
    struct Case {
        fs::path input;
        fs::path folder;
        std::string message;
    };
    for (const auto& c : std::vector<Case>{
             {dir / "stereo.wav", dir / "stems", "此文件不是多声道文件，无需分声道。"},
             {dir / "two-tracks.mkv", dir / "stems", "分声道需要恰好一条音轨；多音轨文件请分别处理。"},
             {"stereo.wav", dir / "stems", "请选择本机文件和输出位置。"},
             {dir / "stereo.wav", "stems", "请选择本机文件和输出位置。"},
             {dir / "stereo.wav", "/", "请选择本机文件和输出位置。"},
         }) {
        EXPECT_EQ(messageOf([&] { ChannelStems::exportStems(c.input, c.folder, makeCancellation()); }),
                  c.message)
            << c.input;
        EXPECT_FALSE(fs::exists(dir / "stems"));
    }
}

TEST(ChannelStems, NeverReusesAnExistingFolder) {
    TempDir dir;
    makeSixChannels(dir / "talk.wav");
    fs::create_directory(dir / "stems");
    writeFile(dir / "stems" / "声道-01.wav", "mine");
    EXPECT_EQ(
        messageOf([&] { ChannelStems::exportStems(dir / "talk.wav", dir / "stems", makeCancellation()); }),
        "无法新建声道文件夹；同名文件不会被覆盖。");
    EXPECT_EQ(readFile(dir / "stems" / "声道-01.wav"), "mine");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "stems"), {}), 1);
}

std::string unfinished(const fs::path& folder, const std::string& reason) {
    return "声道文件未完成，已导出的文件未改动。未完成的声道文件保留在：" + folder.string() + "\n" + reason;
}

// A split whose exported file changed under it: the sentence no longer calls that file untouched.
std::string unfinishedAfterAChange(const fs::path& folder) {
    return "声道文件未完成。未完成的声道文件保留在：" + folder.string() +
           "\n导出文件在分离期间发生变化，请重新导出后再试。";
}

// Where the folder cannot be made, the sentence says why: only a name in the way is a name
// clash. A volume that fills up while ffmpeg writes the stems fails mid-split with one sentence.
TEST(ChannelStems, SaysWhyTheFolderCannotBeMadeOrFilled) {
    TempDir dir;
    makeSixChannels(dir / "talk.wav");
    const auto place = dir / "U盘";
    fs::create_directory(place);
    writeFile(dir / "a file", "");
    struct Case {
        const char* name;
        unsigned long flags;
        std::string options;
        std::string message;
    };
    const Case cases[] = {
        {"read-only volume", MS_RDONLY, "size=1m",
         "无法在“U盘”中新建声道文件夹：磁盘是只读的。请选择其他位置。"},
        {"no room for one more entry", 0, "nr_inodes=1",
         "无法在“U盘”中新建声道文件夹：磁盘空间不足。请清理空间或选择其他位置。"},
        {"full while the stems are written", 0, "size=64k",
         unfinished(place / "stems",
                    "无法写入“声道-01."
                    "wav”：磁盘空间不足。未完成的声道文件夹也占用空间，可先删除它，再清理空间或选择其他位置后"
                    "重试。")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto message = test::failureOnOwnVolume(place, c.flags, c.options, ::geteuid(), [&] {
            ChannelStems::exportStems(dir / "talk.wav", place / "stems", makeCancellation());
        });
        if (!message) GTEST_SKIP() << "this system lets no test mount a volume";
        EXPECT_EQ(*message, c.message);
    }
    // The mounts were the child's own: the place is untouched here.
    EXPECT_TRUE(fs::is_empty(place));

    // A file where a folder of the path should be.
    EXPECT_EQ(messageOf([&] {
                  ChannelStems::exportStems(dir / "talk.wav", dir / "a file" / "stems", makeCancellation());
              }),
              "无法新建“stems”：路径中有一项不是文件夹。");
    // Without write permission (root may write anywhere, so only for other users).
    if (::geteuid() != 0) {
        ASSERT_EQ(::chmod(place.c_str(), 0500), 0);
        EXPECT_EQ(messageOf([&] {
                      ChannelStems::exportStems(dir / "talk.wav", place / "stems", makeCancellation());
                  }),
                  "无法在“U盘”中新建声道文件夹：没有写入权限。请选择其他位置。");
        ::chmod(place.c_str(), 0700);
    }
}

// The exported file was moved or deleted after its export: the sentence names it, not the
// general failure of the probe.
TEST(ChannelStems, SaysTheExportedFileIsGone) {
    TempDir dir;
    makeSixChannels(dir / "talk-粗剪.wav");
    fs::rename(dir / "talk-粗剪.wav", dir / "moved.wav");
    EXPECT_EQ(messageOf([&] {
                  ChannelStems::exportStems(dir / "talk-粗剪.wav", dir / "stems", makeCancellation());
              }),
              "已导出的文件“talk-粗剪.wav”已不在原位置，可能已被移动或删除。请重新导出后再分离声道。");
    EXPECT_FALSE(fs::exists(dir / "stems"));
}

TEST(ChannelStems, KeepsTheUnfinishedFolderWithItsMarkerOnFailure) {
    TempDir dir;
    makeSixChannels(dir / "talk.wav");
    const auto marker = "此文件夹尚未完成，请勿用于交接。\n";

    // Touched while being split (same bytes, new modification time).
    auto touched = dir / "touched";
    auto touch = [&](double, const std::string& step) {
        if (step == "正在分离各声道" || step == "核验已导出文件") {
            ASSERT_EQ(shell("touch -d '2001-02-03 04:05:06' " + shellQuote((dir / "talk.wav").string())), 0);
        }
    };
    EXPECT_EQ(
        messageOf([&] { ChannelStems::exportStems(dir / "talk.wav", touched, makeCancellation(), touch); }),
        unfinishedAfterAChange(touched));
    EXPECT_EQ(readFile(touched / kMarker), marker);
    EXPECT_TRUE(fs::exists(touched / "声道-06.wav"));
    EXPECT_FALSE(fs::exists(touched / "声道信息.json"));

    // Cancelled once the folder exists.
    auto cancelledFolder = dir / "cancelled";
    auto token = makeCancellation();
    auto cancel = [&](double, const std::string& step) {
        if (step == "核对导出文件") token->cancel();
    };
    EXPECT_EQ(messageOf([&] { ChannelStems::exportStems(dir / "talk.wav", cancelledFolder, token, cancel); }),
              "任务已取消，已导出的文件未改动。未完成的声道文件保留在：" + cancelledFolder.string());
    EXPECT_EQ(readFile(cancelledFolder / kMarker), marker);
    // Still a cancellation, which carries its own sentence; no handler takes it for a failure.
    fs::remove_all(cancelledFolder);
    token = makeCancellation();
    try {
        ChannelStems::exportStems(dir / "talk.wav", cancelledFolder, token, cancel);
        ADD_FAILURE() << "not cancelled";
    } catch (const OperationCancelled& cancelled) {
        EXPECT_TRUE(cancelled.hasOwnSentence());
    }
}

TEST(ChannelStems, SplitsOnlyTheVersionItCheckedTwice) {
    for (const test::FileChange& change : test::fileChanges()) {
        SCOPED_TRACE(change.name);
        TempDir dir;
        const auto file = dir / "talk.wav";
        makeSixChannels(file);
        const auto folder = dir / "stems";
        // The change lands while the file is hashed the second time, once the split has read it.
        bool applied = false;
        const auto progress = [&](double, const std::string& step) {
            if (step == "核对导出文件" && !std::exchange(applied, true)) change.apply(file);
        };
        EXPECT_EQ(messageOf([&] { ChannelStems::exportStems(file, folder, makeCancellation(), progress); }),
                  change.sameVersion ? "" : unfinishedAfterAChange(folder));
        EXPECT_TRUE(applied);
        EXPECT_EQ(fs::exists(folder / kMarker), !change.sameVersion);
    }
}

// The version an export delivered comes with the answer its check read and its digest: the
// split leaves reading it to ffmpeg, probing and hashing it no more. A file only touched since
// is another version: it is probed and hashed as any file. The manifest holds the same digest.
TEST(ChannelStems, TheDeliveredVersionIsNeitherProbedNorHashedAgain) {
    struct Case {
        const char* name;
        bool touched;
        int probes;   // ffprobe runs on the exported file
        bool hashed;  // read whole by this process
    };
    const Case cases[] = {{"as delivered", false, 0, false}, {"touched since", true, 2, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto file = fs::canonical(dir.path()) / "talk.wav";
        makeSixChannels(file);
        const KnownVersion delivered{FileVersion(file).metadata(), sha256sum(file),
                                     MediaProbe::probeOutput(file, makeCancellation())};
        if (c.touched) fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(1));
        const auto folder = dir / "stems";

        const ProbeCount probes;
        const std::int64_t before = bytesReadSoFar();
        ChannelStems::exportStems(file, folder, makeCancellation(), {}, delivered);
        const std::int64_t read = bytesReadSoFar() - before;

        EXPECT_EQ(probes.of(file), c.probes);
        EXPECT_EQ(probes.inFolder(folder), 6);  // each stem is checked by a probe of its own
        // The stems are hashed for the manifest; what is read beyond them is the exported file.
        std::int64_t stems = 0;
        for (int k = 1; k <= 6; ++k)
            stems += static_cast<std::int64_t>(fs::file_size(folder / ChannelStems::stemFileName(k)));
        const auto size = static_cast<std::int64_t>(fs::file_size(file));
        if (c.hashed)
            EXPECT_GE(read - stems, size);
        else
            EXPECT_LT(read - stems, size / 2);
        EXPECT_EQ(nlohmann::json::parse(readFile(folder / "声道信息.json"))["source_sha256"],
                  sha256sum(file));
    }
}

// ffmpeg runs with "-n": a stem name that appears in the folder before ffmpeg opens it is
// reported as a failure, never overwritten.
TEST(ChannelStems, NeverOverwritesAStemThatAppearsDuringTheSplit) {
    TempDir dir;
    makeSixChannels(dir / "talk.wav");
    const auto folder = dir / "stems";
    std::atomic<bool> placed{false}, stop{false};
    std::thread intruder([&] {
        // Waits for the marker, which is written just before ffmpeg starts.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!stop && std::chrono::steady_clock::now() < deadline) {
            if (fs::exists(folder / kMarker)) {
                auto path = folder / "声道-03.wav";
                int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                if (fd >= 0) {
                    placed = ::write(fd, "mine", 4) == 4;
                    ::close(fd);
                }
                return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    auto message =
        messageOf([&] { ChannelStems::exportStems(dir / "talk.wav", folder, makeCancellation()); });
    stop = true;
    intruder.join();
    if (!placed) GTEST_SKIP() << "ffmpeg created the stem before the test could";
    // ffmpeg's refusal to overwrite is its own business: the user reads one sentence.
    EXPECT_EQ(message, unfinished(folder, "分离声道时出错。请检查保存位置的空间和权限后重试。"));
    EXPECT_EQ(readFile(folder / "声道-03.wav"), "mine");
    EXPECT_TRUE(fs::exists(folder / kMarker));
}

// The ffmpeg this process started, once it runs (0 when there is none).
pid_t runningFfmpegChild() {
    for (const auto& [pid, commandLine] : test::childrenOf(::getpid()))
        if (commandLine.find("ffmpeg") != std::string::npos) return pid;
    return 0;
}

// Whatever stops a split once its folder exists, the user reads where the folder is, then why,
// as a sentence of its own with advice that fits what failed. The exported file is called
// untouched unless its own change is what stopped the split.
TEST(ChannelStems, EveryUnfinishedSplitSaysWhereItsFolderIsAndWhatToDo) {
    TempDir dir;
    // Long enough that ffmpeg is still writing when it is first looked at.
    makeMedia("-f lavfi -i anullsrc=channel_layout=5.1:sample_rate=48000 -t 120 -c:a pcm_s16le",
              dir / "long.wav");
    makeSixChannels(dir / "talk.wav");
    using Action =
        std::function<bool(const fs::path& folder, const std::string& step, const CancellationToken&)>;
    struct Case {
        const char* name;
        const char* input;
        Action act;                // acts on the split at a step it reports; true once it has acted
        std::string reason;        // empty: cancelled
        bool meetsALimit = false;  // runs with the time limits as stated
        bool exportedFileChanged = false;
    };
    const Case cases[] = {
        {"ffmpeg stopped from outside", "long.wav",
         [](const fs::path&, const std::string& step, const CancellationToken&) {
             const pid_t ffmpeg = step == "正在分离各声道" ? runningFfmpegChild() : 0;
             return ffmpeg > 0 && ::kill(ffmpeg, SIGTERM) == 0;
         },
         "处理被中断。可稍后重试。"},
        // A stem that never answers its probe: a FIFO nobody writes.
        {"a stem's probe timed out", "talk.wav",
         [](const fs::path& folder, const std::string& step, const CancellationToken&) {
             if (step != "核对导出文件") return false;
             fs::remove(folder / "声道-02.wav");
             return ::mkfifo((folder / "声道-02.wav").c_str(), 0600) == 0;
         },
         "读取声道文件超时。可稍后重试。", true},
        {"the exported file changed", "talk.wav",
         [&](const fs::path&, const std::string& step, const CancellationToken&) {
             return step == "核对导出文件" &&
                    shell("touch -d '2001-02-03 04:05:06' " + shellQuote((dir / "talk.wav").string())) == 0;
         },
         "导出文件在分离期间发生变化，请重新导出后再试。", false, true},
        {"cancelled", "talk.wav",
         [](const fs::path&, const std::string& step, const CancellationToken& token) {
             if (step != "核对导出文件") return false;
             token->cancel();
             return true;
         },
         ""},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto folder = dir / ("stems-" + std::to_string(++index));
        std::optional<test::StatedTimeLimits> stated;
        if (c.meetsALimit) stated.emplace();
        const auto token = makeCancellation();
        bool acted = false;
        const auto progress = [&](double, const std::string& step) {
            if (!acted) acted = c.act(folder, step, token);
        };
        const auto message =
            messageOf([&] { ChannelStems::exportStems(dir / c.input, folder, token, progress); });
        EXPECT_TRUE(acted);
        const std::string expected =
            c.reason.empty() ? "任务已取消，已导出的文件未改动。未完成的声道文件保留在：" + folder.string()
            : c.exportedFileChanged ? unfinishedAfterAChange(folder)
                                    : unfinished(folder, c.reason);
        EXPECT_EQ(message, expected);
        EXPECT_EQ(message.find("未改动") == std::string::npos, c.exportedFileChanged);
        EXPECT_TRUE(fs::exists(folder / kMarker));
    }
}

}  // namespace
}  // namespace talvian
