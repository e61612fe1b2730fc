// A map of text to text that keeps its insertion order: strategy parameters
// and a run's combination, which the system lists in one fixed order
// everywhere. Few entries, so a vector with linear lookup. A plain value.
#pragma once

#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wren::quarry::web::json {

class TextMap {
 public:
  using Entry = std::pair<std::string, std::string>;
  using const_iterator = std::vector<Entry>::const_iterator;

  TextMap() = default;
  TextMap(std::initializer_list<Entry> entries) {
    for (const Entry& e : entries) put(e.first, e.second);
  }

  // Sets the value; a key already present keeps its place.
  void put(std::string key, std::string value) {
    for (Entry& e : entries_) {
      if (e.first == key) {
        e.second = std::move(value);
        return;
      }
    }
    entries_.emplace_back(std::move(key), std::move(value));
  }
  std::optional<std::string> get(std::string_view key) const {
    for (const Entry& e : entries_) {
      if (e.first == key) return e.second;
    }
    return std::nullopt;
  }
  bool contains(std::string_view key) const { return find(key) != end(); }
  size_t count(std::string_view key) const { return contains(key) ? 1 : 0; }
  const_iterator find(std::string_view key) const {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->first == key) return it;
    }
    return entries_.end();
  }
  // The value of `key`; throws std::out_of_range naming it when absent.
  const std::string& at(std::string_view key) const {
    auto it = find(key);
    if (it == end()) throw std::out_of_range("No entry \"" + std::string(key) + "\"");
    return it->second;
  }
  // The value of `key`, made empty at the end when absent.
  std::string& operator[](std::string_view key) {
    for (Entry& e : entries_) {
      if (e.first == key) return e.second;
    }
    return entries_.emplace_back(std::string(key), std::string()).second;
  }

  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const std::vector<Entry>& entries() const { return entries_; }

  bool operator==(const TextMap&) const = default;

 private:
  std::vector<Entry> entries_;
};

}  // namespace wren::quarry::web::json
