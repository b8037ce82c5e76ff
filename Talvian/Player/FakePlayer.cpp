/*
 * The scripted player: its status leaves unknown only through finishLoading or failLoading, its
 * time moves only through advance and seek, and its reports are posted to the event loop. One
 * pending seek is kept with a generation number, so a newer seek ends the older as unfinished and
 * a stale landing does nothing. FakeMediaBackend records every player it makes before onCreate
 * scripts it.
 */
#include "Player/FakePlayer.h"

#include <algorithm>
#include <cmath>

namespace talvian {

FakePlayer::FakePlayer() = default;

FakePlayer::~FakePlayer() {
    // Only an end the test has set is handed on.
    if (backendEnd_) endElsewhere(std::move(backendEnd_));
}

FakePlayer::FakePlayer(std::filesystem::path file) : hasItem_(true), file_(std::move(file)) {}

FakePlayer::FakePlayer(AuditionTimeline timeline)
    : hasItem_(true), file_(timeline.source), timeline_(std::move(timeline)) {}

void FakePlayer::finishLoading(double durationSeconds) {
    // Only the first load outcome counts: without an item, or once ready or failed, it is ignored.
    if (!hasItem_ || status_ != PlayerItemStatus::unknown) return;
    status_ = PlayerItemStatus::readyToPlay;
    ownDuration_ = durationSeconds;
    scheduleReports();
    reportFrame();
}

std::optional<double> FakePlayer::duration() const {
    // The item starts at 0, so its end is its length; it has none before it is loaded.
    if (!ownDuration_) return std::nullopt;
    // A known length wins over the item's own: own 10 s with a known 8 s gives 8.
    return knownLength() ? knownLength() : ownDuration_;
}

void FakePlayer::knownLengthChanged() {
    // No position passes the end.
    if (const auto end = duration()) time_ = std::min(time_, *end);
}

void FakePlayer::failLoading() {
    if (!hasItem_ || status_ != PlayerItemStatus::unknown) return;
    status_ = PlayerItemStatus::failed;
    // Failing stops playback and ends a pending seek as unfinished.
    setCurrentRate(0);
    if (seekPending_) completeSeeks(false);
    scheduleReports();
}

void FakePlayer::advance(double wallSeconds) {
    // The negated test also turns away NaN, along with zero and negative spans.
    if (status_ != PlayerItemStatus::readyToPlay || !(wallSeconds > 0)) return;
    const double before = time_;
    const bool playing = rate() > 0;
    bool ended = false;
    if (playing) {
        // Example: rate 2 for 1.5 s moves 3 s; from 8 s with an end at 10 s the time stops at 10,
        // the player pauses and the end is reported.
        time_ += wallSeconds * rate();
        if (const auto end = duration(); end && time_ >= *end) {
            time_ = *end;
            setCurrentRate(0);
            ended = true;
            scheduleReports();
        }
    }
    const double now = time_;
    // Posted in this order with captured times: boundaries crossed, then the end, then periodic
    // observers; boundaries fire only when the time moved forward.
    if (now > before) post([this, before, now] { fireBoundaries(before, now); });
    if (ended) post([this] { emit reachedEnd(); });
    if (playing) post([this, now] { firePeriodicObservers(now); });
}

void FakePlayer::setFrameColour(std::optional<QColor> colour) {
    frameColour_ = colour;
    reportFrame();
}

void FakePlayer::reportFrame() {
    // A frame is reported only with a colour and a ready item.
    if (frameColour_ && status_ == PlayerItemStatus::readyToPlay) post([this] { emit frameReady(); });
}

bool FakePlayer::drawFrame(QImage& target) const {
    if (!frameColour_ || status_ != PlayerItemStatus::readyToPlay) return false;
    target.fill(*frameColour_);
    return true;
}

void FakePlayer::completeSeeks(bool finished) {
    if (!seekPending_) return;
    seekPending_ = false;
    // The completion is taken out and the slot cleared before posting, so a seek made from inside
    // the completion starts afresh.
    auto completion = std::move(pendingSeek_);
    pendingSeek_ = {};
    const double now = time_;
    post([this, completion, finished, now] {
        if (completion) completion(finished);
        if (finished) firePeriodicObservers(now);
    });
}

void FakePlayer::play() {
    // Every call is counted, even one that is ignored.
    ++playCount_;
    if (!hasItem_ || status_ == PlayerItemStatus::failed) return;
    // A player at the end of its item stays there until it is moved.
    if (const auto end = duration(); end && time_ >= *end) return;
    setCurrentRate(defaultRate());
    scheduleReports();
}

void FakePlayer::pause() {
    setCurrentRate(0);
    scheduleReports();
}

bool FakePlayer::resumeAt(float) {
    // Unlike play(), a player at the end of its item takes a new rate.
    return hasItem_ && status_ != PlayerItemStatus::failed;
}

void FakePlayer::seek(double seconds, SeekCompletion completion) {
    if (seekPending_) completeSeeks(false);
    // The rounded target is clamped to the end, if there is one, and logged even when the seek
    // then fails.
    double target = seekSeconds(seconds);
    if (const auto end = duration()) target = std::min(target, *end);
    time_ = target;
    seekLog_.push_back(target);
    if (!hasItem_ || status_ == PlayerItemStatus::failed) {
        post([completion] {
            if (completion) completion(false);
        });
        return;
    }
    seekPending_ = true;
    pendingSeek_ = std::move(completion);
    // The generation tells this seek's landing apart from a replaced seek's landing posted
    // earlier.
    const std::uint64_t generation = ++seekGeneration_;
    // Lands a moment later, so that a seek right after it still replaces it.
    if (!holdSeeks_)
        post([this, generation] {
            // A replaced seek left seekPending_ set for the newer one, so the generation check is
            // what makes its stale landing a no-op.
            if (seekPending_ && generation == seekGeneration_) completeSeeks(true);
        });
}

std::unique_ptr<Player> FakeMediaBackend::keep(std::unique_ptr<FakePlayer> player) {
    // Recorded before onCreate runs, so last() and scripted() already find it there.
    created.emplace_back(player.get());
    if (onCreate) onCreate(*player);
    return player;
}

FakePlayer* FakeMediaBackend::scripted(const Player* player) const {
    if (!player) return nullptr;
    // Matched by address; entries of destroyed players are null and never match.
    for (const auto& made : created)
        if (made && made.data() == player) return made.data();
    return nullptr;
}

std::unique_ptr<Player> FakeMediaBackend::makeEmptyPlayer() {
    return keep(std::make_unique<FakePlayer>());
}

std::unique_ptr<Player> FakeMediaBackend::makePlayer(const std::filesystem::path& file) {
    return keep(std::make_unique<FakePlayer>(file));
}

std::unique_ptr<Player> FakeMediaBackend::makeAuditionPlayer(const AuditionTimeline& timeline) {
    return keep(std::make_unique<FakePlayer>(timeline));
}

}  // namespace talvian
