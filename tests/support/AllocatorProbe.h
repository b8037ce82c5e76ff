#pragma once
// What this process's allocator does with the two kinds of large block the application lives on:
// pictures that a player's threads allocate and free in bulk, which must go back to the system
// (glibc otherwise raises its threshold for blocks of their own, up to 32 MB, once a larger block
// was freed, and the threads' arenas keep them), and the blocks the window's thread allocates and
// frees on every repaint, which must be reused without being faulted in again. Each probe leaves
// the allocator changed: run it in a child process.

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

namespace talvian::test {

// The sanitizer's allocator replaces glibc's, whose settings are then not in force.
constexpr bool kGlibcAllocator =
#if defined(__SANITIZE_ADDRESS__)
    false;
#else
    true;
#endif

// Sizes of the blocks a decoder frees in bulk: a 1080p picture's chroma plane (the smallest of
// its planes) and its whole picture, and a 4K 10-bit picture.
constexpr std::size_t kChromaPlane1080p = 960 * 544;
constexpr std::size_t kPicture1080p = 1920 * 1088 * 3 / 2;
constexpr std::size_t kPicture4K10Bit = 3840 * 2160 * 3;

// The largest block the window's thread repaints with, in a 1280 × 820 window.
constexpr std::size_t kRepaintBlock = 230 * 1024;

// This process's resident memory, in bytes.
inline std::size_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0;
    std::size_t resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Allocates `bytes` and writes every page of it: a block nobody writes to takes no memory, and an
// allocation nothing reads may be left out altogether (the empty assembly statement is assumed to
// read it).
inline void* writtenBlock(std::size_t bytes) {
    void* block = std::malloc(bytes);
    std::memset(block, 1, bytes);
    asm volatile("" : : "r"(block) : "memory");
    return block;
}

// Whether blocks of `bytes` that a thread of their own allocated, wrote and freed (some 64 MB of
// them, as a player's pictures) are back with the system once the thread is gone: its resident
// memory must fall back within a quarter of what they took. A block of 30 MB, mapped on its own
// and freed first, is what makes glibc raise its threshold; a small block after each picture, still
// in use when they are freed, stands for what a player's threads leave between its pictures, which
// keeps an arena from giving back its free space at the top.
inline bool givenBackAfterAThreadFreedThem(std::size_t bytes) {
    const std::size_t count = std::max<std::size_t>(4, (std::size_t{64} << 20) / bytes);
    const std::size_t before = residentBytes();
    std::size_t held = 0;
    std::vector<void*> kept;
    std::thread([&] {
        std::free(writtenBlock(std::size_t{30} << 20));
        std::vector<void*> pictures;
        for (std::size_t i = 0; i < count; ++i) {
            pictures.push_back(writtenBlock(bytes));
            kept.push_back(writtenBlock(64));
        }
        held = residentBytes();
        for (void* picture : pictures) std::free(picture);
    }).join();
    const std::size_t after = residentBytes();
    for (void* block : kept) std::free(block);
    const std::size_t taken = held - before;
    return taken >= count * bytes / 2 && after < before + taken / 4;
}

// The page faults the calling thread takes for `times` blocks of `bytes`, each allocated, written
// and freed, after one that was allocated and freed the same way before them.
inline long faultsReusingABlock(std::size_t bytes, int times) {
    std::free(writtenBlock(bytes));
    rusage before{};
    ::getrusage(RUSAGE_THREAD, &before);
    for (int i = 0; i < times; ++i) std::free(writtenBlock(bytes));
    rusage after{};
    ::getrusage(RUSAGE_THREAD, &after);
    return (after.ru_minflt - before.ru_minflt) + (after.ru_majflt - before.ru_majflt);
}

}  // namespace talvian::test
