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
#include <limits>
#include <memory>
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
        : state_(std::make_shared<State>(std::move(prefix), whenCancelled)) {}
    // The controller may start a read after the test is over (it outlives this reader): such a
    // read finds the shared state and answers at once.
    ~HeldCodecReader() { state_->released = std::numeric_limits<std::size_t>::max(); }
    HeldCodecReader(const HeldCodecReader&) = delete;
    HeldCodecReader& operator=(const HeldCodecReader&) = delete;

    std::function<CodecStreams(const std::filesystem::path&, const CancellationToken&)> reader() {
        return [state = state_](const std::filesystem::path&, const CancellationToken& token) {
            std::size_t index;
            {
                std::lock_guard guard(state->lock);
                index = state->tokens.size();
                state->tokens.push_back(token);
            }
            while (state->released <= index &&
                   !(state->whenCancelled == WhenCancelled::answersAtOnce && token->isCancelled()))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return streams(state->prefix + " " + std::to_string(index));
        };
    }
    static CodecStreams streams(const std::string& videoCodec) {
        ProbedStream video;
        video.codecName = videoCodec;
        return CodecStreams{video, std::nullopt};
    }
    std::size_t calls() {
        std::lock_guard guard(state_->lock);
        return state_->tokens.size();
    }
    CancellationToken token(std::size_t index) {
        std::lock_guard guard(state_->lock);
        return state_->tokens.at(index);
    }
    // Lets every read up to `index` answer, a cancelled one's late result too.
    void release(std::size_t index) { state_->released = index + 1; }

  private:
    struct State {
        State(std::string prefix, WhenCancelled whenCancelled)
            : prefix(std::move(prefix)), whenCancelled(whenCancelled) {}
        const std::string prefix;
        const WhenCancelled whenCancelled;
        std::mutex lock;
        std::vector<CancellationToken> tokens;
        std::atomic<std::size_t> released = 0;
    };
    std::shared_ptr<State> state_;
};

}  // namespace talvian
