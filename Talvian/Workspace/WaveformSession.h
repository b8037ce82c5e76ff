#pragma once
// The waveform as the person looks at it: the zoomed window, the live drag of an edge, and the
// detail waveform of the window with its load and the stream facts the loads decode with. It
// writes the waveform slice whole; the controller's loader runs the decodes and reports through the
// detail verbs. Main thread.

#include <optional>
#include <string>

#include "StatePublisher.h"
#include "WorkspaceState.h"

namespace talvian {

class WaveformSession {
  public:
    explicit WaveformSession(StatePublisher& publisher);

    // ==== The view
    // The zoomed window; none shows the whole file.
    void setWindow(std::optional<WaveformWindow> window);
    // The drag of an edge as it stands; none when no edge is dragged.
    void setBoundaryDrag(std::optional<WaveformBoundaryDrag> drag);
    void endBoundaryDrag() { setBoundaryDrag(std::nullopt); }
    // The whole file again, with no drag (a new project).
    void showWholeFile();

    // ==== The detail waveform of the window
    // No detail, no failure, nothing loading.
    void clearDetail();
    // A load of the window's detail has started.
    void beginLoad();
    // The facts of the open project's source version, as a load read them.
    void noteSourceFacts(DetailWaveform::SourceFacts facts);
    // The load ended with `slice`, or failed as `issue` says.
    void detailLoaded(WaveformSlice slice);
    void detailFailed(std::string issue);

  private:
    StatePublisher::SliceWriter<WaveformState> writes_;
};

}  // namespace talvian
