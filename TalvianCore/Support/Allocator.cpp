#include "Allocator.h"

#include <malloc.h>

namespace talvian {

void keepLargeBlocksReturnable() {
    // Setting it by hand also turns glibc's raising of it off.
    ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kOwnMappingThreshold));
}

}  // namespace talvian
