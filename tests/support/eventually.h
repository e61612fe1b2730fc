// Polls a condition that another thread makes true, for tests of work that
// runs on the system's own threads; gives up after ten seconds so a broken
// run fails instead of hanging.
#pragma once

#include <chrono>
#include <thread>

namespace wren::quarry::test_support {

template <class Predicate>
bool eventually(Predicate done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace wren::quarry::test_support
