#pragma once
// How long a sound-only file's sound really lasts, and when the length its container states
// is only a guess. Raw streams of framed sound (MP3, ADTS AAC, AMR, AC-3 …) carry no index:
// ffprobe estimates their length from the first frames' bit rate, which is wrong for variable
// bit rates, for two files joined into one and for AMR's silence frames. Such a recording's
// length is what its decode gives; a length a file states exactly (a WAV header, an MP3
// frame count, the frames of a raw AMR file, any indexed container) is what its decode must
// reach. Reads only the first bytes of a file, or its frame headers; keeps no state.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Model/CoreTypes.h"
#include "Support/Cancellation.h"

namespace talvian::SoundLength {

// True when the container ffprobe named in `answer` ("format" → "format_name") is a raw
// stream of sound frames whose length ffprobe can only estimate: MP3, ADTS AAC, AMR, AC-3,
// E-AC-3, DTS, TrueHD; and when the file states no length at all and probeOutput measured it
// from its packets (MediaProbe::durationIsMeasured). A file whose length is known this way may
// be checked against the length of its decode, never against the estimate. Pure.
bool mayEstimate(const nlohmann::json& answer);

// True when the container states a length that may fall short of its sound: Ogg, where
// recordings joined end to end (chained streams) state only the last one's length. Such a
// sound's timeline may be its longer decode. Pure.
bool mayUnderstate(const nlohmann::json& answer);

// True when `answer` is one of mayEstimate's and `file` does not state its frame count
// either: every such container but an MP3 whose first frame holds a Xing, Info or VBRI
// header with the number of frames.
bool isEstimated(const nlohmann::json& answer, const std::filesystem::path& file);

// Whether a project's timeline of `projectDuration` seconds may be the file's that `answer`
// (ffprobe's whole answer) and `probed` (its MediaInfo) describe: within
// kSourceDurationTolerance of the probed duration; any length for a sound alone whose
// container only guesses (mayEstimate), and any longer one for a sound alone whose container
// may understate (mayUnderstate): their timeline is the decoded length, and is held to it where
// the sound is decoded. Pure.
bool fitsTimeline(const nlohmann::json& answer, const MediaInfo& probed, double projectDuration);

// The length a WAV file's header states for its sound: the "data" chunk's size over the
// "fmt " chunk's byte rate. ffprobe measures a WAV by what the file holds, so a copy that
// stopped part-way shows only here. Absent for anything else, for RF64 and for the sizes of a
// recording in progress.
std::optional<double> wavStatedSeconds(const std::filesystem::path& file);

// The length of a raw AMR file ("#!AMR\n" narrow-band or "#!AMR-WB\n" wide-band): its whole
// frames, silence and no-data frames included, at 20 ms each. A frame cut off at the end
// counts for nothing. Absent for any other file. Reads the whole file, checking
// `cancellation` between reads.
std::optional<double> amrFramedSeconds(const std::filesystem::path& file, const Cancellation& cancellation);

// True when the first MPEG audio frame of `file` (after any ID3v2 tags) holds a Xing or Info
// header that states its frame count, or a VBRI header: the count ffmpeg measures the file by.
// False for a Xing or Info header whose byte count the file exceeds by more than a sixteenth
// (two files joined), which ffmpeg does not believe either.
bool mp3StatesFrameCount(const std::filesystem::path& file);

// Where each recording of an Ogg file begins, in bytes from its start: 0, then, for recordings
// joined end to end (chained streams, as `cat a.ogg b.ogg` or a recorder that restarts its
// encoder writes them), the first page of every later one (a beginning-of-stream page after a
// page that is not). Each recording read from there on its own is whole, with its own clock from
// 0. One entry for an Ogg file of one recording; none for a file that does not begin with an Ogg
// page or cannot be read. Pages are followed by their headers alone; where they stop matching (a
// damaged or cut page) the last recording ends. Reads only page headers.
std::vector<std::int64_t> oggLinkOffsets(const std::filesystem::path& file);

}  // namespace talvian::SoundLength
