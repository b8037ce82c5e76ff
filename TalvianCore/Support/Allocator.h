#pragma once
// How this process's allocator hands large blocks out and takes them back. Players and work
// threads allocate pictures and sound buffers of megabytes. glibc serves a block of at least its
// threshold from a mapping of its own and unmaps it when freed, but it raises that threshold to
// the largest such block freed so far (up to 32 MB); later blocks then come from the threads'
// arenas, which keep what is freed: every audition of a video left its pictures' memory behind,
// hundreds of megabytes after a review. malloc_trim() does not take it back either: it leaves the
// free space at the top of the threads' own arenas alone, where most of it lies.
//
// So the threshold is fixed once, but above the blocks the window's thread allocates and frees as
// it repaints: at glibc's own starting value (128 KiB) every one of those was a fresh mapping,
// faulted in and zeroed again on every repaint: a review took the window's thread many times the
// page faults, and its repaints were slower for it.

#include <cstddef>

namespace talvian {

// Blocks of this size and more are mapped on their own and given back when freed. Above the
// blocks the window's thread repaints with (up to about 230 KiB for a 1280 × 820 window) and
// below the smallest plane of a 1080p picture (a chroma plane, about 510 KiB); the planes of
// larger pictures are larger still.
constexpr std::size_t kOwnMappingThreshold = 384 * 1024;

// The free space an arena keeps at its top before it gives the rest back: twice the threshold, as
// glibc keeps it when it moves the threshold itself. Fixing the threshold also fixes this one, at
// 128 KiB unless set: the window's blocks, freed at the top of its arena, would then be given back
// and faulted in again on every repaint.
constexpr std::size_t kTopKeptFree = 2 * kOwnMappingThreshold;

// Fixes both; once, at the start of the process, before it starts threads.
void keepLargeBlocksReturnable();

}  // namespace talvian
