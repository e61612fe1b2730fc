#include "web/request_pool.h"

#include <algorithm>

namespace wren::quarry::web {

RequestPool::RequestPool(RequestPoolSizes sizes) : sizes_(sizes) {
  std::lock_guard lock(mutex_);
  for (size_t i = 0; i < sizes_.minThreads; ++i) startThread();
}

RequestPool::~RequestPool() { shutdown(); }

void RequestPool::enqueue(std::function<void()> task) {
  joinEnded();
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
  // Idle threads not yet woken take the earlier tasks first.
  if (idle_ > 0) wake_.notify_one();
  if (tasks_.size() > idle_ && threads_.size() < std::max<size_t>(sizes_.maxThreads, 1)) startThread();
}

void RequestPool::shutdown() {
  std::map<std::thread::id, std::thread> running;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    running.swap(threads_);
  }
  wake_.notify_all();
  for (auto& [id, thread] : running) thread.join();
  joinEnded();
}

size_t RequestPool::threadCount() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

void RequestPool::startThread() {
  std::thread thread([this] { work(); });
  const std::thread::id id = thread.get_id();
  threads_.emplace(id, std::move(thread));
}

void RequestPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    while (tasks_.empty() && !stopping_) {
      ++idle_;
      const bool woken = wake_.wait_for(lock, sizes_.idleEnd, [this] { return !tasks_.empty() || stopping_; });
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
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    task = nullptr;
    lock.lock();
  }
}

void RequestPool::joinEnded() {
  std::vector<std::thread> ended;
  {
    std::lock_guard lock(mutex_);
    ended.swap(ended_);
  }
  for (std::thread& thread : ended) thread.join();
}

}  // namespace wren::quarry::web
