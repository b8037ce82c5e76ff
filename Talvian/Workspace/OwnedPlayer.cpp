/*
 * Holds a player together with what the controller attached to it, and removes all of that before
 * the player leaves. release disconnects the kept signal connections, removes the periodic
 * observers and the boundary observer, then hands the player out. The destructor calls release and
 * discards the returned player, which is then destroyed.
 */
#include "OwnedPlayer.h"

namespace talvian {

OwnedPlayer::OwnedPlayer(std::unique_ptr<Player> player) : player_(std::move(player)) {}

OwnedPlayer::~OwnedPlayer() {
    release();
}

std::unique_ptr<Player> OwnedPlayer::release() {
    for (const auto& connection : connections_) QObject::disconnect(connection);
    connections_.clear();
    // After an earlier release the player is null, so a second call (the destructor after an
    // explicit release) finds nothing left to remove.
    if (player_) {
        for (const auto id : periodicObservers_) player_->removeTimeObserver(id);
        if (boundaryObserver_) player_->removeTimeObserver(*boundaryObserver_);
    }
    periodicObservers_.clear();
    boundaryObserver_.reset();
    return std::move(player_);
}

void OwnedPlayer::keep(QMetaObject::Connection connection) {
    connections_.push_back(std::move(connection));
}

void OwnedPlayer::addPeriodicObserver(double intervalSeconds, std::function<void(double seconds)> callback) {
    periodicObservers_.push_back(player_->addPeriodicTimeObserver(intervalSeconds, std::move(callback)));
}

void OwnedPlayer::setBoundaryObserver(std::vector<double> times, std::function<void()> callback) {
    // The old observer is removed before a new one is added, so at most one exists; empty times
    // leave none.
    if (boundaryObserver_) player_->removeTimeObserver(*boundaryObserver_);
    boundaryObserver_.reset();
    if (!times.empty())
        boundaryObserver_ = player_->addBoundaryTimeObserver(std::move(times), std::move(callback));
}

}  // namespace talvian
