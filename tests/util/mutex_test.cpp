/*
 * Tests the mutex and condition variable wrappers with a waiting thread and a second one that sets
 * a flag under the same lock. The waiters check the flag in a loop, so a spurious wake-up does no
 * harm.
 */
#include "util/mutex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace wren::quarry::util {
namespace {

struct Flag {
  Mutex mutex;
  // Tied to its mutex when built, so the waits take no lock argument; the caller must already hold
  // that mutex.
  CondVar changed{&mutex};
  bool set GUARDED_BY(mutex) = false;
};

TEST(MutexTest, AWaitReleasesTheMutexAndHoldsItAgainOnceWoken) {
  Flag flag;
  std::promise<void> waiting;
  auto waiter = std::async(std::launch::async, [&flag, &waiting] {
    MutexLock lock(&flag.mutex);
    // Reported while the mutex is held, so the main thread can get the lock only after the wait
    // has let go of it.
    waiting.set_value();
    while (!flag.set) flag.changed.wait();
    flag.set = false;  // held again, so this is the waiter's own change
    return true;
  });
  waiting.get_future().wait();
  {
    // Taken only once the waiter's wait has released it.
    MutexLock lock(&flag.mutex);
    flag.set = true;
  }
  flag.changed.signalAll();
  EXPECT_TRUE(waiter.get());
  MutexLock lock(&flag.mutex);
  EXPECT_FALSE(flag.set);
}

TEST(MutexTest, AWaitUntilAPassedDeadlineTimesOut) {
  Flag flag;
  MutexLock lock(&flag.mutex);
  EXPECT_FALSE(flag.changed.waitUntil(std::chrono::steady_clock::now() - std::chrono::seconds(1)));
  EXPECT_FALSE(flag.changed.waitUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(5)));
  EXPECT_FALSE(flag.set);
}

TEST(MutexTest, AWaitUntilReturnsTrueWhenSignalledBeforeTheDeadline) {
  Flag flag;
  auto waiter = std::async(std::launch::async, [&flag] {
    MutexLock lock(&flag.mutex);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Starts as true because the flag may be set before the waiter first looks, and then it never
    // waits.
    bool signalled = true;
    while (!flag.set && signalled) signalled = flag.changed.waitUntil(deadline);
    return signalled && flag.set;
  });
  {
    MutexLock lock(&flag.mutex);
    flag.set = true;
  }
  flag.changed.signal();
  EXPECT_TRUE(waiter.get());
}

}  // namespace
}  // namespace wren::quarry::util
