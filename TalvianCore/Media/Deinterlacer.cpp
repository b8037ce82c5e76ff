#include "Deinterlacer.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

#include <iterator>
#include <string>

#include "Support/Localization.h"

namespace talvian::media {

namespace {

// One frame per frame ("send_frame"); each frame's own flags give its first field ("auto"); every
// frame is treated as woven ("all"), since the stream says it is interlaced even where a decoder
// leaves a frame unflagged (the reader flags those by the stream's order).
constexpr const char* kFilterOptions = "mode=send_frame:parity=auto:deint=all";

std::string action() {
    return L("转换原片画面格式");
}

}  // namespace

Deinterlacer::Deinterlacer(const AVFrame& first, AVRational timeBase) : timeBase_(timeBase) {
    graph_.reset(avfilter_graph_alloc());
    if (!graph_) checked(AVERROR(ENOMEM), action());
    const AVRational aspect =
        first.sample_aspect_ratio.num > 0 ? first.sample_aspect_ratio : AVRational{1, 1};
    const std::string source = "video_size=" + std::to_string(first.width) + "x" +
                               std::to_string(first.height) + ":pix_fmt=" + std::to_string(first.format) +
                               ":time_base=" + std::to_string(timeBase.num) + "/" +
                               std::to_string(timeBase.den) + ":pixel_aspect=" + std::to_string(aspect.num) +
                               "/" + std::to_string(aspect.den);
    const AVFilter* buffer = avfilter_get_by_name("buffer");
    const AVFilter* bwdif = avfilter_get_by_name("bwdif");
    const AVFilter* sink = avfilter_get_by_name("buffersink");
    if (!buffer || !bwdif || !sink) checked(AVERROR_FILTER_NOT_FOUND, action());
    AVFilterContext* merge = nullptr;
    checked(avfilter_graph_create_filter(&source_, buffer, "in", source.c_str(), nullptr, graph_.get()),
            action());
    checked(avfilter_graph_create_filter(&merge, bwdif, "merge", kFilterOptions, nullptr, graph_.get()),
            action());
    checked(avfilter_graph_create_filter(&sink_, sink, "out", nullptr, nullptr, graph_.get()), action());
    checked(avfilter_link(source_, 0, merge, 0), action());
    checked(avfilter_link(merge, 0, sink_, 0), action());
    checked(avfilter_graph_config(graph_.get(), nullptr), action());
}

void Deinterlacer::push(Frame frame) {
    if (frame && frame->pts != AV_NOPTS_VALUE) durations_[frame->pts] = frame->pkt_duration;
    // The filter takes the frame's references; the emptied frame is freed here.
    checked(av_buffersrc_add_frame_flags(source_, frame.get(), 0), action());
}

Frame Deinterlacer::pull() {
    Frame frame = makeFrame();
    const int code = av_buffersink_get_frame(sink_, frame.get());
    if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return nullptr;
    checked(code, action());
    // The filter counts in half the input's time base (room for a frame per field); the reader
    // gets its frames back on the stream's own, each with the duration it came in with.
    if (frame->pts != AV_NOPTS_VALUE) {
        frame->pts = av_rescale_q(frame->pts, av_buffersink_get_time_base(sink_), timeBase_);
        if (auto it = durations_.find(frame->pts); it != durations_.end()) {
            frame->pkt_duration = it->second;
            durations_.erase(durations_.begin(), std::next(it));
        }
    }
    return frame;
}

}  // namespace talvian::media
