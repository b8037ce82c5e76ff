#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "App/DeveloperHooks.h"
#include "Support/TimeLimits.h"

namespace talvian {
namespace {

// The switch the tests give the program they run: a number stretches its limits, anything else
// leaves them as they were.
TEST(TimeLimitSwitch, ANumberStretchesTheLimitsAndOtherTextLeavesThem) {
    const double before = TimeLimits::scale();
    const char* set = std::getenv("TALVIAN_TIME_LIMIT_SCALE");
    const std::optional<std::string> saved = set ? std::optional<std::string>(set) : std::nullopt;
    struct Case {
        const char* text;  // null: unset
        double scale;      // after the switch, from a factor of 3
    };
    const Case cases[] = {{"10", 10}, {"2.5", 2.5}, {"0.5", 1}, {"ten", 3}, {"4s", 3}, {"", 3}, {nullptr, 3}};
    for (const Case& c : cases) {
        TimeLimits::setScale(3);
        if (c.text)
            setenv("TALVIAN_TIME_LIMIT_SCALE", c.text, 1);
        else
            unsetenv("TALVIAN_TIME_LIMIT_SCALE");
        applyTimeLimitSwitch();
        EXPECT_DOUBLE_EQ(TimeLimits::scale(), c.scale) << (c.text ? c.text : "(unset)");
    }
    TimeLimits::setScale(before);
    if (saved)
        setenv("TALVIAN_TIME_LIMIT_SCALE", saved->c_str(), 1);
    else
        unsetenv("TALVIAN_TIME_LIMIT_SCALE");
}

}  // namespace
}  // namespace talvian
