// One mutex per text key, made on first use and kept for the life of the
// map, so that every caller of one key shares one lock. Thread-safe.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "util/mutex.h"

namespace wren::quarry::util {

template <class KeyLock>
class BasicKeyedLocks {
 public:
  // The lock of `key`; the same object for every call with that key.
  std::shared_ptr<KeyLock> lockFor(const std::string& key) LOCKS_EXCLUDED(mutex_) {
    MutexLock guard(&mutex_);
    auto& lock = locks_[key];
    if (!lock) lock = std::make_shared<KeyLock>();
    return lock;
  }

  size_t size() const LOCKS_EXCLUDED(mutex_) {
    MutexLock guard(&mutex_);
    return locks_.size();
  }

 private:
  mutable Mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<KeyLock>> locks_ GUARDED_BY(mutex_);
};

using KeyedLocks = BasicKeyedLocks<Mutex>;

}  // namespace wren::quarry::util
