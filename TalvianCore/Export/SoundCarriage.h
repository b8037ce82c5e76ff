#pragma once
// How a cut export carries the channels of its source's sound: the layout the joined sound is
// handed to the encoder under (and that the result must state), and the sounds no container of
// ours keeps channel for channel, which are refused before any work starts. Pure; any thread.

#include <cstdint>
#include <optional>
#include <string>

#include "Model/CoreTypes.h"

namespace talvian {

// What the export reads of the source's first audio stream.
struct RenderStreamFormat {
    std::int64_t sampleRate = 0;  // samples per second, 1…768000
    std::int64_t channels = 0;    // 1…64
    std::optional<std::string> channelLayout;

    // Present, not empty and not "unknown".
    bool layoutKnown() const;
    // One interleaved 32-bit float frame: channels × 4.
    std::int64_t frameBytes() const { return channels * 4; }
    bool operator==(const RenderStreamFormat&) const = default;
};

namespace SoundCarriage {

// M4A (and the sound of an MP4) is AAC up to this many channels and ALAC above.
inline constexpr std::int64_t kMostAacChannels = 2;
// ALAC stores at most this many channels, under one layout per count; FFmpeg remixes any other
// layout into that one, so a sound it does not name as it is would lose channels.
inline constexpr std::int64_t kMostAlacChannels = 8;

// The layout the encoder is told the joined sound has, which the result must state again:
// - WAV, and AAC in M4A: the source's layout when it is known, else none (as ffmpeg reads it).
// - ALAC (M4A with 3…8 channels): ALAC's layout of the same speakers in the same order: the
//   source's own, or its twin that only names the side pair the back pair ("5.1(side)" goes as
//   "5.1", "5.0(side)" as "5.0"); for a source whose layout is unknown, ALAC's layout of that
//   channel count, so that ffmpeg's guess of a layout (7.1 for 8 channels, 2.1 for 3) never
//   remixes channels that carry no positions.
// None either for a sound that is not carried (refusal()).
std::optional<std::string> encodedLayout(const RenderStreamFormat& sound, AudioOutputFormat format);

// The sentence that refuses a sound `format` cannot carry channel for channel (in M4A and MP4:
// a named layout of 3 or more channels ALAC has no name for, or more than 8 channels, said as
// that limit whatever the layout), naming the layout (layoutLabel) and a way out that works for
// this sound: WAV for a sound without picture; for a video (`hasVideo`), whose cut MP4 cannot be
// made, the channels handled in an editing program first (the hand-off to another editor takes
// mono or stereo only, so it is no way out). Absent when the sound is carried; WAV carries every
// sound.
std::optional<std::string> refusal(const RenderStreamFormat& sound, AudioOutputFormat format, bool hasVideo);

// A layout as FFmpeg names it, in words a reader knows: a plain speaker count ("5.1", "7.1.4",
// "22.2") as it stands; a name in words, or a count with a variant ("quad", "5.1(side)"), as its
// Chinese description followed by FFmpeg's name in brackets ("四声道（quad）", "5.1 侧置（5.1(side)）"),
// since that name is what other programs show; any other layout, which FFmpeg describes in English
// ("4 channels (FL+FR+LFE+BC)"), as a custom layout with its speakers' abbreviations at most
// ("自定义布局（FL+FR+LFE+BC）", else "自定义布局").
std::string layoutLabel(const std::string& name);

// Throws MediaError with refusal()'s sentence when there is one.
void require(const RenderStreamFormat& sound, AudioOutputFormat format, bool hasVideo);

}  // namespace SoundCarriage
}  // namespace talvian
