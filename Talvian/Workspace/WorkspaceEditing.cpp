// Cut editing: every change of the cut list goes through applyCuts, one undo step each.

#include <algorithm>

#include "Support/Localization.h"
#include "WorkspaceInternals.h"

namespace talvian {

// Assumes a project is open, because it reads document().project without a check. It returns false
// and changes nothing when the list is unchanged or the window will not end text editing.
// Otherwise the old and new lists become one cut undo step, and the option history is emptied
// first.
bool Workspace::Internals::applyCuts(std::vector<CutRegion> list) {
    // An identical list leaves no empty undo step behind.
    if (list == document().project->cuts) return false;
    // This refusal comes before the drag, the audition or any history is touched, so a refused
    // edit leaves everything as it was.
    if (window_ && !window_->endTextEditing()) return false;
    waveformSession_.endBoundaryDrag();
    owner.stopAudition(true);
    openDocument_.clearOptionHistory();
    openDocument_.recordCuts(document().project->cuts, list);
    CutProject edited = *document().project;
    edited.cuts = std::move(list);
    setProjectAndBackUp(std::move(edited));
    // Reconciled only after the edited project is in place, so the review is checked against the
    // new list.
    reconcileReview();
    openDocument_.forgetCutOutput();
    job_.setStatus(L("剪辑已调整，可撤销或继续试听。"));
    return true;
}

// An unknown id does nothing. The review moves to the flipped cut before the edit is applied, so
// reconcileReview sees that cut as the reviewed one.
void Workspace::Internals::flipCut(const Uuid& id) {
    auto list = document().project->cuts;
    const auto region =
        std::find_if(list.begin(), list.end(), [&id](const CutRegion& r) { return r.id == id; });
    if (region == list.end()) return;
    setReviewID(id);
    region->remove = !region->remove;
    applyCuts(std::move(list));
}

void Workspace::toggleCut(const Uuid& id) {
    const Operation operation(*this);
    if (job().busy || d_->needsAnalysis()) return;
    d_->flipCut(id);
}

void Workspace::toggleReviewCut() {
    const Operation operation(*this);
    if (job().busy || d_->needsAnalysis()) return;
    if (auto current = reviewCut()) d_->flipCut(current->id);
}

void Workspace::toggleSelectedCuts() {
    const Operation operation(*this);
    // The key's one check: what it reaches below is the edit itself.
    if (job().busy || d_->needsAnalysis()) return;
    // Without a batch to apply, the key acts on the reviewed cut alone.
    if (!d_->batchApplies()) {
        if (auto current = reviewCut()) d_->flipCut(current->id);
        return;
    }
    // Every batch cut already removed leads to applyToBatch(false), which keeps them all. If any
    // batch cut is kept, all of them are removed.
    bool allRemoved = true;
    for (const auto& region : document().project->cuts)
        if (review().batchIDs.contains(region.id) && !region.remove) allRemoved = false;
    d_->applyToBatch(!allRemoved);
}

void Workspace::setAllCuts(bool remove) {
    const Operation operation(*this);
    if (job().busy || d_->needsAnalysis()) return;
    auto list = document().project->cuts;
    for (auto& region : list) region.remove = remove;
    // The status the edit set is the batch's result.
    if (d_->applyCuts(std::move(list))) d_->job_.setResultStatus(job().status);
}

bool Workspace::applyBatch(bool remove) {
    const Operation operation(*this);
    if (!d_->canApplyBatch()) return false;
    return d_->applyToBatch(remove);
}

// Only cuts whose flag really changes are counted. For a batch of four with one already removed
// and remove true, count is 3. A count of 0 returns false before the player is paused.
bool Workspace::Internals::applyToBatch(bool remove) {
    auto list = document().project->cuts;
    long long count = 0;
    for (auto& region : list) {
        if (review().batchIDs.contains(region.id) && region.remove != remove) {
            region.remove = remove;
            ++count;
        }
    }
    if (count == 0) return false;
    pausePlayer();
    // A text field that keeps the focus refuses the edit: nothing is reported as done.
    if (!applyCuts(std::move(list))) return false;
    job_.setResultStatus(L("已将所选中的 %@ 段设为%@，可一次撤销。", count, remove ? L("删除") : L("保留")));
    return true;
}

bool Workspace::adjustCut(const Uuid& id, double start, double end) {
    const Operation operation(*this);
    if (job().busy || d_->needsAnalysis() || !document().project) return false;
    // The new bounds are checked against the source duration before the list is copied.
    if (!CutAdjustmentState::valid(start, end, document().project->info.duration)) return false;
    auto list = document().project->cuts;
    const auto region =
        std::find_if(list.begin(), list.end(), [&id](const CutRegion& r) { return r.id == id; });
    if (region == list.end()) return false;
    region->start = start;
    region->end = end;
    d_->setReviewID(id);
    // Moving a boundary can change the order of the cuts, so the list is sorted again by start.
    // Equal starts keep their earlier order.
    std::stable_sort(list.begin(), list.end(),
                     [](const CutRegion& a, const CutRegion& b) { return a.start < b.start; });
    return d_->applyCuts(std::move(list));
}

// The text field's own undo comes first, then the option history, then the cut history.
void Workspace::undoInContext() {
    const Operation operation(*this);
    if (d_->window_ && d_->window_->undoTextEditing()) return;
    if (d_->canUndoOptions()) {
        d_->stepOptionHistory(true);
        return;
    }
    undoCut();
}

void Workspace::redoInContext() {
    const Operation operation(*this);
    if (d_->window_ && d_->window_->redoTextEditing()) return;
    if (d_->canRedoOptions()) {
        d_->stepOptionHistory(false);
        return;
    }
    redoCut();
}

bool Workspace::Internals::canUndoCut() const {
    return !job().busy && !needsAnalysis() && openDocument_.cutHistory().canUndo();
}
bool Workspace::Internals::canRedoCut() const {
    return !job().busy && !needsAnalysis() && openDocument_.cutHistory().canRedo();
}

void Workspace::undoCut() {
    const Operation operation(*this);
    d_->stepCutHistory(true);
}

void Workspace::redoCut() {
    const Operation operation(*this);
    d_->stepCutHistory(false);
}

void Workspace::Internals::stepCutHistory(bool undo) {
    // The drag ends even when no step is possible.
    waveformSession_.endBoundaryDrag();
    if (!(undo ? canUndoCut() : canRedoCut()) || !document().project) return;
    auto restored = openDocument_.stepCuts(undo, document().project->cuts);
    // When stepCuts gives no list back, the project is left untouched.
    if (!restored) return;
    // The pause the step brought back, named with the result wherever the keyboard is.
    const auto changed = CutMath::soleChange(document().project->cuts, *restored);
    // This mirrors applyCuts but records nothing, since the step itself is already the history.
    openDocument_.clearOptionHistory();
    owner.stopAudition(true);
    CutProject edited = *document().project;
    edited.cuts = std::move(*restored);
    setProjectAndBackUp(std::move(edited));
    reconcileReview();
    openDocument_.forgetCutOutput();
    job_.setResultStatus(undo ? L("已撤销上一步剪辑。") : L("已重做剪辑。"), changed);
}

}  // namespace talvian
