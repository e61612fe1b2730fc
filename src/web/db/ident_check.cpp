/*
 * Checks idents before they become file names: checkIdent tests the characters, checkNewIdent adds
 * a length bound, and both throw through refuse at the first rule broken.
 */
#include "web/db/ident_check.h"

#include <string>

#include "util/errors.h"
#include "util/file_store.h"
#include "util/quoted_text.h"

namespace wren::quarry::web::db {
namespace {

// What the file systems the program runs on allow for one name (NAME_MAX).
constexpr size_t kFileNameLimitBytes = 255;

[[noreturn]] void refuse(std::string_view ident, const std::string& why) {
  throw util::InvalidRequestError("Invalid ident " + util::quoted(ident) + ": " + why);
}

}  // namespace

size_t longestIdentBytes(size_t longestSuffixBytes) {
  // The arithmetic is unsigned, so suffix and temporary extra together must not exceed 255, or the
  // result wraps round to a huge limit.
  return kFileNameLimitBytes - longestSuffixBytes - util::kTemporaryNameExtraBytes;
}

void checkIdent(std::string_view ident) {
  if (ident.empty()) refuse(ident, "it is empty");
  // Refused anywhere, so "a..b" fails too, while single dots pass.
  if (ident.find("..") != std::string_view::npos) refuse(ident, "it holds \"..\"");
  // Read as unsigned so that bytes from 0x80 up, as in UTF-8 text, do not turn negative and count
  // as control characters.
  for (unsigned char c : ident) {
    if (c == '/' || c == '\\') refuse(ident, "it holds a slash or a backslash");
    if (c == ':') refuse(ident, "it holds \":\"");
    if (c < 0x20 || c == 0x7F) refuse(ident, "it holds a control character");
  }
}

void checkNewIdent(std::string_view ident, size_t longestSuffixBytes) {
  checkIdent(ident);
  const size_t longest = longestIdentBytes(longestSuffixBytes);
  if (ident.size() > longest) {
    refuse(ident, "it is " + std::to_string(ident.size()) + " bytes long, and its file names need it to be at most " +
                      std::to_string(longest) + " (a shorter bot name will do)");
  }
}

}  // namespace wren::quarry::web::db
