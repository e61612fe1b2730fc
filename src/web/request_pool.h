// The request threads of the HTTP server. It keeps `minThreads` threads
// always and starts another whenever a task arrives with no thread free, up
// to `maxThreads`; beyond that, tasks wait in arrival order. A thread above
// the minimum that has had nothing to do for `idleEnd` ends.
//
// Every call is thread-safe. The pool owns its threads: shutdown() (or the
// destructor) lets the tasks already queued run, then joins them all.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "util/mutex.h"
#include "util/thread_annotations.h"

namespace wren::quarry::web {

struct RequestPoolSizes {
  size_t minThreads = 8;
  size_t maxThreads = 250;
  std::chrono::milliseconds idleEnd = std::chrono::seconds(60);
};

class RequestPool final : public httplib::TaskQueue {
 public:
  explicit RequestPool(RequestPoolSizes sizes);
  ~RequestPool() override;
  RequestPool(const RequestPool&) = delete;
  RequestPool& operator=(const RequestPool&) = delete;

  void enqueue(std::function<void()> task) override LOCKS_EXCLUDED(mutex_);
  void shutdown() override LOCKS_EXCLUDED(mutex_);

  // Threads alive now, busy or idle.
  size_t threadCount() const LOCKS_EXCLUDED(mutex_);

 private:
  void startThread() EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  void work() LOCKS_EXCLUDED(mutex_);
  void joinEnded() LOCKS_EXCLUDED(mutex_);

  const RequestPoolSizes sizes_;
  mutable util::Mutex mutex_;
  util::CondVar wake_{&mutex_};
  std::deque<std::function<void()>> tasks_ GUARDED_BY(mutex_);
  std::map<std::thread::id, std::thread> threads_ GUARDED_BY(mutex_);
  std::vector<std::thread> ended_ GUARDED_BY(mutex_);  // ended by themselves, not yet joined
  size_t idle_ GUARDED_BY(mutex_) = 0;
  bool stopping_ GUARDED_BY(mutex_) = false;
};

}  // namespace wren::quarry::web
