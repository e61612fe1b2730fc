#include "util/thread_pool.h"

#include "util/failure_text.h"
#include "util/logging.h"
#include "util/thread_name.h"

namespace wren::quarry::util {
namespace {

const std::shared_ptr<spdlog::logger>& logger() {
  static const auto log = getLogger("wren.quarry.util.ThreadPool");
  return log;
}

}  // namespace

ThreadNames ThreadNames::numberedPool() {
  static std::atomic<long> pools{0};
  return ThreadNames("pool-" + std::to_string(++pools) + "-thread-");
}

ThreadPool::ThreadPool(size_t threads, ThreadNames names) : size_(threads), namePrefix_(names.prefix()) {
  if (threads == 0) throw std::logic_error("A thread pool needs at least one thread, got 0");
  // No room is reserved up front: a pool may be sized far beyond the threads
  // it will ever start (a user's numberWorker of 2147483647).
}

ThreadPool::~ThreadPool() {
  shutdown();
  // No thread is added once shut down, so the list is stable here.
  for (std::thread& t : threads_) t.join();
}

void ThreadPool::shutdown() {
  {
    MutexLock lock(&mutex_);
    shutdown_ = true;
  }
  ready_.signalAll();
  idle_.signalAll();
}

bool ThreadPool::isShutdown() const {
  MutexLock lock(&mutex_);
  return shutdown_;
}

bool ThreadPool::terminated() const { return shutdown_ && jobs_.empty() && running_ == 0; }

bool ThreadPool::awaitTermination(Duration timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  MutexLock lock(&mutex_);
  while (!terminated()) {
    if (!idle_.waitUntil(deadline)) return terminated();
  }
  return true;
}

size_t ThreadPool::startedThreads() const {
  MutexLock lock(&mutex_);
  return threads_.size();
}

void ThreadPool::enqueue(std::function<void()> job) {
  {
    MutexLock lock(&mutex_);
    if (shutdown_) throw RejectedTaskError("The thread pool is shut down and takes no more tasks");
    jobs_.push_back(std::move(job));
    if (threads_.size() < size_) {
      const size_t number = threads_.size() + 1;
      threads_.emplace_back([this, number] {
        if (!namePrefix_.empty()) setCurrentThreadName(namePrefix_ + std::to_string(number));
        work();
      });
      return;  // the new thread takes the job (or an earlier one)
    }
  }
  ready_.signal();
}

void ThreadPool::work() {
  for (;;) {
    std::function<void()> job;
    {
      MutexLock lock(&mutex_);
      while (!shutdown_ && jobs_.empty()) ready_.wait();
      if (jobs_.empty()) return;  // shut down and drained
      job = std::move(jobs_.front());
      jobs_.pop_front();
      ++running_;
    }
    try {
      job();  // packaged tasks keep their own exceptions
    } catch (const std::exception& e) {
      logger()->error("Uncaught failure in pool thread : {}", shortDescription(e));
    } catch (...) {
      logger()->error("Uncaught failure in pool thread : unknown failure");
    }
    bool nowIdle;
    {
      MutexLock lock(&mutex_);
      --running_;
      nowIdle = terminated();
    }
    if (nowIdle) idle_.signalAll();
  }
}

}  // namespace wren::quarry::util
