#pragma once
// What the person has picked out for review: the order of the review list, the reviewed pause,
// the batch selection with its anchor, and the typed manual range. It writes the review slice whole;
// the controller decides when to change it, and the verbs change together what goes together (a
// batch starts and ends empty; what an edit removed leaves the selections at once). Main thread.

#include <optional>
#include <set>
#include <string>

#include "Model/CutProject.h"
#include "StatePublisher.h"
#include "Support/Uuid.h"
#include "WorkspaceState.h"

namespace talvian {

class ReviewSelection {
  public:
    explicit ReviewSelection(StatePublisher& publisher);

    // ==== The review list
    void setOrder(ReviewOrder order);
    // Reviews the pause `id` (none: no pause); true when that is another pause than before.
    bool review(std::optional<Uuid> id);
    // Drops from the review and the batch selection every pause `project` no longer holds, and
    // the batch's anchor when its pause goes; all of them without a project.
    void keepWithin(const std::optional<CutProject>& project);

    // ==== The batch selection
    // Batch mode on with nothing selected.
    void beginBatch();
    // Batch mode off with nothing selected.
    void endBatch();
    // Nothing selected; batch mode stays as it is.
    void clearBatch();
    // Selects `ids` (replacing the selection); the anchor stays.
    void selectBatch(std::set<Uuid> ids);
    // Selects `ids` (replacing the selection) and anchors a later extension at `anchor`.
    void selectBatch(std::set<Uuid> ids, std::optional<Uuid> anchor);

    // ==== The typed manual range, as typed; true when the text changed.
    bool setManualStart(std::string text);
    bool setManualEnd(std::string text);

  private:
    const ReviewState& state() const { return writes_.publisher().review(); }

    StatePublisher::SliceWriter<ReviewState> writes_;
};

}  // namespace talvian
