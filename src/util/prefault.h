// A hint to the OS to map fresh memory now, so that the first writes into it
// later do not each stop for a page fault: a large output filled by one
// thread can have its pages faulted in by many. The content is unchanged;
// where the OS cannot do it, nothing happens. Safe from any thread.
#pragma once

#include <cstddef>

namespace wren::quarry::util {

void prefaultForWrite(const void* begin, size_t bytes);

}  // namespace wren::quarry::util
