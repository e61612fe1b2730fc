#include "util/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace wren::quarry::util {
namespace {

TEST(ThreadPoolTest, ResultsAndFailuresArriveThroughTheirFutures) {
  ThreadPool pool(3);
  std::vector<std::future<int>> results;
  for (int i = 0; i < 20; ++i) results.push_back(pool.submit([i] { return i * i; }));
  auto failing = pool.submit([]() -> int { throw std::invalid_argument("bad interval"); });
  for (int i = 0; i < 20; ++i) EXPECT_EQ(results[static_cast<size_t>(i)].get(), i * i);
  EXPECT_THROW(failing.get(), std::invalid_argument);
  EXPECT_EQ(pool.submit([] { return 7; }).get(), 7);  // a failure does not stop the workers
}

TEST(ThreadPoolTest, DestructionRunsWhatIsQueued) {
  std::atomic<int> ran{0};
  {
    ThreadPool pool(1);
    for (int i = 0; i < 50; ++i) {
      (void)pool.submit([&ran] { ++ran; });
    }
  }
  EXPECT_EQ(ran.load(), 50);
}

}  // namespace
}  // namespace wren::quarry::util
