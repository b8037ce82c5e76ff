#pragma once
// Whether this process's allocator gives a large block back to the system when it is freed,
// even after a larger block was freed (which makes glibc raise its threshold for blocks of their
// own, up to 32 MB, unless it was fixed).

#include <malloc.h>

#include <cstddef>
#include <cstdlib>

namespace talvian::test {

// Whether a block of `bytes`, allocated once a block of 30 MB was freed, is mapped on its own
// (and so unmapped when it is freed). A block smaller than the free space at the top of the heap
// comes from there whatever the threshold: ask for a megabyte or more.
inline bool mappedAfterALargeBlock(std::size_t bytes) {
    // Each block is handed to an empty assembly statement the compiler must assume reads it: an
    // allocation nothing uses may otherwise be left out altogether.
    void* large = std::malloc(std::size_t{30} << 20);
    asm volatile("" : : "r"(large) : "memory");
    std::free(large);
    const auto before = ::mallinfo2().hblks;
    void* block = std::malloc(bytes);
    asm volatile("" : : "r"(block) : "memory");
    const bool mapped = ::mallinfo2().hblks > before;
    std::free(block);
    return mapped;
}

// The sanitizer's allocator replaces glibc's, whose settings are then not in force.
constexpr bool kGlibcAllocator =
#if defined(__SANITIZE_ADDRESS__)
    false;
#else
    true;
#endif

}  // namespace talvian::test
