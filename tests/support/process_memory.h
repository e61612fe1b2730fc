// What the calling process holds in memory, read from /proc/self/status, for
// tests that a bound on memory holds. Safe from any thread.
#pragma once

#include <cstdint>

namespace wren::quarry::test_support {

// Mapped virtual memory (VmSize), in bytes: what reserving room costs even
// before it is touched.
int64_t addressSpaceBytes();
// Resident memory (VmRSS), in bytes.
int64_t residentBytes();

}  // namespace wren::quarry::test_support
