// The review order, the reviewed pause, the batch selection and the typed manual range.

#include "ReviewSelection.h"

#include <algorithm>

namespace talvian {

// Constructing writes_ claims the whole review slice, so a second ReviewSelection on the same
// publisher, or one made after the first operation, throws.
ReviewSelection::ReviewSelection(StatePublisher& publisher) : writes_(publisher) {}

void ReviewSelection::setOrder(ReviewOrder order) {
    writes_.set<&ReviewState::order>(order);
}

bool ReviewSelection::review(std::optional<Uuid> id) {
    // The comparison gives the caller its answer; set alone would also skip an equal value but
    // tells nothing.
    if (id == state().reviewID) return false;
    writes_.set<&ReviewState::reviewID>(std::move(id));
    return true;
}

void ReviewSelection::keepWithin(const std::optional<CutProject>& project) {
    // Without a project, holds is false for every id, so the reviewed pause and the batch are both
    // emptied.
    auto holds = [&project](const Uuid& id) {
        return project && std::any_of(project->cuts.begin(), project->cuts.end(),
                                      [&id](const CutRegion& region) { return region.id == id; });
    };
    if (state().reviewID && !holds(*state().reviewID)) review(std::nullopt);
    // Nothing to keep is the common case (no batch selection): no set is built then.
    if (state().batchIDs.empty()) return writes_.set<&ReviewState::batchAnchor>(std::nullopt);
    // Kept ids follow the project's cut order, and only ids already selected survive.
    std::set<Uuid> kept;
    if (project)
        for (const auto& region : project->cuts)
            if (state().batchIDs.contains(region.id)) kept.insert(region.id);
    writes_.set<&ReviewState::batchIDs>(std::move(kept));
    // This reads the filtered batchIDs: for a batch {a, b} anchored at b in a project holding only
    // a, the batch becomes {a} and the anchor is cleared.
    if (state().batchAnchor && !state().batchIDs.contains(*state().batchAnchor))
        writes_.set<&ReviewState::batchAnchor>(std::nullopt);
}

void ReviewSelection::beginBatch() {
    writes_.set<&ReviewState::batchMode>(true);
    // The mode is set first, then the selection is emptied, so a new batch never inherits old
    // picks.
    clearBatch();
}

void ReviewSelection::endBatch() {
    writes_.set<&ReviewState::batchMode>(false);
    clearBatch();
}

void ReviewSelection::clearBatch() {
    writes_.set<&ReviewState::batchIDs>(std::set<Uuid>());
    writes_.set<&ReviewState::batchAnchor>(std::nullopt);
}

void ReviewSelection::selectBatch(std::set<Uuid> ids) {
    writes_.set<&ReviewState::batchIDs>(std::move(ids));
}

void ReviewSelection::selectBatch(std::set<Uuid> ids, std::optional<Uuid> anchor) {
    selectBatch(std::move(ids));
    writes_.set<&ReviewState::batchAnchor>(std::move(anchor));
}

bool ReviewSelection::setManualStart(std::string text) {
    // As in review, an unchanged text returns false and writes nothing.
    if (text == state().manualStart) return false;
    writes_.set<&ReviewState::manualStart>(std::move(text));
    return true;
}

bool ReviewSelection::setManualEnd(std::string text) {
    if (text == state().manualEnd) return false;
    writes_.set<&ReviewState::manualEnd>(std::move(text));
    return true;
}

}  // namespace talvian
