/*
 * Letter case is folded byte by byte through asciiLower, whatever the process locale, and comma
 * lists are split into views without copying text.
 */
#include "util/text.h"

#include <algorithm>

namespace wren::quarry::util {
namespace {

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

const std::string& textOrNull(const OptionalText& text) {
  // Static because a reference to it is returned, so it must outlive the call.
  static const std::string kNull = "null";
  return text ? *text : kNull;
}

std::string asciiLowerCase(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), asciiLower);
  return lower;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

std::vector<std::string_view> splitCommaList(std::string_view text) {
  std::vector<std::string_view> pieces;
  size_t from = 0;
  for (;;) {
    const size_t comma = text.find(',', from);
    // The piece after the final comma is pushed even when empty: "a,,b," gives "a", "", "b", "",
    // and the trim after the loop drops just the last one.
    pieces.push_back(text.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from));
    if (comma == std::string_view::npos) break;
    from = comma + 1;
  }
  while (!pieces.empty() && pieces.back().empty()) pieces.pop_back();
  return pieces;
}

}  // namespace wren::quarry::util
