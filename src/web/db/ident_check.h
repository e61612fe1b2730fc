// Idents name files: a back-test's or online run's ident is the stem of its
// files inside their folder. One check for every store, run on the final
// text before any file is touched.
#pragma once

#include <string_view>

namespace wren::quarry::web::db {

// Throws util::InvalidRequestError naming the ident when it is empty or holds
// "/", "\", "..", ":", NUL or another control character.
void checkIdent(std::string_view ident);

}  // namespace wren::quarry::web::db
