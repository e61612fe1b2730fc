// A readable name for the calling thread ("pool-1-thread-2", "backtest-queue"),
// kept in a thread-local so log lines can show it. Threads that never set one
// read "thread-<n>", n counted per process in order of first use.
#pragma once

#include <string>

namespace wren::quarry::util {

void setCurrentThreadName(std::string name);
const std::string& currentThreadName();

}  // namespace wren::quarry::util
