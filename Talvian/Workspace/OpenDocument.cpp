// The open recording, its project and their undo histories.

#include "OpenDocument.h"

#include <utility>

#include "ExportOutputs.h"

namespace fs = std::filesystem;

namespace talvian {

namespace {

// How many earlier detection settings an undo can go back through.
constexpr std::size_t kMaxOptionHistory = 50;

}  // namespace

OpenDocument::OpenDocument(StatePublisher& publisher, ExportOutputs& outputs)
    : writes_(publisher), outputs_(outputs) {}

// ---- The recording and its project

void OpenDocument::setSource(std::optional<fs::path> source) {
    writes_.set<&DocumentState::source>(std::move(source));
    // Whatever it assigns, as an edit that is undone at once does.
    outputs_.closeHandoffInfo();
}

void OpenDocument::setProject(std::optional<CutProject> project) {
    writes_.set<&DocumentState::project>(std::move(project));
    outputs_.closeHandoffInfo();
}

void OpenDocument::delivered(fs::path output) {
    writes_.set<&DocumentState::cutOutput>(std::optional<fs::path>(std::move(output)));
}

void OpenDocument::forgetCutOutput() {
    writes_.set<&DocumentState::cutOutput>(std::nullopt);
}

// ---- The cut list's history

void OpenDocument::recordCuts(const std::vector<CutRegion>& before, const std::vector<CutRegion>& after) {
    // The history is changed in place: copying 50 whole cut lists per edit is too slow.
    cutHistory_.record(before, after);
    ++writes_.edit<&DocumentState::cutHistoryRevision>();
}

std::optional<std::vector<CutRegion>> OpenDocument::stepCuts(bool undo,
                                                             const std::vector<CutRegion>& current) {
    auto restored = undo ? cutHistory_.undo(current) : cutHistory_.redo(current);
    if (restored) ++writes_.edit<&DocumentState::cutHistoryRevision>();
    return restored;
}

void OpenDocument::resetCutHistory() {
    if (!cutHistory_.canUndo() && !cutHistory_.canRedo()) return;
    cutHistory_ = CutHistory();
    ++writes_.edit<&DocumentState::cutHistoryRevision>();
}

// ---- The detection settings' history

void OpenDocument::recordOptions(const CutOptions& before) {
    auto& past = writes_.edit<&DocumentState::optionPast>();
    past.push_back(before);
    if (past.size() > kMaxOptionHistory) past.erase(past.begin());
    writes_.edit<&DocumentState::optionFuture>().clear();
}

CutOptions OpenDocument::stepOptions(bool undo, const CutOptions& current) {
    auto& past = writes_.edit<&DocumentState::optionPast>();
    auto& future = writes_.edit<&DocumentState::optionFuture>();
    auto& from = undo ? past : future;
    auto& to = undo ? future : past;
    const CutOptions target = from.back();
    from.pop_back();
    to.push_back(current);
    return target;
}

void OpenDocument::clearOptionHistory() {
    writes_.set<&DocumentState::optionPast>(std::vector<CutOptions>());
    writes_.set<&DocumentState::optionFuture>(std::vector<CutOptions>());
}

// ---- The source's place

void OpenDocument::showRecovery(ProjectRecovery recovery) {
    // A card that stays up for a retry that failed again is the same card.
    if (!writes_.publisher().document().projectRecovery) ++writes_.edit<&DocumentState::recoveryCount>();
    writes_.set<&DocumentState::projectRecovery>(std::optional<ProjectRecovery>(std::move(recovery)));
}

void OpenDocument::dismissRecovery() {
    writes_.set<&DocumentState::projectRecovery>(std::nullopt);
}

void OpenDocument::setSourceLocationNeedsSaving(bool value) {
    writes_.set<&DocumentState::sourceLocationNeedsSaving>(value);
}

}  // namespace talvian
