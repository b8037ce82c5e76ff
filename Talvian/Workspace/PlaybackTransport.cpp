// The active player's transport as published.

#include "PlaybackTransport.h"

#include <QObject>
#include <QPointer>

#include "Player/Player.h"

namespace talvian {

PlaybackTransport::PlaybackTransport(StatePublisher& publisher) : writes_(publisher) {}

void PlaybackTransport::setPlaying(bool playing) {
    writes_.set<&PlaybackState::isPlaying>(playing);
}

void PlaybackTransport::follow(const Player& player) {
    // The pointer is set first, so queued reports from this player count from here on. Its current
    // mute, volume and rate are published at once, without waiting for a report.
    followed_ = &player;
    soundChanged(player);
    setSpeed(player.defaultRate());
}

std::vector<QMetaObject::Connection> PlaybackTransport::observe(const Player& observed) {
    StatePublisher& publisher = writes_.publisher();
    // The QPointer turns null once the player is destroyed, so a report queued before that is
    // dropped.
    const QPointer<const Player> weak(&observed);
    // Only the active player's reports count: the preview's are ignored during an audition.
    const auto sound = publisher.asOperation([this, weak] {
        if (!weak || weak.data() != followed_) return;
        soundChanged(*weak);
    });
    const auto speed = publisher.asOperation([this, weak] {
        if (!weak || weak.data() != followed_) return;
        setSpeed(weak->defaultRate());
    });
    QObject* receiver = &publisher.receiver();
    // The queued connections run the handlers on the receiver's thread as publisher operations.
    // Mute and volume changes share one handler.
    return {
        QObject::connect(&observed, &Player::mutedChanged, receiver, sound, Qt::QueuedConnection),
        QObject::connect(&observed, &Player::volumeChanged, receiver, sound, Qt::QueuedConnection),
        QObject::connect(&observed, &Player::defaultRateChanged, receiver, speed, Qt::QueuedConnection),
    };
}

void PlaybackTransport::soundChanged(const Player& player) {
    // Example: a player that is not muted but has volume 0 publishes soundMuted as true.
    writes_.set<&PlaybackState::soundMuted>(player.isMuted() || player.volume() <= 0);
}

void PlaybackTransport::setSpeed(float rate) {
    writes_.set<&PlaybackState::speed>(rate);
}

void PlaybackTransport::playerReplaced() {
    // Only the change in this count matters. Each call bumps it, even when a player goes and none
    // replaces it.
    ++writes_.edit<&PlaybackState::playerRevision>();
}

}  // namespace talvian
