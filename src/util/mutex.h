// A mutex the compiler can follow (see thread_annotations.h), the scoped
// lock that holds it and a condition variable that waits on it. They wrap
// the standard ones, which carry no annotations, and cost the same.
//
//   util::Mutex mutex_;
//   int count_ GUARDED_BY(mutex_);
//   void add() LOCKS_EXCLUDED(mutex_) { util::MutexLock lock(&mutex_); ++count_; }
//
// Not re-entrant: an operation that another one calls with the lock held
// comes as a pair, one that takes the lock and one that needs it held.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "util/thread_annotations.h"

namespace wren::quarry::util {

class LOCKABLE Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  // lock and unlock in the standard's names, so that std::unique_lock and
  // std::condition_variable_any take a Mutex too.
  void lock() EXCLUSIVE_LOCK_FUNCTION() { mutex_.lock(); }
  void unlock() UNLOCK_FUNCTION() { mutex_.unlock(); }
  bool try_lock() EXCLUSIVE_TRYLOCK_FUNCTION(true) { return mutex_.try_lock(); }
  // Tells the check that the caller holds the mutex; checks nothing itself.
  void assertHeld() const ASSERT_EXCLUSIVE_LOCK() {}

 private:
  friend class CondVar;
  std::mutex mutex_;
};

// Holds `mutex` from construction to destruction.
class SCOPED_LOCKABLE MutexLock {
 public:
  explicit MutexLock(Mutex* mutex) EXCLUSIVE_LOCK_FUNCTION(mutex) : mutex_(mutex) { mutex_->lock(); }
  ~MutexLock() UNLOCK_FUNCTION() { mutex_->unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex* const mutex_;
};

// Waits for a change announced under one mutex. Each wait releases the
// mutex, which the caller holds, and holds it again when it returns; waits
// may return early, so the caller tests its condition in a loop. (The check
// cannot name the caller's mutex here: the waits carry no annotation.)
class CondVar {
 public:
  explicit CondVar(Mutex* mutex) : mutex_(mutex) {}
  CondVar(const CondVar&) = delete;
  CondVar& operator=(const CondVar&) = delete;

  void wait() {
    std::unique_lock<std::mutex> lock(mutex_->mutex_, std::adopt_lock);
    changed_.wait(lock);
    lock.release();
  }
  // False when `deadline` passed.
  template <typename Clock, typename Duration>
  bool waitUntil(const std::chrono::time_point<Clock, Duration>& deadline) {
    std::unique_lock<std::mutex> lock(mutex_->mutex_, std::adopt_lock);
    const bool notTimedOut = changed_.wait_until(lock, deadline) == std::cv_status::no_timeout;
    lock.release();
    return notTimedOut;
  }
  void signal() { changed_.notify_one(); }
  void signalAll() { changed_.notify_all(); }

 private:
  Mutex* const mutex_;
  std::condition_variable changed_;
};

}  // namespace wren::quarry::util
