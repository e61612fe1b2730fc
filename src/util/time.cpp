/*
 * Blocks the calling thread for at least the given duration.
 */
#include "util/time.h"

#include <thread>

namespace wren::quarry::util {

void ThreadSleeper::sleepFor(Duration d) const { std::this_thread::sleep_for(d); }

}  // namespace wren::quarry::util
