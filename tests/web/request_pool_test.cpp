/*
 * Exercises how a request pool sizes itself and winds down. Jobs block on a gate, so the test
 * decides how long threads stay busy, and atomic counters show how many jobs have started and
 * finished. One pool goes through growth, shrinking and renewed growth; another shows that
 * shutdown drains the queue.
 */
#include "web/request_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "support/eventually.h"
#include "support/gate.h"

namespace wren::quarry::web {
namespace {

using namespace std::chrono_literals;
using test_support::eventually;
using test_support::Gate;

TEST(RequestPool, GrowsToItsMaximumThenQueuesAndShrinksBackWhenIdle) {
  RequestPool pool({2, 4, 50ms});
  EXPECT_EQ(pool.threadCount(), 2u);
  Gate gate;
  std::atomic<int> started{0};
  std::atomic<int> done{0};
  for (int i = 0; i < 6; ++i) {
    pool.enqueue([&] {
      ++started;
      gate.waitFor(10s);
      ++done;
    });
  }
  ASSERT_TRUE(eventually([&] { return started == 4; }));
  // Four started jobs prove only that the pool grew; the pause gives a wrongly started fifth time
  // to show.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(started, 4);  // two wait for a thread
  EXPECT_EQ(pool.threadCount(), 4u);
  gate.open();
  ASSERT_TRUE(eventually([&] { return done == 6; }));
  // Idle for 50 ms, the threads above the minimum end.
  ASSERT_TRUE(eventually([&] { return pool.threadCount() == 2; }));
  // Four idle periods long, so a pool that went on shrinking below its minimum would show.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(pool.threadCount(), 2u);
  // And it grows again.
  std::atomic<int> later{0};
  for (int i = 0; i < 3; ++i) pool.enqueue([&] { ++later; });
  ASSERT_TRUE(eventually([&] { return later == 3; }));
}

TEST(RequestPool, RunsWhatIsQueuedBeforeItShutsDown) {
  std::atomic<int> done{0};
  {
    RequestPool pool({1, 1, 60s});
    Gate gate;
    pool.enqueue([&] { gate.waitFor(10s); });
    for (int i = 0; i < 5; ++i) pool.enqueue([&] { ++done; });
    gate.open();
    pool.shutdown();
    EXPECT_EQ(done, 5);
    EXPECT_EQ(pool.threadCount(), 0u);
  }
  EXPECT_EQ(done, 5);
}

}  // namespace
}  // namespace wren::quarry::web
