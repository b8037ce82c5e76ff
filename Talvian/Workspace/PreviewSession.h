#pragma once
// The preview of the source: its player with the observers the controller attached, the
// playback clock, the load and its time limit, skip-cuts mode with the removed ranges it jumps
// over and the identity of their boundary observer, and why the source could not be read. It
// publishes the preview's load, skip-cuts mode and the read issue in the playback slice, and only
// it writes them; what its player does (play and pause, its ticks and reports, a new player) it
// tells the transport (PlaybackTransport). The audition plays through a player of its own
// (AuditionSession). The player and the clock are handed out to be read only: the controller
// moves them through the verbs below. Main thread.

#include <QMetaObject>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "Model/CoreTypes.h"
#include "OwnedPlayer.h"
#include "PlaybackClock.h"
#include "StatePublisher.h"
#include "Support/Uuid.h"
#include "WorkspaceState.h"

namespace talvian {

class MediaBackend;
class PlaybackTransport;

class PreviewSession {
  public:
    // Starts with an empty player of `backend`, which makes every later one.
    PreviewSession(StatePublisher& publisher, PlaybackTransport& transport, MediaBackend& backend);
    PreviewSession(const PreviewSession&) = delete;
    PreviewSession& operator=(const PreviewSession&) = delete;

    // The preview player (an empty one before any source), to read and to draw.
    const Player& player() const { return **player_; }
    // Hands the player over for an end within a bound (the controller's destruction).
    std::unique_ptr<Player> release() { return player_->release(); }

    // ==== Transport of the preview player
    void play();
    void pause();
    void seek(double seconds, Player::SeekCompletion completion = {}) {
        (*player_)->seek(seconds, std::move(completion));
    }
    // The speed of the next play, and of the running one while it plays.
    void setSpeed(float rate);
    // A tick of the player's periodic observer at `seconds` (player time): the clock follows it,
    // and whether the player plays.
    void ticked(double seconds);
    // Takes on the sound and speed the person set on `other` (an audition's player as it ends).
    void takeSoundFrom(const Player& other);

    // ==== What the controller attaches to the current player: it goes with that player.
    void keep(QMetaObject::Connection connection) { player_->keep(std::move(connection)); }
    void addPeriodicObserver(double intervalSeconds, std::function<void(double seconds)> callback) {
        player_->addPeriodicObserver(intervalSeconds, std::move(callback));
    }

    // ==== The playback position, in source seconds: also the audition's, mapped back. The clock
    //      is read (and listened to) by the views; only the controller moves it, through here.
    const PlaybackClock& clock() const { return clock_; }
    double position() const { return clock_.position(); }
    void setPosition(double seconds) { clock_.setPosition(seconds); }

    // ==== Loading
    // How long a preview or an audition may load before it is called slow (12 s, stretched by
    // TimeLimits' factor when the load starts); tests shorten it.
    std::chrono::milliseconds loadTimeout() const { return loadTimeout_; }
    void setLoadTimeout(std::chrono::milliseconds timeout) { loadTimeout_ = timeout; }
    // Replaces the player by one for `url`, loading, with the clock at `startSeconds`; the old
    // one goes with its observers and connections, and its queued reports find it gone. The new
    // one sounds: its sound, speed and end are reported to the transport.
    const Player& load(const std::filesystem::path& url, double startSeconds);
    // Publishes what the player's status says of the load; true when it has become ready to
    // play (the controller then moves it to its start).
    bool settleLoad();
    // Tells the player the project's length (none without a project): the container of a sound
    // alone may only guess its length, and the analysis measured the decoded sound; a video whose
    // container states no length was measured too, and one whose player's own length differs
    // from the project's is told the project's, less the item's start, once the item is ready.
    // Seeks, the clock and the end then follow it. load() and settleLoad() call it for each new
    // player; the controller calls it whenever the project changes.
    void followProjectLength();
    // Stops the load's time limit (teardown and quit).
    void stopLoadTimer() { loadTimer_.stop(); }

    // ==== Reads of the source beside the player's (an analysis, an export)
    // A read timed out: the preview says why (PlaybackState::sourceReadIssue) until the source is
    // read through, or loaded anew.
    void sourceReadTimedOut(std::string issue);
    // The source was read through (an analysis starts on it, an export delivered).
    void clearSourceReadIssue();

    // ==== Skip-cuts mode
    // Turns skip-cuts mode on or off, and watches the removed ranges as watchRemovedRanges does.
    void setSkipCuts(bool on, std::function<void(const Uuid& generation)> crossed);
    // Merges the project's removed ranges while skip-cuts mode is on and watches their starts;
    // a crossing calls `crossed` (on the player's thread) with the observer's identity, which
    // boundaryIsCurrent compares. Any older observer is void from now on.
    void watchRemovedRanges(std::function<void(const Uuid& generation)> crossed);
    bool boundaryIsCurrent(const Uuid& generation) const { return generation == boundaryGeneration_; }
    // Seeks past the removed range that holds the playhead, if any: the ranges are merged, so one
    // seek clears a whole run, and landing on an end does not skip again.
    void skipRemovedRange();

  private:
    // What this part alone writes of the slices it shares.
    using Writes = StatePublisher::FieldWriter<&PlaybackState::previewReady, &PlaybackState::previewLoading,
                                               &PlaybackState::previewIssue, &PlaybackState::previewCuts,
                                               &PlaybackState::sourceReadIssue>;

    Writes writes_;
    StatePublisher& publisher_;
    PlaybackTransport& transport_;
    MediaBackend& backend_;
    std::unique_ptr<OwnedPlayer> player_;
    PlaybackClock clock_;
    // Runs only while the current player loads: load restarts it.
    QTimer loadTimer_;
    std::chrono::milliseconds loadTimeout_{12000};
    // Identity of the current boundary observer: a crossing reported by an older one is void.
    Uuid boundaryGeneration_ = Uuid::random();
    // Removed ranges merged, ascending.
    std::vector<CutRegion> removedRanges_;
};

}  // namespace talvian
