/*
 * The shared half of every player. Setters store their value, pass it to the backend hook and
 * schedule one report. That report, run from the event loop, compares a snapshot with the last one
 * delivered and emits a signal for each difference. Observers live in two vectors, and firing them
 * copies the ids first so callbacks may add or remove observers. Backend ends run on detached
 * threads whose count the end of the process waits on.
 */
#include "Player/Player.h"

#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Model/AuditionTimeline.h"

namespace talvian {

// Rounds through the tick grid, so the clamping and rounding of auditionTicks decide the result.
double seekSeconds(double seconds) {
    return auditionSeconds(auditionTicks(seconds));
}

namespace {

// The ends still running. Never destroyed: a thread may still finish while the process exits.
struct Ends {
    std::mutex mutex;
    std::condition_variable finished;
    int running = 0;
};

Ends& ends() {
    // Allocated and never freed, so a detached end finishing during the process's exit still finds
    // its mutex and condition alive.
    static auto& shared = *new Ends();
    return shared;
}

// At the end of the process, the ends handed over last finish first (a media core that is cut
// off while its threads run can crash the exit), within a bound.
constexpr std::chrono::seconds kEndsAtExit{5};
struct WaitAtExit {
    // A static's destructor, so it runs at the end of the process and waits at most kEndsAtExit
    // for the ends still running.
    ~WaitAtExit() { Player::waitForEnds(QDeadlineTimer(kEndsAtExit)); }
} waitAtExit;

}  // namespace

void Player::endElsewhere(std::function<void()> end) {
    Ends& shared = ends();
    {
        const std::lock_guard lock(shared.mutex);
        // Counted before the thread starts, so a wait begun right after this call already sees it.
        ++shared.running;
    }
    std::thread([end = std::move(end), &shared]() mutable {
        end();
        // Drops the end's captures before the count falls, so their destruction is waited for too.
        end = nullptr;
        const std::lock_guard lock(shared.mutex);
        --shared.running;
        shared.finished.notify_all();
    }).detach();
}

bool Player::waitForEnds(QDeadlineTimer deadline) {
    Ends& shared = ends();
    std::unique_lock lock(shared.mutex);
    const auto none = [&] { return shared.running == 0; };
    if (deadline.isForever()) {
        shared.finished.wait(lock, none);
        return true;
    }
    // A deadline already past gives 0 ms, which only checks whether every end has finished.
    return shared.finished.wait_for(
        lock, std::chrono::milliseconds(std::max<qint64>(0, deadline.remainingTime())), none);
}

Player::Player(QObject* parent) : QObject(parent) {}

Player::~Player() = default;

Player::ObserverID Player::addPeriodicTimeObserver(double intervalSeconds,
                                                   std::function<void(double)> callback) {
    ObserverID id = nextObserverID_++;
    periodic_.push_back({id, intervalSeconds, std::move(callback)});
    observersChanged();
    return id;
}

Player::ObserverID Player::addBoundaryTimeObserver(std::vector<double> times,
                                                   std::function<void()> callback) {
    ObserverID id = nextObserverID_++;
    std::sort(times.begin(), times.end());
    boundary_.push_back({id, std::move(times), std::move(callback)});
    observersChanged();
    return id;
}

void Player::removeTimeObserver(ObserverID id) {
    std::erase_if(periodic_, [id](const PeriodicObserver& o) { return o.id == id; });
    std::erase_if(boundary_, [id](const BoundaryObserver& o) { return o.id == id; });
    observersChanged();
}

bool Player::renderFrame(QImage& target) const {
    // The format check lives here so that drawFrame never sees another format or a null image.
    const bool usable = !target.isNull() && (target.format() == QImage::Format_RGB32 ||
                                             target.format() == QImage::Format_RGBX8888);
    return usable && drawFrame(target);
}

void Player::setRate(float rate) {
    // Negatives and NaN fail this test too, so they pause just as 0 does.
    if (!(rate > 0)) return pause();
    // A refused resume keeps the old rate and schedules nothing.
    if (!resumeAt(rate)) return;
    rate_ = rate;
    scheduleReports();
}

void Player::setDefaultRate(float rate) {
    defaultRate_ = rate;
    scheduleReports();
}

void Player::setVolume(float volume) {
    volume_ = std::clamp(volume, 0.0f, 1.0f);
    applyVolume(volume_);
    scheduleReports();
}

void Player::setMuted(bool muted) {
    muted_ = muted;
    applyMuted(muted);
    scheduleReports();
}

void Player::setKnownLength(std::optional<double> seconds) {
    // An infinite, NaN, zero or negative length becomes nullopt, and a value equal to the current
    // one calls no hook.
    if (seconds && !(std::isfinite(*seconds) && *seconds > 0)) seconds.reset();
    if (seconds == knownLength_) return;
    knownLength_ = seconds;
    knownLengthChanged();
}

void Player::post(std::function<void()> action) {
    QMetaObject::invokeMethod(this, std::move(action), Qt::QueuedConnection);
}

void Player::scheduleReports() {
    // Many changes within one turn of the event loop coalesce into a single delivery.
    if (reportsScheduled_) return;
    reportsScheduled_ = true;
    post([this] { deliverReports(); });
}

void Player::deliverReports() {
    reportsScheduled_ = false;
    // Read everything first: a handler may change the player again, which schedules anew.
    const Reported now{status(), rate(), defaultRate(), volume(), isMuted()};
    const Reported before = reported_;
    reported_ = now;
    // A handler may delete the player; each later emit checks it first.
    QPointer<Player> alive(this);
    if (now.status != before.status) emit statusChanged();
    if (alive && now.rate != before.rate) emit rateChanged();
    // Periodic observers also hear when playback starts or stops, so a paused clock is current.
    if (alive && (now.rate > 0) != (before.rate > 0)) firePeriodicObservers(currentTime());
    if (alive && now.defaultRate != before.defaultRate) emit defaultRateChanged();
    if (alive && now.volume != before.volume) emit volumeChanged();
    if (alive && now.muted != before.muted) emit mutedChanged();
}

void Player::fireBoundaries(double fromSeconds, double toSeconds) {
    // An empty or backward interval fires nothing. From 1.0 to 2.0, a time of 2.0 fires and 1.0
    // does not.
    if (!(toSeconds > fromSeconds)) return;
    // Copy the ids: a callback may remove or add observers.
    std::vector<ObserverID> ids;
    for (const auto& observer : boundary_) {
        if (std::any_of(observer.times.begin(), observer.times.end(),
                        [&](double t) { return t > fromSeconds && t <= toSeconds; }))
            ids.push_back(observer.id);
    }
    QPointer<Player> alive(this);
    for (ObserverID id : ids) {
        if (!alive) return;
        auto it =
            std::find_if(boundary_.begin(), boundary_.end(), [id](const auto& o) { return o.id == id; });
        if (it == boundary_.end()) continue;
        // Copied because the callback may remove its own observer, which would destroy the stored
        // function while it runs.
        auto callback = it->callback;
        callback();
    }
}

void Player::firePeriodicObservers(double seconds) {
    std::vector<ObserverID> ids;
    for (const auto& observer : periodic_) ids.push_back(observer.id);
    QPointer<Player> alive(this);
    for (ObserverID id : ids) {
        if (!alive) return;
        auto it =
            std::find_if(periodic_.begin(), periodic_.end(), [id](const auto& o) { return o.id == id; });
        if (it == periodic_.end()) continue;
        // Copied for the same reason: a periodic callback may remove itself.
        auto callback = it->callback;
        callback(seconds);
    }
}

}  // namespace talvian
