// The running audition's resources and what the playback slice says of auditions.

#include "AuditionSession.h"

#include "PlaybackTransport.h"
#include "Player/MediaBackend.h"
#include "PreviewSession.h"

namespace talvian {

// Writes_ limits what this part may write through the publisher to the audition, its mode, looping
// and the active player; publisher_ is kept for reading the slice and for the receiver of
// timed-out operations.
AuditionSession::AuditionSession(StatePublisher& publisher, PlaybackTransport& transport,
                                 PreviewSession& preview, MediaBackend& backend)
    : writes_(publisher),
      publisher_(publisher),
      transport_(transport),
      preview_(preview),
      backend_(backend) {}

// Destroying run_ runs Run's destructor, which cancels the preparation token, and frees its timer
// and any installed player with its kept connections.
AuditionSession::~AuditionSession() = default;

// ---- Start and stop

AuditionSession::Preparation AuditionSession::start(AuditionState audition, double startOffsetSeconds,
                                                    std::chrono::milliseconds limit,
                                                    std::function<void()> timedOut) {
    // Replacing run_ destroys any previous Run, cancelling its preparation and stopping its timer,
    // so a stale generation or timeout cannot reach the new audition.
    run_ = std::make_unique<Run>(startOffsetSeconds);
    audition.phase = AuditionState::Phase::preparing;
    writes_.set<&PlaybackState::auditionMode>(audition.plan.mode);
    writes_.edit<&PlaybackState::audition>() = std::move(audition);
    // The time limit goes with the run: a later audition has a timer of its own.
    QObject::connect(&run_->timeout, &QTimer::timeout, &publisher_.receiver(),
                     publisher_.asOperation(std::move(timedOut)));
    run_->timeout.start(limit);
    return {run_->generation, run_->preparation};
}

const Player& AuditionSession::install(const AuditionTimeline& timeline) {
    // Needs a running audition from start(); run_ is dereferenced without a check.
    run_->player = std::make_unique<OwnedPlayer>(backend_.makeAuditionPlayer(timeline));
    Player& made = live();
    // The new player copies volume, mute and default rate from the preview, so the switch keeps
    // what the listener heard.
    const Player& soundFrom = preview_.player();
    made.setVolume(soundFrom.volume());
    made.setMuted(soundFrom.isMuted());
    made.setDefaultRate(soundFrom.defaultRate());
    // The slice names the audition player before the transport hears of the replacement and starts
    // following it.
    writes_.set<&PlaybackState::activePlayer>(ActivePlayer::audition);
    transport_.playerReplaced();
    // Observer connections are handed to the OwnedPlayer so they are dropped when that player
    // goes, not when the run does.
    for (auto& connection : transport_.observe(made)) run_->player->keep(std::move(connection));
    transport_.follow(made);
    return made;
}

void AuditionSession::stop() {
    if (!run_) return;
    // The player is released while run_ still exists, so the preview can still take its sound from
    // the live player.
    releasePlayer();
    // Its tasks and timer go with it.
    run_.reset();
    // The slice is cleared only after the run is gone, keeping the rule that a published audition
    // means a running one.
    writes_.set<&PlaybackState::audition>(std::nullopt);
}

void AuditionSession::releasePlayer() {
    if (!run_) return;
    stopPreparation();
    run_->restartPending = false;
    if (run_->player) {
        // Sound and speed changed during the audition carry over to the preview.
        preview_.takeSoundFrom(live());
        // Out of the run before it goes: its queued reports find another player, or none.
        std::unique_ptr<OwnedPlayer> player = std::move(run_->player);
        (*player)->pause();
        writes_.set<&PlaybackState::activePlayer>(ActivePlayer::preview);
        transport_.playerReplaced();
    }
    // The transport follows the preview even when no audition player was ever installed.
    transport_.follow(preview_.player());
    transport_.setPlaying(false);
}

void AuditionSession::stopPreparation() {
    if (!run_) return;
    run_->timeout.stop();
    run_->preparation->cancel();
}

std::unique_ptr<Player> AuditionSession::release() {
    if (!run_ || !run_->player) return nullptr;
    return run_->player->release();
}

// ---- The running audition

bool AuditionSession::isCurrent(const Uuid& generation, const Player* player) const {
    // A null player is never current, even for the running generation.
    return isCurrent(generation) && player && player == this->player();
}

const Player* AuditionSession::player() const {
    return run_ && run_->player ? run_->player->get() : nullptr;
}

void AuditionSession::setPhase(AuditionState::Phase phase) {
    const auto& audition = publisher_.playback().audition;
    // The slice is edited only when the phase actually changes.
    if (audition && audition->phase != phase) writes_.edit<&PlaybackState::audition>()->phase = phase;
}

void AuditionSession::beginPlayback() {
    // The timer is stopped first so timedOut cannot fire after playback began.
    run_->timeout.stop();
    setPhase(AuditionState::Phase::playing);
    live().play();
    transport_.setPlaying(true);
}

void AuditionSession::stopped(AuditionState::Phase phase) {
    transport_.setPlaying(false);
    setPhase(phase);
}

void AuditionSession::followRate() {
    // While a loop restart is pending, a rate of 0 reported during its seek does not mark playback
    // as stopped.
    if (!run_->restartPending) transport_.setPlaying(live().rate() > 0);
}

// ---- Transport

void AuditionSession::play() {
    live().play();
    transport_.setPlaying(true);
}

void AuditionSession::pause() {
    live().pause();
    transport_.setPlaying(false);
}

void AuditionSession::seek(double seconds, Player::SeekCompletion completion) {
    live().seek(seconds, std::move(completion));
}

void AuditionSession::setSpeed(float rate) {
    Player& running = live();
    running.setDefaultRate(rate);
    // A paused player keeps rate 0; the new rate waits in the default rate for the next play.
    if (running.rate() > 0) running.setRate(rate);
    transport_.setSpeed(rate);
}

// ---- Looping

void AuditionSession::setRepeat(bool on) {
    writes_.set<&PlaybackState::repeatAudition>(on);
    // An audition that ended or timed out keeps saying so.
    const auto phase = publisher_.playback().audition->phase;
    const bool ended = phase == AuditionState::Phase::ended || phase == AuditionState::Phase::timedOut;
    // With on true and phase paused, the phase becomes playing; with on false and a restart
    // pending, the restart is cancelled and the audition pauses below.
    if ((on || !run_->restartPending) && !ended) setPhase(AuditionState::Phase::playing);
    if (on || !run_->restartPending) return;
    cancelRestart();
    // The player may already be gone after releasePlayer, so it is paused only when present.
    if (run_->player) live().pause();
    stopped(AuditionState::Phase::paused);
}

void AuditionSession::clearRepeat() {
    writes_.set<&PlaybackState::repeatAudition>(false);
}

Uuid AuditionSession::beginRestart() {
    // A fresh token makes any earlier restart's completion fail finishRestart.
    run_->restartToken = Uuid::random();
    run_->restartPending = true;
    transport_.setPlaying(true);
    return run_->restartToken;
}

bool AuditionSession::finishRestart(const Uuid& restart) {
    // False when the audition ended or the token was replaced or cancelled since.
    if (!run_ || run_->restartToken != restart) return false;
    run_->restartPending = false;
    return true;
}

void AuditionSession::cancelRestart() {
    if (!run_) return;
    // A new random token, not a cleared one, so an in-flight completion can never match.
    run_->restartToken = Uuid::random();
    run_->restartPending = false;
}

}  // namespace talvian
