// The preview player's load, its time limit and the removed ranges of skip-cuts mode.

#include "PreviewSession.h"

#include <QPointer>

#include <cmath>
#include <optional>

#include "Model/CutMath.h"
#include "Model/CutProject.h"
#include "PlaybackTransport.h"
#include "Player/MediaBackend.h"
#include "Support/Localization.h"
#include "Support/TimeLimits.h"

namespace talvian {

PreviewSession::PreviewSession(StatePublisher& publisher, PlaybackTransport& transport, MediaBackend& backend)
    : writes_(publisher),
      publisher_(publisher),
      transport_(transport),
      backend_(backend),
      player_(std::make_unique<OwnedPlayer>(backend.makeEmptyPlayer())) {
    for (auto& connection : transport_.observe(player())) player_->keep(std::move(connection));
    transport_.follow(player());
    loadTimer_.setSingleShot(true);
    QObject::connect(&loadTimer_, &QTimer::timeout, &publisher_.receiver(), publisher_.asOperation([this] {
        if (publisher_.playback().previewReady) return;
        writes_.set<&PlaybackState::previewLoading>(false);
        writes_.set<&PlaybackState::previewIssue>(
            std::optional<std::string>(L("预览加载较慢。可继续等待，或重新选择原素材；就绪后会自动恢复。")));
    }));
}

// ---- Transport

void PreviewSession::play() {
    (*player_)->play();
    transport_.setPlaying(true);
}

void PreviewSession::pause() {
    (*player_)->pause();
    transport_.setPlaying(false);
}

void PreviewSession::setSpeed(float rate) {
    Player& live = **player_;
    live.setDefaultRate(rate);
    if (live.rate() > 0) live.setRate(rate);
    transport_.setSpeed(rate);
}

void PreviewSession::ticked(double seconds) {
    clock_.setPosition(std::isfinite(seconds) ? seconds : 0);
    transport_.setPlaying(player().rate() > 0);
}

// ---- Loading

void PreviewSession::takeSoundFrom(const Player& other) {
    Player& live = **player_;
    live.setVolume(other.volume());
    live.setMuted(other.isMuted());
    live.setDefaultRate(other.defaultRate());
}

const Player& PreviewSession::load(const std::filesystem::path& url, double startSeconds) {
    pause();
    loadTimer_.stop();
    boundaryGeneration_ = Uuid::random();
    clock_.setPosition(startSeconds);
    writes_.set<&PlaybackState::previewReady>(false);
    writes_.set<&PlaybackState::previewLoading>(true);
    writes_.set<&PlaybackState::previewIssue>(std::nullopt);
    clearSourceReadIssue();

    player_ = std::make_unique<OwnedPlayer>(backend_.makePlayer(url));
    followProjectLength();
    transport_.playerReplaced();
    const Player& current = player();
    for (auto& connection : transport_.observe(current)) player_->keep(std::move(connection));
    transport_.follow(current);
    // Queued reports may still arrive after a newer player replaced this one: compare identity.
    const QPointer<const Player> weak(&current);
    player_->keep(QObject::connect(&current, &Player::reachedEnd, &publisher_.receiver(),
                                   publisher_.asOperation([this, weak] {
                                       if (weak && weak == &player()) transport_.setPlaying(false);
                                   }),
                                   Qt::QueuedConnection));
    loadTimer_.start(TimeLimits::enforced(loadTimeout_));
    return current;
}

bool PreviewSession::settleLoad() {
    switch (player().status()) {
        case PlayerItemStatus::failed:
            writes_.set<&PlaybackState::previewLoading>(false);
            writes_.set<&PlaybackState::previewReady>(false);
            transport_.setPlaying(false);
            loadTimer_.stop();
            writes_.set<&PlaybackState::previewIssue>(
                std::optional<std::string>(L("无法预览这份素材。可重新选择原素材，或导入其他音视频。")));
            return false;
        case PlayerItemStatus::readyToPlay:
            // The item's start and its own length are known now.
            followProjectLength();
            writes_.set<&PlaybackState::previewReady>(true);
            writes_.set<&PlaybackState::previewLoading>(false);
            writes_.set<&PlaybackState::previewIssue>(std::nullopt);
            loadTimer_.stop();
            return true;
        case PlayerItemStatus::unknown:
            break;
    }
    return false;
}

void PreviewSession::sourceReadTimedOut(std::string issue) {
    writes_.set<&PlaybackState::sourceReadIssue>(std::optional<std::string>(std::move(issue)));
}

void PreviewSession::clearSourceReadIssue() {
    writes_.set<&PlaybackState::sourceReadIssue>(std::nullopt);
}

void PreviewSession::followProjectLength() {
    const auto& project = publisher_.document().project;
    std::optional<double> length;
    if (project && !project->info.hasVideo) {
        length = project->info.duration;
    } else if (project) {
        // A video's project counts from 0 with the start offsets of its streams (MediaProbe),
        // and the player counts the item's length from the item's start: the project's length
        // is the player's less that start, known once the item is ready. Where the container
        // states its length the two agree and the player's own stays; where it states none (a
        // browser's WebM, a live recorder's Matroska) the project measured it, and the player
        // only guessed from the first second or so of pictures.
        const Player& current = player();
        const auto start = current.itemStart();
        const auto own = current.ownLength();
        if (start) {
            const double measured = project->info.duration - *start;
            if (!own || std::fabs(*own - measured) > kSourceDurationTolerance) length = measured;
        }
    }
    (*player_)->setKnownLength(length);
}

// ---- Skip-cuts mode

void PreviewSession::setSkipCuts(bool on, std::function<void(const Uuid& generation)> crossed) {
    writes_.set<&PlaybackState::previewCuts>(on);
    watchRemovedRanges(std::move(crossed));
}

void PreviewSession::watchRemovedRanges(std::function<void(const Uuid& generation)> crossed) {
    const Uuid generation = Uuid::random();
    boundaryGeneration_ = generation;
    player_->setBoundaryObserver({}, {});

    // Only skip-cuts mode watches the ranges; an edit outside it does not merge them.
    const auto& project = publisher_.document().project;
    const double duration = project ? project->info.duration : 0;
    if (!publisher_.playback().previewCuts || !project || !std::isfinite(duration) || !(duration > 0)) {
        removedRanges_.clear();
        return;
    }
    std::vector<CutRegion> removed;
    for (const auto& region : project->cuts)
        if (region.remove) removed.push_back(region);
    removedRanges_ = CutMath::merged(removed, duration);
    if (!player().hasItem()) return;

    // A range that starts at 0 has no crossing to watch: the tick handles it.
    std::vector<double> times;
    for (const auto& range : removedRanges_)
        if (range.start > 0 && range.start < duration) times.push_back(seekSeconds(range.start));
    player_->setBoundaryObserver(std::move(times),
                                 [crossed = std::move(crossed), generation] { crossed(generation); });
}

void PreviewSession::skipRemovedRange() {
    const double now = player().currentTime();
    if (!std::isfinite(now)) return;
    for (const auto& range : removedRanges_) {
        if (range.start <= now && now < range.end) {
            seek(range.end);
            return;
        }
    }
}

}  // namespace talvian
