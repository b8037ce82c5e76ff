#include "Support/TimeLimits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

namespace talvian {
namespace {

// The factor stretches every limit, in seconds and in milliseconds alike; a factor that would
// shorten the limits, or is no number, leaves them as stated.
TEST(TimeLimits, TheFactorStretchesEveryLimitAndNeverShortensOne) {
    const double before = TimeLimits::scale();
    struct Case {
        double factor;
        double scale;
    };
    const Case cases[] = {{10, 10},
                          {1, 1},
                          {2.5, 2.5},
                          {0.5, 1},
                          {0, 1},
                          {-3, 1},
                          {std::numeric_limits<double>::quiet_NaN(), 1},
                          {std::numeric_limits<double>::infinity(), 1}};
    for (const Case& c : cases) {
        TimeLimits::setScale(c.factor);
        EXPECT_EQ(TimeLimits::scale(), c.scale) << c.factor;
        EXPECT_EQ(TimeLimits::enforcedSeconds(15), 15 * c.scale) << c.factor;
        EXPECT_EQ(TimeLimits::enforced(std::chrono::milliseconds(12000)),
                  std::chrono::milliseconds(std::llround(12000 * c.scale)))
            << c.factor;
    }
    TimeLimits::setScale(before);
}

}  // namespace
}  // namespace talvian
