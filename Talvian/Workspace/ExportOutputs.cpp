// The export's destinations and deliveries, and the closing of the audio hand-off's sheet.

#include "ExportOutputs.h"

#include <utility>

namespace fs = std::filesystem;

namespace talvian {

// Each setter writes only the export-slice fields listed in Writes; the class holds nothing else.
ExportOutputs::ExportOutputs(StatePublisher& publisher) : writes_(publisher) {}

void ExportOutputs::setOutputFolder(fs::path folder) {
    writes_.set<&ExportState::outputFolder>(std::move(folder));
}

// ---- The audio hand-off's information sheet

void ExportOutputs::setHandoffInfoPresented(bool shown) {
    // Showing and closing both pass through here; closeHandoffInfo calls this with false.
    writes_.set<&ExportState::audioHandoffInfoPresented>(shown);
}

// ---- What the exports delivered

void ExportOutputs::cutExported(std::optional<std::int64_t> channels) {
    // A new cut file becomes the last output, so the hand-off flag goes off and any stems folder
    // is cleared, since stems of an earlier cut do not belong to it.
    writes_.set<&ExportState::outputIsHandoff>(false);
    writes_.set<&ExportState::exportedAudioChannels>(channels);
    writes_.set<&ExportState::channelStemsFolder>(std::nullopt);
}

void ExportOutputs::stemsExported(fs::path folder) {
    // Only the stems folder changes; the channel count and hand-off flag left by cutExported stay.
    writes_.set<&ExportState::channelStemsFolder>(std::optional<fs::path>(std::move(folder)));
}

void ExportOutputs::handoffExported(fs::path timeline) {
    // The channel count and stems folder of an earlier cut are left in place; the flag alone marks
    // the package as the last output.
    writes_.set<&ExportState::handoffXMLURL>(std::optional<fs::path>(std::move(timeline)));
    writes_.set<&ExportState::outputIsHandoff>(true);
}

void ExportOutputs::forgetHandoff() {
    // The timeline path in handoffXMLURL is kept; only the flag goes off.
    writes_.set<&ExportState::outputIsHandoff>(false);
}

void ExportOutputs::forgetExportedAudio() {
    // The hand-off flag and timeline path are not touched here.
    writes_.set<&ExportState::exportedAudioChannels>(std::nullopt);
    writes_.set<&ExportState::channelStemsFolder>(std::nullopt);
}

}  // namespace talvian
