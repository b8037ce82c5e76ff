#pragma once
// Where one step of a long operation sits in the operation's progress (ProgressCallback): the
// step's own progress placed in its share of the whole. Any thread.

#include <algorithm>

namespace talvian {

// A step covering [start, start + share] of its operation's progress. An operation lists its
// steps once, as a table of these, and reports every step through it.
struct ProgressStep {
    double start = 0;  // fraction of the whole where the step begins
    double share = 0;  // fraction of the whole the step covers

    // The whole's fraction at the step's own `fraction` (0…1): start + share × fraction.
    constexpr double at(double fraction) const { return start + share * fraction; }
    // The whole's fraction once `done` of the step's `total` is done (total > 0), never past
    // the step's end: start + min(done × share / total, share); not a number stays one. It
    // multiplies before it divides, which at(done / total) does not: the two may differ in the
    // last bit, and each step keeps the one its reports are made with.
    constexpr double atAmount(double done, double total) const {
        return start + std::min(done * share / total, share);
    }
};

}  // namespace talvian
