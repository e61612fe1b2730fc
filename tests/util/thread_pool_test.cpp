/*
 * Drives a thread pool through its life: handing over jobs, starting threads on demand, shutting
 * down, and naming and logging from its threads. Gates and latches hold jobs at known points, so
 * thread counts and queue contents are settled when they are read. Several tests call shutdown and
 * then awaitTermination before reading what the jobs wrote, because the wait succeeds only after a
 * shutdown.
 */
#include "util/thread_pool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <regex>
#include <set>
#include <stdexcept>

#include "support/gate.h"
#include "support/log_capture.h"
#include "support/process_memory.h"
#include "support/thread_name_capture.h"
#include "util/logging.h"
#include "util/thread_name.h"

namespace wren::quarry::util {
namespace {

using test_support::Gate;

using ::testing::ElementsAre;

TEST(ThreadPoolTest, ResultsAndFailuresArriveThroughTheirFutures) {
  ThreadPool pool(3);
  std::vector<std::future<int>> results;
  // All twenty jobs are handed over before any result is read, so they outnumber the three
  // threads; each future must still give its own value, whatever order the jobs finish in.
  for (int i = 0; i < 20; ++i) results.push_back(pool.submit([i] { return i * i; }));
  auto failing = pool.submit([]() -> int { throw std::invalid_argument("bad interval"); });
  for (int i = 0; i < 20; ++i) EXPECT_EQ(results[static_cast<size_t>(i)].get(), i * i);
  EXPECT_THROW(failing.get(), std::invalid_argument);
  EXPECT_EQ(pool.submit([] { return 7; }).get(), 7);  // a failure does not stop the workers
}

TEST(ThreadPoolTest, DestructionRunsWhatIsQueued) {
  std::atomic<int> ran{0};
  {
    // The inner block ends the pool's life before the count is read; the counter sits outside
    // because queued jobs still add to it during destruction.
    ThreadPool pool(1);
    for (int i = 0; i < 50; ++i) {
      (void)pool.submit([&ran] { ++ran; });
    }
  }
  EXPECT_EQ(ran.load(), 50);
}

TEST(ThreadPoolTest, StartsOneThreadPerJobUpToItsSizeAndNeverMore) {
  ThreadPool pool(3);
  EXPECT_EQ(pool.size(), 3u);
  EXPECT_EQ(pool.startedThreads(), 0u);
  Gate gate;
  std::latch twoRunning(2);
  for (int i = 0; i < 2; ++i) {
    pool.execute([&] {
      twoRunning.count_down();
      gate.wait();
    });
  }
  // Both jobs must be running and held by the gate before the count is read; a job that had
  // finished could leave its thread free for the next one.
  twoRunning.wait();
  EXPECT_EQ(pool.startedThreads(), 2u);
  std::latch threeRunning(1);
  pool.execute([&] {
    threeRunning.count_down();
    gate.wait();
  });
  threeRunning.wait();  // a third thread, since the first two are busy
  std::atomic<int> queuedRan{0};
  for (int i = 0; i < 5; ++i) pool.execute([&] { ++queuedRan; });
  EXPECT_EQ(pool.startedThreads(), 3u);
  EXPECT_EQ(queuedRan.load(), 0);  // all three threads are held: the rest wait in the queue
  gate.open();
  pool.shutdown();
  EXPECT_TRUE(pool.awaitTermination(std::chrono::seconds(30)));
  EXPECT_EQ(queuedRan.load(), 5);
  EXPECT_EQ(pool.startedThreads(), 3u);
}

TEST(ThreadPoolTest, OneThreadRunsJobsInTheOrderTheyWereHandedOver) {
  ThreadPool pool(1);
  std::vector<int> order;
  for (int i = 0; i < 100; ++i) pool.execute([&order, i] { order.push_back(i); });
  pool.shutdown();
  // The vector has no lock: the single worker alone writes it, and the test reads it only once the
  // pool has terminated, hence the ASSERT.
  ASSERT_TRUE(pool.awaitTermination(std::chrono::seconds(30)));
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
}

TEST(ThreadPoolTest, ShutdownRunsWhatIsQueuedRefusesMoreAndTerminates) {
  ThreadPool pool(1);
  Gate gate;
  std::atomic<int> ran{0};
  pool.execute([&] { gate.wait(); });
  pool.execute([&] { ++ran; });
  EXPECT_FALSE(pool.awaitTermination(Duration(0)));  // not shut down yet
  pool.shutdown();
  EXPECT_TRUE(pool.isShutdown());
  // A refused job must not run later either, so the final count is 1.
  EXPECT_THROW(pool.execute([&] { ++ran; }), RejectedTaskError);
  EXPECT_THROW((void)pool.submit([] { return 1; }), RejectedTaskError);
  EXPECT_FALSE(pool.awaitTermination(Duration(1)));  // the first job is still held
  gate.open();
  EXPECT_TRUE(pool.awaitTermination(std::chrono::seconds(30)));
  EXPECT_EQ(ran.load(), 1);
}

TEST(ThreadPoolTest, AHugePoolTakesRoomOnlyForTheThreadsItStarts) {
  // Measured before the pool exists. At 8 bytes a slot, reserving for 2147483647 threads would
  // take about 16 GiB, far over the 64 MiB allowed.
  const int64_t before = test_support::addressSpaceBytes();
  ThreadPool pool(2147483647);  // a user's numberWorker
  EXPECT_LT(test_support::addressSpaceBytes() - before, int64_t{64} << 20);
  EXPECT_EQ(pool.size(), 2147483647u);
  EXPECT_EQ(pool.submit([] { return 5; }).get(), 5);
  EXPECT_EQ(pool.startedThreads(), 1u);
}

TEST(ThreadPoolTest, NoThreadsIsRefused) {
  EXPECT_THROW(ThreadPool(0), std::logic_error);
  EXPECT_THROW(ThreadPool(0, ThreadNames::numberedPool()), std::logic_error);
}

TEST(ThreadPoolTest, AFailingJobIsLoggedAndItsThreadGoesOn) {
  test_support::LogCapture logs;
  ThreadPool pool(1);
  pool.execute([] { throw std::runtime_error("disk full"); });
  // With one thread, this job runs after the failing one, so once its result is in, the failure
  // has been dealt with and the log can be read.
  EXPECT_EQ(pool.submit([] { return 3; }).get(), 3);
  EXPECT_THAT(logs.messages("wren.quarry.util.ThreadPool"),
              ElementsAre("Uncaught failure in pool thread : runtime_error: disk full"));
}

// Collects the names of the threads that run the jobs. The number of jobs must not exceed the
// pool's size: with 3 jobs on 2 threads, two would wait for a third that stays queued. The pool is
// shut down here, so it serves for one call.
std::set<std::string> threadNamesOf(ThreadPool& pool, size_t jobs) {
  std::mutex mutex;
  std::set<std::string> names;
  std::latch allRunning(static_cast<std::ptrdiff_t>(jobs));
  for (size_t i = 0; i < jobs; ++i) {
    pool.execute([&] {
      {
        // The lock is dropped before the latch; held across the wait, it would keep the other jobs
        // from ever arriving.
        std::lock_guard<std::mutex> lock(mutex);
        names.insert(currentThreadName());
      }
      allRunning.arrive_and_wait();  // every job on a thread of its own
    });
  }
  pool.shutdown();
  EXPECT_TRUE(pool.awaitTermination(std::chrono::seconds(30)));
  return names;
}

TEST(ThreadPoolTest, NumberedPoolsNameTheirThreadsByPoolAndThreadNumber) {
  ThreadPool first(2, ThreadNames::numberedPool());
  ThreadPool second(3, ThreadNames::numberedPool());
  const std::set<std::string> firstNames = threadNamesOf(first, 2);
  const std::set<std::string> secondNames = threadNamesOf(second, 3);

  const std::regex name("pool-([0-9]+)-thread-([0-9]+)");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(*firstNames.begin(), match, name)) << *firstNames.begin();
  // The pool number is read, not assumed to be 1, as other tests in the process may have used some
  // up. If the first pool is pool-4, the second must be pool-5 and the third pool-6.
  const long n = std::stol(match[1]);
  EXPECT_GE(n, 1);
  const std::string p1 = "pool-" + std::to_string(n) + "-thread-";
  const std::string p2 = "pool-" + std::to_string(n + 1) + "-thread-";
  EXPECT_EQ(firstNames, (std::set<std::string>{p1 + "1", p1 + "2"}));
  EXPECT_EQ(secondNames, (std::set<std::string>{p2 + "1", p2 + "2", p2 + "3"}));

  ThreadPool resampling(2, ThreadNames::prefixed("resample-"));
  EXPECT_EQ(threadNamesOf(resampling, 2), (std::set<std::string>{"resample-1", "resample-2"}));
  ThreadPool third(1, ThreadNames::numberedPool());  // other namings take no pool number
  EXPECT_EQ(threadNamesOf(third, 1), (std::set<std::string>{"pool-" + std::to_string(n + 2) + "-thread-1"}));
}

TEST(ThreadPoolTest, LogLinesOfAPoolThreadCarryItsName) {
  test_support::ThreadNameCapture names;
  ThreadPool pool(1, ThreadNames::prefixed("worker-"));
  pool.execute([] { getLogger("wren.quarry.util.ThreadPoolTest")->info("on the pool"); });
  pool.shutdown();
  ASSERT_TRUE(pool.awaitTermination(std::chrono::seconds(30)));
  EXPECT_THAT(names.threadsOf("on the pool"), ElementsAre("worker-1"));
}

}  // namespace
}  // namespace wren::quarry::util
