// Idents name files: a back-test's or online run's ident is the stem of its
// files inside their folder. One check for every store, run on the final
// text before any file is touched.
#pragma once

#include <cstddef>
#include <string_view>

namespace wren::quarry::web::db {

// The longest ident whose every file name fits the file system's limit of
// 255 bytes: the longest name an ident makes is a plot file's,
// "<ident>_<32 hex digits>.plot", written through a temporary sibling that
// adds util::kTemporaryNameExtraBytes.
size_t longestIdentBytes();

// Throws util::InvalidRequestError naming the ident when it is empty, longer
// than longestIdentBytes(), or holds "/", "\", "..", ":", NUL or another
// control character.
void checkIdent(std::string_view ident);

}  // namespace wren::quarry::web::db
