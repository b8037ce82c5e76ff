/*
 * Reads a source's stream list with libavformat and lays an audition plan's segments end to end on
 * a tick timeline. For an edited plan it adds a fade-in and a fade-out at each segment. timeline()
 * opens the file, requires an audio stream, calls layout(), then records either the chained-Ogg
 * recording offsets or, for sound without picture, the file's first time stamp. Cancellation is
 * checked between these steps.
 */
#include "AuditionComposer.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "Process/SoundLength.h"
#include "Support/Localization.h"
#include "Support/UserError.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace talvian {
namespace {

// Segment edges of an edited audition fade over a quarter of the segment, at most this
// long: the same rule as the fades of the exported sound, so the audition sounds like it.
constexpr double kMaximumRampSeconds = 0.008;
// Ramp length is min(0.25 × segment, 0.008 s): a 0.02 s segment gets 0.005 s ramps, and a 1 s
// segment gets 0.008 s.
constexpr double kRampShareOfSegment = 0.25;

// Lets unique_ptr close the input with avformat_close_input on every exit path, including throws.
struct InputCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
using InputPointer = std::unique_ptr<AVFormatContext, InputCloser>;

struct Tracks {
    bool hasAudio = false;
    bool hasVideo = false;
    double startSeconds = 0;  // the file's first time stamp; none before 0
};

// FFmpeg's words for a failed read, for the diagnostics only.
MediaError unreadableTracks(const char* call, int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return MediaError(L("无法读取原片的音视频轨道。"), std::string(call) + ": " + text);
}

Tracks readTracks(const std::filesystem::path& source) {
    AVFormatContext* raw = nullptr;
    if (int code = avformat_open_input(&raw, source.c_str(), nullptr, nullptr); code < 0)
        throw unreadableTracks("avformat_open_input", code);
    // Ownership is taken only after a successful open, so a failed stream-info read still closes
    // the file.
    InputPointer input(raw);
    if (int code = avformat_find_stream_info(input.get(), nullptr); code < 0)
        throw unreadableTracks("avformat_find_stream_info", code);
    Tracks tracks;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* stream = input->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) tracks.hasAudio = true;
        // Cover art arrives as a video stream flagged as an attached picture; it does not make the
        // source a video.
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            tracks.hasVideo = true;
    }
    // A missing or negative start time leaves 0.
    if (input->start_time != AV_NOPTS_VALUE && input->start_time > 0)
        tracks.startSeconds = static_cast<double>(input->start_time) / AV_TIME_BASE;
    return tracks;
}

void checkCancelled(const CancellationToken& cancellation) {
    if (cancellation) cancellation->check();
}

}  // namespace

namespace AuditionComposer {

AuditionTimeline layout(const std::filesystem::path& source, const AuditionPlan& plan, bool hasVideo,
                        const CancellationToken& cancellation) {
    AuditionTimeline timeline;
    timeline.source = source;
    timeline.mode = plan.mode;
    timeline.hasVideo = hasVideo;
    std::int64_t cursor = 0;
    for (const auto& region : plan.segments) {
        checkCancelled(cancellation);
        const std::int64_t start = auditionTicks(region.start);
        const std::int64_t length = auditionTicks(region.end - region.start);
        // Each segment keeps its source start and length, plus `cursor`, its position on the
        // joined output.
        timeline.segments.push_back({start, length, cursor});
        if (plan.mode == AuditionMode::edited) {
            const std::int64_t ramp = std::llround(std::min(kRampShareOfSegment * static_cast<double>(length),
                                                            kMaximumRampSeconds * kAuditionTimescale));
            if (ramp > 0) {
                timeline.ramps.push_back({cursor, ramp, 0.0, 1.0});
                // The fade-out ends exactly at the segment's end on the output timeline.
                timeline.ramps.push_back({cursor + length - ramp, ramp, 1.0, 0.0});
            }
        }
        cursor += length;
    }
    // Nothing a player could lay on its sound track: no audition can be built from it.
    if (cursor <= 0) throw MediaError(L("无法创建试听音轨。"));
    return timeline;
}

AuditionTimeline timeline(const std::filesystem::path& source, const AuditionPlan& plan,
                          const CancellationToken& cancellation) {
    const Tracks tracks = readTracks(source);
    checkCancelled(cancellation);
    if (!tracks.hasAudio) throw MediaError(L("素材没有可播放的音轨。"));
    AuditionTimeline timeline = layout(source, plan, tracks.hasVideo, cancellation);
    // More than one link offset marks chained Ogg; the offsets then replace the single start time.
    // A video source gets neither.
    if (auto offsets = SoundLength::oggLinkOffsets(source); offsets.size() > 1)
        timeline.recordingOffsets = std::move(offsets);
    else if (!tracks.hasVideo)
        timeline.soundStartSeconds = tracks.startSeconds;
    return timeline;
}

}  // namespace AuditionComposer
}  // namespace talvian
