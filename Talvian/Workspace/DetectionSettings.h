#pragma once
// The detection settings in force and the preview of an analysis with other settings: the
// preview's result or failure, and whether one is being calculated. It writes the detection
// slice whole; the controller's loader runs the preview and reports through the preview verbs. The
// settings' undo history belongs to the document. Main thread.

#include <string>

#include "StatePublisher.h"
#include "WorkspaceState.h"

namespace talvian {

class ExportOutputs;

class DetectionSettings {
  public:
    // `outputs` closes the audio hand-off's sheet when the settings change.
    DetectionSettings(StatePublisher& publisher, ExportOutputs& outputs);

    // The settings the next analysis uses. Other settings close the audio hand-off's sheet: the
    // next analysis may find other pauses than the ones it describes.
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
    StatePublisher::SliceWriter<DetectionState> writes_;
    ExportOutputs& outputs_;
};

}  // namespace talvian
