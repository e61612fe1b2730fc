/*
 * Worker threads loop in work(), taking tasks from one queue that mutex_ guards together with the
 * thread lists. A thread cannot join itself, so one that idles out moves its handle from threads_
 * to ended_, and the next enqueue() or shutdown() joins it.
 */
#include "web/request_pool.h"

#include <algorithm>

namespace wren::quarry::web {

RequestPool::RequestPool(RequestPoolSizes sizes) : sizes_(sizes) {
  util::MutexLock lock(&mutex_);
  for (size_t i = 0; i < sizes_.minThreads; ++i) startThread();
}

RequestPool::~RequestPool() { shutdown(); }

void RequestPool::enqueue(std::function<void()> task) {
  joinEnded();
  util::MutexLock lock(&mutex_);
  tasks_.push_back(std::move(task));
  // Idle threads not yet woken take the earlier tasks first.
  if (idle_ > 0) wake_.signal();
  // idle_ still counts threads signalled but not yet awake, hence the comparison with the queue
  // length: two idle threads and three queued tasks start one more.
  if (tasks_.size() > idle_ && threads_.size() < std::max<size_t>(sizes_.maxThreads, 1)) startThread();
}

void RequestPool::shutdown() {
  std::map<std::thread::id, std::thread> running;
  {
    util::MutexLock lock(&mutex_);
    stopping_ = true;
    // Emptied under the same lock that sets stopping_, so a thread that sees stopping_ false still
    // finds itself in threads_. The joins wait until the lock is released, because workers need it
    // to finish.
    running.swap(threads_);
  }
  wake_.signalAll();
  for (auto& [id, thread] : running) thread.join();
  joinEnded();
}

size_t RequestPool::threadCount() const {
  util::MutexLock lock(&mutex_);
  return threads_.size();
}

void RequestPool::startThread() {
  std::thread thread([this] { work(); });
  const std::thread::id id = thread.get_id();
  threads_.emplace(id, std::move(thread));
}

void RequestPool::work() {
  for (;;) {
    std::function<void()> task;
    {
      util::MutexLock lock(&mutex_);
      while (tasks_.empty() && !stopping_) {
        ++idle_;
        const auto deadline = std::chrono::steady_clock::now() + sizes_.idleEnd;
        bool woken = true;
        while (tasks_.empty() && !stopping_) {
          if (!wake_.waitUntil(deadline)) {
            // A task may have arrived just as the wait timed out; then the thread stays to run it.
            woken = !tasks_.empty() || stopping_;
            break;
          }
        }
        --idle_;
        if (!woken && threads_.size() > sizes_.minThreads) {
          // Joined by the next enqueue or by shutdown, which find it in ended_.
          const auto self = threads_.find(std::this_thread::get_id());
          ended_.push_back(std::move(self->second));
          threads_.erase(self);
          return;
        }
      }
      if (tasks_.empty()) return;  // stopping, nothing left to run
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

void RequestPool::joinEnded() {
  std::vector<std::thread> ended;
  {
    util::MutexLock lock(&mutex_);
    ended.swap(ended_);
  }
  for (std::thread& thread : ended) thread.join();
}

}  // namespace wren::quarry::web
