#include "web/db/ident_check.h"

#include <string>

#include "util/errors.h"
#include "util/file_store.h"
#include "util/quoted_text.h"

namespace wren::quarry::web::db {
namespace {

// What the file systems the program runs on allow for one name (NAME_MAX).
constexpr size_t kFileNameLimitBytes = 255;
// The longest suffix an ident is given: "_" + an MD5 digest + ".plot".
constexpr size_t kLongestSuffixBytes = 1 + 32 + 5;

[[noreturn]] void refuse(std::string_view ident, const std::string& why) {
  throw util::InvalidRequestError("Invalid ident " + util::quoted(ident) + ": " + why);
}

}  // namespace

size_t longestIdentBytes() {
  return kFileNameLimitBytes - kLongestSuffixBytes - util::kTemporaryNameExtraBytes;
}

void checkIdent(std::string_view ident) {
  if (ident.empty()) refuse(ident, "it is empty");
  if (ident.size() > longestIdentBytes()) {
    refuse(ident, "it is " + std::to_string(ident.size()) + " bytes long, and its files need it to be at most " +
                      std::to_string(longestIdentBytes()) + " (a shorter bot name will do)");
  }
  if (ident.find("..") != std::string_view::npos) refuse(ident, "it holds \"..\"");
  for (unsigned char c : ident) {
    if (c == '/' || c == '\\') refuse(ident, "it holds a slash or a backslash");
    if (c == ':') refuse(ident, "it holds \":\"");
    if (c < 0x20 || c == 0x7F) refuse(ident, "it holds a control character");
  }
}

}  // namespace wren::quarry::web::db
