// A small in-memory cache whose entries expire a fixed time after they were
// written (reading does not extend them), holding at most a fixed number of
// entries: when a new key arrives at a full cache, expired entries go first,
// then the entry written longest ago. Values are handed out by copy, so keep
// them cheap to copy (a shared_ptr to the real object). Thread-safe; the clock
// must outlive the cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>

#include "util/mutex.h"
#include "util/time.h"

namespace wren::quarry::util {

template <typename Key, typename Value, typename Hash = std::hash<Key>>
class ExpiringCache {
 public:
  ExpiringCache(size_t maxEntries, Duration expireAfterWrite, const Clock& clock = SystemClock::instance(),
                size_t initialCapacity = 0)
      : maxEntries_(maxEntries), expireAfterWrite_(expireAfterWrite), clock_(&clock) {
    entries_.reserve(initialCapacity);
  }

  ExpiringCache(const ExpiringCache&) = delete;
  ExpiringCache& operator=(const ExpiringCache&) = delete;

  // The value written under `key` less than `expireAfterWrite` ago.
  std::optional<Value> get(const Key& key) const LOCKS_EXCLUDED(mutex_) {
    const Instant now = clock_->now();
    MutexLock lock(&mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end() || expired(it->second, now)) return std::nullopt;
    return it->second.value;
  }

  // Writes (or replaces) the entry; its expiry starts now.
  void put(const Key& key, Value value) LOCKS_EXCLUDED(mutex_) {
    const Instant now = clock_->now();
    MutexLock lock(&mutex_);
    auto it = entries_.find(key);
    if (it != entries_.end()) {
      it->second = Entry{std::move(value), now, nextWrite_++};
      return;
    }
    if (maxEntries_ == 0) return;
    if (entries_.size() >= maxEntries_) makeRoom(now);
    entries_.emplace(key, Entry{std::move(value), now, nextWrite_++});
  }

  void invalidateAll() LOCKS_EXCLUDED(mutex_) {
    MutexLock lock(&mutex_);
    entries_.clear();
  }

  // Entries not yet expired.
  size_t size() const LOCKS_EXCLUDED(mutex_) {
    const Instant now = clock_->now();
    MutexLock lock(&mutex_);
    size_t live = 0;
    for (const auto& entry : entries_) live += expired(entry.second, now) ? 0 : 1;
    return live;
  }

 private:
  struct Entry {
    Value value;
    Instant written;
    uint64_t writeOrder;  // breaks ties between writes at the same instant
  };

  bool expired(const Entry& entry, Instant now) const { return now - entry.written >= expireAfterWrite_; }

  void makeRoom(Instant now) EXCLUSIVE_LOCKS_REQUIRED(mutex_) {
    for (auto it = entries_.begin(); it != entries_.end();) {
      it = expired(it->second, now) ? entries_.erase(it) : std::next(it);
    }
    if (entries_.size() < maxEntries_) return;
    auto oldest = entries_.begin();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->second.writeOrder < oldest->second.writeOrder) oldest = it;
    }
    entries_.erase(oldest);
  }

  const size_t maxEntries_;
  const Duration expireAfterWrite_;
  const Clock* clock_;
  mutable Mutex mutex_;
  std::unordered_map<Key, Entry, Hash> entries_ GUARDED_BY(mutex_);
  uint64_t nextWrite_ GUARDED_BY(mutex_) = 0;
};

}  // namespace wren::quarry::util
