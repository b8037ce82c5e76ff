// The waveform window, the edge drag and the detail waveform's load.

#include "WaveformSession.h"

namespace talvian {

// Every setter below writes one WaveformState field through this slice writer.
WaveformSession::WaveformSession(StatePublisher& publisher) : writes_(publisher) {}

void WaveformSession::setWindow(std::optional<WaveformWindow> window) {
    writes_.set<&WaveformState::window>(std::move(window));
}

void WaveformSession::setBoundaryDrag(std::optional<WaveformBoundaryDrag> drag) {
    writes_.set<&WaveformState::boundaryDrag>(std::move(drag));
}

void WaveformSession::showWholeFile() {
    // The drag ends before the window is dropped, so the whole-file view never keeps an edge drag.
    endBoundaryDrag();
    setWindow(std::nullopt);
}

// All three fields are reset together, so no failure or loading flag from an earlier load stays
// beside the missing detail.
void WaveformSession::clearDetail() {
    writes_.set<&WaveformState::detail>(std::nullopt);
    writes_.set<&WaveformState::issue>(std::nullopt);
    writes_.set<&WaveformState::loading>(false);
}

void WaveformSession::beginLoad() {
    writes_.set<&WaveformState::loading>(true);
}

void WaveformSession::noteSourceFacts(DetailWaveform::SourceFacts facts) {
    writes_.set<&WaveformState::sourceFacts>(std::optional(std::move(facts)));
}

// Only loading and detail change here; an earlier issue stays until clearDetail resets it.
void WaveformSession::detailLoaded(WaveformSlice slice) {
    writes_.set<&WaveformState::loading>(false);
    writes_.set<&WaveformState::detail>(std::optional(std::move(slice)));
}

// The previous detail is left as it was; only loading and issue change.
void WaveformSession::detailFailed(std::string issue) {
    writes_.set<&WaveformState::loading>(false);
    writes_.set<&WaveformState::issue>(std::optional(std::move(issue)));
}

}  // namespace talvian
