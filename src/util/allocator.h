// How glibc's allocator serves the program; set once at start, before any
// thread exists (later calls change nothing already made):
//  - at most kMallocArenas arenas. glibc otherwise gives a thread that finds
//    the heap busy an arena of its own, up to eight per core, and keeps each
//    arena's freed memory for it; with a pool of threads per back-test taken,
//    resident memory grew by about 1 GB over 80 back-tests;
//  - blocks of kOwnMappingBytes and more get a mapping of their own, which
//    goes back to the system when freed. glibc otherwise raises that bound
//    after each big block freed, up to 32 MiB, and a big answer's records
//    then stay in an arena;
//  - an arena's free top beyond kTrimBytes is handed back.
#pragma once

#include <cstddef>

namespace wren::quarry::util {

inline constexpr int kMallocArenas = 4;
inline constexpr size_t kOwnMappingBytes = size_t{4} << 20;
inline constexpr size_t kTrimBytes = size_t{8} << 20;

void configureAllocator();

// Hands free memory of every arena back to the system (after a big answer).
void releaseFreeMemory();

}  // namespace wren::quarry::util
