// The export settings: the output folder, the audio container, and the background reads of
// the source's audio format and codecs that the export panel describes.

#include <cstdio>

#include "Export/AudioRenderer.h"
#include "Process/MediaProbe.h"
#include "Process/Runner.h"
#include "Support/FileSystem.h"
#include "Support/Localization.h"
#include "UserSettings.h"
#include "WorkspaceInternals.h"

namespace fs = std::filesystem;

namespace talvian {

void Workspace::setAudioHandoffInfoPresented(bool value) {
    const Operation operation(*this);
    d_->set(&ExportState::audioHandoffInfoPresented, value);
}

// ---- The export panel's facts

AudioOutputFormat Workspace::exportFormat() const {
    return document().project && document().project->info.hasVideo ? AudioOutputFormat::m4a
                                                                   : exports().audioOutputFormat;
}

std::optional<fs::path> Workspace::exportAudioSource() const {
    if (job().busy || d_->needsAnalysis() || !document().project || !document().source ||
        document().project->source != document().source->string())
        return std::nullopt;
    return document().source;
}

std::string Workspace::audioSpecText(std::int64_t sampleRate, std::int64_t channels) {
    std::string rate;
    if (sampleRate > 999) {
        rate = std::to_string(sampleRate / 1000);
        if (const std::int64_t rest = sampleRate % 1000; rest != 0) {
            char digits[8];
            std::snprintf(digits, sizeof digits, "%03d", static_cast<int>(rest));
            std::string fraction(digits);
            fraction.erase(fraction.find_last_not_of('0') + 1);
            rate += "." + fraction;
        }
        rate += " kHz";
    } else {
        rate = std::to_string(sampleRate) + " Hz";
    }
    const std::string layout = channels == 1   ? L("单声道")
                               : channels == 2 ? L("双声道")
                                               : L("%@ 声道", static_cast<long long>(channels));
    return rate + " · " + layout;
}

// ---- The reads of the export panel's facts

void Workspace::Internals::resetExportFacts() {
    exportAudioLoader_.cancel();
    exportCodecLoader_.cancel();
    exportAudioInfoSource_.reset();
    set(&ExportState::audioInfo, std::nullopt);
    set(&ExportState::audioInfoLoading, false);
    set(&ExportState::audioInfoIssue, std::nullopt);
    set(&ExportState::soundFormat, std::nullopt);
    set(&ExportState::codecs, std::nullopt);
}

void Workspace::cancelExportFacts() {
    const Operation operation(*this);
    d_->exportAudioLoader_.cancel();
    d_->exportCodecLoader_.cancel();
    d_->set(&ExportState::audioInfoLoading, false);
}

void Workspace::readExportFacts() {
    const Operation operation(*this);
    const auto url = exportAudioSource();
    // The codecs are read anew at every showing, so a retry reads them again too.
    d_->exportCodecLoader_.cancel();
    d_->set(&ExportState::codecs, std::nullopt);
    // The audio facts of a source do not change while it stays the source.
    if (url && d_->exportAudioInfoSource_ == url && exports().audioInfo) return d_->readExportCodecs();
    d_->resetExportFacts();
    if (!url) return;
    d_->exportAudioInfoSource_ = url;
    d_->set(&ExportState::audioInfoLoading, true);
    const AudioInfoReader reader = d_->exportAudioInfoReader_;
    d_->exportAudioLoader_.request([this, reader, url = *url](const LoadTicket& ticket) {
        d_->runInBackground([reader, url, ticket](const MainThreadPost& post) {
            std::optional<AudioStreamInfo> info;
            std::optional<RenderStreamFormat> sound;
            std::exception_ptr error;
            try {
                info = reader(url, ticket.token);
            } catch (...) {
                error = std::current_exception();
            }
            try {
                // Only a sound of more channels than AAC takes can have a layout no export keeps.
                if (info && info->channels > SoundCarriage::kMostAacChannels)
                    sound = AudioRenderer::readStreamFormat(url, ticket.token);
            } catch (...) {
                // Without the layout the export itself still refuses what it cannot carry.
            }
            post([info, sound, error, url, ticket](Internals& in) {
                if (!in.exportAudioLoader_.isCurrent(ticket)) return;
                // The read is over either way: a view waiting for it is never left waiting.
                in.set(&ExportState::audioInfoLoading, false);
                if (in.owner.exportAudioSource() != url) return;
                if (info) {
                    in.set(&ExportState::audioInfo, info);
                    in.set(&ExportState::soundFormat, sound);
                    in.preferCarryingFormat();
                } else {
                    in.noteFailure(error);
                    const bool timedOut = errorIs<ProcessTimeout>(error);
                    in.set(&ExportState::audioInfoIssue,
                           std::optional<std::string>(
                               timedOut ? L("读取音频规格超时。可重新选择同一素材后重试，当前剪辑保留。")
                                        : L("无法读取音频规格。可重新选择同一素材后重试，当前剪辑保留。")));
                }
                // Without the audio facts the codecs are still worth naming.
                in.readExportCodecs();
            });
        });
    });
}

// A sound alone whose layout M4A cannot keep (quad, 7.1) but WAV can: the panel opens on the
// format that works rather than on a refusal with its export button disabled.
void Workspace::Internals::preferCarryingFormat() {
    const auto& sound = exports().soundFormat;
    if (!sound || !document().project || document().project->info.hasVideo ||
        exports().audioOutputFormat != AudioOutputFormat::m4a)
        return;
    if (SoundCarriage::refusal(*sound, AudioOutputFormat::m4a, false) &&
        !SoundCarriage::refusal(*sound, AudioOutputFormat::wav, false))
        set(&ExportState::audioOutputFormat, AudioOutputFormat::wav);
}

void Workspace::Internals::readExportCodecs() {
    const auto url = owner.exportAudioSource();
    if (!url || !document().project || !document().project->info.hasVideo) return;
    const CodecReader reader = exportCodecReader_;
    exportCodecLoader_.request([this, reader, url = *url](const LoadTicket& ticket) {
        runInBackground([reader, url, ticket](const MainThreadPost& post) {
            std::optional<CodecStreams> codecs;
            try {
                codecs = reader(url, ticket.token);
            } catch (...) {
                // A failed, timed-out or cancelled read leaves the picture size alone.
            }
            post([codecs, url, ticket](Internals& in) {
                if (!in.exportCodecLoader_.isCurrent(ticket) || in.owner.exportAudioSource() != url) return;
                in.set(&ExportState::codecs, codecs);
            });
        });
    });
}

// ---- The output folder

void Workspace::chooseOutput() {
    const Operation operation(*this);
    if (!d_->window_) return;
    const auto chosen = d_->showPanel([this] {
        return d_->window_->chooseFolder({L("选择输出文件夹"), std::string(), exports().outputFolder});
    });
    if (!chosen) return;
    d_->set(&ExportState::outputFolder, *chosen);
    openUserSettings()->setValue("talvian.outputFolder", QString::fromStdString(chosen->string()));
}

void Workspace::openOutput() {
    const Operation operation(*this);
    std::error_code error;
    fs::create_directories(exports().outputFolder, error);
    if (error) {
        const FileError failure = fileError(L("创建"), exports().outputFolder, error.value());
        d_->noteFailure(std::make_exception_ptr(failure));
        setNotice(failure.message());
        return;
    }
    openInFileBrowser(exports().outputFolder);
}

}  // namespace talvian
