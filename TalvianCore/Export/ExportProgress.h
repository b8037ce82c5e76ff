#pragma once
// Where each step of the export's long operations sits in the operation's progress: one table
// per operation, through which its files report every step. A step is written as its start and
// share, as its reports compute it; its end, start + share, may fall short of the next step's
// start (a pause between steps, or a rounding: 0.08 + 0.72 lies just below 0.8).

#include "Support/ProgressStep.h"

namespace talvian {

// AudioRenderer::render: the source decoded, the kept ranges joined, the result encoded, then
// checked at one fraction.
struct AudioRenderProgress {
    ProgressStep decoding;
    ProgressStep joining;
    ProgressStep encoding;
    double checking = 0;
};
inline constexpr AudioRenderProgress kAudioRenderProgress{
    .decoding = {0, 0.35}, .joining = {0.35, 0.15}, .encoding = {0.5, 0.45}, .checking = 0.95};

// ChannelStems::exportStems: the exported file hashed, split into stems, hashed again, and the
// stems verified one by one.
struct ChannelStemsProgress {
    ProgressStep firstHash;
    ProgressStep split;
    ProgressStep secondHash;
    ProgressStep stemChecks;
};
inline constexpr ChannelStemsProgress kChannelStemsProgress{
    .firstHash = {0, 0.08}, .split = {0.08, 0.72}, .secondHash = {0.8, 0.08}, .stemChecks = {0.88, 0.11}};

// EditorHandoff::exportPackage: the project and source checked, the source copied, then the
// source and the copy verified.
struct HandoffProgress {
    ProgressStep checking;
    ProgressStep copying;
    ProgressStep sourceCheck;
    ProgressStep copyCheck;
};
inline constexpr HandoffProgress kHandoffProgress{
    .checking = {0, 0.1}, .copying = {0.1, 0.5}, .sourceCheck = {0.6, 0.18}, .copyCheck = {0.78, 0.18}};

// The video render step (VideoRenderStep.h): the picture re-encoded (LinearVideoWriter), the
// sound rendered (the audio renderer's whole progress inside this share), and the two muxed.
struct VideoRenderProgress {
    ProgressStep picture;
    ProgressStep sound;
    ProgressStep mux;
};
inline constexpr VideoRenderProgress kVideoRenderProgress{
    .picture = {0, 0.68}, .sound = {0.68, 0.27}, .mux = {0.96, 0.03}};

}  // namespace talvian
