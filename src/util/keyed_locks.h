// One mutex per text key, made on first use and kept for the life of the
// map, so that every caller of one key shares one lock. Thread-safe.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace wren::quarry::util {

template <class Mutex>
class BasicKeyedLocks {
 public:
  // The lock of `key`; the same object for every call with that key.
  std::shared_ptr<Mutex> lockFor(const std::string& key) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto& lock = locks_[key];
    if (!lock) lock = std::make_shared<Mutex>();
    return lock;
  }

  size_t size() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return locks_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<Mutex>> locks_;
};

using KeyedLocks = BasicKeyedLocks<std::mutex>;
// Re-entrant: an operation may call another one of the same key.
using KeyedRecursiveLocks = BasicKeyedLocks<std::recursive_mutex>;

}  // namespace wren::quarry::util
