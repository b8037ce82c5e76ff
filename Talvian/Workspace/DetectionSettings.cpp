// The detection settings and the preview of an analysis with other settings.

#include "DetectionSettings.h"

#include "ExportOutputs.h"

namespace talvian {

// Only the detection slice is written through writes_; outputs_ is kept solely to close the audio
// hand-off's sheet when the cut options change.
DetectionSettings::DetectionSettings(StatePublisher& publisher, ExportOutputs& outputs)
    : writes_(publisher), outputs_(outputs) {}

void DetectionSettings::setCutOptions(CutOptions options) {
    // Options equal to the published ones return before any write, so setting the same options
    // again neither rewrites the slice nor closes the hand-off sheet.
    if (options == writes_.publisher().detection().cutOptions) return;
    writes_.set<&DetectionState::cutOptions>(std::move(options));
    outputs_.closeHandoffInfo();
}

void DetectionSettings::clearPreview() {
    // All three preview fields are reset together, so afterwards no result, no failure and no
    // running calculation remain.
    writes_.set<&DetectionState::calculating>(false);
    writes_.set<&DetectionState::preview>(std::nullopt);
    writes_.set<&DetectionState::issue>(std::nullopt);
}

void DetectionSettings::beginPreview() {
    writes_.set<&DetectionState::calculating>(true);
}

void DetectionSettings::previewCalculated(CutProject project) {
    writes_.set<&DetectionState::calculating>(false);
    writes_.set<&DetectionState::preview>(std::optional(std::move(project)));
}

void DetectionSettings::previewFailed(std::string issue) {
    writes_.set<&DetectionState::calculating>(false);
    writes_.set<&DetectionState::issue>(std::optional(std::move(issue)));
}

}  // namespace talvian
