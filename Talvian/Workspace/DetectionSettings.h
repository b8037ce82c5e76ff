#pragma once
// The detection settings in force and the preview of an analysis with other settings: the
// preview's result or failure, and whether one is being calculated. It publishes the detection
// slice; the controller's loader runs the preview and reports through the preview verbs. The
// settings' undo history belongs to the document. Main thread.

#include <string>

#include "StatePublisher.h"
#include "WorkspaceState.h"

namespace talvian {

class DetectionSettings {
  public:
    explicit DetectionSettings(StatePublisher& publisher);

    // The settings the next analysis uses.
    void setCutOptions(CutOptions options);

    // ==== The preview
    // No preview, no failure, nothing calculating.
    void clearPreview();
    // A preview is being calculated.
    void beginPreview();
    // The preview's analysis ended with `project`, or failed as `issue` says.
    void previewCalculated(CutProject project);
    void previewFailed(std::string issue);

  private:
    // What this part alone writes.
    using Writes = StatePublisher::Writer<&DetectionState::cutOptions, &DetectionState::preview,
                                          &DetectionState::calculating, &DetectionState::issue>;
    Writes writes_;
};

}  // namespace talvian
