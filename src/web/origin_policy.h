// Who may talk to the server. It listens on the loopback address only, and
// answers only requests addressed to it by one of its own names
// ("localhost:<port>", "127.0.0.1:<port>") that come from no page at all or
// from its own pages; anything else could be another web site driving live
// trading or reading files through the user's browser. Immutable; safe from
// any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wren::quarry::web {

class OriginPolicy {
 public:
  explicit OriginPolicy(int port);

  enum class Verdict { kAllowed, kForbidden, kNoHost };
  // `host` and `origin` are the request's headers, nullopt when absent.
  Verdict check(std::optional<std::string_view> host, std::optional<std::string_view> origin) const;

 private:
  std::vector<std::string> hosts_;    // "localhost:8080", "127.0.0.1:8080"
  std::vector<std::string> origins_;  // "http://localhost:8080", ...
};

}  // namespace wren::quarry::web
