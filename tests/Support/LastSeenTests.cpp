#include "Support/LastSeen.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace talvian {
namespace {

// Each event is news once, to each follower, from where the follower began: the count as it
// stood when it came, or nothing seen at all.
TEST(LastSeen, EachEventIsNewsOnceFromWhereTheFollowerBegan) {
    struct Case {
        std::string name;
        std::optional<std::uint64_t> begunAt;  // nothing: the follower saw no event before
        std::vector<std::uint64_t> looks;      // the count at each look
        std::vector<bool> news;                // what each look answers
    };
    const std::vector<Case> cases = {
        {"events before a follower that begins at the count are not news",
         3,
         {3, 3, 4},
         {false, false, true}},
        {"events before a follower that saw nothing are news", std::nullopt, {3, 3}, {true, false}},
        {"a follower that saw nothing hears no news of a count still at 0",
         std::nullopt,
         {0, 1},
         {false, true}},
        {"several events between two looks are news once", 1, {5, 5}, {true, false}},
        // The counts of a new controller start again from 0: its first events are news even
        // where they come back to numbers the follower has seen from the old one.
        {"a count that starts again is news", 7, {0, 1, 1}, {true, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LastSeen<> seen = c.begunAt ? LastSeen<>(*c.begunAt) : LastSeen<>();
        ASSERT_EQ(c.looks.size(), c.news.size());
        for (std::size_t look = 0; look < c.looks.size(); ++look) {
            EXPECT_EQ(seen.moved(c.looks[look]), c.news[look]) << "look " << look;
            EXPECT_EQ(seen.value(), c.looks[look]);
        }
    }
}

}  // namespace
}  // namespace talvian
