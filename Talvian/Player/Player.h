#pragma once
// The media player behind the preview and the auditions: one item (a file or an audition
// timeline) per player, never replaced. Main thread only.
//
// Every change report (signals, seek completions, time observers) is delivered later from
// the main thread's event loop, never from inside the call that caused it, so a handler
// may freely call back into the player.

#include <QDeadlineTimer>
#include <QImage>
#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace talvian {

// `seconds` on the 1/60000 s grid every seek uses; negative and NaN give 0, +∞ and huge
// values the last tick (past every end).
double seekSeconds(double seconds);

// Loading state of the player's item.
enum class PlayerItemStatus { unknown, readyToPlay, failed };

class Player : public QObject {
    Q_OBJECT

  public:
    // Identifies a periodic or boundary observer for removal.
    using ObserverID = std::uint64_t;
    // finished is false when a later seek replaced this one or the item failed or ended.
    using SeekCompletion = std::function<void(bool finished)>;

    explicit Player(QObject* parent = nullptr);
    ~Player() override;

    // --- Item
    // False for the empty player that stands in before any source is loaded.
    virtual bool hasItem() const = 0;
    virtual PlayerItemStatus status() const = 0;
    // Seconds: where the item ends on the player's clock, absent until it is ready. The clock
    // of a file with pictures is its own time stamps, so this is the length for items that start
    // at 0 (every audition, most files) and start + length for a video whose stamps begin later;
    // a sound alone counts from its first sample, as its analysis does.
    virtual std::optional<double> duration() const = 0;
    // The item's length as measured by whoever made the player, for a container that only
    // guesses its own: a header-less VBR MP3 or a raw AMR memo is estimated from its first
    // frames (too short or too long), MP3s joined end to end state the first one's, a FLAC
    // written through a pipe states none (the backend's estimate grows as it reads), and the
    // project measures the decoded sound. Once given, the item ends that long after its start:
    // duration(), the clamp of seeks and the position at the end follow it, and no position
    // passes it. nullopt (and a length that is not finite and positive): the item's own. Any
    // time, before or after loading; a player without an item has no duration whatever it is
    // told.
    void setKnownLength(std::optional<double> seconds);
    std::optional<double> knownLength() const { return knownLength_; }
    // Seconds on the player's clock where the item starts (its first time stamp: 0 for most
    // files and every audition), and the item's length as its container states it or the backend
    // guesses it, whatever length it was told; both absent until the item is ready (and for a
    // player without an item).
    virtual std::optional<double> itemStart() const { return std::nullopt; }
    virtual std::optional<double> ownLength() const { return std::nullopt; }

    // --- Playback. rate 0 is paused; play() runs at defaultRate; the end of the item pauses.
    virtual void play() = 0;
    virtual void pause() = 0;
    float rate() const { return rate_; }
    // > 0 plays at that speed (defaultRate unchanged) if the item can play now, 0 pauses.
    void setRate(float rate);
    float defaultRate() const { return defaultRate_; }
    // The speed of the next play(); a running player keeps its rate.
    void setDefaultRate(float rate);

    // --- Sound. volume 0…1 (clamped), told to the backend at once.
    float volume() const { return volume_; }
    void setVolume(float volume);
    bool isMuted() const { return muted_; }
    void setMuted(bool muted);

    // --- Position, seconds of item time.
    // During a seek this is the seek's target.
    virtual double currentTime() const = 0;
    // Exact seek to `seconds` rounded to 1/60000 s (negative, NaN: 0). Each seek's completion
    // is called exactly once, asynchronously.
    virtual void seek(double seconds, SeekCompletion completion = {}) = 0;

    // --- Observers. Callbacks run on the main thread; remove them before their captures die.
    // Every `intervalSeconds` of playing (and once after each completed seek and
    // whenever playback starts or stops), with the time.
    ObserverID addPeriodicTimeObserver(double intervalSeconds, std::function<void(double seconds)> callback);
    // When normal playback crosses one of `times` (seconds); seeks cross nothing.
    ObserverID addBoundaryTimeObserver(std::vector<double> times, std::function<void()> callback);
    void removeTimeObserver(ObserverID id);

    // --- Pictures, for the preview. Gives the current picture in the caller's `target` at the
    // target's size, its shape kept (black bars fill the rest); what size to ask for and where
    // to paint it is the view's business. `target` must be a non-null image of
    // QImage::Format_RGB32 or Format_RGBX8888; it may come back sharing the player's picture
    // (QImage's implicit sharing). False when nothing was given: another format, no item, no
    // picture yet, an item without pictures, or a picture a player converts elsewhere that is
    // not ready at this size yet (frameReady follows once it is). Drawing changes nothing of the
    // playback, so a view that holds the player read-only may draw it.
    bool renderFrame(QImage& target) const;

    // --- The end of what players leave behind. Waits until every backend end handed over by
    // endElsewhere() has run, or until `deadline`; false while some still run. For the end of
    // the process; any thread.
    static bool waitForEnds(QDeadlineTimer deadline);

  signals:
    void statusChanged();
    void rateChanged();
    void defaultRateChanged();
    void volumeChanged();
    void mutedChanged();
    // The item played to its end (the player is paused there).
    void reachedEnd();
    // A new picture is ready for renderFrame().
    void frameReady();

  protected:
    // Implementations call this after any change of status or rate (the setters here call it
    // for the rest); the signals for what differs from the last report follow from the event
    // loop.
    void scheduleReports();
    // Records the rate playback runs at now (0: paused) as the implementation starts, stops or
    // ends it; reports are scheduled by the caller.
    void setCurrentRate(float rate) { rate_ = rate; }
    // Asks the backend to play at `rate` (> 0), for setRate(); false when the item cannot play
    // now, and nothing changed.
    virtual bool resumeAt(float rate) = 0;
    // Hand the new (clamped) volume and the mute to the backend; nothing by default.
    virtual void applyVolume(float) {}
    virtual void applyMuted(bool) {}
    // The known length changed (knownLength() has the new one); nothing by default.
    virtual void knownLengthChanged() {}
    // Runs `action` later from the event loop unless the player is gone by then.
    void post(std::function<void()> action);
    // Runs `end` on a thread of its own: what a backend takes long to end (a media core and its
    // renderer wait for their threads), so that a player going away never holds up the main
    // thread. `end` may touch nothing of the player, which is gone by then.
    static void endElsewhere(std::function<void()> end);

    struct PeriodicObserver {
        ObserverID id;
        double intervalSeconds;
        std::function<void(double)> callback;
    };
    struct BoundaryObserver {
        ObserverID id;
        std::vector<double> times;
        std::function<void()> callback;
    };
    const std::vector<PeriodicObserver>& periodicObservers() const { return periodic_; }
    // Calls the boundary observers whose times lie in (fromSeconds, toSeconds], each once.
    void fireBoundaries(double fromSeconds, double toSeconds);
    bool hasBoundaryObservers() const { return !boundary_.empty(); }
    // Calls every periodic observer with `seconds` (a jump, a start or a stop).
    void firePeriodicObservers(double seconds);
    // Hooks for implementations that drive observers with their own timers.
    virtual void observersChanged() {}
    // Draws the current picture into `target`, already checked to be usable (see renderFrame).
    virtual bool drawFrame(QImage& target) const = 0;

  private:
    void deliverReports();

    std::vector<PeriodicObserver> periodic_;
    std::vector<BoundaryObserver> boundary_;
    ObserverID nextObserverID_ = 1;
    bool reportsScheduled_ = false;
    float rate_ = 0;
    float defaultRate_ = 1;
    float volume_ = 1;
    bool muted_ = false;
    std::optional<double> knownLength_;
    struct Reported {
        PlayerItemStatus status = PlayerItemStatus::unknown;
        float rate = 0;
        float defaultRate = 1;
        float volume = 1;
        bool muted = false;
    } reported_;
};

}  // namespace talvian
