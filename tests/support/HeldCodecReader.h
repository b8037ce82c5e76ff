#pragma once
// A codec read of the export panel's facts that a test holds open until it releases it: read N
// names the video codec "<prefix> N". Hands out the reader the controller takes
// (Workspace::setExportCodecReader) and keeps each read's token, so a test can see which reads
// were cancelled and answer them in any order.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Process/MediaProbe.h"
#include "Support/Cancellation.h"

namespace talvian {

class HeldCodecReader {
  public:
    // Whether a cancelled read answers at once or, like a probe that looks at its token only
    // at its end, still waits for its release.
    enum class WhenCancelled { answersAtOnce, waitsForRelease };

    explicit HeldCodecReader(std::string prefix, WhenCancelled whenCancelled)
        : prefix_(std::move(prefix)), whenCancelled_(whenCancelled) {}

    std::function<CodecStreams(const std::filesystem::path&, const CancellationToken&)> reader() {
        return [this](const std::filesystem::path&, const CancellationToken& token) {
            std::size_t index;
            {
                std::lock_guard guard(lock_);
                index = tokens_.size();
                tokens_.push_back(token);
            }
            while (released_ <= index &&
                   !(whenCancelled_ == WhenCancelled::answersAtOnce && token->isCancelled()))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return streams(prefix_ + " " + std::to_string(index));
        };
    }
    static CodecStreams streams(const std::string& videoCodec) {
        ProbedStream video;
        video.codecName = videoCodec;
        return CodecStreams{video, std::nullopt};
    }
    std::size_t calls() {
        std::lock_guard guard(lock_);
        return tokens_.size();
    }
    CancellationToken token(std::size_t index) {
        std::lock_guard guard(lock_);
        return tokens_.at(index);
    }
    // Lets every read up to `index` answer, a cancelled one's late result too.
    void release(std::size_t index) { released_ = index + 1; }

  private:
    const std::string prefix_;
    const WhenCancelled whenCancelled_;
    std::mutex lock_;
    std::vector<CancellationToken> tokens_;
    std::atomic<std::size_t> released_ = 0;
};

}  // namespace talvian
