// One mutex per text key, made on first use and kept for the life of the
// map, so that every caller of one key shares one lock. Thread-safe.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace wren::quarry::util {

class KeyedLocks {
 public:
  // The lock of `key`; the same object for every call with that key.
  std::shared_ptr<std::mutex> lockFor(const std::string& key) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto& lock = locks_[key];
    if (!lock) lock = std::make_shared<std::mutex>();
    return lock;
  }

  size_t size() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return locks_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<std::mutex>> locks_;
};

}  // namespace wren::quarry::util
