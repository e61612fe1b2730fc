/*
 * Compares a record's members with the caller's list and stops at the first one the list lacks,
 * naming it in the error.
 */
#include "util/json.h"

#include <stdexcept>
#include <string>

#include "util/errors.h"
#include "util/quoted_text.h"

namespace wren::quarry::util {

void requireKnownMembers(const nlohmann::json& object, std::initializer_list<std::string_view> known,
                         std::string_view typeName) {
  if (!object.is_object()) {
    throw ParseError("Expected a JSON object for " + std::string(typeName));
  }
  // Extra members are the ones caught: an empty object passes, and a known member that is absent
  // is not reported.
  for (const auto& item : object.items()) {
    bool found = false;
    for (std::string_view name : known) {
      if (item.key() == name) {
        found = true;
        break;
      }
    }
    if (!found) {
      throw ParseError("Unrecognized field " + util::quoted(item.key()) + " for " + std::string(typeName));
    }
  }
}

}  // namespace wren::quarry::util
