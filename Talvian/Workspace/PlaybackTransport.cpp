// The active player's transport as published.

#include "PlaybackTransport.h"

#include "Player/Player.h"

namespace talvian {

PlaybackTransport::PlaybackTransport(StatePublisher& publisher) : writes_(publisher) {}

void PlaybackTransport::setPlaying(bool playing) {
    writes_.set<&PlaybackState::isPlaying>(playing);
}

void PlaybackTransport::follow(const Player& player) {
    soundChanged(player);
    setSpeed(player.defaultRate());
}

void PlaybackTransport::soundChanged(const Player& player) {
    writes_.set<&PlaybackState::soundMuted>(player.isMuted() || player.volume() <= 0);
}

void PlaybackTransport::setSpeed(float rate) {
    writes_.set<&PlaybackState::speed>(rate);
}

void PlaybackTransport::playerReplaced() {
    ++writes_.edit<&PlaybackState::playerRevision>();
}

void PlaybackTransport::setPreviewCuts(bool on) {
    writes_.set<&PlaybackState::previewCuts>(on);
}

}  // namespace talvian
