// The background reads of the source's audio format and codecs that the export panel
// describes, and the cut file the last export delivered.

#include "ExportFacts.h"

#include <nlohmann/json.hpp>

#include "Export/AudioRenderer.h"
#include "Process/MediaProbe.h"
#include "StatePublisher.h"
#include "Support/Localization.h"

namespace fs = std::filesystem;

namespace talvian {

namespace {

// The sound's format with its layout, judged on a whole answer.
RenderStreamFormat soundOf(const ProbedFile& probed) {
    return AudioRenderer::streamFormatOf(
        MediaProbe::firstStream(MediaProbe::firstAudioAnswer(MediaProbe::parse(probed.answer))));
}

// The codecs judged on the panel's answer while the source is still the version it describes.
std::optional<CodecStreams> answeredCodecs(const fs::path& source, const std::optional<ProbedFile>& probed) {
    try {
        if (probed && probed->version && SourceMetadata::read(source) == *probed->version)
            return CodecProbe::fromWholeAnswer(probed->answer);
    } catch (...) {
        // Read anew.
    }
    return std::nullopt;
}

}  // namespace

ExportFacts::ExportFacts(StatePublisher& publisher, Source source, Background background)
    : writes_(publisher),
      publisher_(publisher),
      source_(std::move(source)),
      background_(std::move(background)) {}

void ExportFacts::setAudioInfoReader(AudioInfoReader reader) {
    if (reader) audioInfoReader_ = std::move(reader);
}

void ExportFacts::setCodecReader(CodecReader reader) {
    if (reader) codecReader_ = std::move(reader);
}

// ---- The panel's facts

void ExportFacts::reset() {
    audioLoader_.cancel();
    codecLoader_.cancel();
    audioInfoSource_.reset();
    probed_.reset();
    writes_.set<&ExportState::audioInfo>(std::nullopt);
    writes_.set<&ExportState::audioInfoLoading>(false);
    writes_.set<&ExportState::audioInfoIssue>(std::nullopt);
    writes_.set<&ExportState::soundFormat>(std::nullopt);
    writes_.set<&ExportState::codecs>(std::nullopt);
}

void ExportFacts::cancel() {
    stopReads();
    writes_.set<&ExportState::audioInfoLoading>(false);
}

void ExportFacts::stopReads() {
    audioLoader_.cancel();
    codecLoader_.cancel();
}

void ExportFacts::read() {
    const auto url = source_();
    // The codecs are judged anew at every showing (from the source's answer while it holds), so a
    // retry judges them again too.
    codecLoader_.cancel();
    writes_.set<&ExportState::codecs>(std::nullopt);
    // The audio facts of a source do not change while it stays the source.
    if (url && audioInfoSource_ == url && publisher_.exports().audioInfo) return readCodecs();
    reset();
    if (!url) return;
    audioInfoSource_ = url;
    writes_.set<&ExportState::audioInfoLoading>(true);
    const AudioInfoReader reader = audioInfoReader_;
    audioLoader_.request([this, reader, url = *url](const LoadTicket& ticket) {
        background_([this, reader, url, ticket]() -> std::function<void()> {
            std::optional<AudioStreamInfo> info;
            std::optional<ProbedFile> probed;
            std::optional<RenderStreamFormat> sound;
            std::exception_ptr error;
            try {
                if (reader) {
                    info = reader(url, ticket.token);
                } else {
                    probed = MediaProbe::probeFile(url, ticket.token);
                    info = AudioStreamProbe::fromWholeAnswer(probed->answer);
                }
            } catch (...) {
                error = std::current_exception();
            }
            try {
                // Only a sound of more channels than AAC takes can have a layout no export keeps.
                if (info && info->channels > SoundCarriage::kMostAacChannels)
                    sound = probed ? soundOf(*probed) : AudioRenderer::readStreamFormat(url, ticket.token);
            } catch (...) {
                // Without the layout the export itself still refuses what it cannot carry.
            }
            // Only an answer bound to one version may stand for a later read.
            if (probed && !probed->version) probed.reset();
            return [this, info, probed, sound, error, url, ticket] {
                if (!audioLoader_.isCurrent(ticket)) return;
                // The read is over either way: a view waiting for it is never left waiting.
                writes_.set<&ExportState::audioInfoLoading>(false);
                if (source_() != url) return;
                probed_ = probed;
                if (info) {
                    writes_.set<&ExportState::audioInfo>(info);
                    writes_.set<&ExportState::soundFormat>(sound);
                    preferCarryingFormat();
                } else {
                    publisher_.noteFailure(error);
                    const bool timedOut = errorIs<ProcessTimeout>(error);
                    writes_.set<&ExportState::audioInfoIssue>(std::optional<std::string>(
                        timedOut ? L("读取音频规格超时。可重新选择同一素材后重试，当前剪辑保留。")
                                 : L("无法读取音频规格。可重新选择同一素材后重试，当前剪辑保留。")));
                }
                // Without the audio facts the codecs are still worth naming.
                readCodecs();
            };
        });
    });
}

// A sound alone whose layout M4A cannot keep (quad, 7.1) but WAV can: the panel opens on the
// format that works rather than on a refusal with its export button disabled.
void ExportFacts::preferCarryingFormat() {
    const auto& sound = publisher_.exports().soundFormat;
    const auto& project = publisher_.document().project;
    if (!sound || !project || project->info.hasVideo ||
        publisher_.exports().audioOutputFormat != AudioOutputFormat::m4a)
        return;
    if (SoundCarriage::refusal(*sound, AudioOutputFormat::m4a, false) &&
        !SoundCarriage::refusal(*sound, AudioOutputFormat::wav, false))
        writes_.set<&ExportState::audioOutputFormat>(AudioOutputFormat::wav);
}

void ExportFacts::readCodecs() {
    const auto url = source_();
    const auto& project = publisher_.document().project;
    if (!url || !project || !project->info.hasVideo) return;
    const CodecReader reader = codecReader_;
    // A test's codec reader is always asked; the real read is the panel's answer while it holds.
    const std::optional<ProbedFile> probed = reader ? std::nullopt : probed_;
    codecLoader_.request([this, reader, probed, url = *url](const LoadTicket& ticket) {
        background_([this, reader, probed, url, ticket]() -> std::function<void()> {
            std::optional<CodecStreams> codecs;
            try {
                codecs = answeredCodecs(url, probed);
                if (!codecs)
                    codecs = reader ? reader(url, ticket.token) : CodecProbe::read(url, ticket.token);
            } catch (...) {
                // A failed, timed-out or cancelled read leaves the picture size alone.
            }
            return [this, codecs, url, ticket] {
                if (!codecLoader_.isCurrent(ticket) || source_() != url) return;
                writes_.set<&ExportState::codecs>(codecs);
            };
        });
    });
}

std::optional<ProbedFile> ExportFacts::probed(const fs::path& source) const {
    if (audioInfoSource_ != source) return std::nullopt;
    return probed_;
}

void ExportFacts::setAudioOutputFormat(AudioOutputFormat format) {
    writes_.set<&ExportState::audioOutputFormat>(format);
}

// ---- The delivered cut file

void ExportFacts::noteDelivered(const fs::path& file, std::optional<KnownVersion> version) {
    delivered_.reset();
    if (version) delivered_.emplace(file, std::move(*version));
}

std::optional<KnownVersion> ExportFacts::delivered(const fs::path& file) const {
    if (!delivered_ || delivered_->first != file) return std::nullopt;
    return delivered_->second;
}

}  // namespace talvian
