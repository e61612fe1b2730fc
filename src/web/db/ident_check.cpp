#include "web/db/ident_check.h"

#include <string>

#include "util/errors.h"

namespace wren::quarry::web::db {
namespace {

[[noreturn]] void refuse(std::string_view ident, const char* why) {
  std::string shown;
  for (unsigned char c : ident) {
    if (c < 0x20 || c == 0x7F) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      shown += "\\x";
      shown += kHex[c >> 4];
      shown += kHex[c & 0xF];
    } else {
      shown += static_cast<char>(c);
    }
  }
  throw util::InvalidRequestError("Invalid ident \"" + shown + "\": " + why);
}

}  // namespace

void checkIdent(std::string_view ident) {
  if (ident.empty()) refuse(ident, "it is empty");
  if (ident.find("..") != std::string_view::npos) refuse(ident, "it holds \"..\"");
  for (unsigned char c : ident) {
    if (c == '/' || c == '\\') refuse(ident, "it holds a slash or a backslash");
    if (c == ':') refuse(ident, "it holds \":\"");
    if (c < 0x20 || c == 0x7F) refuse(ident, "it holds a control character");
  }
}

}  // namespace wren::quarry::web::db
