/*
 * Turns an HTTP answer into a JSON value, status check first and parse second, so the text of an
 * error page is reported with its status and never reaches the parser.
 */
#include "core/data/binance_answer.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

namespace wren::quarry::core::data::binance {
namespace {

constexpr size_t kErrorBodyChars = 200;

void requireOk(const util::HttpResponse& response, const std::string& url) {
  if (response.status == 200) return;
  throw std::runtime_error("GET " + url + " answered " + std::to_string(response.status) + ": " +
                           response.body.substr(0, kErrorBodyChars));
}

}  // namespace

void failAnswer(const std::string& url, const std::string& what) {
  throw std::runtime_error("Unexpected answer of " + url + ": " + what);
}

nlohmann::json parseAnswer(const util::HttpResponse& response, const std::string& url) {
  requireOk(response, url);
  try {
    return nlohmann::json::parse(response.body);
  } catch (const nlohmann::json::exception& e) {
    // failAnswer never returns, so this branch needs no return value.
    failAnswer(url, std::string("not JSON: ") + e.what());
  }
}

// The empty test must come first: a text of slashes alone shrinks to nothing, and back() on an
// empty string is undefined.
std::string withoutTrailingSlash(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

}  // namespace wren::quarry::core::data::binance
