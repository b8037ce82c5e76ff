// The export's destinations and deliveries, and the closing of the audio hand-off's sheet.

#include "ExportOutputs.h"

#include "OpenDocument.h"

#include <utility>

namespace fs = std::filesystem;

namespace talvian {

ExportOutputs::ExportOutputs(StatePublisher& publisher, const OpenDocument& document)
    : writes_(publisher.claim<&ExportState::outputFolder, &ExportState::audioHandoffInfoPresented,
                              &ExportState::exportedAudioChannels, &ExportState::outputIsHandoff,
                              &ExportState::channelStemsFolder, &ExportState::handoffXMLURL>()),
      document_(document),
      assignmentsSeen_(document.assignments()) {}

void ExportOutputs::setOutputFolder(fs::path folder) {
    writes_.set<&ExportState::outputFolder>(std::move(folder));
}

// ---- The audio hand-off's information sheet

void ExportOutputs::setHandoffInfoPresented(bool shown) {
    writes_.set<&ExportState::audioHandoffInfoPresented>(shown);
}

void ExportOutputs::closeSheetOnChange(const StatePublisher::Started& started) {
    const StatePublisher& now = writes_.publisher();
    // Taken at every publication, so that a sheet shown later is not closed by what went before.
    const std::uint64_t assignments = document_.assignments();
    const bool assigned = assignments != assignmentsSeen_;
    assignmentsSeen_ = assignments;
    // Nearly every publication (a playback tick, a key press) finds the sheet closed.
    if (!now.exports().audioHandoffInfoPresented) return;
    // The number counts the jobs started, so a job that started and ended within the operation
    // still moved it.
    const bool jobStarted = started.job && started.job->number != now.job().number;
    const bool settingsChanged =
        started.detection && !(started.detection->cutOptions == now.detection().cutOptions);
    if (jobStarted || assigned || settingsChanged) setHandoffInfoPresented(false);
}

// ---- What the exports delivered

void ExportOutputs::cutExported(std::optional<std::int64_t> channels) {
    writes_.set<&ExportState::outputIsHandoff>(false);
    writes_.set<&ExportState::exportedAudioChannels>(channels);
    writes_.set<&ExportState::channelStemsFolder>(std::nullopt);
}

void ExportOutputs::stemsExported(fs::path folder) {
    writes_.set<&ExportState::channelStemsFolder>(std::optional<fs::path>(std::move(folder)));
}

void ExportOutputs::handoffExported(fs::path timeline) {
    writes_.set<&ExportState::handoffXMLURL>(std::optional<fs::path>(std::move(timeline)));
    writes_.set<&ExportState::outputIsHandoff>(true);
}

void ExportOutputs::forgetHandoff() {
    writes_.set<&ExportState::outputIsHandoff>(false);
}

void ExportOutputs::forgetExportedAudio() {
    writes_.set<&ExportState::exportedAudioChannels>(std::nullopt);
    writes_.set<&ExportState::channelStemsFolder>(std::nullopt);
}

}  // namespace talvian
