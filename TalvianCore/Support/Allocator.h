#pragma once
// How this process's allocator hands large blocks out and takes them back. Players and work
// threads allocate pictures and sound buffers of megabytes. glibc serves a block of at least its
// threshold from a mapping of its own and unmaps it when freed, but it raises that threshold to
// the largest such block freed so far (up to 32 MB); later blocks then come from the threads'
// arenas, which keep what is freed: every audition of a video left its pictures' memory behind,
// hundreds of megabytes after a review. A threshold fixed once gives every large block back.

#include <cstddef>

namespace talvian {

// Blocks of this size and more are mapped on their own and given back when freed. glibc's own
// starting value, which it then no longer raises.
constexpr std::size_t kOwnMappingThreshold = 128 * 1024;

// Fixes the threshold; once, at the start of the process, before it starts threads.
void keepLargeBlocksReturnable();

}  // namespace talvian
