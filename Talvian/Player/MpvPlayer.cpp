#include "Player/MpvPlayer.h"

#include <mpv/client.h>
#include <mpv/render.h>

#include <QMetaObject>
#include <QPainter>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

#include "Media/LinkedMediaEntries.h"
#include "Player/MpvTimeline.h"
#include "Process/SoundLength.h"

namespace talvian {
namespace {

// Boundary times are watched by polling the position this often while playing; libmpv has
// no callback for crossing a time. Short enough that a skipped range is barely heard.
constexpr std::chrono::milliseconds kBoundaryPollInterval{10};

// Reply identities of our own property writes, which nothing waits for; and of the switch of
// the picture's conversion, whose reply lets the picture be drawn again (seek replies count up
// from 1).
constexpr std::uint64_t kUntrackedReply = 0;
constexpr std::uint64_t kConversionReply = ~std::uint64_t{0};

// Properties the player follows through mpv's change events, which mpv pushes when they
// change: reading one on the main thread would wait for mpv's core, which is busy for a long
// while when a file opens.
constexpr const char* kConfiguredProperty = "vo-configured";
// The track's display matrix, as mpv reads it whatever video-rotate says (clockwise degrees).
constexpr const char* kRotationProperty = "current-tracks/video/demux-rotation";
constexpr const char* kTransferProperty = "video-params/gamma";

// Options every instance gets: a quiet, script-free player that keeps its item open and
// paused at the end, since the window leaves the playhead and the last picture there and plays
// or seeks again from it without a reload, and keeps the file's own time stamps, so that its
// clock equals the analysis's.
const std::pair<const char*, const char*> kBaseOptions[] = {
    {"config", "no"},
    {"terminal", "no"},
    {"idle", "yes"},
    {"keep-open", "yes"},
    {"pause", "yes"},
    {"osc", "no"},
    {"input-default-bindings", "no"},
    {"input-vo-keyboard", "no"},
    {"load-scripts", "no"},
    // Nor its built-in scripts, each a thread and a Lua state in every player: the statistics
    // page and console need key bindings, and there are no profiles.
    {"load-stats-overlay", "no"},
    {"load-osd-console", "no"},
    {"load-auto-profiles", "no"},
    {"ytdl", "no"},
    {"resume-playback", "no"},
    {"sub-auto", "no"},
    {"audio-file-auto", "no"},
    {"audio-display", "no"},
    {"hwdec", "no"},
    {"hr-seek", "yes"},
    {"audio-fallback-to-null", "yes"},
    {"rebase-start-time", "no"},
    // Starts each item at time 0 (an exact seek, as hr-seek makes every seek). A losslessly
    // trimmed MPEG-4 file still holds the pictures from the key picture before its cut, which
    // its edit list hides; mpv would show and play them at negative times. An item whose time
    // stamps begin later than 0 still starts at its first picture.
    {"start", "0"},
    // The software renderer cannot turn pictures: libmpv 0.35 asserts on a quarter turn and
    // ignores a half turn. It draws the stored picture, and the worker turns it upright.
    {"video-rotate", "no"},
};

// Transfers (mpv's names) whose pictures libmpv's zimg conversion clips to white above about a
// fifth of the signal: it converts them to the SDR output without tone mapping. swscale's plain
// conversion keeps their tones in order, as ffmpeg's own conversion of such a file does.
bool clipsInZimg(std::string_view transfer) {
    return transfer == "hlg" || transfer == "pq";
}

// The clockwise quarter turns that show a picture with `degrees` of clockwise rotation
// upright; a matrix between quarter turns takes the nearest one.
int quarterTurns(std::int64_t degrees) {
    const auto turns = static_cast<int>(std::lround(static_cast<double>(degrees) / 90.0)) % 4;
    return turns < 0 ? turns + 4 : turns;
}

// Lowers the calling thread to MpvPlayer::kThreadNiceness. mpv starts its core thread in
// mpv_create, and the software renderer its conversion threads from the thread that draws; every
// later thread of the player (demuxer, decoders, outputs) descends from its core. Linux keeps the
// niceness per thread and a new thread inherits it: made from a lowered thread, every thread of
// the player runs lowered, while the window's thread, which could not raise its own again, keeps
// its priority.
void lowerThisThread() {
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), MpvPlayer::kThreadNiceness);
}

struct HandleDeleter {
    void operator()(mpv_handle* handle) const { mpv_terminate_destroy(handle); }
};
struct RenderDeleter {
    void operator()(mpv_render_context* context) const { mpv_render_context_free(context); }
};

// Draws the picture as stored, unturned, into `target` (RGB32 or RGBX8888).
bool drawStored(mpv_render_context* render, QImage& target) {
    // Both formats are four bytes a pixel, the fourth one padding; RGB32 holds 0xffRRGGBB
    // words, which a little-endian machine stores as B, G, R, padding.
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "RGB32 is written as bgr0");
    const char* format = target.format() == QImage::Format_RGB32 ? "bgr0" : "rgb0";
    int dimensions[2] = {target.width(), target.height()};
    std::size_t stride = static_cast<std::size_t>(target.bytesPerLine());
    // Not held back to the picture's display time: the worker would only announce it later.
    int blockForTargetTime = 0;
    mpv_render_param parameters[] = {
        {MPV_RENDER_PARAM_SW_SIZE, dimensions},
        {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char*>(format)},
        {MPV_RENDER_PARAM_SW_STRIDE, &stride},
        {MPV_RENDER_PARAM_SW_POINTER, target.bits()},
        {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &blockForTargetTime},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (mpv_render_context_render(render, parameters) < 0) return false;
    // libmpv leaves the padding undefined, but Qt requires 0xff there: some of its paths read
    // it as opacity.
    for (int y = 0; y < target.height(); ++y) {
        uchar* row = target.scanLine(y);
        for (int x = 0; x < target.width(); ++x) row[4 * x + 3] = 0xff;
    }
    return true;
}

// `image` ready to be drawn into at `size` and `format`: the one kept from the last picture
// unless the window still holds that one (or its shape changed), else a new one.
void prepareCanvas(QImage& image, QSize size, QImage::Format format) {
    if (image.size() != size || image.format() != format || !image.isDetached()) image = QImage(size, format);
}

}  // namespace

// The lowered thread of one player: it makes the core, then converts its pictures until the
// player is gone. The player and the worker meet only under `mutex_`: the player says what it
// wants drawn, the worker hands back finished pictures and posts their reports to the player,
// never once the player has let go of it.
class MpvPlayer::Worker {
  public:
    // What the player asks to be drawn; a picture counts only under the `epoch` it was asked in.
    struct Request {
        QSize size;
        QImage::Format format = QImage::Format_RGB32;
        int turns = 0;  // clockwise quarter turns that show the stored picture upright
        std::uint64_t epoch = 0;
    };
    struct Making {
        std::string address;
        std::vector<std::pair<std::string, std::string>> itemOptions;
        MpvSettings settings;
    };

    // Starts the thread; `owner` hears of the core (coreMade) and of each finished picture.
    Worker(MpvPlayer* owner, Making making) : owner_(owner) {
        thread_ = std::thread([this, making = std::move(making)] { run(making); });
    }

    // Main thread, once coreMade was posted: the core and whether it is started and loading.
    mpv_handle* handle() const { return handle_.get(); }
    bool started() const { return started_; }
    bool pictures() const { return render_ != nullptr; }

    // Main thread. The finished picture of the current epoch at `target`'s size and format into
    // `target`; else asks for one (a frameReady follows) and returns false.
    bool take(QImage& target) {
        const std::lock_guard lock(mutex_);
        // The picture's own size, not the one last asked for: a picture of another size is never
        // given, stretched or cut.
        if (!finished_.isNull() && finished_.size() == target.size() &&
            finished_.format() == target.format() && finishedEpoch_ == request_.epoch) {
            const qreal ratio = target.devicePixelRatio();
            target = finished_;
            if (ratio != target.devicePixelRatio()) target.setDevicePixelRatio(ratio);
            return true;
        }
        request_.size = target.size();
        request_.format = target.format();
        redraw_ = true;
        wake_.notify_one();
        return false;
    }
    // Main thread. Pictures converted before now are old: none is shown, the current one is
    // converted again, turned by `turns`.
    void renew(int turns) {
        const std::lock_guard lock(mutex_);
        ++request_.epoch;
        request_.turns = turns;
        redraw_ = true;
        wake_.notify_one();
    }
    // Main thread, from the player's destructor: nothing reaches the player from now on, and the
    // thread ends after what it is doing.
    void release() {
        const std::lock_guard lock(mutex_);
        owner_ = nullptr;
        stopping_ = true;
        wake_.notify_one();
    }
    // After release(), on the thread that ends the core: waits for the thread, which used the
    // renderer last, and gives up the core and its renderer (either may be null) to be freed.
    std::pair<mpv_handle*, mpv_render_context*> finish() {
        thread_.join();
        return {handle_.release(), render_.release()};
    }

  private:
    void run(const Making& making) {
        lowerThisThread();
        make(making);
        {
            const std::lock_guard lock(mutex_);
            if (owner_) {
                MpvPlayer* owner = owner_;
                QMetaObject::invokeMethod(
                    owner, [owner] { owner->coreMade(); }, Qt::QueuedConnection);
            }
        }
        if (started_ && render_) convert();
    }

    void make(const Making& making) {
        // Refuses (null) unless LC_NUMERIC is "C"; the item then fails like any unplayable one.
        handle_.reset(mpv_create());
        if (!handle_) return;
        mpv_handle* mpv = handle_.get();
        for (auto [name, value] : kBaseOptions) mpv_set_option_string(mpv, name, value);
        mpv_set_option_string(mpv, "vo", making.settings.videoFrames ? "libmpv" : "null");
        if (!making.settings.audioOutput.empty())
            mpv_set_option_string(mpv, "ao", making.settings.audioOutput.c_str());
        for (const auto& [name, value] : making.itemOptions) {
            if (mpv_set_option_string(mpv, name.c_str(), value.c_str()) < 0) return;
        }
        for (const auto& [name, value] : making.settings.options)
            mpv_set_option_string(mpv, name.c_str(), value.c_str());
        if (mpv_initialize(mpv) < 0) return;

        // Observed and loaded from here: the events wait in the core's queue for the player.
        mpv_observe_property(mpv, 0, "eof-reached", MPV_FORMAT_FLAG);
        if (making.settings.videoFrames) {
            mpv_render_param parameters[] = {
                {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
                {MPV_RENDER_PARAM_INVALID, nullptr},
            };
            mpv_render_context* context = nullptr;
            if (mpv_render_context_create(&context, mpv, parameters) >= 0) {
                render_.reset(context);
                mpv_observe_property(mpv, 0, kConfiguredProperty, MPV_FORMAT_FLAG);
                mpv_observe_property(mpv, 0, kRotationProperty, MPV_FORMAT_INT64);
                mpv_observe_property(mpv, 0, kTransferProperty, MPV_FORMAT_STRING);
                // Called by mpv's threads under its own lock: it only wakes the worker.
                mpv_render_context_set_update_callback(
                    context,
                    [](void* self) {
                        auto* worker = static_cast<Worker*>(self);
                        const std::lock_guard lock(worker->mutex_);
                        worker->announced_ = true;
                        worker->wake_.notify_one();
                    },
                    this);
            }
        }
        const char* command[] = {"loadfile", making.address.c_str(), nullptr};
        started_ = mpv_command_async(mpv, kUntrackedReply, command) >= 0;
    }

    // Converts each picture mpv announces, and the current one again when the player asks,
    // until the player lets go.
    void convert() {
        QImage stored;  // the picture as stored, before a rotated recording's turn
        QImage turned;
        for (;;) {
            Request request;
            bool announced = false;
            bool redraw = false;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return stopping_ || announced_ || redraw_; });
                if (stopping_) return;
                announced = std::exchange(announced_, false);
                redraw = std::exchange(redraw_, false);
                request = request_;
            }
            // mpv asks for its update after each announcement, whether or not we draw.
            const bool fresh =
                announced && (mpv_render_context_update(render_.get()) & MPV_RENDER_UPDATE_FRAME) != 0;
            if (!(fresh || redraw)) continue;
            if (request.size.isEmpty()) {
                // Nobody has asked for a size yet: the report makes the view ask for one, and the
                // picture is converted then.
                const std::lock_guard lock(mutex_);
                if (!stopping_) report();
                continue;
            }
            QImage picture = draw(request, stored, turned);
            if (picture.isNull()) continue;
            const std::lock_guard lock(mutex_);
            // Asked for under an epoch that has passed, or at a size no longer wanted: the player
            // has asked for the picture again.
            if (stopping_ || request.epoch != request_.epoch || request.size != request_.size ||
                request.format != request_.format)
                continue;
            finished_ = std::move(picture);
            finishedEpoch_ = request.epoch;
            report();
        }
    }

    // Under mutex_, while the owner is there: tells it a picture is ready.
    void report() {
        MpvPlayer* owner = owner_;
        QMetaObject::invokeMethod(
            owner, [owner] { emit owner->frameReady(); }, Qt::QueuedConnection);
    }

    // The current picture at the request's size and format, turned upright; null when mpv drew
    // none.
    QImage draw(const Request& request, QImage& stored, QImage& turned) {
        if (request.turns == 0) {
            prepareCanvas(stored, request.size, request.format);
            return !stored.isNull() && drawStored(render_.get(), stored) ? stored : QImage();
        }
        // The stored picture is drawn into the target's shape before the turn (its sides swapped
        // for a quarter turn), so the turned picture fills the target between its black bars.
        prepareCanvas(stored, request.turns % 2 ? request.size.transposed() : request.size, request.format);
        if (stored.isNull() || !drawStored(render_.get(), stored)) return {};
        prepareCanvas(turned, request.size, request.format);
        if (turned.isNull()) return {};
        // Turned about the origin, then moved back into the target: quarter turns map pixels onto
        // pixels, so nothing is resampled.
        QPainter painter(&turned);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.translate(request.turns == 3 ? 0 : turned.width(), request.turns == 1 ? 0 : turned.height());
        painter.rotate(90.0 * request.turns);
        painter.drawImage(0, 0, stored);
        painter.end();
        return turned;
    }

    // Set on the worker's thread before coreMade is posted, read-only after it; freed by end().
    std::unique_ptr<mpv_handle, HandleDeleter> handle_;
    // Declared after the handle so it is freed first, as libmpv requires.
    std::unique_ptr<mpv_render_context, RenderDeleter> render_;
    bool started_ = false;
    std::thread thread_;

    std::mutex mutex_;
    std::condition_variable wake_;
    // Under mutex_.
    MpvPlayer* owner_;
    bool stopping_ = false;
    bool announced_ = false;  // mpv has a new picture, or something else to update
    bool redraw_ = false;     // the player wants the current picture again
    Request request_;
    QImage finished_;
    std::uint64_t finishedEpoch_ = 0;
};

MpvPlayer::MpvPlayer(MpvSettings settings) : settings_(std::move(settings)) {}

MpvPlayer::MpvPlayer(const std::filesystem::path& file, MpvSettings settings)
    : settings_(std::move(settings)) {
    start(MpvTimeline::sourceAddress(file, SoundLength::oggLinkOffsets(file)), {});
}

MpvPlayer::MpvPlayer(const AuditionTimeline& timeline, MpvSettings settings)
    : settings_(std::move(settings)) {
    // Only the first sound and picture tracks of the source play.
    std::vector<std::pair<std::string, std::string>> itemOptions{{"aid", "1"},
                                                                 {"vid", timeline.hasVideo ? "1" : "no"}};
    const std::string filter = MpvTimeline::audioFilter(timeline);
    if (!filter.empty()) itemOptions.emplace_back("af", filter);
    // The timeline's length is its segments': mpv's sum of them agrees, and its end then never
    // depends on what the source's container says of the source.
    setKnownLength(timeline.durationSeconds());
    start(MpvTimeline::edlAddress(timeline), itemOptions);
}

MpvPlayer::~MpvPlayer() {
    if (!worker_) return;
    if (handle_) {
        // The wakeup callback no longer reaches this object once this returns: mpv calls it under
        // the lock that its setter takes.
        mpv_set_wakeup_callback(handle_, nullptr, nullptr);
        // Silent at once, however long its end takes.
        setProperty("pause", "yes");
    }
    // Nothing the worker does reaches this object from now on, even while it still converts a
    // picture or makes the core.
    worker_->release();
    // Waiting for the worker, freeing the renderer (which waits for the core to take its video
    // down) and destroying the core (which waits for its threads) take a fifth of a second with
    // pictures, on a thread of their own. The renderer goes first, as libmpv requires.
    endElsewhere([worker = std::move(worker_)] {
        const auto [handle, render] = worker->finish();
        mpv_render_context_free(render);
        mpv_terminate_destroy(handle);
    });
}

void MpvPlayer::start(const std::string& address,
                      const std::vector<std::pair<std::string, std::string>>& itemOptions) {
    hasItem_ = true;
    // The window does not wait for the core: on a busy machine a lowered thread may wait long for
    // a processor. What is asked of the player meanwhile is kept and handed over in coreMade().
    starting_ = true;
    worker_ = std::make_shared<Worker>(this, Worker::Making{address, itemOptions, settings_});
}

void MpvPlayer::coreMade() {
    starting_ = false;
    if (!worker_->started()) return fail();
    handle_ = worker_->handle();
    mpv_set_wakeup_callback(handle_, &MpvPlayer::wakeup, this);
    if (rate() > 0) resumeAt(rate());
    applyVolume(volume());
    applyMuted(isMuted());
    // Events queued while the core was made woke nobody.
    wakeup(this);
}

void MpvPlayer::wakeup(void* context) {
    auto* self = static_cast<MpvPlayer*>(context);
    if (self->drainPosted_.exchange(true)) return;
    QMetaObject::invokeMethod(
        self, [self] { self->drain(); }, Qt::QueuedConnection);
}

void MpvPlayer::drain() {
    // Cleared before reading, so that a wakeup during the drain posts another one.
    drainPosted_ = false;
    while (handle_) {
        mpv_event* event = mpv_wait_event(handle_, 0);
        if (event->event_id == MPV_EVENT_NONE) break;
        handle(*event);
    }
}

void MpvPlayer::handle(const mpv_event& event) {
    switch (event.event_id) {
        case MPV_EVENT_SET_PROPERTY_REPLY:
            if (event.reply_userdata == kConversionReply && conversionPending_) {
                // The scaler rereads its options at each conversion: the picture now converts the
                // new way.
                conversionPending_ = false;
                picturesChanged();
            }
            break;
        case MPV_EVENT_FILE_LOADED:
            loaded_ = true;
            break;
        case MPV_EVENT_PLAYBACK_RESTART:
            if (status_ == PlayerItemStatus::unknown && loaded_) {
                // The first restart after loading: decoders are up, the item can play.
                // Paused at its first picture from time 0 on; the item ends its length after
                // the file's start (its first picture may come later than that start).
                double first = 0;
                if (mpv_get_property(handle_, "time-pos", MPV_FORMAT_DOUBLE, &first) >= 0 &&
                    std::isfinite(first))
                    time_ = first;
                double start = 0;
                if (mpv_get_property(handle_, "demuxer-start-time", MPV_FORMAT_DOUBLE, &start) < 0 ||
                    !std::isfinite(start))
                    start = time_;
                start_ = std::max(start, 0.0);
                // A sound alone is analysed from its first sample, without the file's time stamps
                // (only a video keeps them): its clock counts from its start, which an MP3's
                // encoder delay or a transport stream's first time stamp puts past 0. A cover
                // picture is no video.
                int cover = 0;
                const bool pictures = mpv_get_property(handle_, "current-tracks/video/albumart",
                                                       MPV_FORMAT_FLAG, &cover) >= 0 &&
                                      !cover;
                if (!pictures) origin_ = *start_;
                time_ -= origin_;
                double length = 0;
                if (mpv_get_property(handle_, "duration", MPV_FORMAT_DOUBLE, &length) >= 0 &&
                    std::isfinite(length))
                    ownLength_ = length;
                status_ = PlayerItemStatus::readyToPlay;
                scheduleReports();
                if (seek_) issueSeek();  // asked for before the item was ready
            } else if (seek_ && seek_->replied) {
                time_ = seek_->target;
                finishSeek(true);
            }
            break;
        case MPV_EVENT_COMMAND_REPLY:
            if (seek_ && event.reply_userdata == seek_->replyID) {
                if (event.error < 0)
                    finishSeek(false);
                else
                    seek_->replied = true;
            }
            break;
        case MPV_EVENT_END_FILE: {
            const auto* end = static_cast<const mpv_event_end_file*>(event.data);
            // With keep-open the item only ends by failing (or by our own teardown).
            if (end->reason != MPV_END_FILE_REASON_STOP && end->reason != MPV_END_FILE_REASON_QUIT) fail();
            break;
        }
        case MPV_EVENT_PROPERTY_CHANGE: {
            const auto* property = static_cast<const mpv_event_property*>(event.data);
            const std::string_view name = property->name;
            if (name == kConfiguredProperty) {
                const bool configured =
                    property->format == MPV_FORMAT_FLAG && *static_cast<const int*>(property->data) != 0;
                // A picture converted before this arrived may be a stand-in; the current one is
                // drawn again.
                const bool changed = configured != configured_;
                configured_ = configured;
                if (changed) picturesChanged();
            } else if (name == kRotationProperty) {
                const std::int64_t rotation = property->format == MPV_FORMAT_INT64
                                                  ? *static_cast<const std::int64_t*>(property->data)
                                                  : 0;
                const bool changed = rotation != rotation_;
                rotation_ = rotation;
                if (changed) picturesChanged();
            } else if (name == kTransferProperty) {
                followTransfer(
                    property->format == MPV_FORMAT_STRING ? *static_cast<char* const*>(property->data) : "");
            } else if (name == "eof-reached" && property->format == MPV_FORMAT_FLAG) {
                // Observed values are snapshots that may predate a seek made since; only the
                // player's state now counts.
                int reachedNow = 0;
                const bool reached =
                    *static_cast<const int*>(property->data) != 0 &&
                    mpv_get_property(handle_, "eof-reached", MPV_FORMAT_FLAG, &reachedNow) >= 0 && reachedNow;
                if (reached && !seek_ && !atEnd_ && status_ == PlayerItemStatus::readyToPlay) {
                    // mpv pauses itself at the end (keep-open), where the sound ends whatever its
                    // guess of the length said; the position is the item's end.
                    atEnd_ = true;
                    setCurrentRate(0);
                    if (const auto end = duration()) time_ = *end;
                    scheduleReports();
                    post([this] { emit reachedEnd(); });
                }
            }
            break;
        }
        default:
            break;
    }
}

std::optional<double> MpvPlayer::duration() const {
    // Before the first restart the start is unknown, and so is the end.
    const std::optional<double> length = knownLength() ? knownLength() : ownLength_;
    if (!start_ || !length) return std::nullopt;
    return *start_ - origin_ + *length;
}

void MpvPlayer::fail() {
    if (status_ == PlayerItemStatus::failed) return;
    status_ = PlayerItemStatus::failed;
    setCurrentRate(0);
    if (seek_) finishSeek(false);
    scheduleReports();
}

void MpvPlayer::setProperty(const char* name, const std::string& value) {
    if (!handle_) return;
    const char* text = value.c_str();
    mpv_set_property_async(handle_, kUntrackedReply, name, MPV_FORMAT_STRING, &text);
}

void MpvPlayer::play() {
    if (!resumeAt(defaultRate())) return;
    setCurrentRate(defaultRate());
    scheduleReports();
}

void MpvPlayer::pause() {
    if (!handle_ && !starting_) return;
    setCurrentRate(0);
    setProperty("pause", "yes");
    scheduleReports();
}

bool MpvPlayer::resumeAt(float rate) {
    if ((!handle_ && !starting_) || status_ == PlayerItemStatus::failed || atEnd_) return false;
    if (!handle_) return true;  // handed over once the core is made
    double speed = rate;
    mpv_set_property_async(handle_, kUntrackedReply, "speed", MPV_FORMAT_DOUBLE, &speed);
    setProperty("pause", "no");
    return true;
}

void MpvPlayer::applyVolume(float volume) {
    if (!handle_) return;
    // mpv's volume scale is cubic (gain = (percent/100)³); ours is the linear gain.
    double percent = 100.0 * std::cbrt(static_cast<double>(volume));
    mpv_set_property_async(handle_, kUntrackedReply, "volume", MPV_FORMAT_DOUBLE, &percent);
}

void MpvPlayer::applyMuted(bool muted) {
    setProperty("mute", muted ? "yes" : "no");
}

double MpvPlayer::currentTime() const {
    if (seek_) return seek_->target;
    const auto end = duration();
    if (atEnd_ && end) return *end;
    // Asked of the player itself: observed positions are snapshots that can arrive after a
    // seek has moved on, and a stale one would cross boundaries that were never played.
    double seconds = 0;
    if (status_ == PlayerItemStatus::readyToPlay &&
        mpv_get_property(handle_, "time-pos", MPV_FORMAT_DOUBLE, &seconds) >= 0 && std::isfinite(seconds))
        time_ = seconds - origin_;
    // A known end is where the decoded sound ends, and mpv ends there too: a time stamp that
    // rounds past it still reads as the end.
    if (knownLength() && end) time_ = std::min(time_, *end);
    return time_;
}

void MpvPlayer::seek(double seconds, SeekCompletion completion) {
    double target = seekSeconds(seconds);
    if (const auto end = duration()) target = std::min(target, *end);
    if ((!handle_ && !starting_) || status_ == PlayerItemStatus::failed) {
        post([completion] {
            if (completion) completion(false);
        });
        return;
    }
    // A newer seek replaces the pending one, which reports that it did not finish.
    if (seek_) finishSeek(false);
    atEnd_ = false;
    seek_ = PendingSeek{0, target, false, std::move(completion)};
    boundaryFrom_.reset();
    if (status_ == PlayerItemStatus::readyToPlay) issueSeek();
}

void MpvPlayer::issueSeek() {
    seek_->replyID = nextReplyID_++;
    mpv_node arguments[3];
    arguments[0].format = MPV_FORMAT_STRING;
    arguments[0].u.string = const_cast<char*>("seek");
    arguments[1].format = MPV_FORMAT_DOUBLE;
    arguments[1].u.double_ = seek_->target + origin_;
    arguments[2].format = MPV_FORMAT_STRING;
    arguments[2].u.string = const_cast<char*>("absolute+exact");
    mpv_node_list list{3, arguments, nullptr};
    mpv_node command;
    command.format = MPV_FORMAT_NODE_ARRAY;
    command.u.list = &list;
    if (mpv_command_node_async(handle_, seek_->replyID, &command) < 0) finishSeek(false);
}

void MpvPlayer::finishSeek(bool finished) {
    auto completion = std::move(seek_->completion);
    seek_.reset();
    const double now = time_;
    post([this, completion, finished, now] {
        if (completion) completion(finished);
        if (finished) firePeriodicObservers(now);
    });
}

void MpvPlayer::observersChanged() {
    const auto& observers = periodicObservers();
    for (auto it = periodicTimers_.begin(); it != periodicTimers_.end();) {
        const bool exists =
            std::any_of(observers.begin(), observers.end(), [&](const auto& o) { return o.id == it->first; });
        if (exists) {
            ++it;
            continue;
        }
        it->second->deleteLater();
        it = periodicTimers_.erase(it);
    }
    for (const auto& observer : observers) {
        if (periodicTimers_.count(observer.id)) continue;
        auto* timer = new QTimer(this);
        timer->setInterval(std::max(1, static_cast<int>(std::lround(observer.intervalSeconds * 1000))));
        const ObserverID id = observer.id;
        connect(timer, &QTimer::timeout, this, [this, id] {
            if (rate() <= 0 || status_ != PlayerItemStatus::readyToPlay) return;
            const auto& list = periodicObservers();
            auto found = std::find_if(list.begin(), list.end(), [id](const auto& o) { return o.id == id; });
            if (found == list.end()) return;
            auto callback = found->callback;
            callback(currentTime());
        });
        timer->start();
        periodicTimers_[id] = timer;
    }

    if (hasBoundaryObservers() && !boundaryTimer_) {
        boundaryTimer_ = new QTimer(this);
        boundaryTimer_->setInterval(kBoundaryPollInterval);
        connect(boundaryTimer_, &QTimer::timeout, this, &MpvPlayer::boundaryTick);
        boundaryTimer_->start();
    } else if (!hasBoundaryObservers() && boundaryTimer_) {
        boundaryTimer_->deleteLater();
        boundaryTimer_ = nullptr;
        boundaryFrom_.reset();
    }
}

void MpvPlayer::boundaryTick() {
    if (seek_ || status_ != PlayerItemStatus::readyToPlay) {
        boundaryFrom_.reset();
        return;
    }
    if (rate() <= 0) return;
    const double now = currentTime();
    const std::optional<double> from = boundaryFrom_;
    boundaryFrom_ = now;
    if (from && now > *from) fireBoundaries(*from, now);
}

bool MpvPlayer::drawFrame(QImage& target) const {
    if (!handle_ || !worker_->pictures() || status_ == PlayerItemStatus::failed) return false;
    // Until the first picture has configured the output (and never for an item without
    // pictures), libmpv would draw a black stand-in; that is no picture. Nor is one converted
    // the way the picture's transfer does not want.
    if (!configured_ || conversionPending_) return false;
    return worker_->take(target);
}

void MpvPlayer::picturesChanged() {
    if (worker_ && worker_->pictures()) worker_->renew(quarterTurns(rotation_));
}

void MpvPlayer::followTransfer(std::string_view transfer) {
    const bool plain = clipsInZimg(transfer);
    if (plain == plainConversion_) return;
    // Until mpv has taken the switch, no picture is drawn: none shows converted the old way.
    const char* allowZimg = plain ? "no" : "yes";
    if (mpv_set_property_async(handle_, kConversionReply, "sws-allow-zimg", MPV_FORMAT_STRING, &allowZimg) <
        0)
        return;
    plainConversion_ = plain;
    conversionPending_ = true;
    picturesChanged();
}

std::unique_ptr<Player> MpvMediaBackend::makeEmptyPlayer() {
    return std::make_unique<MpvPlayer>(settings_);
}

std::unique_ptr<Player> MpvMediaBackend::makePlayer(const std::filesystem::path& file) {
    return std::make_unique<MpvPlayer>(file, settings_);
}

std::unique_ptr<Player> MpvMediaBackend::makeAuditionPlayer(const AuditionTimeline& timeline) {
    return std::make_unique<MpvPlayer>(timeline, settings_);
}

MediaEntries MpvMediaBackend::media() const {
    return linkedMediaEntries();
}

}  // namespace talvian
