// The export's destinations: the audio hand-off's information sheet closes when what it would
// export may have changed (a job, an assignment of the recording or of its project, other
// settings), whatever the operation that did it, and only then.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include <functional>
#include <vector>

#include "Workspace/DetectionSettings.h"
#include "Workspace/ExportOutputs.h"
#include "Workspace/Job.h"
#include "Workspace/OpenDocument.h"
#include "Workspace/ReviewSelection.h"
#include "Workspace/StatePublisher.h"

using namespace talvian;

namespace {

// A publisher with the parts that close the sheet (the open document, the job, the detection
// settings), two that must not (the review selection, a writer of the playback slice), and the
// slices it announced.
class SheetPublisher final : public StatePublisher {
  public:
    SheetPublisher() : StatePublisher(receiver_) {}
    ~SheetPublisher() { stopPublishing(); }

    ExportOutputs outputs{*this};
    OpenDocument openDocument{*this, outputs};
    Job job{*this, openDocument, outputs};
    DetectionSettings settings{*this, outputs};
    ReviewSelection review{*this};
    FieldWriter<&PlaybackState::isPlaying> playback{*this};
    std::vector<Changes> announced;

  protected:
    WorkspaceGuards computeGuards() const override { return {}; }
    void announce(const Changes& changes) override { announced.push_back(changes); }

  private:
    QObject receiver_;
};

// One recording's project, the same value (the same pause ids) at every call.
const CutProject& talk() {
    static const CutProject project = [] {
        CutProject made;
        made.source = "/recordings/talk.wav";
        made.info.duration = 10;
        made.cuts = {CutRegion(1, 2, true), CutRegion(4, 5.5, true)};
        return made;
    }();
    return project;
}

// The project as it stands with the pause `index` kept or removed.
CutProject withPause(const SheetPublisher& publisher, std::size_t index, bool remove) {
    CutProject project = *publisher.document().project;
    project.cuts[index].remove = remove;
    return project;
}

TEST(ExportOutputsTest, TheAudioHandOffSheetClosesWhenWhatItWouldExportMayHaveChanged) {
    struct Case {
        const char* name;
        std::function<void(SheetPublisher&)> change;
        bool closes;
        // Run before the sheet is shown, as an operation of its own; none for most.
        std::function<void(SheetPublisher&)> before = {};
    };
    CancellationToken running;
    const Case cases[] = {
        {"a job starts", [](SheetPublisher& p) { p.job.start(std::string("正在读取媒体信息")); }, true},
        // It has ended by the time the operation is published; it started all the same.
        {"a job starts and ends within the operation",
         [](SheetPublisher& p) {
             p.job.start(std::nullopt);
             p.job.finish(JobOutcome::failed, std::string("无法导出"));
         },
         true},
        {"the recording changes",
         [](SheetPublisher& p) { p.openDocument.setSource(std::filesystem::path("/recordings/other.wav")); },
         true},
        {"the project changes", [](SheetPublisher& p) { p.openDocument.setProject(withPause(p, 1, false)); },
         true},
        {"the project goes", [](SheetPublisher& p) { p.openDocument.setProject(std::nullopt); }, true},
        {"the detection settings change",
         [](SheetPublisher& p) {
             CutOptions options = p.detection().cutOptions;
             options.thresholdDB -= 6;
             p.settings.setCutOptions(options);
         },
         true},
        // An assignment closes it whatever it assigns, as an edit that is undone at once does.
        {"the project is assigned unchanged", [](SheetPublisher& p) { p.openDocument.setProject(talk()); },
         true},
        {"the recording is assigned unchanged",
         [](SheetPublisher& p) { p.openDocument.setSource(std::filesystem::path(talk().source)); }, true},
        {"a changed pause is changed back",
         [](SheetPublisher& p) {
             p.openDocument.setProject(withPause(p, 0, false));
             p.openDocument.setProject(withPause(p, 0, true));
         },
         true},
        {"the detection settings are set as they stand",
         [](SheetPublisher& p) { p.settings.setCutOptions(p.detection().cutOptions); }, false},
        {"the running job reports progress",
         [&running](SheetPublisher& p) { p.job.report(running, 0.5, "正在分析"); }, false,
         [&running](SheetPublisher& p) { running = p.job.start(std::string("正在读取媒体信息")); }},
        {"the review order changes", [](SheetPublisher& p) { p.review.setOrder(ReviewOrder::longestFirst); },
         false},
        {"a playback tick", [](SheetPublisher& p) { p.playback.set<&PlaybackState::isPlaying>(true); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SheetPublisher publisher;
        {
            const StatePublisher::Operation operation(publisher);
            publisher.openDocument.setSource(std::filesystem::path(talk().source));
            publisher.openDocument.setProject(talk());
            if (c.before) c.before(publisher);
        }
        {
            // Shown by an operation of its own: what came before it does not close it.
            const StatePublisher::Operation operation(publisher);
            publisher.outputs.setHandoffInfoPresented(true);
        }
        ASSERT_TRUE(publisher.exports().audioHandoffInfoPresented);
        publisher.announced.clear();
        {
            const StatePublisher::Operation operation(publisher);
            c.change(publisher);
        }
        EXPECT_EQ(publisher.exports().audioHandoffInfoPresented, !c.closes);
        // The closing goes out with the operation that caused it, and nothing is published after.
        ASSERT_EQ(publisher.announced.size(), 1u);
        EXPECT_EQ(publisher.announced[0].exports, c.closes);
        QCoreApplication::processEvents();
        EXPECT_EQ(publisher.announced.size(), 1u);
    }
}

}  // namespace
