// Conventions for the system's JSON records (nlohmann-json): records map by
// property name, and reading a record refuses members it does not know.
#pragma once

#include <initializer_list>
#include <string_view>

#include <nlohmann/json.hpp>

namespace wren::quarry::util {

// Throws util::ParseError (a std::invalid_argument) when `object` is not a JSON object or holds a
// member whose name is not in `known`; the message names the record type.
void requireKnownMembers(const nlohmann::json& object, std::initializer_list<std::string_view> known,
                         std::string_view typeName);

}  // namespace wren::quarry::util
