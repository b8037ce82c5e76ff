/*
 * Checks how a step's own progress is placed in the overall progress. at gives the step's start
 * plus its share times the fraction, and atAmount does the same for done out of total, holding it
 * at the step's end and giving NaN without a total.
 */
#include "Support/ProgressStep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace talvian {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(ProgressStep, AFractionOfTheStepIsPlacedInItsShareOfTheWhole) {
    struct Case {
        ProgressStep step;
        double fraction;
        double whole;
    };
    // For example, {0.5, 0.25} at 0.5 gives 0.5 + 0.25 × 0.5 = 0.625; all these values are exact
    // in binary, so EXPECT_EQ can compare them.
    const std::vector<Case> cases = {
        {{0, 0.5}, 0, 0},       {{0, 0.5}, 1, 0.5},      {{0, 0.5}, 0.5, 0.25},     {{0.25, 0.5}, 0, 0.25},
        {{0.25, 0.5}, 1, 0.75}, {{0.25, 0.5}, 0.5, 0.5}, {{0.5, 0.25}, 0.5, 0.625}, {{0.75, 0.25}, 1, 1.0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.step.at(c.fraction), c.whole)
            << c.step.start << " + " << c.step.share << " × " << c.fraction;
}

TEST(ProgressStep, AnAmountDoneIsPlacedInItsShareAndNeverPastTheStepsEnd) {
    struct Case {
        ProgressStep step;
        double done;
        double total;
        double whole;
    };
    // 150 of 100 would give 0.25 + 0.5 × 1.5 = 1.0, but done is held at the total, which gives
    // 0.75.
    const std::vector<Case> cases = {
        {{0.25, 0.5}, 0, 100, 0.25},   {{0.25, 0.5}, 50, 100, 0.5}, {{0.25, 0.5}, 100, 100, 0.75},
        {{0.25, 0.5}, 150, 100, 0.75}, {{0, 0.5}, 1, 4, 0.125},     {{0.5, 0.25}, 1e9, 1, 0.75},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.step.atAmount(c.done, c.total), c.whole) << c.done << " of " << c.total;
}

TEST(ProgressStep, AnAmountWithoutATotalGivesNoNumber) {
    // A zero total and a NaN amount both give NaN rather than 0.
    EXPECT_TRUE(std::isnan(ProgressStep{0, 0.5}.atAmount(0, 0)));
    EXPECT_TRUE(std::isnan(ProgressStep{0.25, 0.5}.atAmount(kNaN, 100)));
}

}  // namespace
}  // namespace talvian
