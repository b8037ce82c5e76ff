#pragma once
// The player over libmpv's client API: one mpv instance per player, one item per instance.
// Main thread only. libmpv's wakeup callback (any thread) only posts a drain of its event
// queue to the main thread; every report leaves from there.
//
// Each player has a worker thread below the window's priority. It makes the mpv core, so that
// the window never waits for a lowered thread to get a processor, and then, for a player with
// pictures, converts every picture mpv announces with libmpv's software renderer at the size the
// view last asked for, turned upright by the track's rotation, and HDR pictures (PQ, HLG) with
// their tones in order, as ffmpeg's plain conversion shows them. Player::renderFrame only hands
// over the finished picture. Without pictures in the settings they are decoded nowhere
// (vo=null) and no frame is ever ready.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QImage>

#include "Player/MediaBackend.h"
#include "Player/Player.h"

struct mpv_handle;
struct mpv_event;
class QTimer;

namespace talvian {

struct MpvSettings {
    // mpv's "ao" option; empty: mpv's choice, falling back to no sound device.
    std::string audioOutput;
    // Draw frames for Player::renderFrame(); false: vo=null.
    bool videoFrames = false;
    // Further mpv options, set before initialisation in order (tests: ao-pcm-file, untimed).
    std::vector<std::pair<std::string, std::string>> options;
};

class MpvPlayer : public Player {
    Q_OBJECT

  public:
    // The niceness of the player's threads. A video's decoding starts a thread per processor, and
    // a 4K picture keeps them all busy while it plays, and so does converting its pictures: below
    // the window's thread (at the usual 0), the window still gets a processor at once beside them
    // on a busy machine, and on an idle one they run as fast as before. Above the work threads'
    // 10: what plays must keep up with its sound.
    static constexpr int kThreadNiceness = 5;

    // Without an item; nothing is started.
    explicit MpvPlayer(MpvSettings settings = {});
    MpvPlayer(const std::filesystem::path& file, MpvSettings settings = {});
    MpvPlayer(const AuditionTimeline& timeline, MpvSettings settings = {});
    ~MpvPlayer() override;

    bool hasItem() const override { return hasItem_; }
    PlayerItemStatus status() const override { return status_; }
    std::optional<double> duration() const override;
    std::optional<double> itemStart() const override {
        return start_ ? std::optional<double>(*start_ - origin_) : std::nullopt;
    }
    std::optional<double> ownLength() const override { return start_ ? ownLength_ : std::nullopt; }
    void play() override;
    void pause() override;
    double currentTime() const override;
    void seek(double seconds, SeekCompletion completion = {}) override;

  protected:
    bool resumeAt(float rate) override;
    void applyVolume(float volume) override;
    void applyMuted(bool muted) override;
    void observersChanged() override;
    bool drawFrame(QImage& target) const override;

  private:
    // The lowered thread, the core it made and the pictures it converts (MpvPlayer.cpp).
    class Worker;
    struct PendingSeek {
        std::uint64_t replyID = 0;
        double target = 0;
        bool replied = false;  // mpv accepted the command; the next restart ends it
        SeekCompletion completion;
    };

    // Starts the worker, which makes the core and loads the item; coreMade() follows.
    void start(const std::string& address,
               const std::vector<std::pair<std::string, std::string>>& itemOptions);
    // The worker made the core (or failed to): the player takes it over.
    void coreMade();
    static void wakeup(void* context);
    void drain();
    void handle(const mpv_event& event);
    void fail();
    void setProperty(const char* name, const std::string& value);
    void issueSeek();
    void finishSeek(bool finished);
    void boundaryTick();
    // Chooses the software renderer's conversion for the picture's transfer (mpv's name): swscale's
    // plain one for PQ and HLG, which zimg clips to white without tone mapping; zimg otherwise.
    void followTransfer(std::string_view transfer);
    // What the worker's pictures depend on changed (the output, the rotation, the conversion):
    // pictures it converted before are no longer shown, and it converts the current one again.
    void picturesChanged();

    MpvSettings settings_;
    // Owns the core and its renderer until the player's end, which waits for its thread and frees
    // them away from the window's thread (endElsewhere).
    std::shared_ptr<Worker> worker_;
    // The worker's core, once it is made (null before, and when making it failed).
    mpv_handle* handle_ = nullptr;
    bool starting_ = false;                  // the worker is making the core
    std::atomic<bool> drainPosted_ = false;  // set by any thread, cleared on the main thread

    bool hasItem_ = false;
    PlayerItemStatus status_ = PlayerItemStatus::unknown;
    bool loaded_ = false;
    // Read at the first restart: where the item starts on mpv's clock, and mpv's length of it (the
    // container's, which for some sound files is an estimate from their first frames).
    // The item ends on its clock at the start plus the known length, else mpv's (duration()).
    std::optional<double> start_;
    std::optional<double> ownLength_;
    // mpv's time of the player's 0: the item's start for a sound alone, else 0 (the clock is then
    // the file's own time stamps).
    double origin_ = 0;
    bool atEnd_ = false;
    mutable double time_ = 0;  // the last position read from mpv
    std::optional<PendingSeek> seek_;
    std::uint64_t nextReplyID_ = 1;

    std::map<ObserverID, QTimer*> periodicTimers_;
    QTimer* boundaryTimer_ = nullptr;
    std::optional<double> boundaryFrom_;  // last time seen by the boundary timer while playing
    bool plainConversion_ = false;        // zimg is off for the picture's transfer (followTransfer)
    bool conversionPending_ = false;      // mpv has not yet taken the last switch of conversion
    // What mpv last pushed of the picture: the output has a picture, and the track's rotation.
    bool configured_ = false;
    std::int64_t rotation_ = 0;
};

class MpvMediaBackend : public MediaBackend {
  public:
    explicit MpvMediaBackend(MpvSettings settings = {}) : settings_(std::move(settings)) {}
    std::unique_ptr<Player> makeEmptyPlayer() override;
    std::unique_ptr<Player> makePlayer(const std::filesystem::path& file) override;
    std::unique_ptr<Player> makeAuditionPlayer(const AuditionTimeline& timeline) override;
    // The media layer linked beside the player (inside the module, the module's own).
    MediaEntries media() const override;

  private:
    MpvSettings settings_;
};

}  // namespace talvian
