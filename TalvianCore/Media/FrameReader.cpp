#include "FrameReader.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cstring>

#include "Support/Localization.h"

namespace talvian::media {

namespace {

// Vertical chroma positions in 1/256 of a luma row, as swscale takes them: its own default for
// whole pictures; for the fields of 4:2:0 video the places that MPEG-2 set and interlaced 4:2:0
// keeps by convention, a quarter of a field row below the top field's first line and three
// quarters below the bottom field's.
constexpr int kDefaultChromaPosition = -513;
constexpr int kTopFieldChromaPosition = 64;
constexpr int kBottomFieldChromaPosition = 192;

// swscale's coefficient tables are numbered like FFmpeg's matrices; the ones it has no table
// for (unspecified, RGB) take its default.
int coefficientsOf(AVColorSpace matrix) {
    switch (matrix) {
        case AVCOL_SPC_BT709:
        case AVCOL_SPC_FCC:
        case AVCOL_SPC_BT470BG:
        case AVCOL_SPC_SMPTE170M:
        case AVCOL_SPC_SMPTE240M:
        case AVCOL_SPC_BT2020_NCL:
        case AVCOL_SPC_BT2020_CL:
            return matrix;
        default:
            return SWS_CS_DEFAULT;
    }
}

// Fills the columns right of `width` and the rows below `height` of each plane with copies of
// the last ones the picture has, so an encoder that needs even sides sees no new edge.
void repeatLastColumnAndRow(AVFrame& frame, int width, int height) {
    if (width == frame.width && height == frame.height) return;
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    int planes = av_pix_fmt_count_planes(static_cast<AVPixelFormat>(frame.format));
    for (int plane = 0; plane < planes; ++plane) {
        const bool chroma = plane == 1 || plane == 2;
        const int shiftX = chroma ? descriptor->log2_chroma_w : 0;
        const int shiftY = chroma ? descriptor->log2_chroma_h : 0;
        const int usedWidth = AV_CEIL_RSHIFT(width, shiftX), usedHeight = AV_CEIL_RSHIFT(height, shiftY);
        const int fullWidth = AV_CEIL_RSHIFT(frame.width, shiftX),
                  fullHeight = AV_CEIL_RSHIFT(frame.height, shiftY);
        // Planar formats only: one component per plane, `step` bytes per sample.
        const int bytes = descriptor->comp[plane].step;
        std::uint8_t* data = frame.data[plane];
        const int stride = frame.linesize[plane];
        for (int y = 0; y < usedHeight; ++y) {
            std::uint8_t* row = data + static_cast<std::ptrdiff_t>(y) * stride;
            for (int x = usedWidth; x < fullWidth; ++x)
                std::memcpy(row + x * bytes, row + (usedWidth - 1) * bytes, bytes);
        }
        const std::uint8_t* last = data + static_cast<std::ptrdiff_t>(usedHeight - 1) * stride;
        for (int y = usedHeight; y < fullHeight; ++y)
            std::memcpy(data + static_cast<std::ptrdiff_t>(y) * stride, last,
                        static_cast<std::size_t>(fullWidth) * bytes);
    }
}

}  // namespace

FrameReader::FrameReader(AVFormatContext& input, int streamIndex, FrameTarget target)
    : input_(input), streamIndex_(streamIndex), target_(target), packet_(makePacket()) {
    const AVCodecParameters* parameters = input.streams[streamIndex]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    auto refuse = [] { return MediaError(L("系统无法顺序读取此画面格式。")); };
    if (!codec) throw refuse();
    decoder_.reset(avcodec_alloc_context3(codec));
    if (!decoder_ || avcodec_parameters_to_context(decoder_.get(), parameters) < 0) throw refuse();
    decoder_->pkt_timebase = input.streams[streamIndex]->time_base;
    decoder_->thread_count = 0;  // as many as the machine has
    if (avcodec_open2(decoder_.get(), codec, nullptr) < 0) throw refuse();
}

Frame FrameReader::next() {
    if (!target_.deinterlace) {
        Frame frame = decoded();
        return frame ? converted(std::move(frame)) : nullptr;
    }
    for (;;) {
        if (deinterlacer_) {
            if (Frame merged = deinterlacer_->pull()) return converted(std::move(merged));
        }
        if (decoderEnded_) return nullptr;
        Frame frame = decoded();
        if (!frame) {
            decoderEnded_ = true;
            if (!deinterlacer_) return nullptr;
            deinterlacer_->push(nullptr);
            continue;
        }
        if (!deinterlacer_)
            deinterlacer_ = std::make_unique<Deinterlacer>(*frame, input_.streams[streamIndex_]->time_base);
        deinterlacer_->push(std::move(frame));
    }
}

Frame FrameReader::decoded() {
    const std::string action = L("读取原片画面");
    // A reader that never started and one that stopped half-way say so in their own words.
    const std::string sentence = delivered_ ? L("画面读取未完整结束。") : L("无法开始读取画面。");
    Frame frame = makeFrame();
    for (;;) {
        int code = avcodec_receive_frame(decoder_.get(), frame.get());
        if (code == 0) {
            checkSize(*frame);
            frame->pts = frame->best_effort_timestamp;
            if (target_.fieldOrder != AV_FIELD_PROGRESSIVE && !frame->interlaced_frame) {
                frame->interlaced_frame = 1;
                frame->top_field_first = target_.fieldOrder == AV_FIELD_TT;
            }
            delivered_ = true;
            return frame;
        }
        if (code == AVERROR_EOF) return nullptr;
        if (code != AVERROR(EAGAIN)) checked(code, action, sentence);
        if (draining_) return nullptr;

        code = av_read_frame(&input_, packet_.get());
        if (code == AVERROR_EOF) {
            draining_ = true;
            checked(avcodec_send_packet(decoder_.get(), nullptr), action, sentence);
            continue;
        }
        checked(code, action, sentence);
        if (packet_->stream_index == streamIndex_) code = avcodec_send_packet(decoder_.get(), packet_.get());
        av_packet_unref(packet_.get());
        checked(code, action, sentence);
    }
}

void FrameReader::checkSize(const AVFrame& frame) const {
    // The decoder has applied the stream's cropping (its clean aperture); a picture of any
    // other size would be read past its end by the encoder, which was opened for this one.
    const AVCodecParameters& parameters = *input_.streams[streamIndex_]->codecpar;
    if (frame.width == parameters.width && frame.height == parameters.height) return;
    const auto size = [](int width, int height) {
        return std::to_string(width) + "x" + std::to_string(height);
    };
    const std::string detail = "decoded picture " + size(frame.width, frame.height) + ", track " +
                               size(parameters.width, parameters.height);
    throw MediaError(L("画面裁边信息无效。"), detail);
}

Frame FrameReader::converted(Frame decoded) {
    // The common case costs nothing: the decoder's own frame in the encoder's format, size
    // and range.
    const bool fullRange = decoded->color_range == AVCOL_RANGE_JPEG;
    if (decoded->format == target_.format && !fullRange && decoded->width == target_.width &&
        decoded->height == target_.height)
        return decoded;
    const std::string action = L("转换原片画面格式");
    const bool byField = convertsByField(*decoded);
    prepareScalers(*decoded, byField);
    Frame output = makeFrame();
    output->format = target_.format;
    output->width = target_.width;
    output->height = target_.height;
    checked(av_frame_get_buffer(output.get(), 0), action);
    checked(av_frame_copy_props(output.get(), decoded.get()), action);
    output->color_range = AVCOL_RANGE_MPEG;
    if (byField) {
        // Each field is a picture of every other line: start one line further down for the
        // bottom field and step over the other field's lines.
        for (int field = 0; field < 2; ++field) {
            const std::uint8_t* source[4] = {};
            std::uint8_t* target[4] = {};
            int sourceStride[4] = {}, targetStride[4] = {};
            for (int plane = 0; plane < 4; ++plane) {
                if (decoded->data[plane]) {
                    source[plane] = decoded->data[plane] + field * decoded->linesize[plane];
                    sourceStride[plane] = 2 * decoded->linesize[plane];
                }
                if (output->data[plane]) {
                    target[plane] = output->data[plane] + field * output->linesize[plane];
                    targetStride[plane] = 2 * output->linesize[plane];
                }
            }
            checked(sws_scale(scalers_[field].get(), source, sourceStride, 0, decoded->height / 2, target,
                              targetStride),
                    action);
        }
    } else {
        // The picture keeps its own size in the top left corner of a larger frame.
        checked(sws_scale(scalers_[0].get(), decoded->data, decoded->linesize, 0, decoded->height,
                          output->data, output->linesize),
                action);
    }
    repeatLastColumnAndRow(*output, decoded->width, decoded->height);
    return output;
}

bool FrameReader::convertsByField(const AVFrame& decoded) const {
    // Only where the cut keeps the fields: a progressive stream's frames convert as they always have.
    if (target_.fieldOrder == AV_FIELD_PROGRESSIVE || target_.deinterlace || !decoded.interlaced_frame ||
        decoded.height != target_.height)
        return false;
    const AVPixFmtDescriptor* from = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(decoded.format));
    const AVPixFmtDescriptor* to = av_pix_fmt_desc_get(target_.format);
    if (!from || !to || (from->flags & AV_PIX_FMT_FLAG_PAL)) return false;
    // Both fields need whole chroma rows of their own in the source and in the target.
    const int rowsPerFieldPair = 2 << std::max(from->log2_chroma_h, to->log2_chroma_h);
    return decoded.height % rowsPerFieldPair == 0;
}

void FrameReader::prepareScalers(const AVFrame& decoded, bool byField) {
    const ScalerInput input{decoded.format, decoded.color_range == AVCOL_RANGE_JPEG, decoded.colorspace,
                            byField};
    if (scalers_[0] && input == scalerInput_) return;
    if (byField) {
        scalers_[0] = makeScaler(decoded, input.fullRange, decoded.height / 2, kTopFieldChromaPosition);
        scalers_[1] = makeScaler(decoded, input.fullRange, decoded.height / 2, kBottomFieldChromaPosition);
    } else {
        scalers_[0] = makeScaler(decoded, input.fullRange, decoded.height, kDefaultChromaPosition);
        scalers_[1].reset();
    }
    scalerInput_ = input;
}

Scaler FrameReader::makeScaler(const AVFrame& decoded, bool fullRange, int rows, int chromaPosition) const {
    const std::string action = L("转换原片画面格式");
    Scaler scaler(sws_alloc_context());
    if (!scaler) checked(AVERROR(ENOMEM), action);
    // The ranges are options of the context itself: set before it is initialised, they keep
    // it off the plain-copy path that a same-format, same-size conversion would otherwise take.
    SwsContext* context = scaler.get();
    const bool optionsSet = av_opt_set_int(context, "srcw", decoded.width, 0) >= 0 &&
                            av_opt_set_int(context, "srch", rows, 0) >= 0 &&
                            av_opt_set_int(context, "src_format", decoded.format, 0) >= 0 &&
                            av_opt_set_int(context, "dstw", decoded.width, 0) >= 0 &&
                            av_opt_set_int(context, "dsth", rows, 0) >= 0 &&
                            av_opt_set_int(context, "dst_format", target_.format, 0) >= 0 &&
                            av_opt_set_int(context, "src_range", fullRange ? 1 : 0, 0) >= 0 &&
                            av_opt_set_int(context, "dst_range", 0, 0) >= 0 &&
                            av_opt_set_int(context, "sws_flags", SWS_BICUBIC, 0) >= 0;
    if (!optionsSet) checked(AVERROR(ENOSYS), action);
    // Where a field's chroma rows sit between its luma rows, for the formats that halve them.
    if (chromaPosition != kDefaultChromaPosition) {
        const bool halvedFrom =
            av_pix_fmt_desc_get(static_cast<AVPixelFormat>(decoded.format))->log2_chroma_h == 1;
        const bool halvedTo = av_pix_fmt_desc_get(target_.format)->log2_chroma_h == 1;
        if ((halvedFrom && av_opt_set_int(context, "src_v_chr_pos", chromaPosition, 0) < 0) ||
            (halvedTo && av_opt_set_int(context, "dst_v_chr_pos", chromaPosition, 0) < 0))
            checked(AVERROR(ENOSYS), action);
    }
    checked(sws_init_context(context, nullptr, nullptr), action);
    // Pictures stored as RGB are turned into YUV by the matrix the file is tagged with; YUV
    // keeps its own coefficients (the converter does not change a YUV matrix).
    const int* sourceCoefficients = sws_getCoefficients(coefficientsOf(decoded.colorspace));
    const int* targetCoefficients = sws_getCoefficients(coefficientsOf(target_.matrix));
    checked(sws_setColorspaceDetails(context, sourceCoefficients, fullRange ? 1 : 0, targetCoefficients, 0, 0,
                                     1 << 16, 1 << 16),
            action);
    return scaler;
}

}  // namespace talvian::media
