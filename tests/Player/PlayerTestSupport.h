#pragma once
// Waiting for players in tests (every wait has a deadline), and a libmpv player that writes what
// it plays to a file.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <string>

#include "Player/MpvPlayer.h"
#include "TestSupport.h"

namespace talvian::test {

// Runs the event loop (and `step`, if any, between turns) until `done` holds or
// `deadlineSeconds` pass; returns whether `done` held.
inline bool waitUntil(const std::function<bool()>& done,
                      double deadlineSeconds = std::chrono::duration<double>(kWaitDeadline).count(),
                      const std::function<void()>& step = {}) {
    QElapsedTimer clock;
    clock.start();
    // Wakes the loop at least this often, without spinning the processor in between.
    QTimer tick;
    tick.start(5);
    while (!done()) {
        if (clock.elapsed() > deadlineSeconds * 1000) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (step) step();
    }
    return true;
}

// Settings of a libmpv player that writes what it plays to `output` as raw mono 32-bit floats
// at `sampleRate`, as fast as it decodes.
inline MpvSettings pcmRecording(const std::filesystem::path& output, int sampleRate) {
    MpvSettings settings;
    settings.audioOutput = "pcm";
    settings.options = {{"ao-pcm-file", output.string()},
                        {"ao-pcm-waveheader", "no"},
                        {"audio-format", "float"},
                        {"audio-channels", "mono"},
                        {"audio-samplerate", std::to_string(sampleRate)}};
    return settings;
}

}  // namespace talvian::test
