#pragma once
// The recording open in the controller and what belongs to it: its source, its project with the
// undo history of the cut list and that of the detection settings, the recovery card of an open
// that failed because of its source, whether a relocated source is still to be saved, the last
// delivered result, and why the source could not be read. It publishes them in the document
// slice (the read issue in the playback slice). Main thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Model/CutMath.h"
#include "StatePublisher.h"

namespace talvian {

class OpenDocument {
  public:
    explicit OpenDocument(StatePublisher& publisher);
    OpenDocument(const OpenDocument&) = delete;
    OpenDocument& operator=(const OpenDocument&) = delete;

    // ==== The recording and its project, as the controller's steps assign them (with what
    //      follows from them: the backup, the preview's length, the export facts).
    void setSource(std::optional<std::filesystem::path> source);
    void setProject(std::optional<CutProject> project);
    // Counts the assignments of the source and of the project, of the same value too: each one
    // closes the audio hand-off's information sheet (ExportOutputs).
    std::uint64_t assignments() const { return assignments_; }
    // Why the source cannot be read (a read that timed out); none clears it.
    void setSourceReadIssue(std::optional<std::string> issue);
    // The last delivered result (the cut file or the hand-off package folder); none once it no
    // longer matches the edit.
    void setCutOutput(std::optional<std::filesystem::path> output);

    // ==== The cut list's undo history; each change counts in DocumentState::cutHistoryRevision.
    const CutHistory& cutHistory() const { return cutHistory_; }
    // One edit of the cut list from `before` to `after`.
    void recordCuts(const std::vector<CutRegion>& before, const std::vector<CutRegion>& after);
    // The list an undo (or a redo) restores, `current` going to the other side; none when there
    // is nothing to restore (and nothing changes).
    std::optional<std::vector<CutRegion>> stepCuts(bool undo, const std::vector<CutRegion>& current);
    // Forgets every step (a new project).
    void resetCutHistory();

    // ==== The detection settings' undo history.
    // Settings replaced by others: `before` goes into the past (its oldest beyond 50 dropped),
    // and the redo side is cleared.
    void recordOptions(const CutOptions& before);
    // The settings an undo (or a redo) returns to, `current` going to the other side. Only when
    // that side holds some (DocumentState::optionPast, optionFuture).
    CutOptions stepOptions(bool undo, const CutOptions& current);
    void clearOptionHistory();

    // ==== The source's place
    // The recovery card of an open that failed because of its source; a card where none was up
    // is a new one to read out (DocumentState::recoveryCount).
    void showRecovery(ProjectRecovery recovery);
    void dismissRecovery();
    void setSourceLocationNeedsSaving(bool value);

  private:
    // What this part alone writes.
    using Writes =
        StatePublisher::Writer<&DocumentState::source, &DocumentState::project,
                               &DocumentState::cutHistoryRevision, &DocumentState::optionPast,
                               &DocumentState::optionFuture, &DocumentState::projectRecovery,
                               &DocumentState::recoveryCount, &DocumentState::sourceLocationNeedsSaving,
                               &DocumentState::cutOutput, &PlaybackState::sourceReadIssue>;
    Writes writes_;
    // Up to CutHistory::kLimit whole cut lists: kept beside the slice, which publishes only their
    // revision, so that no operation copies and compares them.
    CutHistory cutHistory_;
    std::uint64_t assignments_ = 0;
};

}  // namespace talvian
