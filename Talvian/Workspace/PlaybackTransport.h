#pragma once
// The transport of the player that sounds (the preview's, or the audition's once installed), as
// the playback slice shows it: whether it plays, its sound indicator and speed, the count of the
// player objects made, and skip-cuts mode. Only this part writes them; the preview and the
// audition tell it when they replace their player, and the operations when the player starts,
// stops or reports. It holds no player: the sessions do. Main thread.

#include "StatePublisher.h"
#include "WorkspaceState.h"

namespace talvian {

class Player;

class PlaybackTransport {
  public:
    explicit PlaybackTransport(StatePublisher& publisher);
    PlaybackTransport(const PlaybackTransport&) = delete;
    PlaybackTransport& operator=(const PlaybackTransport&) = delete;

    // Whether the active player plays (a loop restart in flight counts as playing).
    void setPlaying(bool playing);
    // The sound indicator and the speed as `player` has them: it is the active player from now on.
    void follow(const Player& player);
    // The active player's sound changed: muted, or at volume 0, shows as muted.
    void soundChanged(const Player& player);
    // The active player's default rate.
    void setSpeed(float rate);
    // A player object was made or went (the preview's load, an audition's install or end): a
    // view that holds a player takes the new one.
    void playerReplaced();
    // Whether the preview skips the removed ranges while it plays.
    void setPreviewCuts(bool on);

  private:
    // What this part alone writes of the slices it shares.
    using Writes = StatePublisher::FieldWriter<&PlaybackState::isPlaying, &PlaybackState::soundMuted,
                                               &PlaybackState::speed, &PlaybackState::playerRevision,
                                               &PlaybackState::previewCuts>;
    Writes writes_;
};

}  // namespace talvian
