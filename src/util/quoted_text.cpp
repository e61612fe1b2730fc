#include "util/quoted_text.h"

namespace wren::quarry::util {

std::string quoted(std::string_view text) {
  if (text.size() <= kQuotedPrefixBytes) return "\"" + std::string(text) + "\"";
  return "\"" + std::string(text.substr(0, kQuotedPrefixBytes)) + "...\" (" + std::to_string(text.size()) + " bytes)";
}

}  // namespace wren::quarry::util
