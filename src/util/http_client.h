// A blocking HTTP(S) client over libcurl for the exchange's public endpoints:
// TLS certificates are always verified, redirects are never followed (a 3xx
// comes back as its status), and every request has a connect and a transfer
// time-out. Only http and https URLs are accepted. Each request uses its own
// connection, so one client is safe to use from any number of threads.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/time.h"

namespace wren::quarry::util {

struct HttpResponse {
  long status = 0;
  std::string body;
};

class HttpClient {
 public:
  struct Timeouts {
    Duration connect = Duration(10'000);
    Duration transfer = Duration(120'000);
  };

  HttpClient() : HttpClient(Timeouts{}) {}
  explicit HttpClient(Timeouts timeouts) : timeouts_(timeouts) {}

  // Every status is an answer; only a failed exchange (no connection, a
  // time-out, a dropped connection, a TLS failure) throws std::runtime_error
  // naming the method, the URL and curl's reason.
  HttpResponse get(const std::string& url) const;
  long head(const std::string& url) const;
  // Streams the body of a 200 answer into the file at `path` (replaced);
  // any other status throws std::runtime_error naming the URL and status.
  void download(const std::string& url, const std::string& path) const;

  // `url` followed by "?" and the parameters, names and values percent-encoded.
  static std::string withQuery(std::string url, const std::vector<std::pair<std::string, std::string>>& params);
  // RFC 3986 percent-encoding: everything but A-Z a-z 0-9 - . _ ~ is escaped.
  static std::string urlEncode(std::string_view text);

 private:
  Timeouts timeouts_;
};

}  // namespace wren::quarry::util
