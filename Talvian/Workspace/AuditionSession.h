#pragma once
// The audition: the running one's identity, its preparation's token and time limit, its player
// with the observers the controller attached, and the loop restart in flight; and what the
// playback slice says of auditions, which only this part writes: the running audition with its
// phase, the mode of the last one started, whether auditions loop, and which player sounds. A
// running audition exists exactly while the slice shows one. What its player does (play and
// pause, its rate and sound reports, its making and going) it tells the transport
// (PlaybackTransport), and hands the sound back to the preview (PreviewSession) as its player goes. Its
// player is handed out to be read only: the controller moves it through the verbs below. Main thread.

#include <QMetaObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

#include "OwnedPlayer.h"
#include "StatePublisher.h"
#include "Support/Cancellation.h"
#include "Support/Uuid.h"
#include "WorkspaceState.h"

namespace talvian {

class MediaBackend;
class PlaybackTransport;
class PreviewSession;

class AuditionSession {
  public:
    // `backend` makes the audition players; `preview` sounds whenever no audition player does.
    AuditionSession(StatePublisher& publisher, PlaybackTransport& transport, PreviewSession& preview,
                    MediaBackend& backend);
    // Stops a running audition's preparation; its player goes with its observers and connections.
    ~AuditionSession();
    AuditionSession(const AuditionSession&) = delete;
    AuditionSession& operator=(const AuditionSession&) = delete;

    // ==== Start and stop
    // What a started audition's preparation (the source check and the track-list read that run
    // before the player exists) works with: the audition's identity, which every asynchronous
    // step of it compares, and the token that stops it.
    struct Preparation {
        Uuid generation;
        CancellationToken token;
    };
    // Publishes `audition` as preparing and its mode as the last one started; its player will
    // start `startOffsetSeconds` into the playback (only the whole-edit audition starts later).
    // `timedOut` runs as an operation of its own when the preparation outlasts `limit`. A running
    // audition is replaced (the controller stops it first).
    Preparation start(AuditionState audition, double startOffsetSeconds, std::chrono::milliseconds limit,
                      std::function<void()> timedOut);
    // Makes the player of `timeline`, with the sound and speed set on the preview's, and has it
    // sound from now on.
    const Player& install(const AuditionTimeline& timeline);
    // Ends the running audition (nothing without one): its player is paused and goes, with its
    // observers, connections, preparation and timer; the preview sounds again.
    void stop();
    // Keeps the audition but lets its player go (nothing without one), with its preparation and
    // time limit: a decoder of a video holds hundreds of megabytes, and an audition that has
    // ended or timed out shows nothing the preview cannot. The preview sounds again, with the
    // sound and speed set on the audition's player, and nothing plays.
    void releasePlayer();
    // Stops the preparation and its time limit without a word (teardown and quit).
    void stopPreparation();
    // Hands the player over for an end within a bound (the controller's destruction); none
    // without one.
    std::unique_ptr<Player> release();

    // ==== The running audition
    // Its identity (only while one runs).
    const Uuid& generation() const { return run_->generation; }
    // True while `generation` is the running audition's (and `player`, when given, its player).
    bool isCurrent(const Uuid& generation) const { return run_ && run_->generation == generation; }
    bool isCurrent(const Uuid& generation, const Player* player) const;
    // Its player from its installation on, to read; none before and without an audition.
    const Player* player() const;
    // Playback seconds where its player starts.
    double startOffset() const { return run_ ? run_->startOffset : 0; }
    // What the status line reports of it (AuditionState::phase); nothing without one.
    void setPhase(AuditionState::Phase phase);
    // The player is ready and in place: the time limit ends, and it plays.
    void beginPlayback();
    // Its player stopped by itself (at its end, or a loop restart that did not come off): nothing
    // plays, and the status line says `phase`.
    void stopped(AuditionState::Phase phase);
    // The rate its player reported: it plays while it runs (a loop restart in flight plays on).
    void followRate();

    // ==== Transport of its player (only once installed)
    void play();
    void pause();
    void seek(double seconds, Player::SeekCompletion completion = {});
    // The speed of the next play, and of the running one while it plays.
    void setSpeed(float rate);

    // ==== What the controller attaches to its player: it goes with that player.
    void keep(QMetaObject::Connection connection) { run_->player->keep(std::move(connection)); }
    void addPeriodicObserver(double intervalSeconds, std::function<void(double seconds)> callback) {
        run_->player->addPeriodicObserver(intervalSeconds, std::move(callback));
    }

    // ==== Looping
    // Loops the running audition or stops looping it. Unless it reports its end, the status line
    // names the new mode; turned off while a restart is in flight, the restart is called off
    // and the audition pauses.
    void setRepeat(bool on);
    // Auditions play once until asked to loop (a new preview).
    void clearRepeat();
    // A loop restart (a seek to the start) in flight, which plays on: its identity, which its
    // completion hands to finishRestart; false there when it was called off or replaced since.
    bool restartPending() const { return run_ && run_->restartPending; }
    Uuid beginRestart();
    bool finishRestart(const Uuid& restart);
    // Calls off a pending restart: its completion finds another identity and does nothing.
    void cancelRestart();

  private:
    // The resources of one running audition.
    struct Run {
        explicit Run(double startOffsetSeconds) : startOffset(startOffsetSeconds) {
            timeout.setSingleShot(true);
        }
        ~Run() { preparation->cancel(); }
        Run(const Run&) = delete;
        Run& operator=(const Run&) = delete;

        const Uuid generation = Uuid::random();
        const CancellationToken preparation = makeCancellation();
        // The preparation's time limit.
        QTimer timeout;
        const double startOffset;
        // From installation on.
        std::unique_ptr<OwnedPlayer> player;
        bool restartPending = false;
        Uuid restartToken = Uuid::random();
    };

    Player& live() const { return **run_->player; }

    // What this part alone writes of the slices it shares.
    using Writes = StatePublisher::FieldWriter<&PlaybackState::audition, &PlaybackState::auditionMode,
                                               &PlaybackState::repeatAudition, &PlaybackState::activePlayer>;

    Writes writes_;
    StatePublisher& publisher_;
    PlaybackTransport& transport_;
    PreviewSession& preview_;
    MediaBackend& backend_;
    std::unique_ptr<Run> run_;
};

}  // namespace talvian
