#include "util/prefault.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14
#endif
#endif

namespace wren::quarry::util {

void prefaultForWrite(const void* begin, size_t bytes) {
#if defined(__linux__)
  if (bytes == 0) return;
  static const uintptr_t pageSize = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t first = reinterpret_cast<uintptr_t>(begin) & ~(pageSize - 1);
  const uintptr_t end = reinterpret_cast<uintptr_t>(begin) + bytes;
  // Errors (an older kernel, memory no longer mapped) only mean no hint.
  (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#else
  (void)begin;
  (void)bytes;
#endif
}

}  // namespace wren::quarry::util
