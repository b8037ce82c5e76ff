// The controller's notifications: every slice signal is checked against the slice's value
// (it changed, once per operation), every changed() against the slices it did not name (they
// kept their value), and at every notification the document must be whole: source, project,
// edit history and session backup agree. The main operations run end to end, the export
// with real ffmpeg.

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "Model/CutMath.h"
#include "Model/FileNaming.h"
#include "Model/ProjectFiles.h"
#include "WorkspaceFixture.h"

using namespace talvian;
using namespace talvian::test;
namespace fs = std::filesystem;

namespace {

// Every notification of one controller, counted per slice since the last take().
class NotificationRecorder {
  public:
    // Each watch() below runs before the changed() connection is made. The changed() handler sets
    // the protocol: an operation is any run of slice signals closed by one changed(). At that
    // point every slice the operation did not signal must still equal its snapshot, and the
    // pending set is emptied for the next operation.
    NotificationRecorder(Workspace& workspace, std::function<void()> invariant)
        : workspace_(workspace), invariant_(std::move(invariant)) {
        watch("document", &Workspace::documentChanged, &Workspace::document);
        watch("job", &Workspace::jobChanged, &Workspace::job);
        watch("detection", &Workspace::detectionChanged, &Workspace::detection);
        watch("review", &Workspace::reviewChanged, &Workspace::review);
        watch("waveform", &Workspace::waveformChanged, &Workspace::waveform);
        watch("playback", &Workspace::playbackChanged, &Workspace::playback);
        watch("export", &Workspace::exportChanged, &Workspace::exports);
        QObject::connect(&workspace_, &Workspace::changed, [this] {
            EXPECT_FALSE(signalled_.empty()) << "changed() without a slice";
            // The checks run before signalled_ is cleared, because each check treats a slice named
            // in this operation as allowed to differ.
            for (const auto& unchanged : checks_) unchanged();
            signalled_.clear();
            ++operations_;
            invariant_();
        });
    }

    // A snapshot of what one run() saw. For one operation, each slice count is either 0 or 1,
    // because watch() rejects a second signal within the same operation.
    struct Counts {
        int operations = 0;                 // published operations (changed() signals)
        std::map<std::string, int> slices;  // slice signals, by slice
    };
    // The counts since the last take; every operation seen so far has ended with changed().
    Counts take() {
        // If anything is still pending here, a slice signalled without a closing changed(). The
        // counters are reset, so the next take() sees only later signals.
        EXPECT_TRUE(signalled_.empty()) << "slice signals without changed()";
        Counts counts{operations_, slices_};
        operations_ = 0;
        slices_.clear();
        return counts;
    }

  private:
    // Sets up two closures per slice: the signal handler and the check run at changed(). State
    // must be copyable and comparable with ==, because the slice's value is snapshotted and
    // compared each time.
    template <class State>
    void watch(const char* name, void (Workspace::*signal)(), const State& (Workspace::*getter)() const) {
        // The snapshot is shared through a shared_ptr so both lambdas see the same value after the
        // handler updates it. It is taken at construction, so the first signal is compared against
        // the workspace's state at that moment.
        auto last = std::make_shared<State>((workspace_.*getter)());
        QObject::connect(&workspace_, signal, [this, name, getter, last] {
            const State& now = (workspace_.*getter)();
            EXPECT_FALSE(now == *last) << name << " signalled an unchanged value";
            // insert().second is false when the name is already pending. For example, a document
            // signal fired twice before changed() fails on the second firing.
            EXPECT_TRUE(signalled_.insert(name).second) << name << " signalled twice in one operation";
            *last = now;
            ++slices_[name];
            invariant_();
        });
        // Run at each changed(). A slice that was not signalled in this operation must still equal
        // its last snapshot, or it changed silently.
        checks_.push_back([this, name, getter, last] {
            EXPECT_TRUE(signalled_.contains(name) || (workspace_.*getter)() == *last)
                << name << " changed without its signal";
        });
    }

    // The recorder holds a reference and does not own the workspace, so the workspace must outlive
    // it.
    Workspace& workspace_;
    std::function<void()> invariant_;
    // One check per watched slice, all run together at each changed().
    std::vector<std::function<void()>> checks_;
    // Names signalled since the last changed(). It must be empty at take() and non-empty at
    // changed().
    std::set<std::string> signalled_;
    std::map<std::string, int> slices_;
    int operations_ = 0;
};

// Builds a workspace whose export goes to `output` and whose analysis probes a real 10-second
// recording.
class NotificationTest : public WorkspaceTest {
  protected:
    fs::path output = folder / "out";
    fs::path talk = folder / "talk.wav";

    void SetUp() override {
        WorkspaceTest::SetUp();
        // A 10-second, 440 Hz stereo sine at 44.1 kHz, written as talk.wav through makeMedia.
        makeMedia("-f lavfi -i sine=frequency=440:sample_rate=44100:duration=10 -ac 2", talk);
        analysis.probeMedia = true;
        workspace = std::make_unique<Workspace>(
            players, backupURL, std::vector<std::string>{"Talvian", "--output", output.string()},
            analysis.analyzer());
        workspace->setWindow(&window);
        workspace->setDesktopServices(&desktop);
        // A 1 ms preview delay makes the detection result arrive within the preview's own run()
        // instead of a later one.
        workspace->setDetectionPreviewDelay(std::chrono::milliseconds(1));
        // An hour's delay means the waveform detail never arrives during the test, so it adds no
        // waveform notifications.
        workspace->setWaveformDetailDelay(std::chrono::hours(1));
        // The scripted players never load: on a slow machine the preview's time-out would
        // otherwise land among a later operation's notifications.
        workspace->setLoadTimeout(std::chrono::hours(1));
    }

    // The document is whole whenever anyone is told anything.
    void checkDocument() {
        const DocumentState& document = workspace->document();
        ++invariantChecks;
        // Without a project, there must be no undo or redo step and no pause under review.
        if (!document.project) {
            EXPECT_FALSE(workspace->cutHistory().canUndo() || workspace->cutHistory().canRedo())
                << "a history without its project";
            EXPECT_FALSE(workspace->review().reviewID);
            return;
        }
        const CutProject& project = *document.project;
        // ASSERT only leaves checkDocument(), so the test itself goes on.
        ASSERT_TRUE(document.source) << "a project without its source";
        EXPECT_EQ(project.source, document.source->string()) << "a project beside another source";
        // Undoing the last step on a copy of the history must give cuts that differ from the
        // current ones. An undo that returns the same cuts means the history's top step is not
        // this edit.
        if (workspace->cutHistory().canUndo()) {
            // Works on a copy, so the check never moves the workspace's own history.
            CutHistory history = workspace->cutHistory();
            EXPECT_NE(history.undo(project.cuts), project.cuts) << "the history's last step is not this edit";
        }
        // The file on disk is compared only when the document claims it is saved. While a save is
        // pending or failing, a lagging file is allowed.
        if (document.sessionBackupSaved) {
            const auto backup = SessionBackup::project(backupURL);
            ASSERT_TRUE(backup);
            EXPECT_EQ(backup->source, project.source);
            EXPECT_EQ(backup->cuts, project.cuts) << "the backup lags behind the edit";
            EXPECT_EQ(backup->options, project.options);
            // The backup is named after the source's file name: a source at …/talk.wav gives
            // "talk.wav".
            EXPECT_EQ(document.sessionBackupName, fs::path(project.source).filename().string());
        }
        EXPECT_TRUE(!workspace->review().reviewID || workspace->reviewCut()) << "review of a lost pause";
        // Every id in the batch selection must still exist among the project's cuts.
        for (const auto& id : workspace->review().batchIDs)
            EXPECT_TRUE(std::any_of(project.cuts.begin(), project.cuts.end(),
                                    [&id](const CutRegion& region) { return region.id == id; }));
        const auto& detail = workspace->waveform().detail;
        EXPECT_TRUE(!detail || detail->window == workspace->waveform().window);
    }

    // Runs one user operation (and waits until `done`), then returns what it published.
    NotificationRecorder::Counts run(const std::string& name, const std::function<void()>& operation,
                                     const std::function<bool()>& done = {}) {
        // This discards and checks whatever came before, so the counts returned below hold only
        // this operation.
        recorder->take();
        operation();
        // Without `done`, the operation is taken as finished when it returns.
        EXPECT_TRUE(!done || waitUntil(done)) << name;
        // Late reports (queued progress, player reports) belong to the operation too.
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
        auto counts = recorder->take();
        std::string line;
        for (const auto& [slice, count] : counts.slices) line += " " + slice + " " + std::to_string(count);
        // Logs one line per operation, for example "toggle  changed()   1 | document 1 job 1
        // review 1".
        std::printf("[ notifications ] %-22s changed() %3d |%s\n", name.c_str(), counts.operations,
                    line.c_str());
        return counts;
    }
    bool idle() const { return !workspace->job().busy; }

    int invariantChecks = 0;
    std::unique_ptr<NotificationRecorder> recorder;
};

using Slices = std::map<std::string, int>;

}  // namespace

TEST_F(NotificationTest, EachOperationPublishesOnceAndOnlyWhatChanged) {
    // The recorder is created here, so its snapshots start from the fixture's freshly built
    // workspace, and every later notification runs checkDocument().
    recorder = std::make_unique<NotificationRecorder>(*workspace, [this] { checkDocument(); });

    // Import with its analysis: the start, the progress report, the result.
    const auto sample = run(
        "sample", [&] { workspace->sample(); }, [&] { return idle(); });
    ASSERT_TRUE(workspace->document().project);
    // The start, a progress report and the result give at most three operations; a missing report
    // only lowers the count.
    EXPECT_LE(sample.operations, 3);
    window.chosen = talk;
    const auto imported = run(
        "import+analysis", [&] { workspace->importFiles(); }, [&] { return idle(); });
    ASSERT_TRUE(workspace->document().project);
    EXPECT_EQ(workspace->document().source, talk);
    // The same, and the check of the recording's content (two pieces of 1 MiB: one report
    // before its end).
    EXPECT_LE(imported.operations, 4);
    EXPECT_EQ(imported.slices.at("document"), 2) << "the switch, then the project";

    // Edits: one operation each, and only the slices they touch.
    const auto toggled = run("toggle", [&] { workspace->toggleCut(ids()[0]); });
    EXPECT_EQ(toggled.operations, 1);
    // A toggle touches the document, the job and the review, and none of the other four slices.
    EXPECT_EQ(toggled.slices, (Slices{{"document", 1}, {"job", 1}, {"review", 1}}));

    workspace->beginBatchSelection();
    workspace->toggleBatchCut(ids()[0], false);
    workspace->toggleBatchCut(ids()[1], false);
    const auto batch = run("batch delete", [&] { EXPECT_TRUE(workspace->applyBatch(true)); });
    EXPECT_EQ(batch.operations, 1);
    EXPECT_EQ(batch.slices, (Slices{{"document", 1}, {"job", 1}}));

    const auto undone = run("undo", [&] { workspace->undoCut(); });
    EXPECT_EQ(undone.slices, (Slices{{"document", 1}, {"job", 1}}));
    const auto redone = run("redo", [&] { workspace->redoCut(); });
    EXPECT_EQ(redone.slices, (Slices{{"document", 1}, {"job", 1}}));
    // The history has no step left to redo, so the call publishes nothing at all.
    const auto unchanged = run("redo without a step", [&] { workspace->redoCut(); });
    EXPECT_EQ(unchanged.operations, 0);

    workspace->resetBatchSelection();
    const auto manual = run("add manual range", [&] { EXPECT_TRUE(workspace->addManualCut("8.2", "8.9")); });
    EXPECT_EQ(manual.operations, 1);
    EXPECT_EQ(manual.slices, (Slices{{"document", 1}, {"job", 1}, {"review", 1}}));

    const Uuid dragged = ids()[0];
    workspace->selectCutRow(dragged, false, false);
    // The begin step is only run for its effect; its notifications are not checked.
    run("boundary drag begin", [&] { workspace->beginWaveformBoundary(dragged, CutBoundary::end); });
    // Moving a boundary during a drag changes only the waveform slice, not the project.
    const auto moved = run("boundary drag move", [&] { workspace->updateWaveformBoundary(0.01); });
    EXPECT_EQ(moved.slices, (Slices{{"waveform", 1}}));
    const auto finished = run("boundary drag finish", [&] { workspace->finishWaveformBoundary(); });
    EXPECT_EQ(finished.operations, 1);
    EXPECT_EQ(finished.slices, (Slices{{"document", 1}, {"job", 1}, {"waveform", 1}}));

    CutOptions options = workspace->detection().cutOptions;
    options.thresholdDB = -40;
    const auto previewed = run(
        "detection preview", [&] { workspace->previewDetection(options); },
        [&] { return workspace->detection().preview.has_value(); });
    // The delayed result arrives as a second operation, so detection signals once in each.
    EXPECT_EQ(previewed.operations, 2) << "the request, then the result";
    EXPECT_EQ(previewed.slices, (Slices{{"detection", 2}}));
    const auto applied =
        run("apply preview", [&] { EXPECT_TRUE(workspace->applyDetectionPreview(options)); });
    EXPECT_EQ(applied.operations, 1);

    const fs::path saved = folder / "saved.quenlo.json";
    window.chosenSaveLocation = saved;
    const auto save = run(
        "save project", [&] { workspace->saveProject(); }, [&] { return idle(); });
    EXPECT_EQ(readProjectFile(saved).cuts, workspace->document().project->cuts);
    window.chosenProject = saved;
    const auto opened = run(
        "open project", [&] { workspace->openProject(); }, [&] { return idle(); });
    EXPECT_EQ(workspace->job().status, "已恢复项目，可继续调整和导出。");
    // The saved project records the recording's digest, which the opening proves by reading it.
    EXPECT_EQ(opened.operations, 4) << "the check's start, the digest's two reports, then the project";

    const auto exported = run(
        "export", [&] { workspace->exportCut(); },
        [&] { return idle() && workspace->document().cutOutput.has_value(); });
    EXPECT_TRUE(fs::exists(*workspace->document().cutOutput));
    EXPECT_EQ(workspace->job().status, "已导出剪后文件及可恢复的剪辑项目。");

    // In these multi-operation runs, a slice can signal at most once per operation, so its total
    // can never exceed the operation count.
    for (const auto* counts : {&sample, &imported, &previewed, &save, &opened, &exported})
        for (const auto& [slice, count] : counts->slices) EXPECT_LE(count, counts->operations) << slice;
    // The invariant has to have actually run, at every slice signal and every changed(), for the
    // checks above to mean anything.
    EXPECT_GT(invariantChecks, 50);
}

TEST_F(NotificationTest, ATogglePublishesTheEditAndWritesTheBackupOnce) {
    workspace->loadSource(talk, true);
    ASSERT_TRUE(waitUntil([&] { return idle() && workspace->document().project; }));
    // Non-blocking, so once the queue is empty read() returns -1 and the loop below ends instead
    // of waiting.
    const int watcher = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watcher, 0);
    // The whole folder is watched because a rename into place is reported on the directory, under
    // the new name.
    ASSERT_GE(inotify_add_watch(watcher, backupURL.parent_path().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);
    int changes = 0;
    QObject::connect(workspace.get(), &Workspace::changed, [&] { ++changes; });

    workspace->toggleCut(ids()[1]);

    // Every write of the backup replaces the file by a rename into place.
    int backupWrites = 0;
    // The buffer is aligned for inotify_event so that each event header can be read in place.
    alignas(inotify_event) char buffer[4096];
    for (ssize_t length; (length = read(watcher, buffer, sizeof buffer)) > 0;) {
        // Each record is a fixed header followed by `len` bytes of name, so the next record starts
        // at sizeof(inotify_event) + len.
        for (char* at = buffer; at < buffer + length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            // Only renames that land on the backup's own file name count; closing a written
            // temporary file does not.
            if ((event->mask & IN_MOVED_TO) && event->len && backupURL.filename() == event->name)
                ++backupWrites;
            at += sizeof(inotify_event) + event->len;
        }
    }
    close(watcher);
    // One toggle must give exactly one replacement of the backup and one changed(), and the file
    // must hold the toggled cuts.
    EXPECT_EQ(backupWrites, 1);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(SessionBackup::project(backupURL)->cuts, workspace->document().project->cuts);
}
