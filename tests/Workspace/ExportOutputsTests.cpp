// The export's destinations: the audio hand-off's information sheet closes when what it would
// export may have changed (a job, an assignment of the recording or of its project, other
// settings), whatever the operation that did it, and only then.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include <functional>
#include <vector>

#include "Workspace/ExportOutputs.h"
#include "Workspace/OpenDocument.h"
#include "Workspace/StatePublisher.h"

using namespace talvian;

namespace {

// A publisher whose one rule is the sheet's, with the slices it announced, the open document,
// and writers of the other fields that the rule watches (and of two it must not).
class SheetPublisher final : public StatePublisher {
  public:
    SheetPublisher() : StatePublisher(receiver_) {}
    ~SheetPublisher() { stopPublishing(); }

    OpenDocument openDocument{*this};
    ExportOutputs outputs{*this, openDocument};
    Writer<&JobState::number, &JobState::busy, &JobState::progress> job =
        claim<&JobState::number, &JobState::busy, &JobState::progress>();
    Writer<& DetectionState::cutOptions> detection = claim<&DetectionState::cutOptions>();
    Writer<& ReviewState::order> review = claim<&ReviewState::order>();
    Writer<& PlaybackState::isPlaying> playback = claim<&PlaybackState::isPlaying>();
    std::vector<Changes> announced;

  protected:
    void followChanges(const Started& started) override { outputs.closeSheetOnChange(started); }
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
    };
    const Case cases[] = {
        {"a job starts",
         [](SheetPublisher& p) {
             ++p.job.edit<&JobState::number>();
             p.job.set<&JobState::busy>(true);
         },
         true},
        // It has ended by the time the operation is published; the count of starts still moved.
        {"a job starts and ends within the operation",
         [](SheetPublisher& p) { ++p.job.edit<&JobState::number>(); }, true},
        {"the recording changes",
         [](SheetPublisher& p) { p.openDocument.setSource(std::filesystem::path("/recordings/other.wav")); },
         true},
        {"the project changes", [](SheetPublisher& p) { p.openDocument.setProject(withPause(p, 1, false)); },
         true},
        {"the project goes", [](SheetPublisher& p) { p.openDocument.setProject(std::nullopt); }, true},
        {"the detection settings change",
         [](SheetPublisher& p) { p.detection.edit<&DetectionState::cutOptions>().thresholdDB -= 6; }, true},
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
        {"the running job reports progress", [](SheetPublisher& p) { p.job.set<&JobState::progress>(0.5); },
         false},
        {"the review order changes",
         [](SheetPublisher& p) { p.review.set<&ReviewState::order>(ReviewOrder::longestFirst); }, false},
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
