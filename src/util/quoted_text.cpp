#include "util/quoted_text.h"

namespace wren::quarry::util {
namespace {

void appendShown(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
}

}  // namespace

std::string quoted(std::string_view text) {
  // Appended in place: GCC 12 warns of an overlap that cannot happen in
  // "literal" + std::string&& (a false -Wrestrict in Release builds).
  std::string out(1, '"');
  appendShown(out, text.substr(0, kQuotedPrefixBytes));
  if (text.size() <= kQuotedPrefixBytes) return out.append(1, '"');
  return out.append("...\" (").append(std::to_string(text.size())).append(" bytes)");
}

}  // namespace wren::quarry::util
