// The write path of the published state: a field has one writer, claimed while the parts are
// made, whose writes go out once, at the end of the operation that made them, and only when they
// changed a slice.

#include <gtest/gtest.h>

#include <QObject>

#include <functional>
#include <memory>
#include <stdexcept>
#include <type_traits>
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

// A writer of `Owns` claimed from `publisher`, kept as long as the case runs.
template <class Owns>
std::function<std::shared_ptr<void>(StatePublisher&)> claiming() {
    return
        [](StatePublisher& publisher) { return std::make_shared<StatePublisher::Writer<Owns>>(publisher); };
}
using JobSlice = StatePublisher::WholeSlice<JobState>;
template <auto... F>
using Fields = StatePublisher::SomeFields<F...>;

TEST(StatePublisherTest, AFieldHasOneWriterAndAFailedClaimClaimsNothing) {
    struct Claim {
        std::function<std::shared_ptr<void>(StatePublisher&)> make;
        bool succeeds;
    };
    struct Case {
        const char* name;
        std::vector<Claim> claims;
    };
    const Case cases[] = {
        {"other fields of a slice are free",
         {{claiming<Fields<&ReviewState::manualStart>>(), true},
          {claiming<Fields<&ReviewState::order>>(), true}}},
        {"a field twice",
         {{claiming<Fields<&ReviewState::manualStart>>(), true},
          {claiming<Fields<&ReviewState::manualStart>>(), false}}},
        {"a field twice in one list",
         {{claiming<Fields<&ReviewState::order, &ReviewState::order>>(), false}}},
        {"a slice twice", {{claiming<JobSlice>(), true}, {claiming<JobSlice>(), false}}},
        {"a field of a slice claimed whole",
         {{claiming<JobSlice>(), true}, {claiming<Fields<&JobState::status>>(), false}}},
        {"a slice whole after one of its fields",
         {{claiming<Fields<&JobState::status>>(), true}, {claiming<JobSlice>(), false}}},
        {"the count of recordings reviewed is the publisher's own",
         {{claiming<Fields<&DocumentState::reviewCount>>(), false}}},
        // The free field of a claim that failed is not taken by it.
        {"a failed claim of several fields claims none",
         {{claiming<Fields<&JobState::status>>(), true},
          {claiming<Fields<&ReviewState::manualEnd, &JobState::status>>(), false},
          {claiming<Fields<&ReviewState::manualEnd>>(), true}}},
        {"a failed claim of a slice claims nothing of it",
         {{claiming<Fields<&JobState::status>>(), true},
          {claiming<JobSlice>(), false},
          {claiming<Fields<&JobState::busy>>(), true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingPublisher publisher;
        std::vector<std::shared_ptr<void>> held;
        for (const Claim& claim : c.claims) {
            if (claim.succeeds) {
                EXPECT_NO_THROW(held.push_back(claim.make(publisher)));
            } else {
                EXPECT_THROW(claim.make(publisher), std::logic_error);
            }
        }
        // Each controller has its own writers.
        RecordingPublisher other;
        for (const Claim& claim : c.claims) {
            if (claim.succeeds) {
                EXPECT_NO_THROW(held.push_back(claim.make(other)));
            }
        }
    }
}

TEST(StatePublisherTest, ClaimsEndWhenTheFirstOperationBegins) {
    RecordingPublisher publisher;
    const StatePublisher::SliceWriter<JobState> job(publisher);
    { const StatePublisher::Operation operation(publisher); }
    EXPECT_THROW(StatePublisher::SliceWriter<ReviewState>{publisher}, std::logic_error);
    EXPECT_THROW(StatePublisher::FieldWriter<&PlaybackState::isPlaying>{publisher}, std::logic_error);
}

// A writer stays with the part that claimed it: none can be copied or moved away to write
// from elsewhere, or be left behind moved from.
static_assert(!std::is_copy_constructible_v<StatePublisher::SliceWriter<JobState>>);
static_assert(!std::is_move_constructible_v<StatePublisher::SliceWriter<JobState>>);
static_assert(!std::is_move_assignable_v<StatePublisher::SliceWriter<JobState>>);
static_assert(!std::is_move_constructible_v<StatePublisher::FieldWriter<&PlaybackState::isPlaying>>);
static_assert(!std::is_move_assignable_v<StatePublisher::FieldWriter<&PlaybackState::isPlaying>>);

TEST(StatePublisherTest, AWriterPublishesWhatChangedOnceAtTheOperationsEnd) {
    RecordingPublisher publisher;
    StatePublisher::SliceWriter<JobState> job(publisher);
    StatePublisher::FieldWriter<&ReviewState::manualStart> review(publisher);
    {
        const StatePublisher::Operation operation(publisher);
        job.set<&JobState::status>(std::string("一"));
        job.set<&JobState::status>(std::string("二"));
        ++job.edit<&JobState::resultCount>();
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
        job.set<&JobState::status>(std::string("二"));
        review.set<&ReviewState::manualStart>(std::string("5"));
        review.set<&ReviewState::manualStart>(std::string("0"));
    }
    ASSERT_EQ(publisher.announced.size(), 2u);
    EXPECT_FALSE(publisher.announced[1].anySlice());
}

}  // namespace
