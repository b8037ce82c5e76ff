// The detection settings and the preview of an analysis with other settings.

#include "DetectionSettings.h"

namespace talvian {

DetectionSettings::DetectionSettings(StatePublisher& publisher)
    : writes_(publisher.claim<&DetectionState::cutOptions, &DetectionState::preview,
                              &DetectionState::calculating, &DetectionState::issue>()) {}

void DetectionSettings::setCutOptions(CutOptions options) {
    writes_.set<&DetectionState::cutOptions>(std::move(options));
}

void DetectionSettings::clearPreview() {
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
