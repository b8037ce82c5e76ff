#pragma once
// The transport of the player that sounds (the preview's, or the audition's once installed), as
// the playback slice shows it: whether it plays, its sound indicator and speed, and the count of
// the player objects made. It holds no player: the sessions that hold them (PreviewSession,
// AuditionSession) alone call it, from their own verbs and their players' reports, so that these
// fields follow what the players do. Main thread.

#include <QMetaObject>

#include <vector>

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
    // The connections of the sound and speed reports of a new player, for its owner to keep; they
    // count while it is the one followed.
    std::vector<QMetaObject::Connection> observe(const Player& player);
    // The active player's default rate.
    void setSpeed(float rate);
    // A player object was made or went (the preview's load, an audition's install or end): a
    // view that holds a player takes the new one.
    void playerReplaced();

  private:
    // The active player's sound changed: muted, or at volume 0, shows as muted.
    void soundChanged(const Player& player);

    // What this part alone writes of the slices it shares.
    using Writes = StatePublisher::FieldWriter<&PlaybackState::isPlaying, &PlaybackState::soundMuted,
                                               &PlaybackState::speed, &PlaybackState::playerRevision>;
    Writes writes_;
    // The active player, only compared: a report of any other is late or not the sounding one's.
    const Player* followed_ = nullptr;
};

}  // namespace talvian
