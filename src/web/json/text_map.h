// A map of text to text that keeps its insertion order: strategy parameters
// and a run's combination, which the system lists in one fixed order
// everywhere. A request may carry tens of thousands of parameters, so keys are
// found through a hash index beside the ordered entries. A plain value.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "util/quoted_text.h"

namespace wren::quarry::web::json {

class TextMap {
 public:
  using Entry = std::pair<std::string, std::string>;
  using const_iterator = std::vector<Entry>::const_iterator;

  TextMap() = default;
  TextMap(std::initializer_list<Entry> entries) {
    for (const Entry& e : entries) put(e.first, e.second);
  }

  // Room for `count` entries without growing.
  void reserve(size_t count) {
    entries_.reserve(count);
    index_.reserve(count);
  }

  // Sets the value; a key already present keeps its place.
  void put(std::string key, std::string value) {
    // One probe of the index both finds a key present and enters a new one.
    const auto [it, added] = index_.try_emplace(key, entries_.size());
    if (!added) {
      entries_[it->second].second = std::move(value);
      return;
    }
    entries_.emplace_back(std::move(key), std::move(value));
  }
  std::optional<std::string> get(std::string_view key) const {
    auto it = find(key);
    if (it == end()) return std::nullopt;
    return it->second;
  }
  bool contains(std::string_view key) const { return index_.find(key) != index_.end(); }
  size_t count(std::string_view key) const { return contains(key) ? 1 : 0; }
  const_iterator find(std::string_view key) const {
    auto it = index_.find(key);
    if (it == index_.end()) return end();
    return entries_.begin() + static_cast<std::ptrdiff_t>(it->second);
  }
  // The value of `key`; throws std::out_of_range naming it when absent.
  const std::string& at(std::string_view key) const {
    auto it = find(key);
    if (it == end()) throw std::out_of_range("No entry " + util::quoted(key));
    return it->second;
  }
  // The value of `key`, made empty at the end when absent.
  std::string& operator[](std::string_view key) {
    if (auto it = index_.find(key); it != index_.end()) return entries_[it->second].second;
    return append(std::string(key), std::string());
  }

  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const std::vector<Entry>& entries() const { return entries_; }

  // Same entries in the same order; the index follows from them.
  bool operator==(const TextMap& other) const { return entries_ == other.entries_; }

 private:
  // Lets the index be searched with a string_view, without a copy of the key.
  struct KeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
  };

  std::string& append(std::string key, std::string value) {
    index_.emplace(key, entries_.size());
    return entries_.emplace_back(std::move(key), std::move(value)).second;
  }

  std::vector<Entry> entries_;
  // Key to its position in entries_.
  std::unordered_map<std::string, size_t, KeyHash, std::equal_to<>> index_;
};

}  // namespace wren::quarry::web::json
