// What the server decides from a request's headers alone, before any byte of
// its body is read. Immutable; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "web/http_server.h"
#include "web/origin_policy.h"

namespace httplib {
struct Request;
}

namespace wren::quarry::web {

class RequestScreen {
 public:
  explicit RequestScreen(int port) : policy_(port) {}

  // The refusal a request earns from its headers: 400 without a Host, 403
  // from a foreign page or to a foreign host name (see OriginPolicy), 400 for
  // a Content-Length that is not a number of bytes, 413 for one above
  // kMaxRequestBody. nullopt when the request may go on.
  std::optional<ApiAnswer> refusal(const httplib::Request& req) const;

 private:
  OriginPolicy policy_;
};

// The value of a request's header `name` (compared without regard to case,
// as the library keeps them), or nullopt when the request has none.
std::optional<std::string_view> headerOf(const httplib::Request& req, const char* name);

// A Content-Type value with its media type and parameter names in lower
// case, which they are without regard to case; values (a boundary) and
// everything else unchanged: "Multipart/Form-Data; Boundary=XyZ" gives
// "multipart/form-data; boundary=XyZ".
std::string withLowerCaseNames(std::string_view contentType);

// The media type of a Content-Type value: what comes before its first ";",
// blanks around it dropped.
std::string_view mediaType(std::string_view contentType);

}  // namespace wren::quarry::web
