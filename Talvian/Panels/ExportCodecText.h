#pragma once
// The codecs the export panel names beside the picture size, in words: those of the source
// when the export copies it, else those the re-encode will choose. For display only; the
// export back-ends decide for themselves. The facts come from the core's probe
// (CodecProbe), read by the controller; this file only words them. Keeps no state.

#include <cstdint>
#include <optional>
#include <string>

#include "Process/MediaProbe.h"

namespace talvian::ExportCodecText {

// The wording of a file's streams: its video and first audio streams through codecs(); none
// without a video stream (or when there is nothing to say). `channels` is the channel count of
// the source's first audio stream when it was read. Pure.
std::optional<std::string> summary(const CodecStreams& streams, bool copiesOriginal,
                                   std::optional<std::int64_t> channels);

// The summary of one video stream and the optional audio stream, such as "H.264, AAC". Pure.
std::optional<std::string> codecs(const ProbedStream& video, const std::optional<ProbedStream>& audio,
                                  bool copiesOriginal, std::optional<std::int64_t> channels);

// "H.264", "HEVC", "AAC", "ALAC", or any other codec name in upper case.
std::string displayName(const std::string& codecName);

}  // namespace talvian::ExportCodecText
