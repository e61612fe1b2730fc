/*
 * Checks the queue between threads: a taker that waits, several producers at once, and closing.
 * Timing is left to the scheduler, so the expectations are ones that hold in whichever order the
 * threads get to run.
 */
#include "util/blocking_queue.h"

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace wren::quarry::util {
namespace {

TEST(BlockingQueueTest, TakeWaitsForAPutAndAnswersInArrivalOrder) {
  BlockingQueue<std::string> queue;
  // The task may reach take() before or after the put below; both orders must give "a".
  auto first = std::async(std::launch::async, [&queue] { return queue.take(); });
  queue.put("a");
  EXPECT_EQ(first.get(), "a");
  queue.put("b");
  queue.put("c");
  EXPECT_EQ(queue.size(), 2u);
  EXPECT_EQ(queue.take(), "b");
  EXPECT_EQ(queue.poll(), "c");
  EXPECT_EQ(queue.poll(), std::nullopt);
}

TEST(BlockingQueueTest, ManyProducersLoseNothingAndKeepEachOnesOrder) {
  BlockingQueue<std::pair<int, int>> queue;
  constexpr int kProducers = 4;
  constexpr int kItems = 2000;
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&queue, p] {
      for (int i = 0; i < kItems; ++i) queue.put({p, i});
    });
  }
  // Holds the next item expected of each producer, starting at 0. Producers may interleave freely,
  // but one producer's items must come as 0, 1, 2 and so on.
  std::map<int, int> next;
  // Takes exactly the 8000 items put, so the last take() does not wait for more.
  for (int n = 0; n < kProducers * kItems; ++n) {
    const auto [producer, item] = *queue.take();
    EXPECT_EQ(item, next[producer]++) << "producer " << producer;
  }
  for (std::thread& t : producers) t.join();
  EXPECT_EQ(queue.size(), 0u);
}

TEST(BlockingQueueTest, CloseWakesAWaitingTakerAndLeavesQueuedItemsUnread) {
  BlockingQueue<int> empty;
  auto waiting = std::async(std::launch::async, [&empty] { return empty.take(); });
  empty.close();
  EXPECT_EQ(waiting.get(), std::nullopt);

  BlockingQueue<int> queued;
  queued.put(1);
  queued.close();
  EXPECT_EQ(queued.take(), std::nullopt);
  EXPECT_EQ(queued.size(), 1u);
}

}  // namespace
}  // namespace wren::quarry::util
