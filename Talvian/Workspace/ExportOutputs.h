#pragma once
// Where exports go and what the last ones left besides the cut file: the output folder, the
// audio hand-off's information sheet, the channels of the last cut file, whether the last
// delivery was a hand-off package with its timeline file, and the folder of the channel stems.
// They are published in the export slice, and only this part writes them. The sheet closes when
// what it describes may change: the parts that change it (a job's start, an assignment of the
// recording or its project, other detection settings) close it as they do. Main thread.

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
    // Closes it: what it describes may no longer be what it would export.
    void closeHandoffInfo() { setHandoffInfoPresented(false); }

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
    // What this part alone writes of the slices it shares.
    using Writes =
        StatePublisher::FieldWriter<&ExportState::outputFolder, &ExportState::audioHandoffInfoPresented,
                                    &ExportState::exportedAudioChannels, &ExportState::outputIsHandoff,
                                    &ExportState::channelStemsFolder, &ExportState::handoffXMLURL>;
    Writes writes_;
};

}  // namespace talvian
