// Time types shared by the whole system, and the clock and sleeper seams that
// let every time-dependent piece be tested offline and fast.
#pragma once

#include <chrono>
#include <cstdint>

namespace wren::quarry::util {

// Instants are UTC epoch milliseconds; durations have millisecond precision.
using Duration = std::chrono::milliseconds;
using Instant = std::chrono::sys_time<Duration>;

inline Instant fromEpochMillis(int64_t millis) { return Instant(Duration(millis)); }
inline int64_t toEpochMillis(Instant t) { return t.time_since_epoch().count(); }
constexpr Duration minutes(int64_t n) { return Duration(n * 60'000); }
// Whole minutes of a duration, cut toward zero (59,999 ms counts 0).
constexpr int64_t wholeMinutes(Duration d) { return d.count() / 60'000; }

// A source of the current time. Implementations are safe to call from any thread.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual Instant now() const = 0;
};

class SystemClock final : public Clock {
 public:
  Instant now() const override { return std::chrono::time_point_cast<Duration>(std::chrono::system_clock::now()); }
  static const SystemClock& instance() {
    static const SystemClock clock;
    return clock;
  }
};

// Waits for a while. Implementations are safe to call from any thread.
class Sleeper {
 public:
  virtual ~Sleeper() = default;
  virtual void sleepFor(Duration d) const = 0;
};

class ThreadSleeper final : public Sleeper {
 public:
  void sleepFor(Duration d) const override;
  static const ThreadSleeper& instance() {
    static const ThreadSleeper sleeper;
    return sleeper;
  }
};

}  // namespace wren::quarry::util
