#pragma once
// Whether an event happened since its follower last looked, where the controller publishes the
// event as a count, or as another value that each new event changes (the number of a job's
// end, a state entered such as an audition's time-out): the one way the window and the
// controller's parts tell a new end, result, review or card from one they have already acted
// on. Not thread-safe; each follower owns its own.

#include <concepts>
#include <cstdint>
#include <utility>

namespace talvian {

// The last value of a published count that its follower has seen. What counts as seen before
// the first look is the follower's rule, given at construction: the count as it stands when the
// follower comes (only events from then on are news), or nothing (a count of 0: whatever has
// happened already is news too).
template <std::equality_comparable Value = std::uint64_t>
class LastSeen {
  public:
    LastSeen() = default;
    explicit LastSeen(Value seen) : seen_(std::move(seen)) {}

    // Looks at the count as it is `now` and takes it as seen. True when it differs from the last
    // value seen, in either direction: a count that starts again (a new controller) differs too.
    bool moved(Value now) {
        if (now == seen_) return false;
        seen_ = std::move(now);
        return true;
    }
    // The last value seen.
    const Value& value() const { return seen_; }

  private:
    Value seen_{};
};

}  // namespace talvian
