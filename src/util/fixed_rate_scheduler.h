// Runs one task at a fixed rate on a thread of its own: the first run at
// once, then at start + k x period. A run that takes longer than the period
// delays the next one, which then starts as soon as it ends; runs never
// overlap. A failure that escapes the task is logged and the schedule goes on.
// shutdown() and awaitTermination() are safe from any thread, the task's own
// included; the destructor shuts down and joins.
#pragma once

#include <functional>
#include <string>
#include <thread>

#include "util/mutex.h"
#include "util/time.h"

namespace wren::quarry::util {

class FixedRateScheduler {
 public:
  // Waits on the steady clock; shutdown() cuts a wait short.
  FixedRateScheduler(std::string threadName, Duration period, std::function<void()> task);
  // Reads the time from `clock` and waits through `sleeper`, so a test can
  // step time by hand. A sleep is not cut short: shutdown() takes effect
  // when it returns. Both must outlive the scheduler.
  FixedRateScheduler(std::string threadName, Duration period, std::function<void()> task, const Clock& clock,
                     const Sleeper& sleeper);
  ~FixedRateScheduler();
  FixedRateScheduler(const FixedRateScheduler&) = delete;
  FixedRateScheduler& operator=(const FixedRateScheduler&) = delete;

  // No run starts after this; one in progress finishes. Returns at once.
  void shutdown() LOCKS_EXCLUDED(mutex_);
  bool isShutdown() const LOCKS_EXCLUDED(mutex_);
  // After shutdown(): waits until no run is in progress and none will start;
  // false if `timeout` passed first (or the scheduler was never shut down).
  bool awaitTermination(Duration timeout) LOCKS_EXCLUDED(mutex_);

 private:
  void loop(const std::string& threadName);
  // Waits until `due`; false when shut down meanwhile.
  bool waitUntil(std::chrono::steady_clock::time_point due) LOCKS_EXCLUDED(mutex_);
  bool waitUntil(Instant due) LOCKS_EXCLUDED(mutex_);

  const Duration period_;
  const std::function<void()> task_;
  const Clock* clock_ = nullptr;  // both set, or neither (steady clock)
  const Sleeper* sleeper_ = nullptr;
  mutable Mutex mutex_;
  CondVar changed_{&mutex_};
  bool shutdown_ GUARDED_BY(mutex_) = false;
  bool finished_ GUARDED_BY(mutex_) = false;
  std::thread thread_;
};

}  // namespace wren::quarry::util
