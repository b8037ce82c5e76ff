// Review order, navigation and batch selection.

#include <algorithm>

#include "WorkspaceInternals.h"

namespace talvian {

namespace {

// Longest first; ties by start, end, then the UUID text so that the order is total.
bool longerFirst(const CutRegion& a, const CutRegion& b) {
    // A region whose end lies before its start counts as zero long instead of negative, so it
    // sorts after every region with real length.
    const double lengthA = std::max(0.0, a.end - a.start);
    const double lengthB = std::max(0.0, b.end - b.start);
    // Equal lengths fall through to start, end and id text, so two distinct regions are never left
    // unordered.
    if (lengthA != lengthB) return lengthA > lengthB;
    if (a.start != b.start) return a.start < b.start;
    if (a.end != b.end) return a.end < b.end;
    return a.id.string() < b.id.string();
}

// How many places in the review list rewindReview steps back: from index 5 it goes to 2, and from
// index 1 it clamps to 0.
constexpr std::size_t kRewindSteps = 3;

}  // namespace

// Returns a copy of the project's pauses: chronological keeps the project's own order, and
// longestFirst stable-sorts it with longerFirst, so the same cuts always give the same list.
std::vector<CutRegion> Workspace::reviewCuts() const {
    if (!document().project) return {};
    auto list = document().project->cuts;
    if (review().order == ReviewOrder::longestFirst) std::stable_sort(list.begin(), list.end(), longerFirst);
    return list;
}

// Gives the reviewed pause's place in reviewCuts() order, or nothing when there is no project, no
// reviewed pause or its id is no longer among the cuts.
std::optional<std::size_t> Workspace::reviewIndex() const {
    const auto& project = document().project;
    if (!review().reviewID || !project) return std::nullopt;
    const auto& cuts = project->cuts;
    const auto found = std::find_if(cuts.begin(), cuts.end(),
                                    [this](const CutRegion& r) { return r.id == *review().reviewID; });
    if (found == cuts.end()) return std::nullopt;
    const auto at = static_cast<std::size_t>(found - cuts.begin());
    if (review().order == ReviewOrder::chronological) return at;
    // Its place in the stable sort of reviewCuts(), counted instead of sorted (the guards ask
    // at the end of every operation): the pauses that sort before it, and the equal ones
    // that stand before it.
    std::size_t before = 0;
    // Example: lengths 2, 5, 2 with the third reviewed give 2: the 5 sorts first, and the first 2
    // comes before it on start. The i < at test ranks equal entries the way stable_sort keeps
    // them.
    for (std::size_t i = 0; i < cuts.size(); ++i)
        if (i != at && (longerFirst(cuts[i], *found) || (i < at && !longerFirst(*found, cuts[i])))) ++before;
    return before;
}

std::optional<CutRegion> Workspace::reviewCut() const {
    if (!review().reviewID || !document().project) return std::nullopt;
    for (const auto& region : document().project->cuts)
        if (region.id == *review().reviewID) return region;
    return std::nullopt;
}

// Review needs an idle job, a finished analysis, a ready preview and at least one pause.
bool Workspace::Internals::canReview() const {
    return !job().busy && !needsAnalysis() && playback().previewReady && document().project &&
           !document().project->cuts.empty();
}

bool Workspace::Internals::canReviewNext() const {
    if (!canReview()) return false;
    const auto index = owner.reviewIndex();
    // With nothing reviewed the next place is 0, so any pause is enough. The review list holds
    // exactly the project's cuts, so their count bounds its places.
    return (index ? *index + 1 : 0) < document().project->cuts.size();
}

bool Workspace::Internals::canSelectBatch() const {
    return !job().busy && !needsAnalysis() && batchSelectable();
}

bool Workspace::Internals::batchSelectable() const {
    // A live edge drag blocks selection so that the set cannot change under the dragged boundary.
    return !waveform().boundaryDrag && document().project && !document().project->cuts.empty();
}

bool Workspace::Internals::canApplyBatch() const {
    return !job().busy && !needsAnalysis() && batchApplies();
}

bool Workspace::Internals::batchApplies() const {
    return review().batchMode && batchSelectable() && !review().batchIDs.empty();
}

// Keeping has to change at least one selected pause that is now marked for removal; canDeleteBatch
// needs one that is not.
bool Workspace::Internals::canKeepBatch() const {
    return canApplyBatch() &&
           std::any_of(document().project->cuts.begin(), document().project->cuts.end(),
                       [this](const CutRegion& r) { return review().batchIDs.contains(r.id) && r.remove; });
}

bool Workspace::Internals::canDeleteBatch() const {
    return canApplyBatch() &&
           std::any_of(document().project->cuts.begin(), document().project->cuts.end(),
                       [this](const CutRegion& r) { return review().batchIDs.contains(r.id) && !r.remove; });
}

void Workspace::setReviewOrder(ReviewOrder order) {
    const Operation operation(*this);
    // Choosing the order already in use does nothing, so the audition is not stopped.
    if (job().busy || d_->needsAnalysis() || order == review().order) return;
    stopAudition(true);
    d_->reviewSelection_.setOrder(order);
    d_->reconcileReview();
}

void Workspace::moveReview(int step) {
    const Operation operation(*this);
    // Only single steps are accepted; any other step is ignored.
    if (!d_->canReview() || (step != 1 && step != -1)) return;
    const auto index = reviewIndex();
    // With nothing reviewed the start is -1, so step 1 reaches the first pause and step -1 falls
    // outside and does nothing.
    const long long target = (index ? static_cast<long long>(*index) : -1) + step;
    const auto list = reviewCuts();
    if (target < 0 || target >= static_cast<long long>(list.size())) return;
    audition(list[static_cast<std::size_t>(target)].id, AuditionMode::original);
}

void Workspace::rewindReview() {
    const Operation operation(*this);
    const auto list = reviewCuts();
    if (!d_->canReview() || list.empty()) return;
    const auto index = reviewIndex();
    // With nothing reviewed, or fewer than three places before it, the rewind goes to the first
    // pause.
    const std::size_t target = index && *index >= kRewindSteps ? *index - kRewindSteps : 0;
    audition(list[target].id, AuditionMode::original);
}

void Workspace::Internals::reconcileReview() {
    // A pause that is gone can no longer be revealed: nothing else follows from dropping it.
    reviewSelection_.keepWithin(document().project);
}

void Workspace::beginBatchSelection() {
    const Operation operation(*this);
    if (!d_->canSelectBatch()) return;
    stopAudition(true);
    d_->pausePlayer();
    d_->reviewSelection_.beginBatch();
}

// A plain click reviews the row and seeks the preview to its start. Additive or extending clicks
// switch to batch mode and toggle or extend the selection.
void Workspace::selectCutRow(const Uuid& id, bool additive, bool extend) {
    const Operation operation(*this);
    if (!d_->canSelectBatch()) return;
    const auto& cuts = document().project->cuts;
    const auto region =
        std::find_if(cuts.begin(), cuts.end(), [&id](const CutRegion& r) { return r.id == id; });
    if (region == cuts.end()) return;
    if (review().batchMode || additive || extend) {
        if (!review().batchMode) {
            // Read before beginBatchSelection, so the pause under review before the batch began
            // seeds the selection and becomes its anchor.
            const auto reviewed = review().reviewID;
            beginBatchSelection();
            if (reviewed) {
                std::set<Uuid> selection = review().batchIDs;
                selection.insert(*reviewed);
                d_->reviewSelection_.selectBatch(std::move(selection), reviewed);
            }
        }
        toggleBatchCut(id, extend);
        return;
    }
    const double start = region->start;
    stopAudition(true);
    d_->pausePlayer();
    d_->setReviewID(id);
    d_->seek(start, false);
}

void Workspace::toggleBatchCut(const Uuid& id, bool extend) {
    const Operation operation(*this);
    if (!review().batchMode || !d_->canSelectBatch()) return;
    const auto list = reviewCuts();
    auto position = [&list](const Uuid& target) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i].id == target) return i;
        return std::nullopt;
    };
    const auto at = position(id);
    if (!at) return;
    std::set<Uuid> selection = review().batchIDs;
    // Extending fills the inclusive range between the anchor and the clicked row in review-list
    // order, so anchor 4 and row 1 add places 1 through 4. The anchor stays where it was.
    if (extend && review().batchAnchor) {
        if (const auto anchor = position(*review().batchAnchor)) {
            for (std::size_t i = std::min(*anchor, *at); i <= std::max(*anchor, *at); ++i)
                selection.insert(list[i].id);
            d_->reviewSelection_.selectBatch(std::move(selection));
            return;
        }
    }
    // erase returns 0 when the id is absent, so one call toggles the row, and the clicked row
    // becomes the new anchor.
    if (!selection.erase(id)) selection.insert(id);
    d_->reviewSelection_.selectBatch(std::move(selection), id);
}

void Workspace::selectAllBatch() {
    const Operation operation(*this);
    if (!review().batchMode || !d_->canSelectBatch()) return;
    std::set<Uuid> selection;
    for (const auto& region : document().project->cuts) selection.insert(region.id);
    // canSelectBatch guarantees at least one pause, so front() exists. An existing anchor is kept;
    // otherwise the first pause in review order becomes the anchor.
    const std::optional<Uuid> anchor = review().batchAnchor ? review().batchAnchor : reviewCuts().front().id;
    d_->reviewSelection_.selectBatch(std::move(selection), anchor);
}

void Workspace::clearBatchSelection() {
    const Operation operation(*this);
    if (!review().batchMode || !d_->canSelectBatch()) return;
    d_->reviewSelection_.clearBatch();
}

// Unlike the other batch commands, this one has no guard, so leaving batch mode works even while a
// job runs.
void Workspace::resetBatchSelection() {
    const Operation operation(*this);
    d_->reviewSelection_.endBatch();
}

}  // namespace talvian
