/*
 * Runs a task repeatedly on one thread, which alternates between waiting for the next due time and
 * calling the task. Two flags under one mutex carry the state: shutdown_ asks the loop to stop,
 * finished_ says that it has. Changes to either signal the same condition variable, which wakes
 * the steady-clock wait and awaitTermination.
 */
#include "util/fixed_rate_scheduler.h"

#include "util/failure_text.h"
#include "util/logging.h"
#include "util/thread_name.h"

namespace wren::quarry::util {
namespace {

const std::shared_ptr<spdlog::logger>& logger() {
  static const auto log = getLogger("wren.quarry.util.FixedRateScheduler");
  return log;
}

}  // namespace

FixedRateScheduler::FixedRateScheduler(std::string threadName, Duration period, std::function<void()> task)
    : period_(period), task_(std::move(task)) {
  // Started in the body, once the members the loop reads are initialised.
  thread_ = std::thread([this, name = std::move(threadName)] { loop(name); });
}

FixedRateScheduler::FixedRateScheduler(std::string threadName, Duration period, std::function<void()> task,
                                       const Clock& clock, const Sleeper& sleeper)
    : period_(period), task_(std::move(task)), clock_(&clock), sleeper_(&sleeper) {
  thread_ = std::thread([this, name = std::move(threadName)] { loop(name); });
}

FixedRateScheduler::~FixedRateScheduler() {
  shutdown();
  thread_.join();
}

void FixedRateScheduler::shutdown() {
  {
    MutexLock lock(&mutex_);
    shutdown_ = true;
  }
  changed_.signalAll();
}

bool FixedRateScheduler::isShutdown() const {
  MutexLock lock(&mutex_);
  return shutdown_;
}

// Called from the task itself it cannot succeed, since finished_ is set only after the loop ends;
// it then waits out the timeout and returns false.
bool FixedRateScheduler::awaitTermination(Duration timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  MutexLock lock(&mutex_);
  while (!(shutdown_ && finished_)) {
    if (!changed_.waitUntil(deadline)) return shutdown_ && finished_;
  }
  return true;
}

bool FixedRateScheduler::waitUntil(std::chrono::steady_clock::time_point due) {
  MutexLock lock(&mutex_);
  // Loops because a wake-up may come before the due time without a shutdown.
  while (!shutdown_) {
    if (!changed_.waitUntil(due)) break;
  }
  return !shutdown_;
}

bool FixedRateScheduler::waitUntil(Instant due) {
  if (isShutdown()) return false;
  const Duration left = due - clock_->now();
  if (left > Duration::zero()) sleeper_->sleepFor(left);
  return !isShutdown();
}

void FixedRateScheduler::loop(const std::string& threadName) {
  setCurrentThreadName(threadName);
  const auto steadyStart = std::chrono::steady_clock::now();
  const Instant start = clock_ ? clock_->now() : Instant();
  // With a period of 100 ms, if run 1 starts at 100 and ends at 350, runs 2 and 3 (due at 200 and
  // 300) follow back to back and run 4 is on time at 400. Missed runs are caught up, not dropped.
  for (long run = 0;; ++run) {
    // Due times come from the start, so a late run does not shift later ones.
    const bool go = clock_ ? waitUntil(start + run * period_) : waitUntil(steadyStart + run * period_);
    if (!go) break;
    try {
      task_();
    } catch (const std::exception& e) {
      logger()->error("Scheduled task of {} failed : {}", threadName, shortDescription(e));
    } catch (...) {
      logger()->error("Scheduled task of {} failed : unknown failure", threadName);
    }
  }
  {
    MutexLock lock(&mutex_);
    finished_ = true;
  }
  changed_.signalAll();
}

}  // namespace wren::quarry::util
