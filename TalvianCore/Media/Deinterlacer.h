#pragma once
// Merges the two woven fields of interlaced frames into progressive frames (internal to Media/):
// one frame out per frame in, with the same time, so a cut times the frames as it would the
// source's. FFmpeg's bwdif filter does the work; it looks one frame ahead, so a frame comes out
// once the next one is in (or the end is).

#include <cstdint>
#include <map>

#include "FFmpegSupport.h"

namespace talvian::media {

class Deinterlacer {
  public:
    // For frames like `first` (pixel format, size, pixel aspect) timed in `timeBase`. Throws
    // MediaError ("无法转换原片画面格式。" unless FFmpeg gives a reason the user can act on).
    Deinterlacer(const AVFrame& first, AVRational timeBase);

    // Hands a frame over; its own flags say which field is shown first. Null: no more frames.
    void push(Frame frame);
    // The next progressive frame; null while the filter waits for more, and after the last.
    Frame pull();

  private:
    AVRational timeBase_;  // of the frames pushed and pulled
    // Durations of the frames pushed and not yet pulled, by presentation time.
    std::map<std::int64_t, std::int64_t> durations_;
    FilterGraph graph_;
    AVFilterContext* source_ = nullptr;  // owned by graph_
    AVFilterContext* sink_ = nullptr;    // owned by graph_
};

}  // namespace talvian::media
