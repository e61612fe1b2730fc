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
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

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

  void enqueue(std::function<void()> task) override;
  void shutdown() override;

  // Threads alive now, busy or idle.
  size_t threadCount() const;

 private:
  void startThread();  // with mutex_ held
  void work();
  void joinEnded();

  const RequestPoolSizes sizes_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::map<std::thread::id, std::thread> threads_;
  std::vector<std::thread> ended_;  // ended by themselves, not yet joined
  size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace wren::quarry::web
