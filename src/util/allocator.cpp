/*
 * Passes the header's limits to glibc through mallopt, and trims its heap on request.
 */
#include "util/allocator.h"

#include <malloc.h>

namespace wren::quarry::util {

void configureAllocator() {
  mallopt(M_ARENA_MAX, kMallocArenas);
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kOwnMappingBytes));
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(kTrimBytes));
}

void releaseFreeMemory() { malloc_trim(0); }

}  // namespace wren::quarry::util
