// One factor for every time limit of the program: 1 unless a test program raises it.

#include "TimeLimits.h"

#include <atomic>
#include <cmath>

namespace talvian::TimeLimits {

namespace {

std::atomic<double> factor{1.0};

}  // namespace

void setScale(double value) {
    factor.store(std::isfinite(value) && value >= 1.0 ? value : 1.0);
}

double scale() {
    return factor.load();
}

double enforcedSeconds(double seconds) {
    return seconds * scale();
}

std::chrono::milliseconds enforced(std::chrono::milliseconds limit) {
    return std::chrono::milliseconds(std::llround(static_cast<double>(limit.count()) * scale()));
}

}  // namespace talvian::TimeLimits
