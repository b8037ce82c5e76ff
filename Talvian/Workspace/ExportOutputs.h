#pragma once
// Where exports go and what the last ones left besides the cut file: the output folder, the
// audio hand-off's information sheet, the channels of the last cut file, whether the last
// delivery was a hand-off package with its timeline file, and the folder of the channel stems.
// They are published in the export slice, and only this part writes them. The sheet closes when
// something changes under it, whatever the operation. Main thread.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "StatePublisher.h"
#include "WorkspaceState.h"

namespace talvian {

class ExportOutputs {
  public:
    explicit ExportOutputs(StatePublisher& publisher);
    ExportOutputs(const ExportOutputs&) = delete;
    ExportOutputs& operator=(const ExportOutputs&) = delete;

    // The folder exports go to.
    void setOutputFolder(std::filesystem::path folder);

    // ==== The audio hand-off's information sheet
    // Shows or closes it (its own command).
    void setHandoffInfoPresented(bool shown);
    // Closes a shown sheet when the operation that is being published (from `started`) started
    // a job (even one that ended within it), or changed the source, the project or the detection
    // settings: what the sheet describes is no longer what it would export. Run by the publisher
    // at every publication; the project is compared only while the sheet is shown.
    void closeSheetOnChange(const StatePublisher::Started& started);

    // ==== What the exports delivered
    // A cut file with `channels` (none: unknown): it is the last output, no stems of it yet.
    void cutExported(std::optional<std::int64_t> channels);
    // The channel stems of the last cut file, in `folder`.
    void stemsExported(std::filesystem::path folder);
    // A hand-off package whose timeline file is `timeline`: it is the last output.
    void handoffExported(std::filesystem::path timeline);
    // The last output is no hand-off package any more (the project now points elsewhere).
    void forgetHandoff();
    // The channels and stems of the last export belong to a recording no longer open.
    void forgetExportedAudio();

  private:
    // What this part alone writes.
    using Writes = StatePublisher::Writer<&ExportState::outputFolder, &ExportState::audioHandoffInfoPresented,
                                          &ExportState::exportedAudioChannels, &ExportState::outputIsHandoff,
                                          &ExportState::channelStemsFolder, &ExportState::handoffXMLURL>;
    Writes writes_;
};

}  // namespace talvian
