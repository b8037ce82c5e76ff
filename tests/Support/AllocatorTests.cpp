// The allocator's settings: pictures that another thread freed in bulk go back to the system, and
// the blocks the window's thread repaints with are reused without being faulted in again.

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "AllocatorProbe.h"
#include "Support/Allocator.h"

namespace talvian {
namespace {

// `check`'s answer, from a child process: the allocator's settings are the process's own, and
// this one's must stay as they were.
bool inAChild(const std::function<bool()>& check) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(check() ? 0 : 1);
    int status = 1;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(AllocatorTest, PicturesAnotherThreadFreedGoBackToTheSystem) {
    if (!test::kGlibcAllocator) GTEST_SKIP() << "the sanitizer's allocator replaces glibc's";
    for (const std::size_t bytes : {test::kChromaPlane1080p, test::kPicture1080p, test::kPicture4K10Bit}) {
        // Without the settings the thread's arena keeps them: the fault this guards against.
        EXPECT_FALSE(inAChild([bytes] { return test::givenBackAfterAThreadFreedThem(bytes); })) << bytes;
        EXPECT_TRUE(inAChild([bytes] {
            keepLargeBlocksReturnable();
            return test::givenBackAfterAThreadFreedThem(bytes);
        })) << bytes;
    }
}

TEST(AllocatorTest, TheWindowsRepaintBlocksAreReusedWithoutFaults) {
    if (!test::kGlibcAllocator) GTEST_SKIP() << "the sanitizer's allocator replaces glibc's";
    constexpr int kRepaints = 20;
    // Fewer faults than the pages of one block, over all the repaints.
    const long onePage = ::sysconf(_SC_PAGESIZE);
    const long fewerThanOneBlock = static_cast<long>(test::kRepaintBlock) / onePage;
    // With every block of 128 KiB or more mapped on its own, as it was set before, each repaint
    // faulted its block in again: the fault this guards against.
    EXPECT_FALSE(inAChild([=] {
        ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
        return test::faultsReusingABlock(test::kRepaintBlock, kRepaints) < fewerThanOneBlock;
    }));
    EXPECT_TRUE(inAChild([=] {
        keepLargeBlocksReturnable();
        return test::faultsReusingABlock(test::kRepaintBlock, kRepaints) < fewerThanOneBlock;
    }));
}

}  // namespace
}  // namespace talvian
