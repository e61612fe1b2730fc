// Small text helpers shared across layers: absent texts, ASCII case, comma
// lists and "name=value" pairs. Pure; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wren::quarry::util {

// A text that may be absent (a record field, an order id not yet known).
using OptionalText = std::optional<std::string>;

// The text, or "null" when absent, as log lines and idents write it.
const std::string& textOrNull(const OptionalText& text);

// `text` with A-Z made a-z; other bytes stay as they are.
std::string asciiLowerCase(std::string_view text);

// Whether `a` and `b` are equal but for the case of A-Z and a-z.
bool equalsIgnoreCase(std::string_view a, std::string_view b);

// The pieces of `text` between its commas, as they stand (" 20" keeps its
// space); empty pieces at the end are dropped, so "5,10," is two pieces and
// "" none. The views point into `text`.
std::vector<std::string_view> splitCommaList(std::string_view text);

// The pairs of `pairs` (any range of name/value pairs of texts) written
// "name=value", joined by `separator`, in the range's order; "" for none.
template <typename Pairs>
std::string joinNameValues(const Pairs& pairs, std::string_view separator) {
  std::string out;
  bool first = true;
  for (const auto& [name, value] : pairs) {
    if (!first) out += separator;
    first = false;
    out += name;
    out += '=';
    out += value;
  }
  return out;
}

}  // namespace wren::quarry::util
