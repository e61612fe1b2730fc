// A fixed pool of exactly n worker threads running tasks in submission order
// from an unbounded queue. Threads start as tasks arrive (one per task until
// there are n) and then stay, idle or not, until the pool is shut down. A
// pool holds memory only for the threads it has started, whatever n is.
// submit(), execute(), shutdown() and awaitTermination() are safe from any
// thread; the destructor shuts down, runs what is queued, then joins.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "util/mutex.h"
#include "util/time.h"

namespace wren::quarry::util {

// A task handed to a pool that is shut down.
class RejectedTaskError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How a pool names its threads (the names log lines show).
class ThreadNames {
 public:
  // The threads keep the default name ("thread-<n>").
  static ThreadNames unnamed() { return ThreadNames(""); }
  // `prefix` and the thread's number in its pool, from 1: "resample-1".
  static ThreadNames prefixed(std::string prefix) { return ThreadNames(std::move(prefix)); }
  // "pool-N-thread-M": N counts, process-wide from 1, the pools made with
  // this naming; M is the thread's number in its pool, from 1.
  static ThreadNames numberedPool();

  const std::string& prefix() const { return prefix_; }

 private:
  explicit ThreadNames(std::string prefix) : prefix_(std::move(prefix)) {}
  std::string prefix_;
};

class ThreadPool {
 public:
  // Throws std::invalid_argument for 0 threads.
  explicit ThreadPool(size_t threads, ThreadNames names = ThreadNames::unnamed());
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Runs `task` on a pool thread; its result or exception arrives through the
  // future. Throws RejectedTaskError once the pool is shut down.
  template <typename F>
  std::future<std::invoke_result_t<F>> submit(F task) {
    using Result = std::invoke_result_t<F>;
    auto packaged = std::make_shared<std::packaged_task<Result()>>(std::move(task));
    std::future<Result> future = packaged->get_future();
    enqueue([packaged] { (*packaged)(); });
    return future;
  }

  // Runs `job` on a pool thread, nobody waiting for it. A failure that
  // escapes it is logged and the thread goes on with the next job.
  void execute(std::function<void()> job) { enqueue(std::move(job)); }

  // Takes no more tasks; those queued or running still run. Returns at once.
  void shutdown() LOCKS_EXCLUDED(mutex_);
  // After shutdown(): waits until every task has run; false if `timeout`
  // passed first (or the pool was never shut down).
  bool awaitTermination(Duration timeout) LOCKS_EXCLUDED(mutex_);
  bool isShutdown() const LOCKS_EXCLUDED(mutex_);

  // The pool's fixed number of threads.
  size_t size() const { return size_; }
  // The threads started so far (at most size()).
  size_t startedThreads() const LOCKS_EXCLUDED(mutex_);

 private:
  void enqueue(std::function<void()> job) LOCKS_EXCLUDED(mutex_);
  void work() LOCKS_EXCLUDED(mutex_);
  bool terminated() const EXCLUSIVE_LOCKS_REQUIRED(mutex_);

  const size_t size_;
  const std::string namePrefix_;
  mutable Mutex mutex_;
  CondVar ready_{&mutex_};
  CondVar idle_{&mutex_};
  std::deque<std::function<void()>> jobs_ GUARDED_BY(mutex_);
  size_t running_ GUARDED_BY(mutex_) = 0;
  bool shutdown_ GUARDED_BY(mutex_) = false;
  // Only added to, under the mutex and before shutdown: the destructor joins
  // them without it.
  std::vector<std::thread> threads_ GUARDED_BY(mutex_);
};

}  // namespace wren::quarry::util
