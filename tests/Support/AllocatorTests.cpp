// The allocator's threshold for blocks of their own: a large block freed after a larger one must
// still be given back to the system.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "AllocatorProbe.h"
#include "Support/Allocator.h"

namespace talvian {
namespace {

constexpr std::size_t kMegabyte = 1024 * 1024;

// `check`'s answer, from a child process: the allocator's settings are the process's own, and
// this one's must stay as they were.
bool inAChild(const std::function<bool()>& check) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(check() ? 0 : 1);
    int status = 1;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(AllocatorTest, LargeBlocksStayReturnableAfterALargerOneWasFreed) {
    if (!test::kGlibcAllocator) GTEST_SKIP() << "the sanitizer's allocator replaces glibc's";
    // Without the setting, glibc raises its threshold to the freed block's size: the fault this
    // guards against.
    // A 1080p picture, and a 4K 10-bit one.
    for (const std::size_t bytes : {3 * kMegabyte, 25 * kMegabyte}) {
        EXPECT_FALSE(inAChild([bytes] { return test::mappedAfterALargeBlock(bytes); })) << bytes;
        EXPECT_TRUE(inAChild([bytes] {
            keepLargeBlocksReturnable();
            return test::mappedAfterALargeBlock(bytes);
        })) << bytes;
    }
}

}  // namespace
}  // namespace talvian
