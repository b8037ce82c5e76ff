// Detection preview and the undo history of the detection settings.

#include "AnalysedSource.h"
#include "Support/Localization.h"
#include "WorkspaceInternals.h"

namespace fs = std::filesystem;

namespace talvian {

void Workspace::Internals::recordOptions(const CutOptions& before) {
    if (before == detection().cutOptions) return;
    openDocument_.recordOptions(before);
}

void Workspace::Internals::stepOptionHistory(bool undo) {
    const CutOptions target = openDocument_.stepOptions(undo, detection().cutOptions);
    applyingOptionHistory_ = true;
    owner.setCutOptions(target);
    applyingOptionHistory_ = false;
    job_.setResultStatus(undo ? L("已撤销参数调整。") : L("已重做参数调整。"));
}

void Workspace::cancelDetectionPreview() {
    const Operation operation(*this);
    d_->detectionLoader_.cancel();
    d_->detectionSettings_.clearPreview();
}

void Workspace::previewDetection(const CutOptions& options) {
    const Operation operation(*this);
    cancelDetectionPreview();
    if (!document().source || job().busy) return;
    d_->detectionSettings_.beginPreview();
    const fs::path url = *document().source;
    // The debounce: a newer request restarts the delay, so dragging a slider starts at most
    // one analysis per pause.
    d_->detectionLoader_.request([this, url, options](const LoadTicket& ticket) {
        const Analyzer analyzer = d_->analyzer_;
        d_->runInBackground([analyzer, url, options, ticket](const MainThreadPost& post) {
            std::optional<CutProject> result;
            std::exception_ptr error;
            try {
                result = analyzer(url, options, ticket.token, [](double, const std::string&) {}).project;
            } catch (...) {
                error = std::current_exception();
            }
            post([result = std::move(result), error, ticket, url](Internals& in) mutable {
                if (!in.detectionLoader_.isCurrent(ticket) || in.document().source != url) return;
                if (result) return in.detectionSettings_.previewCalculated(std::move(*result));
                // The same text a failed analysis shows: a child's own words never reach the screen.
                in.noteFailure(error);
                in.detectionSettings_.previewFailed(describeError(error));
            });
        });
    });
}

bool Workspace::applyDetectionPreview(const CutOptions& options) {
    const Operation operation(*this);
    if (job().busy || detection().calculating || !detection().preview || !document().source ||
        fs::path(detection().preview->source) != *document().source ||
        !(detection().preview->options == options))
        return false;
    const CutOptions remembered = detection().cutOptions;
    setCutOptions(options);
    const CutProject preview = *detection().preview;
    // Installed exactly like a finished analysis: a job that completes at once.
    // The preview brings no stream facts: the loads keep using those of the same file version.
    d_->didAnalyze({preview, std::nullopt}, d_->job_.start(std::nullopt), std::nullopt);
    if (document().project && document().project->cuts == preview.cuts &&
        document().project->options == options) {
        cancelDetectionPreview();
        return true;
    }
    setCutOptions(remembered);
    cancelDetectionPreview();
    return false;
}

}  // namespace talvian
