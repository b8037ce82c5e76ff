// The export settings: the output folder, the audio container, and the export panel's facts
// (read in the background by ExportFacts).

#include <cstdio>

#include "ExportFacts.h"
#include "ExportOutputs.h"
#include "Support/FileSystem.h"
#include "Support/Localization.h"
#include "UserSettings.h"
#include "WorkspaceInternals.h"

namespace fs = std::filesystem;

namespace talvian {

// The flag lives in ExportOutputs; the Operation makes the change publish when this command ends.
void Workspace::setAudioHandoffInfoPresented(bool value) {
    const Operation operation(*this);
    d_->exportOutputs_->setHandoffInfoPresented(value);
}

// ---- The export panel's facts

AudioOutputFormat Workspace::exportFormat() const {
    // A project whose source has video always exports as m4a, whatever audio format is chosen;
    // otherwise the chosen format applies.
    return document().project && document().project->info.hasVideo ? AudioOutputFormat::m4a
                                                                   : exports().audioOutputFormat;
}

std::optional<fs::path> Workspace::exportAudioSource() const {
    // The open source is offered only when no job runs, no analysis is pending, and the project
    // was analysed from this same file, compared as path strings.
    if (job().busy || d_->needsAnalysis() || !document().project || !document().source ||
        document().project->source != document().source->string())
        return std::nullopt;
    return document().source;
}

std::string Workspace::audioSpecText(std::int64_t sampleRate, std::int64_t channels) {
    std::string rate;
    // Trace: 44100 gives "44" and a rest of 100, printed "100" and trimmed to "1", so "44.1 kHz".
    // 48000 has no rest, so "48 kHz". 22050 gives "22.05 kHz".
    if (sampleRate > 999) {
        rate = std::to_string(sampleRate / 1000);
        if (const std::int64_t rest = sampleRate % 1000; rest != 0) {
            char digits[8];
            // The rest is below 1000, so three digits and the terminator fit. The zero padding
            // keeps 44005 as "44.005".
            std::snprintf(digits, sizeof digits, "%03d", static_cast<int>(rest));
            std::string fraction(digits);
            // The rest is nonzero, so a nonzero digit exists and only trailing zeros are cut.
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

// ---- The reads of the export panel's facts (ExportFacts)

void Workspace::cancelExportFacts() {
    const Operation operation(*this);
    d_->exportFacts_->cancel();
}

void Workspace::readExportFacts() {
    const Operation operation(*this);
    d_->exportFacts_->read();
}

// ---- The output folder

void Workspace::chooseOutput() {
    const Operation operation(*this);
    // Without a window no panel can be shown, so the command does nothing.
    if (!d_->window_) return;
    const auto chosen = d_->showPanel([this] {
        return d_->window_->chooseFolder({L("选择输出文件夹"), std::string(), exports().outputFolder});
    });
    if (!chosen) return;
    d_->exportOutputs_->setOutputFolder(*chosen);
    // The choice is kept in the user settings, so it outlasts the session.
    openUserSettings()->setValue("talvian.outputFolder", QString::fromStdString(chosen->string()));
}

void Workspace::openOutput() {
    const Operation operation(*this);
    std::error_code error;
    // The folder may not exist yet before the first export. The call also succeeds when it already
    // exists.
    fs::create_directories(exports().outputFolder, error);
    if (error) {
        const FileError failure = fileError(L("创建"), exports().outputFolder, error.value());
        // A folder that cannot be made is recorded and shown as a notice, and no browser opens.
        d_->noteFailure(std::make_exception_ptr(failure));
        setNotice(failure.message());
        return;
    }
    openInFileBrowser(exports().outputFolder);
}

}  // namespace talvian
