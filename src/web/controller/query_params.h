// Reading the query and form parameters of API requests. Each failure is a
// util::InvalidRequestError (answered 400) naming the parameter and the text.
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace httplib {
struct Request;
}

namespace wren::quarry::web::controller {

// The parameter's text as the server decoded it; refused when missing.
std::string requiredParam(const httplib::Request& req, const std::string& name);
// Decimal integers: an optional sign, digits, nothing else.
int32_t int32Param(const httplib::Request& req, const std::string& name);
int64_t int64Param(const httplib::Request& req, const std::string& name);

}  // namespace wren::quarry::web::controller
