#include "util/fixed_rate_scheduler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <mutex>
#include <vector>

#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "util/thread_name.h"

namespace wren::quarry::util {
namespace {

using test_support::ClockAdvancingSleeper;
using test_support::ManualClock;
using ::testing::ElementsAre;

Duration seconds(int64_t s) { return Duration(s * 1000); }

// Runs whose lengths come from a table, on a manual clock that the scheduler's
// sleeps move on; the last run of the table shuts the scheduler down.
struct TimedRuns {
  explicit TimedRuns(std::vector<Duration> lengths) : lengths(std::move(lengths)) {}
  ManualClock clock;
  ClockAdvancingSleeper sleeper{clock};
  std::vector<Duration> lengths;
  std::mutex mutex;
  std::vector<int64_t> startSeconds;
  std::atomic<bool> inside{false};
  std::atomic<bool> overlapped{false};
  std::latch done{1};
  const Instant origin = clock.now();

  void run(FixedRateScheduler& scheduler) {
    if (inside.exchange(true)) overlapped = true;
    size_t index;
    {
      std::lock_guard<std::mutex> lock(mutex);
      index = startSeconds.size();
      startSeconds.push_back((clock.now() - origin).count() / 1000);
    }
    clock.advance(lengths[index]);
    inside = false;
    if (index + 1 == lengths.size()) {
      scheduler.shutdown();
      done.count_down();
    }
  }
};

TEST(FixedRateSchedulerTest, RunsAtOnceThenAtTheRateALongRunDelayingOnlyTheNext) {
  // Period 5 s; the first run takes 7 s, the others 1 s.
  TimedRuns runs({seconds(7), seconds(1), seconds(1), seconds(1), seconds(12), seconds(1), seconds(1)});
  FixedRateScheduler* self = nullptr;
  std::latch made(1);
  FixedRateScheduler scheduler(
      "saver", seconds(5),
      [&] {
        made.wait();
        runs.run(*self);
      },
      runs.clock, runs.sleeper);
  self = &scheduler;
  made.count_down();
  runs.done.wait();
  ASSERT_TRUE(scheduler.awaitTermination(seconds(30)));
  // Due at 0, 5, 10, 15, 20, 25, 30: the 7 s run pushes the second to 7; the
  // 12 s run at 20 ends at 32, so the runs due at 25 and 30 start at 32 and 33.
  EXPECT_THAT(runs.startSeconds, ElementsAre(0, 7, 10, 15, 20, 32, 33));
  EXPECT_FALSE(runs.overlapped.load());
  EXPECT_THAT(runs.sleeper.sleeps(), ElementsAre(seconds(2), seconds(4), seconds(4)));
}

TEST(FixedRateSchedulerTest, AFailingRunIsLoggedAndTheScheduleGoesOn) {
  test_support::LogCapture logs;
  ManualClock clock;
  ClockAdvancingSleeper sleeper(clock);
  std::atomic<int> calls{0};
  std::latch third(1);
  std::string threadName;
  {
    FixedRateScheduler scheduler(
        "backtest-saver", seconds(5),
        [&] {
          const int n = ++calls;
          if (n == 1) throw std::runtime_error("disk full");
          if (n == 3) {
            threadName = currentThreadName();
            third.count_down();
          }
        },
        clock, sleeper);
    third.wait();
  }
  EXPECT_GE(calls.load(), 3);
  EXPECT_EQ(threadName, "backtest-saver");
  EXPECT_THAT(logs.messages("wren.quarry.util.FixedRateScheduler"),
              ElementsAre("Scheduled task of backtest-saver failed : runtime_error: disk full"));
}

TEST(FixedRateSchedulerTest, ShutdownCutsARealWaitShortAndNoRunStartsAfterIt) {
  std::atomic<int> calls{0};
  std::latch first(1);
  FixedRateScheduler scheduler("saver", std::chrono::hours(1), [&] {
    ++calls;
    first.count_down();
  });
  first.wait();
  EXPECT_FALSE(scheduler.awaitTermination(Duration(0)));
  scheduler.shutdown();
  // An uncut wait would last an hour.
  ASSERT_TRUE(scheduler.awaitTermination(seconds(60)));
  EXPECT_TRUE(scheduler.isShutdown());
  EXPECT_EQ(calls.load(), 1);
}

}  // namespace
}  // namespace wren::quarry::util
