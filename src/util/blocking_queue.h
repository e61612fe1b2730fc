// An unbounded first-in first-out queue whose take() waits while it is empty.
// Safe for any number of producers and consumers. close() wakes every waiting
// consumer: take() then answers nothing, and items still queued stay unread
// (a worker that stops leaves its queued jobs where they are).
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <utility>

#include "util/mutex.h"

namespace wren::quarry::util {

template <typename T>
class BlockingQueue {
 public:
  BlockingQueue() = default;
  BlockingQueue(const BlockingQueue&) = delete;
  BlockingQueue& operator=(const BlockingQueue&) = delete;

  // Appends at the tail. Items put after close() are kept but never taken.
  void put(T item) LOCKS_EXCLUDED(mutex_) {
    {
      MutexLock lock(&mutex_);
      items_.push_back(std::move(item));
    }
    changed_.signal();
  }

  // The head item, waiting while the queue is empty; nothing once closed.
  std::optional<T> take() LOCKS_EXCLUDED(mutex_) {
    MutexLock lock(&mutex_);
    while (!closed_ && items_.empty()) changed_.wait();
    if (closed_) return std::nullopt;
    T item = std::move(items_.front());
    items_.pop_front();
    return item;
  }

  // The head item if there is one, without waiting.
  std::optional<T> poll() LOCKS_EXCLUDED(mutex_) {
    MutexLock lock(&mutex_);
    if (closed_ || items_.empty()) return std::nullopt;
    T item = std::move(items_.front());
    items_.pop_front();
    return item;
  }

  void close() LOCKS_EXCLUDED(mutex_) {
    {
      MutexLock lock(&mutex_);
      closed_ = true;
    }
    changed_.signalAll();
  }

  size_t size() const LOCKS_EXCLUDED(mutex_) {
    MutexLock lock(&mutex_);
    return items_.size();
  }

 private:
  mutable Mutex mutex_;
  CondVar changed_{&mutex_};
  std::deque<T> items_ GUARDED_BY(mutex_);
  bool closed_ GUARDED_BY(mutex_) = false;
};

}  // namespace wren::quarry::util
