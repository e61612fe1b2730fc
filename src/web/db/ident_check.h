// Idents name files: a back-test's or online run's ident is the stem of its
// files inside their folder. One check for every store, run on the final
// text before any file is touched.
#pragma once

#include <cstddef>
#include <string_view>

namespace wren::quarry::web::db {

// The longest ident whose files all fit the file system's limit of 255 bytes
// per name, when the longest name the store gives an ident is the ident and
// `longestSuffixBytes` more, written through a temporary sibling that adds
// util::kTemporaryNameExtraBytes.
size_t longestIdentBytes(size_t longestSuffixBytes);

// Throws util::InvalidRequestError naming the ident when it is empty or holds
// "/", "\", "..", ":", NUL or another control character.
void checkIdent(std::string_view ident);

// checkIdent for the ident of a job being created, which also refuses an
// ident longer than longestIdentBytes(longestSuffixBytes): its files could
// not be written. Records already stored are read and rewritten whatever
// their length, so nothing an earlier version stored is lost.
void checkNewIdent(std::string_view ident, size_t longestSuffixBytes);

}  // namespace wren::quarry::web::db
