// Checks shared by every JSON answer of the exchange's REST API: a status
// other than 200, or a body that is no JSON, fails naming the URL.
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "util/http_client.h"

namespace wren::quarry::core::data::binance {

// Throws std::runtime_error "Unexpected answer of <url>: <what>".
[[noreturn]] void failAnswer(const std::string& url, const std::string& what);

// The JSON body of a 200 answer to `url`. Throws std::runtime_error naming
// the URL with the status and the start of the body, or why it is no JSON.
nlohmann::json parseAnswer(const util::HttpResponse& response, const std::string& url);

// `url` without its trailing slashes, so paths can be appended.
std::string withoutTrailingSlash(std::string url);

}  // namespace wren::quarry::core::data::binance
