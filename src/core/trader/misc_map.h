// The notes a trade carries from its entry to its exits ("symbol",
// "pricePrecision", "tradeLog"), kept in the order they were first put, since
// the result report writes them in that order. One map is shared (through
// MiscPtr) by an entry, its waiting limit order and its exits; it is not
// synchronised: a run's trades are built on one thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wren::quarry::core::trader {

class MiscMap {
 public:
  using Entry = std::pair<std::string, std::string>;

  // Sets the value; a key already present keeps its place.
  void put(std::string key, std::string value) {
    for (Entry& entry : entries_) {
      if (entry.first == key) {
        entry.second = std::move(value);
        return;
      }
    }
    if (entries_.empty()) entries_.reserve(kUsualSize);
    entries_.emplace_back(std::move(key), std::move(value));
  }

  std::optional<std::string> get(std::string_view key) const {
    for (const Entry& entry : entries_) {
      if (entry.first == key) return entry.second;
    }
    return std::nullopt;
  }

  // In the order the keys were first put.
  const std::vector<Entry>& entries() const { return entries_; }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

 private:
  // "symbol", "pricePrecision" and "tradeLog".
  static constexpr size_t kUsualSize = 3;
  // A handful of entries: a vector beats a node-based map and keeps the order.
  std::vector<Entry> entries_;
};

using MiscPtr = std::shared_ptr<MiscMap>;

}  // namespace wren::quarry::core::trader
