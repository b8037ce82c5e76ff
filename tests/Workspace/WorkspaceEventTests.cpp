// What the controller publishes beside its state, so that a view sees what happened without
// keeping copies of what it saw: the end of each job, a recording that came up for review, a
// recovery card that came up.

#include <QObject>

#include <functional>
#include <vector>

#include "Analysis/SourceRelocation.h"
#include "Model/ProjectFiles.h"
#include "Process/Runner.h"
#include "WorkspaceFixture.h"

using namespace talvian;
using namespace talvian::test;
namespace fs = std::filesystem;

namespace {

// Every end the controller published, in order, each as it was first seen.
class EndRecorder {
  public:
    explicit EndRecorder(Workspace& workspace) {
        QObject::connect(&workspace, &Workspace::jobChanged, &context_, [this, &workspace] {
            const auto& end = workspace.job().lastEnd;
            if (end && (ends.empty() || !(ends.back() == *end))) ends.push_back(*end);
        });
    }
    std::vector<JobEnd> ends;

  private:
    QObject context_;
};

}  // namespace

// Each end is published once with its own number, however the job ended; only an export names
// what it delivered, and the export's space check and its writing are one job.
TEST_F(WorkspaceTest, EachJobEndIsPublishedOnceWithItsOutcomeAndWhatItDelivered) {
    useExportingWorkspace({CutRegion(0.5, 1.0, true)});
    EXPECT_FALSE(workspace->job().lastEnd);
    const fs::path talk = folder / "talk.wav";
    makeMedia("-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 -ac 2", talk);
    EndRecorder recorder(*workspace);

    open(talk);
    workspace->exportCut();
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy && workspace->document().cutOutput; }));
    const fs::path delivered = *workspace->document().cutOutput;
    // Another analysis that fails, and one that is cancelled.
    const auto reanalyse = [&](double thresholdDB) {
        CutOptions options = workspace->detection().cutOptions;
        options.thresholdDB = thresholdDB;
        workspace->setCutOptions(options);
        workspace->analyze();
    };
    analysis.thrown =
        std::make_exception_ptr(ProcessFailure(ProcessFailure::Kind::interrupted, "signal 15\n"));
    reanalyse(-40);
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    analysis.thrown = nullptr;
    analysis.hold = true;
    reanalyse(-45);
    ASSERT_TRUE(workspace->job().busy);
    workspace->cancelCut();
    analysis.release();
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    analysis.hold = false;

    const std::vector<JobEnd> expected{
        {1, JobOutcome::succeeded, std::nullopt},
        {2, JobOutcome::succeeded, delivered},
        {3, JobOutcome::failed, std::nullopt},
        {4, JobOutcome::cancelled, std::nullopt},
    };
    EXPECT_EQ(recorder.ends, expected);
    EXPECT_EQ(workspace->job().number, 4u);
}

// A recording comes up for review once its pauses are in: the import that sets a new source
// and drops the old project brings nothing to review until its analysis is done, and an edit
// of the same recording is no new review.
TEST_F(WorkspaceTest, ARecordingComesUpForReviewOnceItsPausesAreIn) {
    EXPECT_EQ(workspace->document().reviewCount, 0u);
    open(sourceA);
    EXPECT_EQ(workspace->document().reviewCount, 1u);
    workspace->toggleCut(ids().front());
    EXPECT_EQ(workspace->document().reviewCount, 1u);

    analysis.hold = true;
    workspace->loadSource(sourceB, true);
    ASSERT_TRUE(waitUntil([&] { return workspace->job().progress == 0.5; }));
    EXPECT_EQ(workspace->document().source, sourceB);
    EXPECT_EQ(workspace->document().reviewCount, 1u);
    analysis.release();
    ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
    analysis.hold = false;
    EXPECT_EQ(workspace->document().reviewCount, 2u);
}

// The recovery card of a project whose recording is missing is counted when it comes up; a
// retry that fails again leaves the same card up, and a card that comes up after it was
// dismissed is a new one.
TEST_F(WorkspaceTest, ARecoveryCardIsCountedWhenItComesUp) {
    const fs::path source = folder / "talk.wav";
    writeFile(source, "talk");
    const fs::path file = folder / "talk.quenlo.json";
    VevazAvezud::save(SourceRelocation::prepareForSave(makeProject(source, 10, {CutRegion(1, 2, true)}),
                                                       std::nullopt, Cancellation())
                          .project,
                      file);
    fs::remove(source);
    const auto load = [&](const std::function<void()>& start) {
        start();
        ASSERT_TRUE(waitUntil([&] { return !workspace->job().busy; }));
        ASSERT_TRUE(workspace->document().projectRecovery);
    };

    load([&] { workspace->beginProjectLoad(file); });
    EXPECT_EQ(workspace->document().recoveryCount, 1u);
    load([&] { workspace->retryProjectLoad(); });
    EXPECT_EQ(workspace->document().recoveryCount, 1u);
    workspace->dismissProjectRecovery();
    load([&] { workspace->beginProjectLoad(file); });
    EXPECT_EQ(workspace->document().recoveryCount, 2u);
}
