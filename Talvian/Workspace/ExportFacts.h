#pragma once
// What the export knows beside the project: the export panel's facts of the source (its audio
// format, once per source, and a video's codecs, anew at every showing), each read in the
// background by a loader that a newer request replaces, and the cut file the last export
// delivered, which the stems split. The facts are published in the export slice, with the audio
// container chosen, and only this part writes them. Main thread.
//
// With the real reads the source is probed once: one whole ffprobe answer gives the audio format,
// the layout of a sound of many channels and the codecs (at a later showing too), and travels on
// to the disk-space check and the export. Each uses it only while the source is still the version
// it describes (the same device, inode, size, modification and change times); otherwise it reads
// the source again.

#include <filesystem>
#include <functional>
#include <optional>
#include <utility>

#include "BackgroundLoader.h"
#include "Model/AudioStreamInfo.h"
#include "Model/SourceVersion.h"
#include "Process/MediaProbe.h"
#include "StatePublisher.h"
#include "WorkspaceState.h"

namespace talvian {

class ExportFacts {
  public:
    // The source the panel describes as it stands (Workspace::exportAudioSource).
    using Source = std::function<std::optional<std::filesystem::path>()>;
    // Runs `read` on the controller's pool; the step it returns runs on the main thread as an
    // operation of its own, while the controller exists.
    using Background = std::function<void(std::function<std::function<void()>()> read)>;
    // The reads of the source's audio format and codecs (Workspace::AudioInfoReader and
    // CodecReader); any thread.
    using AudioInfoReader =
        std::function<AudioStreamInfo(const std::filesystem::path&, const CancellationToken&)>;
    using CodecReader = std::function<CodecStreams(const std::filesystem::path&, const CancellationToken&)>;

    ExportFacts(StatePublisher& publisher, Source source, Background background);

    // The reads; the source's one whole answer (MediaProbe::probeFile) until a test sets its own,
    // which reads that fact alone (the codecs then with CodecProbe::read while the answer is not
    // at hand). An empty reader keeps the one in place.
    void setAudioInfoReader(AudioInfoReader reader);
    void setCodecReader(CodecReader reader);

    // ==== The panel's facts
    // Reads the facts of the panel's source (none clears them): its audio format unless already
    // read for that source, which ends with audioInfoLoading off, then a video's codecs.
    void read();
    // Stops both reads; the facts read stay.
    void cancel();
    // Stops the reads without a word (teardown and quit).
    void stopReads();
    // Drops the facts of the previous source and stops their reads.
    void reset();
    // The whole answer the panel read about `source`, when it read one bound to a version.
    std::optional<ProbedFile> probed(const std::filesystem::path& source) const;

    // ==== The audio container of the next export of a sound alone (a video keeps its sound in M4A).
    void setAudioOutputFormat(AudioOutputFormat format);

    // ==== The delivered cut file
    // The file the last export delivered, as it was delivered (none: its facts are unknown).
    void noteDelivered(const std::filesystem::path& file, std::optional<KnownVersion> version);
    // The version of `file` as delivered, when it is the last export's.
    std::optional<KnownVersion> delivered(const std::filesystem::path& file) const;

  private:
    // Starts the codec read of the panel's source when it is a video.
    void readCodecs();
    // Chooses WAV for a sound alone whose layout only WAV keeps, while M4A is chosen.
    void preferCarryingFormat();

    // What this part alone writes of the slices it shares.
    using Writes = StatePublisher::FieldWriter<&ExportState::audioInfo, &ExportState::audioInfoLoading,
                                               &ExportState::audioInfoIssue, &ExportState::soundFormat,
                                               &ExportState::codecs, &ExportState::audioOutputFormat>;

    Writes writes_;
    StatePublisher& publisher_;
    Source source_;
    Background background_;
    AudioInfoReader audioInfoReader_;
    CodecReader codecReader_;
    BackgroundLoader audioLoader_{std::chrono::milliseconds(0)};
    BackgroundLoader codecLoader_{std::chrono::milliseconds(0)};
    // The source the audio facts were read from, and its whole answer (none with a test's reader).
    std::optional<std::filesystem::path> audioInfoSource_;
    std::optional<ProbedFile> probed_;
    std::optional<std::pair<std::filesystem::path, KnownVersion>> delivered_;
};

}  // namespace talvian
