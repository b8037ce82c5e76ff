#include "Media/MediaPreparation.h"

#include <gtest/gtest.h>

#include "MediaTestSupport.h"
#include "ProcessTestSupport.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "Model/CoreTypes.h"
#include "Support/Localization.h"
#include "Support/UserError.h"

namespace talvian {
namespace {

using namespace std::chrono_literals;

// Deadline for a cancelled load to end (its poll is 25 ms): it only bounds a hang.
constexpr auto kCancelDeadline = test::kWaitDeadline;

struct Calls {
    std::atomic<int> operation{0};
    std::atomic<int> cancelLoading{0};
};

// The two callables a load is given, counting their calls. A callable the load starts on a
// thread of its own is dropped only after it ran, so once the load holds no copy of either
// (released()), a call not yet counted can no longer come.
struct WatchedCallables {
    std::shared_ptr<Calls> calls = std::make_shared<Calls>();
    std::function<void()> cancelLoading;
    std::function<int()> operation;
    std::weak_ptr<const int> held;

    explicit WatchedCallables(int value) {
        const auto copy = std::make_shared<const int>(value);
        held = copy;
        cancelLoading = [calls = calls, copy] { ++calls->cancelLoading; };
        operation = [calls = calls, copy] {
            ++calls->operation;
            return *copy;
        };
    }
    bool released() const { return held.expired(); }
};

TEST(MediaPreparation, ReturnsTheValueAndStopsNothing) {
    WatchedCallables watched(42);
    int value = MediaPreparation::load<int>(makeCancellation(), std::exchange(watched.cancelLoading, nullptr),
                                            std::exchange(watched.operation, nullptr));
    EXPECT_EQ(value, 42);
    EXPECT_EQ(watched.calls->operation, 1);
    ASSERT_TRUE(test::pollUntil([&] { return watched.released(); }, kCancelDeadline));
    EXPECT_EQ(watched.calls->cancelLoading, 0);
}

TEST(MediaPreparation, PassesTheOperationsErrorAndStopsTheLoadOnce) {
    auto calls = std::make_shared<Calls>();
    EXPECT_EQ(test::messageOf([&] {
                  MediaPreparation::load<int>(
                      makeCancellation(), [calls] { ++calls->cancelLoading; },
                      []() -> int { throw MediaError("无法读取画面或音轨。"); });
              }),
              "无法读取画面或音轨。");
    EXPECT_TRUE(test::pollUntil([&] { return calls->cancelLoading == 1; }, kCancelDeadline));
}

TEST(MediaPreparation, ATokenSetBeforeTheCallStartsNothing) {
    auto token = makeCancellation();
    token->cancel();
    WatchedCallables watched(1);
    EXPECT_EQ(test::messageOf([&] {
                  MediaPreparation::load<int>(token, std::exchange(watched.cancelLoading, nullptr),
                                              std::exchange(watched.operation, nullptr));
              }),
              "任务已取消，原文件未改动。");
    ASSERT_TRUE(test::pollUntil([&] { return watched.released(); }, kCancelDeadline));
    EXPECT_EQ(watched.calls->operation, 0);
    EXPECT_EQ(watched.calls->cancelLoading, 0);
}

TEST(MediaPreparation, ATokenSetDuringAStuckLoadFailsWithoutWaitingForIt) {
    auto token = makeCancellation();
    auto calls = std::make_shared<Calls>();
    auto release = std::make_shared<std::promise<void>>();
    auto released = release->get_future().share();
    auto result = std::async(std::launch::async, [&] {
        return test::messageOf([&] {
            MediaPreparation::load<int>(
                token, [calls] { ++calls->cancelLoading; },
                [calls, released] {
                    ++calls->operation;
                    released.wait();  // a platform load that never returns by itself
                    return 7;
                });
        });
    });
    ASSERT_TRUE(test::pollUntil([&] { return calls->operation == 1; }, kCancelDeadline));
    token->cancel();
    ASSERT_EQ(result.wait_for(kCancelDeadline), std::future_status::ready);
    EXPECT_EQ(result.get(), "任务已取消，原文件未改动。");
    EXPECT_TRUE(test::pollUntil([&] { return calls->cancelLoading == 1; }, kCancelDeadline));
    release->set_value();  // the abandoned load ends; its value goes nowhere
}

// The process may be ending when a load its caller gave up on finally returns (the user cancelled,
// then quit): the real loads, told to stop, end by throwing their own sentence. exit() destroys
// statics in the reverse order of their making, so the table of user texts, made by the caller's
// cancellation sentence, would be gone before an object made earlier, whose destructor lets the
// stuck load end only then. The load must still find every text it reads (a use after free
// otherwise, which AddressSanitizer reports, ending the process with status 1).
TEST(MediaPreparationDeathTest, AnAbandonedLoadEndingWhileTheProcessEndsStillFindsItsTexts) {
    struct Case {
        const char* what;
        std::function<int()> ending;
    };
    const std::vector<Case> cases{
        {"returns a value", [] { return 7; }},
        {"throws its own sentence", []() -> int { throw MediaError(L("无法读取画面或音轨。")); }},
    };
    // The child runs this test alone in a fresh process, so no user text was read before it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const auto& c : cases) {
        EXPECT_EXIT(
            {
                struct ReleaseAtExit {
                    std::promise<void> release;
                    std::weak_ptr<Calls> loadHolds;
                    ~ReleaseAtExit() {
                        release.set_value();
                        // The load's thread drops its copy of `calls` as its very last step.
                        if (!test::pollUntil([&] { return loadHolds.expired(); }, kCancelDeadline))
                            std::_Exit(3);
                    }
                };
                static ReleaseAtExit atExit;
                auto released = atExit.release.get_future().share();
                auto token = makeCancellation();
                auto calls = std::make_shared<Calls>();
                atExit.loadHolds = calls;
                auto result = std::async(std::launch::async, [&] {
                    return test::messageOf([&] {
                        MediaPreparation::load<int>(token, nullptr, [calls, released, ending = c.ending] {
                            ++calls->operation;
                            released.wait();  // a platform load that ends only once told to stop
                            return ending();
                        });
                    });
                });
                if (!test::pollUntil([&] { return calls->operation == 1; }, kCancelDeadline)) std::_Exit(2);
                token->cancel();
                if (result.get() != "任务已取消，原文件未改动。") std::_Exit(2);
                calls.reset();
                std::exit(0);
            },
            testing::ExitedWithCode(0), "")
            << c.what;
    }
}

TEST(MediaPreparation, AValueDeliveredAfterTheTokenWasSetIsDropped) {
    auto token = makeCancellation();
    auto calls = std::make_shared<Calls>();
    EXPECT_EQ(test::messageOf([&] {
                  MediaPreparation::load<int>(
                      token, [calls] { ++calls->cancelLoading; },
                      [token] {
                          token->cancel();
                          return 5;
                      });
              }),
              "任务已取消，原文件未改动。");
    EXPECT_TRUE(test::pollUntil([&] { return calls->cancelLoading == 1; }, kCancelDeadline));
}

}  // namespace
}  // namespace talvian
