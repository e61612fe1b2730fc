// A clock that moves only when the test moves it, and a sleeper that records
// what it was asked to wait instead of waiting. Thread-safe.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "util/time.h"

namespace wren::quarry::test_support {

class ManualClock : public util::Clock {
 public:
  explicit ManualClock(util::Instant start = util::fromEpochMillis(1'700'000'000'000)) : now_(start) {}
  util::Instant now() const override { return now_.load(); }
  void advance(util::Duration d) { now_.store(now_.load() + d); }
  void set(util::Instant t) { now_.store(t); }

 private:
  std::atomic<util::Instant> now_;
};

class RecordingSleeper : public util::Sleeper {
 public:
  void sleepFor(util::Duration d) const override {
    std::lock_guard<std::mutex> lock(mutex_);
    sleeps_.push_back(d);
  }
  std::vector<util::Duration> sleeps() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sleeps_;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::vector<util::Duration> sleeps_;
};

// A sleeper that, instead of waiting, moves a manual clock on by what it was
// asked to wait, and records it: time passes at once and exactly.
class ClockAdvancingSleeper : public util::Sleeper {
 public:
  explicit ClockAdvancingSleeper(ManualClock& clock) : clock_(clock) {}
  void sleepFor(util::Duration d) const override {
    recorder_.sleepFor(d);
    clock_.advance(d);
  }
  std::vector<util::Duration> sleeps() const { return recorder_.sleeps(); }

 private:
  ManualClock& clock_;
  RecordingSleeper recorder_;
};

}  // namespace wren::quarry::test_support
