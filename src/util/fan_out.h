// Fanning work out to short-lived helper threads when the results must be
// put together in order as they come: the companion of util::ThreadPool for
// work whose threads live only as long as the call. Safe from any thread;
// each call has its own helpers.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

#include "util/mutex.h"

namespace wren::quarry::util {

// Runs produce(0) .. produce(count - 1) on at most `limit` helper threads,
// and consume(i) on the caller's thread in index order, each as soon as
// produce(i) is done, so that putting the results together overlaps the work.
// `produce` must not throw; should `consume` throw, the helpers still finish
// (and are joined) before the failure leaves.
template <typename Produce, typename Consume>
void runInOrder(size_t count, size_t limit, const Produce& produce, const Consume& consume) {
  Mutex mutex;
  CondVar doneChanged(&mutex);
  std::vector<char> done(count, 0);
  std::atomic<size_t> next{0};
  auto helper = [&] {
    for (size_t i; (i = next.fetch_add(1)) < count;) {
      produce(i);
      {
        MutexLock lock(&mutex);
        done[i] = 1;
      }
      doneChanged.signalAll();
    }
  };
  std::vector<std::jthread> helpers;
  for (size_t t = 0; t < std::min(count, limit); ++t) helpers.emplace_back(helper);
  for (size_t i = 0; i < count; ++i) {
    {
      MutexLock lock(&mutex);
      while (done[i] == 0) doneChanged.wait();
    }
    consume(i);
  }
}

}  // namespace wren::quarry::util
