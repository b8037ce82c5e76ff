#pragma once
// Decodes one picture stream of an open input in presentation order (internal to Media/).
// Frames come out as the encoder takes them: in its pixel format, at its picture size and in
// video range, interlaced ones flagged or deinterlaced. A decoded frame that already is so
// passes through untouched; any other is converted once.

#include <array>
#include <memory>

#include "Deinterlacer.h"
#include "FFmpegSupport.h"

namespace talvian::media {

// What the frames must be for the encoder.
struct FrameTarget {
    AVPixelFormat format = AV_PIX_FMT_YUV420P;
    // At least the stream's size: the columns and rows beyond it repeat the last ones.
    int width = 0;
    int height = 0;
    // The matrix the written file is tagged with (a picture converted from RGB uses it);
    // unspecified: the converter's default.
    AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
    // An interlaced stream's first field (AV_FIELD_TT or AV_FIELD_BB), given to every frame the
    // decoder leaves unflagged; AV_FIELD_PROGRESSIVE for a progressive stream, whose frames are
    // left as they are.
    AVFieldOrder fieldOrder = AV_FIELD_PROGRESSIVE;
    // Interlaced frames come out deinterlaced; otherwise they keep their fields, and a conversion
    // works on one field at a time so that neither field's lines blend into the other's.
    bool deinterlace = false;
};

class FrameReader {
  public:
    // Throws MediaError "系统无法顺序读取此画面格式。" when no decoder can be opened.
    FrameReader(AVFormatContext& input, int streamIndex, FrameTarget target);

    // The next frame with `pts` set to its presentation time in the stream's time base
    // (AV_NOPTS_VALUE when the file gives none); null after the last frame. Every frame has
    // the target's size, format and video range. Throws OperationCancelled when the input's
    // interrupt fired; MediaError for a read or decode failure ("无法开始读取画面。" before the
    // first frame, "画面读取未完整结束。" after it, unless FFmpeg gives a reason the user can act
    // on) and "画面裁边信息无效。" for a picture whose visible size is not the stream's.
    Frame next();

  private:
    // The decoder's next frame, checked and timed, interlacing flagged; null after the last.
    Frame decoded();
    void checkSize(const AVFrame& frame) const;
    Frame converted(Frame decoded);
    // Whether a frame like `decoded` is converted one field at a time.
    bool convertsByField(const AVFrame& decoded) const;
    // Makes the scalers for frames like `decoded`, unless the current ones are for such frames.
    void prepareScalers(const AVFrame& decoded, bool byField);
    Scaler makeScaler(const AVFrame& decoded, bool fullRange, int rows, int chromaPosition) const;

    AVFormatContext& input_;
    int streamIndex_;
    FrameTarget target_;
    CodecContext decoder_;
    Packet packet_;
    // The whole picture's scaler, or one per field (top, bottom).
    std::array<Scaler, 2> scalers_;
    // The decoded frames the scalers were made for: format, range, matrix and whether by field
    // (size is the stream's).
    struct ScalerInput {
        int format = AV_PIX_FMT_NONE;
        bool fullRange = false;
        AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
        bool byField = false;
        bool operator==(const ScalerInput&) const = default;
    } scalerInput_;
    // Made for the first frame when the target deinterlaces.
    std::unique_ptr<Deinterlacer> deinterlacer_;
    bool draining_ = false;
    bool decoderEnded_ = false;
    bool delivered_ = false;  // a frame has come out
};

}  // namespace talvian::media
