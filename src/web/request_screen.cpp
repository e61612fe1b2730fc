/*
 * Screens a request by its headers and reads Content-Type values. The checks run in order, Host
 * and Origin first and the declared body length after them, and the first that fails decides the
 * answer. The text helpers work on views and copy only where letters must change.
 */
#include "web/request_screen.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>

#include "util/quoted_text.h"

namespace wren::quarry::web {
namespace {

const char* const kPlainText = "text/plain; charset=utf-8";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// True when the digits (leading zeros aside) exceed `limit`.
bool above(std::string_view digits, size_t limit) {
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  // Fifteen digits cannot overflow a 64-bit size_t in the loop below; a longer number is taken as
  // above the limit without being computed. Leading zeros are gone by now, so
  // "0000000000000000005" counts as 5.
  if (digits.size() > 15) return true;
  size_t value = 0;
  for (char c : digits) value = value * 10 + static_cast<size_t>(c - '0');
  return value > limit;
}

}  // namespace

std::optional<std::string_view> headerOf(const httplib::Request& req, const char* name) {
  const auto it = req.headers.find(name);
  if (it == req.headers.end()) return std::nullopt;
  // The view points into the request's own header, so it must not outlive the request.
  return std::string_view(it->second);
}

std::optional<ApiAnswer> RequestScreen::refusal(const httplib::Request& req) const {
  switch (policy_.check(headerOf(req, "Host"), headerOf(req, "Origin"))) {
    case OriginPolicy::Verdict::kNoHost:
      return ApiAnswer{400, kPlainText, "The request names no Host"};
    case OriginPolicy::Verdict::kForbidden:
      return ApiAnswer{403, kPlainText, "Refused: requests must come from this server's own pages"};
    case OriginPolicy::Verdict::kAllowed:
      break;
  }
  if (const auto length = headerOf(req, "Content-Length")) {
    const std::string_view digits = trimmed(*length);
    // all_of is true for an empty range, so a blank value needs its own test. Signs fail too: "-1"
    // and "+5" are refused.
    const bool number =
        !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!number) {
      return ApiAnswer{400, kPlainText, "Content-Length " + util::quoted(*length) + " is not a number of bytes"};
    }
    if (above(digits, kMaxRequestBody)) return ApiAnswer{413, kPlainText, "Request body larger than 16 MiB"};
  }
  return std::nullopt;
}

std::string withLowerCaseNames(std::string_view contentType) {
  std::string out(contentType);
  const auto lower = [](char& c) { c = static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
  size_t i = 0;
  for (; i < out.size() && out[i] != ';'; ++i) lower(out[i]);
  // Each parameter: a name up to "=", then a token or a quoted string.
  while (i < out.size()) {
    ++i;  // the ';'
    for (; i < out.size() && out[i] != '=' && out[i] != ';'; ++i) lower(out[i]);
    // A parameter without "=" has no value to skip; i stays on the ";" that opens the next one, or
    // at the end.
    if (i >= out.size() || out[i] == ';') continue;
    ++i;  // the '='
    if (i < out.size() && out[i] == '"') {
      // A ";" inside quotes starts no parameter, and a backslash skips the character after it, so
      // an escaped quote does not close the string. A trailing backslash can push i past the end,
      // which the "<" tests below allow for.
      for (++i; i < out.size() && out[i] != '"'; ++i) {
        if (out[i] == '\\') ++i;
      }
      if (i < out.size()) ++i;  // the closing quote
    }
    while (i < out.size() && out[i] != ';') ++i;
  }
  return out;
}

std::string_view mediaType(std::string_view contentType) {
  return trimmed(contentType.substr(0, contentType.find(';')));
}

}  // namespace wren::quarry::web
