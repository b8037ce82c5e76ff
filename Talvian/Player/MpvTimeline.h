#pragma once
// How libmpv is told to play an audition timeline: an edl:// address that lays the source
// ranges end to end, and an audio filter that applies the gain ramps over playback time.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Model/AuditionTimeline.h"

namespace talvian::MpvTimeline {

// The address libmpv plays `file` by, whose recordings begin at `recordingOffsets` (bytes,
// SoundLength::oggLinkOffsets): its path for one recording, or for an Ogg file of recordings
// joined end to end an edl:// timeline that lays them end to end, each a slice of the file's
// bytes read on its own. libmpv 0.35 reads such a file as one stream, which stops at the first
// join (Vorbis) or starts its clock again from 0 there (Opus); read one by one, every recording
// plays whole, at its time in the whole. Pure.
std::string sourceAddress(const std::filesystem::path& file,
                          const std::vector<std::int64_t>& recordingOffsets);

// "edl://%N%<source>,start,length;…" with the source's address (sourceAddress of its absolute
// path and the timeline's recordingOffsets) — N counts the address's UTF-8 bytes, so any
// character (",", ";", "%") may appear in it. The starts are on the file's own time stamps,
// which mpv reads an entry by: a sound alone's segments are moved by where its sound begins
// (AuditionTimeline::soundStartSeconds). Pure.
std::string edlAddress(const AuditionTimeline& timeline);

// An expression of `t` (seconds of playback) that gives the ramps' gain, 1 between them. It
// is a balanced tree of comparisons, so each sample costs a logarithmic number of steps in
// the number of ramps rather than a linear one.
std::string gainExpression(const std::vector<AuditionGainRamp>& ramps);

// The value of mpv's "af" option for the timeline; empty when there is nothing to ramp.
std::string audioFilter(const AuditionTimeline& timeline);

}  // namespace talvian::MpvTimeline
