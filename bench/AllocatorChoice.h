#pragma once
// The allocator's settings a benchmark runs with, so that one run of a script can compare the
// application's against others, process by process (they hold for a whole process): the
// environment variable TALVIAN_BENCH_ALLOCATOR, read by the benchmarks only, says which.
//   application (or unset)  as the application sets them (Support/Allocator.h);
//   earlier                 as they were set before: every block of 128 KiB or more mapped on its
//                           own, which made the window's thread pay for its repaints;
//   none                    glibc's own behaviour, which keeps the players' pictures.

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "Support/Allocator.h"

namespace talvian::bench {

// Once, before anything else, as the application does.
inline void setAllocator() {
    const char* chosen = std::getenv("TALVIAN_BENCH_ALLOCATOR");
    const std::string_view setting = chosen ? chosen : "application";
    if (setting == "application") {
        keepLargeBlocksReturnable();
    } else if (setting == "earlier") {
        ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    } else if (setting != "none") {
        std::fprintf(stderr, "TALVIAN_BENCH_ALLOCATOR: application, earlier or none\n");
        std::exit(2);
    }
}

}  // namespace talvian::bench
