// The review selection after an edit: what the project no longer holds leaves the reviewed pause,
// the batch and its anchor, and nothing else does.

#include <gtest/gtest.h>

#include <QObject>

#include <optional>
#include <set>
#include <vector>

#include "Workspace/ReviewSelection.h"

using namespace talvian;

namespace {

// A publisher that announces nothing and has no guards, enough for a ReviewSelection to write its
// slice into.
class Publisher final : public StatePublisher {
  public:
    Publisher() : StatePublisher(receiver_) {}
    // The destructor body runs before receiver_ is destroyed, so publishing stops while it still
    // exists.
    ~Publisher() { stopPublishing(); }

  protected:
    WorkspaceGuards computeGuards() const override { return {}; }
    void announce(const Changes&) override {}

  private:
    QObject receiver_;
};

TEST(ReviewSelectionTest, AnEditDropsOnlyThePausesItRemoved) {
    // Three pauses each with an id: a and b removed, c kept. The project after the edit holds only
    // a and c.
    const std::vector<CutRegion> cuts{{1, 2, true}, {3, 4, true}, {5, 6, false}};
    const Uuid a = cuts[0].id, b = cuts[1].id, c = cuts[2].id;
    CutProject withoutB;
    withoutB.cuts = {cuts[0], cuts[2]};
    struct Case {
        const char* name;
        std::optional<Uuid> reviewed;
        std::set<Uuid> batch;
        std::optional<Uuid> anchor;
        std::optional<CutProject> project;
        std::optional<Uuid> reviewedAfter;
        std::set<Uuid> batchAfter;
        std::optional<Uuid> anchorAfter;
    };
    // The anchor leaves when its pause leaves or when the batch ends up empty; with no project
    // every id leaves.
    const Case cases[] = {
        {"all kept", a, {a, c}, c, withoutB, a, {a, c}, c},
        {"the anchor stays while others go", b, {a, b, c}, a, withoutB, std::nullopt, {a, c}, a},
        {"the anchor goes while others stay", c, {a, b}, b, withoutB, c, {a}, std::nullopt},
        {"an anchor without a batch goes", a, {}, a, withoutB, a, {}, std::nullopt},
        {"no project holds nothing", a, {a, c}, a, std::nullopt, std::nullopt, {}, std::nullopt},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Publisher publisher;
        ReviewSelection selection(publisher);
        // Each case runs inside one operation, and the reads below see its writes.
        const StatePublisher::Operation operation(publisher);
        selection.review(test.reviewed);
        selection.beginBatch();
        selection.selectBatch(test.batch, test.anchor);
        selection.keepWithin(test.project);
        EXPECT_EQ(publisher.review().reviewID, test.reviewedAfter);
        EXPECT_EQ(publisher.review().batchIDs, test.batchAfter);
        EXPECT_EQ(publisher.review().batchAnchor, test.anchorAfter);
        // Batch mode stays on even when the edit empties the batch.
        EXPECT_TRUE(publisher.review().batchMode);
    }
}

}  // namespace
