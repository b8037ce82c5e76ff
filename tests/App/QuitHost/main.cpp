// The application's process for the tests of its way in and out (runApplication: the settings
// made before anything else, the teardown with its bound, the termination signals, the end of the
// process after the controller is gone), with a controller in place of the window whose export
// panel's codec read of an analysed video source behaves as the first argument says:
//   ignoring         never looks at its cancellation and never ends;
//   stuck-child      starts a child that ignores SIGTERM, then never returns from reading its
//                    output, so its run can neither stop the child nor remove its work folder;
//   polite           ends as soon as it is cancelled;
//   stalled-preview  ends when cancelled, while the preview is a real mpv player whose stream is
//                    a FIFO nobody writes to, opened by a reader that nothing interrupts: the
//                    player's own end blocks for ever.
//   allocator        reads nothing: prints "pictures given back: yes; repaint blocks reused: yes"
//                    (a "no" for either that fails) on standard output: whether the allocator
//                    gives a 4K picture that another thread freed back to the system, and reuses
//                    a block of the window's repaints without faulting it in again.
// Prints "ready <child pid or 0>" on standard output once the read is under way, then runs until
// a termination signal, "quitting" when the quit's teardown begins, and "exit handlers" if the
// process leaves through exit()'s handlers (not when it ends at once past the bound).

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "AllocatorProbe.h"
#include "Analysis/PauseAnalysis.h"
#include "App/Application.h"
#include "Media/LinkedMediaEntries.h"
#include "Player/FakePlayer.h"
#include "Player/MpvPlayer.h"
#include "Process/Runner.h"
#include "Support/FileIdentity.h"
#include "Support/TimeLimits.h"
#include "TestSupport.h"
#include "Workspace/Workspace.h"

namespace {

using namespace std::chrono_literals;

void announce(int childID) {
    std::printf("ready %d\n", childID);
    std::fflush(stdout);
}

[[noreturn]] void blockForever() {
    for (;;) std::this_thread::sleep_for(1h);
}

namespace fs = std::filesystem;

// Real mpv players, except that a recording's preview reads a FIFO in the temporary folder
// through ffmpeg's own file reader, whose reads no cancellation reaches.
class StalledPreviewBackend : public talvian::MediaBackend {
  public:
    StalledPreviewBackend() : fifo_(QDir::tempPath().toStdString() + "/stalled-stream") {
        ::mkfifo(fifo_.c_str(), 0600);
    }
    // Returns once the preview waits in a read of the FIFO, with a writer kept open that never
    // writes: that read waits for ever. A reader that merely has the FIFO open is not enough:
    // the player may open its stream and close it again before the open that reads, and a quit
    // in between finds nothing stuck. Any thread.
    void waitUntilThePreviewReads() {
        while ((writer_ = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0)
            std::this_thread::sleep_for(10ms);
        while (!aThreadWaitsInARead()) std::this_thread::sleep_for(10ms);
    }
    std::unique_ptr<talvian::Player> makeEmptyPlayer() override { return players_.makeEmptyPlayer(); }
    std::unique_ptr<talvian::Player> makePlayer(const fs::path&) override {
        return players_.makePlayer("lavf://file:" + fifo_.string());
    }
    std::unique_ptr<talvian::Player> makeAuditionPlayer(const talvian::AuditionTimeline& timeline) override {
        return players_.makeAuditionPlayer(timeline);
    }
    talvian::MediaEntries media() const override { return players_.media(); }

  private:
    // Whether a thread of this process is in read() on a descriptor of the FIFO open for reading.
    bool aThreadWaitsInARead() const {
        std::set<long> readers;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator("/proc/self/fd", error)) {
            std::error_code gone;
            if (fs::read_symlink(entry.path(), gone) != fifo_) continue;
            std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
            std::string key;
            long flags = -1;
            while (info >> key)
                if (key == "flags:" && info >> std::oct >> flags) break;
            if (flags >= 0 && (flags & O_ACCMODE) == O_RDONLY)
                readers.insert(std::stol(entry.path().filename()));
        }
        if (readers.empty()) return false;
        for (const auto& task : fs::directory_iterator("/proc/self/task", error)) {
            // The system call a thread waits in, and its arguments: "0 0x7 …" is read(7, …).
            std::ifstream call(task.path() / "syscall");
            long number = -1;
            std::string descriptor;
            if (call >> number >> descriptor && number == SYS_read &&
                readers.contains(std::stol(descriptor, nullptr, 16)))
                return true;
        }
        return false;
    }

    talvian::MpvMediaBackend players_{talvian::MpvSettings{.audioOutput = "null"}};
    fs::path fifo_;
    std::atomic<int> writer_ = -1;  // open until the process ends
};

talvian::Workspace::CodecReader readThat(const std::string& behaviour, StalledPreviewBackend* stalled) {
    if (behaviour == "ignoring")
        return [](const fs::path&, const talvian::CancellationToken&) -> talvian::CodecStreams {
            announce(0);
            blockForever();
        };
    if (behaviour == "stuck-child")
        return [](const fs::path&, const talvian::CancellationToken& token) {
            std::atomic<int> child = 0;
            talvian::Runner::run(
                "/bin/sh", {"-c", "trap '' TERM; echo started; exec sleep 600"}, token, std::nullopt,
                [&child](std::int32_t id) { child = id; }, {},
                [&child](std::span<const std::byte>) {
                    announce(child);
                    blockForever();
                });
            return talvian::CodecStreams{};
        };
    return [stalled](const fs::path&, const talvian::CancellationToken& token) {
        if (stalled) stalled->waitUntilThePreviewReads();
        announce(0);
        while (!token->isCancelled()) std::this_thread::sleep_for(10ms);
        return talvian::CodecStreams{};
    };
}

// An analysis that takes any regular file for a short recording with a picture.
talvian::VevazAvezud::AnalysisResult analyse(const fs::path& url, const talvian::CutOptions& options,
                                             const talvian::CancellationToken&,
                                             const talvian::ProgressCallback&) {
    talvian::CutProject project;
    project.source = url.string();
    const auto metadata = talvian::SourceMetadata::read(url);
    project.sourceBytes = metadata.bytes;
    project.modifiedAt = metadata.modifiedAt;
    project.info.duration = 10;
    project.info.width = 320;
    project.info.height = 240;
    project.info.hasVideo = true;
    project.info.hasAudio = true;
    project.info.audioTracks = 1;
    project.options = options;
    return {project, std::nullopt};
}

// The controller with work that does not end, in place of the window.
class HostContent : public talvian::ApplicationContent {
  public:
    HostContent(QApplication& application, const std::string& behaviour)
        : application_(application), behaviour_(behaviour) {
        if (behaviour == "stalled-preview") stalled_.emplace();
        workspace_.emplace(stalled_ ? static_cast<talvian::MediaBackend&>(*stalled_) : fakePlayers_,
                           std::nullopt, std::vector<std::string>{}, &analyse);
        workspace_->setExportAudioInfoReader([](const fs::path&, const talvian::CancellationToken&) {
            return talvian::AudioStreamInfo(48000, 2);
        });
        workspace_->setExportCodecReader(readThat(behaviour, stalled_ ? &*stalled_ : nullptr));
        // Before the teardown's own connection, which blocks for its bound.
        QObject::connect(&application, &QCoreApplication::aboutToQuit, [] {
            std::printf("quitting\n");
            std::fflush(stdout);
        });
    }
    talvian::Workspace& workspace() override { return *workspace_; }
    void start() override {
        if (behaviour_ == "allocator") {
            const auto answer = [](bool yes) { return yes ? "yes" : "no"; };
            const bool givenBack =
                talvian::test::givenBackAfterAThreadFreedThem(talvian::test::kPicture4K10Bit);
            const bool reused = talvian::test::faultsReusingABlock(talvian::test::kRepaintBlock, 20) <
                                static_cast<long>(talvian::test::kRepaintBlock) / ::sysconf(_SC_PAGESIZE);
            std::printf("pictures given back: %s; repaint blocks reused: %s\n", answer(givenBack),
                        answer(reused));
            std::fflush(stdout);
            return;
        }
        // The export panel's reads start once the analysis is installed; the codec read follows
        // the audio facts. The host's own program file stands for the recording.
        QObject::connect(&*workspace_, &talvian::Workspace::jobChanged, &application_, [this] {
            if (asked_ || workspace_->job().busy || !workspace_->document().project) return;
            asked_ = true;
            workspace_->readExportFacts();
        });
        workspace_->loadSource(QCoreApplication::applicationFilePath().toStdString(), true);
    }
    void closeForTermination() override {}

  private:
    QApplication& application_;
    const std::string behaviour_;
    talvian::FakeMediaBackend fakePlayers_{talvian::linkedMediaEntries()};
    std::optional<StalledPreviewBackend> stalled_;
    std::optional<talvian::Workspace> workspace_;
    bool asked_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    // Its analysis and reads meet no time limit on a busy machine: the tests are about the quit.
    talvian::TimeLimits::setScale(talvian::test::kTimeLimitScale);
    std::atexit([] {
        std::printf("exit handlers\n");
        std::fflush(stdout);
    });
    const std::string behaviour = argc > 1 ? argv[1] : "";
    return talvian::runApplication(
        argc, argv, [&behaviour](QApplication& application, talvian::InstanceGate&, const QStringList&) {
            return std::make_unique<HostContent>(application, behaviour);
        });
}
