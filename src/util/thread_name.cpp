/*
 * Keeps one name per thread; reading an empty one, whether never set or set to "", numbers the
 * thread from a shared atomic counter and stores the result.
 */
#include "util/thread_name.h"

#include <atomic>

namespace wren::quarry::util {
namespace {

std::string& slot() {
  thread_local std::string name;
  return name;
}

}  // namespace

void setCurrentThreadName(std::string name) { slot() = std::move(name); }

const std::string& currentThreadName() {
  std::string& name = slot();
  if (name.empty()) {
    static std::atomic<long> unnamed{0};
    name = "thread-" + std::to_string(++unnamed);
  }
  return name;
}

}  // namespace wren::quarry::util
