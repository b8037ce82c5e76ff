#pragma once
// The recording open in the controller and what belongs to it: its source, its project with the
// undo history of the cut list and that of the detection settings, the recovery card of an open
// that failed because of its source, whether a relocated source is still to be saved, and the
// last delivered result. It publishes them in the document slice. Main thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Model/CutMath.h"
#include "StatePublisher.h"

namespace talvian {

class ExportOutputs;

class OpenDocument {
  public:
    // `outputs` closes the audio hand-off's sheet at each assignment of the source or project.
    OpenDocument(StatePublisher& publisher, ExportOutputs& outputs);
    OpenDocument(const OpenDocument&) = delete;
    OpenDocument& operator=(const OpenDocument&) = delete;

    // ==== The recording and its project, as the controller's steps assign them (with what
    //      follows from them: the backup, the preview's length, the export facts). Each one, of
    //      the same value too, closes the audio hand-off's information sheet.
    void setSource(std::optional<std::filesystem::path> source);
    void setProject(std::optional<CutProject> project);
    // The last delivered result (the cut file or the hand-off package folder), as the job that
    // delivered it ends (Job::finishDelivered).
    void delivered(std::filesystem::path output);
    // The last delivered result no longer matches the edit.
    void forgetCutOutput();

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
    // What this part alone writes of the slices it shares.
    using Writes = StatePublisher::FieldWriter<
        &DocumentState::source, &DocumentState::project, &DocumentState::cutHistoryRevision,
        &DocumentState::optionPast, &DocumentState::optionFuture, &DocumentState::projectRecovery,
        &DocumentState::recoveryCount, &DocumentState::sourceLocationNeedsSaving, &DocumentState::cutOutput>;
    Writes writes_;
    // Up to CutHistory::kLimit whole cut lists: kept beside the slice, which publishes only their
    // revision, so that no operation copies and compares them.
    CutHistory cutHistory_;
    ExportOutputs& outputs_;
};

}  // namespace talvian
