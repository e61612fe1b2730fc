// The queue both job workers share: jobs queued in order, the idents of the
// jobs queued and not yet taken, the live map of the jobs taken, one queue
// thread that takes them, and a saver that runs at a fixed rate.
//
// A job is live from markQueued() on: first queued, then in the live map
// until drop(). The queue thread moves each job into the live map before it
// hands the job to `take`; a failure that escapes `take` ends the thread and
// is logged as "The <what> thread ends". `Job` has getIdent().
//
// Owns its queue thread and saver; the worker that owns it owns the rest
// (pools, stores). Every operation is safe from any thread. stop() (and the
// destructor) close the queue, join the queue thread and stop the saver.
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <spdlog/logger.h>

#include "util/blocking_queue.h"
#include "util/fixed_rate_scheduler.h"
#include "util/logging.h"
#include "util/mutex.h"
#include "util/thread_annotations.h"
#include "util/thread_name.h"
#include "util/time.h"

namespace wren::quarry::web::service {

template <class Job>
class JobQueue {
 public:
  using JobPtr = std::shared_ptr<Job>;
  // Runs on the queue thread, once per job, after the job joined the live map.
  using Take = std::function<void(const JobPtr&)>;

  // `what` names the queue in the thread's name ("<what>" with '-' for ' ')
  // and in the log; `log` must outlive the queue thread.
  JobQueue(std::string what, std::shared_ptr<spdlog::logger> log) : what_(std::move(what)), log_(std::move(log)) {}
  ~JobQueue() { stop(); }
  JobQueue(const JobQueue&) = delete;
  JobQueue& operator=(const JobQueue&) = delete;

  // Starts the saver: `pass` at once, then every `period`, until stop().
  void startSaver(const std::string& threadName, util::Duration period, std::function<void()> pass) {
    saver_ = std::make_unique<util::FixedRateScheduler>(threadName, period, std::move(pass));
  }
  // No saver pass starts after this; returns once a pass under way has ended.
  void shutdownSaver() {
    saver_->shutdown();
    while (!saver_->awaitTermination(std::chrono::minutes(1))) {
    }
  }

  // Starts the queue thread on `take`; later calls do nothing.
  void start(Take take) LOCKS_EXCLUDED(threadMutex_) {
    util::MutexLock lock(&threadMutex_);
    if (threadStarted_) return;
    threadStarted_ = true;
    thread_ = std::thread([this, take = std::move(take)] {
      util::setCurrentThreadName(threadName());
      takeUntilClosed(take);
      {
        util::MutexLock ended(&threadMutex_);
        threadDone_ = true;
      }
      threadEnded_.signalAll();
    });
  }

  // Waits at most `timeout` for the queue thread to end (it ends only at
  // stop()); true if it ended.
  bool awaitThreadEnd(util::Duration timeout) LOCKS_EXCLUDED(threadMutex_) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    util::MutexLock lock(&threadMutex_);
    while (!threadDone_) {
      if (!threadEnded_.waitUntil(deadline)) return threadDone_;
    }
    return true;
  }

  // Closes the queue (jobs still queued are never taken), joins the queue
  // thread and stops the saver. Idempotent; not from the queue thread.
  void stop() LOCKS_EXCLUDED(threadMutex_) {
    queue_.close();
    {
      util::MutexLock lock(&threadMutex_);
      threadStarted_ = true;  // none starts after this
    }
    if (thread_.joinable()) thread_.join();
    saver_.reset();
  }

  // Live from now on, before the job is stored and put.
  void markQueued(const std::string& ident) LOCKS_EXCLUDED(mutex_) {
    util::MutexLock lock(&mutex_);
    queued_.insert(ident);
  }
  // Undoes one markQueued() of a job that was never put.
  void unmarkQueued(const std::string& ident) LOCKS_EXCLUDED(mutex_) {
    util::MutexLock lock(&mutex_);
    eraseOne(ident);
  }
  void put(JobPtr job) { queue_.put(std::move(job)); }

  // Queued, or in the live map.
  bool isLive(const std::string& ident) const LOCKS_EXCLUDED(mutex_) {
    util::MutexLock lock(&mutex_);
    return queued_.contains(ident) || live_.contains(ident);
  }
  // The job of the live map; null when it is not there.
  JobPtr liveJob(const std::string& ident) const LOCKS_EXCLUDED(mutex_) {
    util::MutexLock lock(&mutex_);
    const auto it = live_.find(ident);
    return it == live_.end() ? nullptr : it->second;
  }
  // The live map, in ident order.
  std::vector<std::pair<std::string, JobPtr>> liveJobs() const LOCKS_EXCLUDED(mutex_) {
    util::MutexLock lock(&mutex_);
    return {live_.begin(), live_.end()};
  }
  // Out of the live map: no longer live unless queued again.
  void drop(const std::string& ident) LOCKS_EXCLUDED(mutex_) {
    util::MutexLock lock(&mutex_);
    live_.erase(ident);
  }

 private:
  std::string threadName() const {
    std::string name = what_;
    for (char& c : name) {
      if (c == ' ') c = '-';
    }
    return name;
  }

  void takeUntilClosed(const Take& take) LOCKS_EXCLUDED(mutex_) {
    try {
      while (std::optional<JobPtr> taken = queue_.take()) {
        const JobPtr job = std::move(*taken);
        const std::string ident = job->getIdent();
        {
          util::MutexLock lock(&mutex_);
          live_[ident] = job;
          eraseOne(ident);
        }
        take(job);
      }
    } catch (...) {
      try {
        util::logWithTrace(*log_, spdlog::level::err, "The " + what_ + " thread ends", std::current_exception());
      } catch (...) {
        // Nothing may leave the thread.
      }
    }
  }

  void eraseOne(const std::string& ident) EXCLUSIVE_LOCKS_REQUIRED(mutex_) {
    if (const auto it = queued_.find(ident); it != queued_.end()) queued_.erase(it);
  }

  const std::string what_;
  const std::shared_ptr<spdlog::logger> log_;

  util::BlockingQueue<JobPtr> queue_;
  mutable util::Mutex mutex_;
  // One entry per job queued and not yet taken: online idents may repeat.
  std::multiset<std::string> queued_ GUARDED_BY(mutex_);
  std::map<std::string, JobPtr> live_ GUARDED_BY(mutex_);

  util::Mutex threadMutex_;
  util::CondVar threadEnded_{&threadMutex_};
  bool threadStarted_ GUARDED_BY(threadMutex_) = false;
  bool threadDone_ GUARDED_BY(threadMutex_) = false;
  std::thread thread_;
  std::unique_ptr<util::FixedRateScheduler> saver_;
};

}  // namespace wren::quarry::web::service
