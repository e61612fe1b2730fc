#include "util/quoted_text.h"

namespace wren::quarry::util {

std::string quoted(std::string_view text) {
  // Appended in place: GCC 12 warns of an overlap that cannot happen in
  // "literal" + std::string&& (a false -Wrestrict in Release builds).
  std::string out(1, '"');
  if (text.size() <= kQuotedPrefixBytes) return out.append(text).append(1, '"');
  return out.append(text.substr(0, kQuotedPrefixBytes))
      .append("...\" (")
      .append(std::to_string(text.size()))
      .append(" bytes)");
}

}  // namespace wren::quarry::util
