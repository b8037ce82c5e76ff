/*
 * Tests how the controller reads the export panel's facts about a source, how it remembers the
 * output folder, and how relative XDG base directories are dropped from the environment. The facts
 * are the audio rate and channels and, for a video, its codecs. Reads run on their own thread
 * through readers that the tests swap in, and GatedReader and HeldCodecReader hold each call until
 * the test lets it answer. The tests can then make answers arrive late, out of turn, after a
 * cancel or after a source change, and check that only the current read for the current source
 * lands in the export slice. Each such check first calls shutdown with a timeout, then processes
 * events, so that any late answer has its chance to arrive.
 */
#include <QDir>
#include <QStandardPaths>

#include <atomic>
#include <cstdlib>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "HeldCodecReader.h"
#include "Process/Runner.h"
#include "Workspace/UserSettings.h"
#include "WorkspaceFixture.h"

using namespace talvian;
using namespace talvian::test;
namespace fs = std::filesystem;

namespace {

// A reader whose answers the test releases one call at a time.
class GatedReader {
  public:
    // Each call claims the next gate in call order, then waits outside the lock for the test's
    // answer and runs it. The answer is a function, so it can also throw a failure into the read.
    // A call beyond the count given to the constructor throws std::out_of_range from at().
    Workspace::AudioInfoReader reader() {
        return [this](const fs::path&, const CancellationToken&) {
            std::shared_future<std::function<AudioStreamInfo()>> answer;
            {
                std::lock_guard guard(lock_);
                // The counter moves under the lock, together with the claim. So calls() counts a
                // read only once it owns its gate, and a waiting read never holds the lock.
                answer = gates_.at(calls_++).get_future().share();
            }
            return answer.get()();
        };
    }
    // There is one promise per expected call. A gate may be answered before or after its call
    // arrives, because the future keeps the value.
    explicit GatedReader(std::size_t calls) : gates_(calls) {}
    // Setting the same gate twice throws std::future_error, so each call index is answered once.
    void answer(std::size_t call, std::function<AudioStreamInfo()> result) {
        gates_.at(call).set_value(result);
    }
    std::size_t calls() {
        std::lock_guard guard(lock_);
        return calls_;
    }

  private:
    std::mutex lock_;
    std::vector<std::promise<std::function<AudioStreamInfo()>>> gates_;
    std::size_t calls_ = 0;
};

// Blocks a reader's thread until `done` holds or the deadline passes (no event loop there).
bool blockUntil(const std::function<bool()>& done, int milliseconds = 20000) {
    // Polls every 5 ms, so the default of 20000 ms is about 4000 polls. The final done() counts a
    // condition that became true during the last sleep.
    for (int waited = 0; !done() && waited < milliseconds; waited += 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
}

}  // namespace

// The cases fix the wording. A rate of 1000 or more is given in kHz with trailing zeros dropped:
// 44100 becomes 44.1, 22050 becomes 22.05 and 48000 becomes 48. A rate of 500 stays in Hz. One and
// two channels have names, and other counts are shown as a number.
TEST(WorkspaceAudioSpec, RatesAndChannelsReadAsThePanelShowsThem) {
    const std::tuple<std::int64_t, std::int64_t, std::string> cases[] = {
        {44100, 2, "44.1 kHz · 双声道"},   {48000, 1, "48 kHz · 单声道"}, {22050, 6, "22.05 kHz · 6 声道"},
        {11025, 1, "11.025 kHz · 单声道"}, {8000, 2, "8 kHz · 双声道"},   {500, 3, "500 Hz · 3 声道"},
    };
    for (const auto& [rate, channels, text] : cases)
        EXPECT_EQ(Workspace::audioSpecText(rate, channels), text);
}

// Call 0 starts first and call 1 replaces it. Answering call 1 fills the slice with 44.1 kHz
// stereo. The later answer of call 0, 8 kHz mono, must not overwrite it.
TEST_F(WorkspaceTest, TheAudioFormatReadKeepsOnlyTheCurrentAnswer) {
    open(sourceA);
    GatedReader gate(4);
    workspace->setExportAudioInfoReader(gate.reader());

    workspace->readExportFacts();
    EXPECT_TRUE(workspace->exports().audioInfoLoading);
    ASSERT_TRUE(waitUntil([&] { return gate.calls() == 1; }));
    workspace->readExportFacts();
    ASSERT_TRUE(waitUntil([&] { return gate.calls() == 2; }));
    gate.answer(1, [] { return AudioStreamInfo(44100, 2); });
    ASSERT_TRUE(waitUntil([&] { return workspace->exports().audioInfo.has_value(); }));
    gate.answer(0, [] { return AudioStreamInfo(8000, 1); });
    // Shutdown followed by processEvents lets call 0's late answer in before the check, so a kept
    // answer would show here.
    ASSERT_TRUE(workspace->shutdown(std::chrono::seconds(10)));
    QCoreApplication::processEvents();
    EXPECT_EQ(workspace->exports().audioInfo, AudioStreamInfo(44100, 2));
    EXPECT_FALSE(workspace->exports().audioInfoLoading);

    // A read that ends after the source changed leaves nothing behind.
    workspace->readExportFacts();
    // The new source clears the audio facts at once, before gate 2 is answered. That answer
    // belongs to sourceA and must not come back.
    workspace->loadSource(sourceB, false);
    EXPECT_FALSE(workspace->exports().audioInfo);
    gate.answer(2, [] { return AudioStreamInfo(48000, 2); });
    ASSERT_TRUE(workspace->shutdown(std::chrono::seconds(10)));
    QCoreApplication::processEvents();
    EXPECT_FALSE(workspace->exports().audioInfo);
    EXPECT_FALSE(workspace->exports().audioInfoLoading);
}

TEST_F(WorkspaceTest, TheExportFactsOfAVideoNameItsCodecsOnceItsAudioFactsAreRead) {
    analysis.probeMedia = true;
    const fs::path clip = folder / "clip.mp4";
    makeMedia(
        "-f lavfi -i testsrc=size=160x120:rate=10:duration=1 -f lavfi -i "
        "sine=frequency=440:sample_rate=48000:duration=1 -ac 2 -c:v libx264 -pix_fmt yuv420p -c:a aac",
        clip);
    open(clip);
    // Every publication of the slice: the codecs never come before the audio read is over.
    std::vector<ExportState> published;
    // Records every publication, so the check below covers the states in between and not only the
    // last one.
    const auto watch = QObject::connect(workspace.get(), &Workspace::exportChanged, workspace.get(),
                                        [&] { published.push_back(workspace->exports()); });
    workspace->readExportFacts();
    ASSERT_TRUE(waitUntil([&] { return workspace->exports().codecs.has_value(); }));
    const ExportState& facts = workspace->exports();
    EXPECT_EQ(facts.audioInfo, AudioStreamInfo(48000, 2));
    ASSERT_TRUE(facts.codecs->video && facts.codecs->audio);
    EXPECT_EQ(facts.codecs->video->codecName, "h264");
    EXPECT_EQ(facts.codecs->video->pixelFormat, "yuv420p");
    EXPECT_EQ(facts.codecs->audio->codecName, "aac");
    QObject::disconnect(watch);
    ASSERT_FALSE(published.empty());
    // Any published state that holds codecs already had its audio facts, and their loading had
    // ended.
    for (const ExportState& state : published) {
        if (state.codecs) {
            EXPECT_TRUE(state.audioInfo && !state.audioInfoLoading);
        }
    }

    // Each read replaces the last: a late answer of a cancelled read is dropped.
    HeldCodecReader held("read", HeldCodecReader::WhenCancelled::waitsForRelease);
    // With waitsForRelease, a call whose token is cancelled still waits for the test's release, so
    // a replaced read can stay outstanding.
    workspace->setExportCodecReader(held.reader());
    workspace->readExportFacts();
    EXPECT_FALSE(workspace->exports().codecs) << "the codecs are read anew";
    ASSERT_TRUE(waitUntil([&] { return held.calls() == 1; }));
    workspace->readExportFacts();
    ASSERT_TRUE(waitUntil([&] { return held.calls() == 2; }));
    // The second read cancelled the first one's token. Only call 1 is released, and after shutdown
    // the slice holds the streams named for "read 1".
    EXPECT_TRUE(held.token(0)->isCancelled());
    held.release(1);
    ASSERT_TRUE(waitUntil([&] { return workspace->exports().codecs.has_value(); }));
    ASSERT_TRUE(workspace->shutdown(std::chrono::seconds(10)));
    QCoreApplication::processEvents();
    EXPECT_EQ(workspace->exports().codecs, HeldCodecReader::streams("read 1"));

    // An answer for a source that is no longer the export's is dropped, and cancelling stops
    // the read.
    workspace->readExportFacts();
    ASSERT_TRUE(waitUntil([&] { return held.calls() == 3; }));
    // Loading sourceA makes call 2's source no longer the export's, so its released answer is
    // dropped.
    workspace->loadSource(sourceA, false);
    held.release(2);
    ASSERT_TRUE(workspace->shutdown(std::chrono::seconds(10)));
    QCoreApplication::processEvents();
    EXPECT_FALSE(workspace->exports().codecs);
    open(clip);
    workspace->readExportFacts();
    ASSERT_TRUE(waitUntil([&] { return held.calls() == 4; }));
    // The cancel reaches the running read's token at once. Releasing the read afterwards still
    // leaves no codecs.
    workspace->cancelExportFacts();
    EXPECT_TRUE(held.token(3)->isCancelled());
    held.release(3);
    ASSERT_TRUE(workspace->shutdown(std::chrono::seconds(10)));
    QCoreApplication::processEvents();
    EXPECT_FALSE(workspace->exports().codecs);

    // A sound has no codecs to name.
    analysis.probeMedia = false;
    open(sourceA);
    workspace->readExportFacts();
    ASSERT_TRUE(waitUntil([&] { return !workspace->exports().audioInfoLoading; }));
    // The source is a sound here, because probeMedia is off. The audio read ends without calling
    // the codec reader, so the count stays at 4.
    EXPECT_EQ(held.calls(), 4u);
    EXPECT_FALSE(workspace->exports().codecs);
}

TEST_F(WorkspaceTest, AudioFormatFailuresSayWhetherTheReadTimedOut) {
    open(sourceA);
    const std::pair<std::function<AudioStreamInfo()>, std::string> cases[] = {
        {[]() -> AudioStreamInfo { throw ProcessTimeout(); },
         "读取音频规格超时。可重新选择同一素材后重试，当前剪辑保留。"},
        {[]() -> AudioStreamInfo { throw MediaError("无法读取音频的采样率或声道。"); },
         "无法读取音频规格。可重新选择同一素材后重试，当前剪辑保留。"},
    };
    // A ProcessTimeout gets the time-out sentence and any other error gets the general one. Either
    // way audioInfo stays empty and a diagnostic is recorded.
    for (const auto& [failure, text] : cases) {
        workspace->setExportAudioInfoReader(
            [failure](const fs::path&, const CancellationToken&) { return failure(); });
        workspace->readExportFacts();
        ASSERT_TRUE(waitUntil([&] { return !workspace->exports().audioInfoLoading; }));
        EXPECT_EQ(workspace->exports().audioInfoIssue, text);
        EXPECT_FALSE(workspace->exports().audioInfo);
        EXPECT_TRUE(workspace->lastDiagnosticError());
    }
    // Nothing is read while the settings differ from the analysed ones.
    CutOptions options = workspace->detection().cutOptions;
    // -50 only needs to differ from the analysed threshold. Once the options differ,
    // readExportFacts starts no read and sets no issue.
    options.thresholdDB = -50;
    workspace->setCutOptions(options);
    workspace->readExportFacts();
    EXPECT_FALSE(workspace->exports().audioInfoLoading);
    EXPECT_FALSE(workspace->exports().audioInfoIssue);
}

TEST_F(WorkspaceTest, TheChosenOutputFolderIsRememberedAndOpenedOnRequest) {
    const fs::path chosen = folder / "exports/new";
    window.chosenFolder = chosen;
    workspace->chooseOutput();
    ASSERT_EQ(window.openPanels.size(), 1u);
    EXPECT_EQ(window.openPanels[0].title, "选择输出文件夹");
    // The chosen folder goes to the slice, to the user settings and to a controller made later. An
    // --output argument given on construction overrides the remembered folder.
    EXPECT_EQ(workspace->exports().outputFolder, chosen);
    EXPECT_EQ(openUserSettings()->value("talvian.outputFolder").toString().toStdString(), chosen.string());
    EXPECT_EQ(makeWorkspace()->exports().outputFolder, chosen);
    EXPECT_EQ(
        Workspace(players, std::nullopt, {"Talvian", "--output", "/tmp/elsewhere"}).exports().outputFolder,
        "/tmp/elsewhere");

    workspace->openOutput();
    // openOutput creates the folder before it hands it to the desktop service.
    EXPECT_TRUE(fs::is_directory(chosen));
    EXPECT_EQ(desktop.openedFolders, std::vector<fs::path>{chosen});

    // A plain file in the path makes the creation fail. The notice names the last component and
    // the reason, and no folder is opened.
    writeFile(folder / "in-the-way", "");
    window.chosenFolder = folder / "in-the-way/out";
    workspace->chooseOutput();
    workspace->openOutput();
    EXPECT_EQ(workspace->job().notice, "无法创建“out”：路径中有一项不是文件夹。");
    EXPECT_EQ(desktop.openedFolders.size(), 1u);
    // Removing the setting lets later tests start without a remembered folder.
    openUserSettings()->remove("talvian.outputFolder");
}

TEST_F(WorkspaceTest, TheAudioReadIsAwaitedThroughItsSliceAndACancelKeepsWhatWasRead) {
    open(sourceA);
    std::atomic<int> reads = 0;
    std::atomic<bool> holding = false;
    // The first read answers at once. The second waits for its token, and then check() throws the
    // cancellation, as a probe would.
    workspace->setExportAudioInfoReader([&](const fs::path&, const CancellationToken& token) {
        ++reads;
        // The second read holds until it is cancelled, as the probe does.
        if (reads == 2) {
            holding = true;
            blockUntil([&] { return token->isCancelled(); });
            token->check();
        }
        return AudioStreamInfo(48000, 2);
    });
    std::vector<std::optional<AudioStreamInfo>> delivered;  // at each change that ends a read
    bool wasLoading = false;
    // Records audioInfo each time loading goes from true to false, which happens once per finished
    // read.
    QObject::connect(workspace.get(), &Workspace::exportChanged, [&] {
        if (wasLoading && !workspace->exports().audioInfoLoading)
            delivered.push_back(workspace->exports().audioInfo);
        wasLoading = workspace->exports().audioInfoLoading;
    });

    workspace->readExportFacts();
    ASSERT_TRUE(waitUntil([&] { return !delivered.empty(); }));
    EXPECT_EQ(delivered, (std::vector<std::optional<AudioStreamInfo>>{AudioStreamInfo(48000, 2)}));
    // The facts stay with their source: asking again reads nothing, a cancel drops nothing.
    workspace->readExportFacts();
    workspace->cancelExportFacts();
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(workspace->exports().audioInfo, AudioStreamInfo(48000, 2));
    EXPECT_FALSE(workspace->exports().audioInfoLoading);

    // Another source: a new read, which a cancel stops at once.
    workspace->loadSource(sourceB, true);
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy && workspace->document().project; }));
    EXPECT_FALSE(workspace->exports().audioInfo);
    workspace->readExportFacts();
    ASSERT_TRUE(waitUntil([&] { return holding.load(); }));
    // The cancel clears loading at once, without waiting for the held reader. After shutdown no
    // answer has arrived, and no issue is set.
    workspace->cancelExportFacts();
    EXPECT_FALSE(workspace->exports().audioInfoLoading);
    ASSERT_TRUE(workspace->shutdown(std::chrono::seconds(10)));
    QCoreApplication::processEvents();
    EXPECT_FALSE(workspace->exports().audioInfo);
    EXPECT_FALSE(workspace->exports().audioInfoIssue) << "a cancelled read is no failure";
}

TEST_F(WorkspaceTest, DestroyingTheControllerStopsTheAudioReadAndWaitsOnlyItsBound) {
    // A reader that polls its token stops as soon as the controller goes, and the controller
    // waits for it: nothing of it runs afterwards.
    struct Read {
        std::atomic<bool> started = false;
        std::atomic<bool> sawCancel = false;
        std::atomic<bool> ended = false;
        std::atomic<bool> released = false;
    };
    Read polling;
    open(sourceA);
    workspace->setExportAudioInfoReader([&polling](const fs::path&, const CancellationToken& token) {
        polling.started = true;
        blockUntil([&] { return token->isCancelled(); });
        polling.sawCancel = token->isCancelled();
        polling.ended = true;
        token->check();
        return AudioStreamInfo(44100, 2);
    });
    workspace->readExportFacts();
    ASSERT_TRUE(waitUntil([&] { return polling.started.load(); }));
    // Destroying the controller cancels the token and waits for the reader. So by the time reset
    // returns, the reader has seen the cancel and finished.
    workspace.reset();
    EXPECT_TRUE(polling.sawCancel);
    EXPECT_TRUE(polling.ended) << "the read ended before the controller was gone";

    // A reader that ignores its token does not hold the controller beyond the bound; it ends
    // on its own later and finds the controller gone.
    Read stubborn;
    workspace = makeWorkspace();
    // After 100 ms, destruction stops waiting for a reader that ignores its token.
    workspace->setTeardownBound(std::chrono::milliseconds(100));
    open(sourceA);
    workspace->setExportAudioInfoReader([&stubborn](const fs::path&, const CancellationToken& token) {
        stubborn.started = true;
        blockUntil([&] { return stubborn.released.load(); });
        stubborn.sawCancel = token->isCancelled();
        stubborn.ended = true;
        return AudioStreamInfo(44100, 2);
    });
    workspace->readExportFacts();
    ASSERT_TRUE(waitUntil([&] { return stubborn.started.load(); }));
    // This reader waits on released and not on its token. So reset returns after the bound while
    // the reader is still running, and the reader later finds its token cancelled.
    workspace.reset();
    EXPECT_FALSE(stubborn.ended) << "destruction waited past its bound";
    stubborn.released = true;
    ASSERT_TRUE(waitUntil([&] { return stubborn.ended.load(); }));
    EXPECT_TRUE(stubborn.sawCancel);
}

// A relative XDG base directory is invalid by the base-directory rules: it is dropped, so that
// the settings and caches never land under whatever folder the application was started from;
// an absolute one stays.
TEST(UserSettings, RelativeBaseDirectoriesAreIgnored) {
    const char* names[] = {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"};
    std::map<std::string, std::optional<std::string>> before;
    // Saves each variable's value, or its absence, so the environment can be restored at the end.
    for (const char* name : names)
        before[name] = std::getenv(name) ? std::optional<std::string>(std::getenv(name)) : std::nullopt;
    ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
    ::setenv("XDG_CACHE_HOME", "cache", 1);
    ::setenv("XDG_RUNTIME_DIR", "./run", 1);
    ::setenv("XDG_DATA_HOME", "/kept/data", 1);
    // Afterwards the three relative values are unset, the absolute one keeps its value, and Qt
    // resolves the config location to an absolute path.
    ignoreRelativeBaseDirectories();
    EXPECT_EQ(std::getenv("XDG_CONFIG_HOME"), nullptr);
    EXPECT_EQ(std::getenv("XDG_CACHE_HOME"), nullptr);
    EXPECT_EQ(std::getenv("XDG_RUNTIME_DIR"), nullptr);
    ASSERT_NE(std::getenv("XDG_DATA_HOME"), nullptr);
    EXPECT_STREQ(std::getenv("XDG_DATA_HOME"), "/kept/data");
    EXPECT_TRUE(
        QDir::isAbsolutePath(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)));
    // Puts back each saved value and unsets each variable that was absent, so later tests see the
    // environment they started with.
    for (const auto& [name, value] : before) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}
