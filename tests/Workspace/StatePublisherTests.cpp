// The write path of the published state: a field has one writer, whose writes go out once, at
// the end of the operation that made them, and only when they changed a slice.

#include <gtest/gtest.h>

#include <QObject>

#include <stdexcept>
#include <vector>

#include "Workspace/StatePublisher.h"

using namespace talvian;

namespace {

// The publisher alone, with the slices it announced.
class RecordingPublisher final : public StatePublisher {
  public:
    RecordingPublisher() : StatePublisher(receiver_) {}
    ~RecordingPublisher() { stopPublishing(); }
    std::vector<Changes> announced;

  protected:
    WorkspaceGuards computeGuards() const override { return {}; }
    void announce(const Changes& changes) override { announced.push_back(changes); }

  private:
    QObject receiver_;
};

TEST(StatePublisherTest, AFieldHasOneWriter) {
    RecordingPublisher publisher;
    [[maybe_unused]] const auto writer = publisher.claim<&JobState::status, &ReviewState::manualStart>();
    // Other fields of the same slices are free to claim; a field already claimed is not, alone
    // or among others.
    EXPECT_NO_THROW(publisher.claim<&JobState::busy>());
    EXPECT_THROW(publisher.claim<&ReviewState::manualStart>(), std::logic_error);
    EXPECT_THROW((publisher.claim<&ReviewState::manualEnd, &JobState::status>()), std::logic_error);
    // Each controller has its own writers.
    RecordingPublisher other;
    EXPECT_NO_THROW(other.claim<&JobState::status>());
}

TEST(StatePublisherTest, AWriterPublishesWhatChangedOnceAtTheOperationsEnd) {
    RecordingPublisher publisher;
    auto writer = publisher.claim<&JobState::status, &JobState::resultCount, &ReviewState::manualStart>();
    {
        const StatePublisher::Operation operation(publisher);
        writer.set<&JobState::status>(std::string("一"));
        writer.set<&JobState::status>(std::string("二"));
        ++writer.edit<&JobState::resultCount>();
        EXPECT_EQ(publisher.job().status, "二");
        EXPECT_TRUE(publisher.announced.empty());
    }
    ASSERT_EQ(publisher.announced.size(), 1u);
    EXPECT_TRUE(publisher.announced[0].job);
    EXPECT_FALSE(publisher.announced[0].review);
    EXPECT_EQ(publisher.job().resultCount, 1u);
    {
        // The same value again is no change; a change undone within the operation is none either.
        const StatePublisher::Operation operation(publisher);
        writer.set<&JobState::status>(std::string("二"));
        writer.set<&ReviewState::manualStart>(std::string("5"));
        writer.set<&ReviewState::manualStart>(std::string("0"));
    }
    ASSERT_EQ(publisher.announced.size(), 2u);
    EXPECT_FALSE(publisher.announced[1].anySlice());
}

}  // namespace
