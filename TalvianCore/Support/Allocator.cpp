#include "Allocator.h"

#include <malloc.h>

namespace talvian {

void keepLargeBlocksReturnable() {
    // Setting either turns glibc's raising of both off.
    ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kOwnMappingThreshold));
    ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(kTopKeptFree));
}

}  // namespace talvian
