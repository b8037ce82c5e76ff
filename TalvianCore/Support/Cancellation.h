#pragma once
// What a long operation takes besides its inputs: the cooperative cancellation token its
// starter holds, and the callback it reports its progress to.

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace talvian {

// Cooperative cancellation shared between the starter of an operation and the task
// running it; identity is the pointer. Nothing moves it back to running.
class Cancellation {
  public:
    void cancel();
    bool isCancelled() const;
    // Throws OperationCancelled when cancelled.
    void check() const;

  private:
    mutable std::mutex lock_;
    bool value_ = false;
};
using CancellationToken = std::shared_ptr<Cancellation>;
inline CancellationToken makeCancellation() {
    return std::make_shared<Cancellation>();
}

// Progress of a long operation: a fraction 0…1 and a step text ("解码原始音频"). Called on a
// thread of the operation: the one that runs it, or one the operation starts for part of its
// work (the video render step passes on its sound's reports from the sound's thread while it
// waits for it). Calls never overlap, and none comes after the operation has returned; a
// receiver that shows the report posts it to its own thread.
using ProgressCallback = std::function<void(double fraction, const std::string& step)>;

}  // namespace talvian
