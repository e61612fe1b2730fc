// The HTTP server of the web UI and the JSON API. It listens on 127.0.0.1
// only and answers each request, on one of its pool threads, by
//   1. the API route of the request's method and path (HEAD takes GET's);
//   2. for GET and HEAD, the built-in file of exactly that path;
//   3. for GET and HEAD that accept HTML, the first single-page entry whose
//      path prefix begins the path (the query plays no part);
//   4. else 404.
// Before any of that, from its headers alone, a request from a foreign page or
// to a foreign host name is refused with 403 (see OriginPolicy), a
// Content-Length that is no number with 400 and one above 16 MiB with 413.
// A refusal, and any answer the server makes before it has read the whole
// request, closes the connection after it (see ConnectionServer), so nothing
// the client sends after the headers is read as a request.
// Form bodies (URL-encoded or multipart) are read up to 16 MiB; media types
// are compared without regard to case.
// A failure escaping a route becomes its answer in one place: bad input 400,
// a conflict 409, something missing 404, anything else 500, logged with its
// trace; all with a plain-text body saying what went wrong.
// Answers go out as they are, whatever Accept-Encoding asks: every client is
// on this machine, where compressing costs far more than it saves. An
// answer's body is freed once it is sent, and after a big one the freed
// memory is handed back to the system.
//
// The server owns its threads; stop() (or destruction) ends them. Routes are
// called from many threads at once and must be safe for that.
#pragma once

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "web/static_files.h"

namespace httplib {
struct Request;
}

namespace wren::quarry::web {

struct ApiAnswer {
  ApiAnswer(int status = 200, std::string contentType = "application/json", std::string body = "")
      : status(status), contentType(std::move(contentType)), body(std::move(body)) {}

  int status;
  std::string contentType;
  std::string body;
  // A long body may come in pieces instead, sent in order after `body`; it
  // then never needs one buffer of its whole size, nor a copy of it.
  std::vector<std::string> bodyPieces;
};

using ApiHandler = std::function<ApiAnswer(const httplib::Request&)>;

struct ApiRoute {
  std::string method;  // "GET", "POST"
  std::string path;    // "/api/backtest"
  ApiHandler handle;
  std::string handler = {};  // the operation that answers it: "BackTestController.backTest"
};

// How many requests the server serves at once and how long a client may
// take. Threads: `minThreads` always, more while connections wait for one, up
// to `maxThreads`; one beyond the minimum ends after `idleThreadEnd` unused.
// A connection waits at most 5 s for a request and serves at most 5.
struct ServerLimits {
  size_t minThreads = 8;
  size_t maxThreads = 250;
  std::chrono::milliseconds idleThreadEnd = std::chrono::seconds(60);
  // From a request's first byte to the end of its headers; then 408 and closed.
  std::chrono::milliseconds headerTime = std::chrono::seconds(5);
};

// What the server answers with.
struct ServerParts {
  std::vector<ApiRoute> routes;
  const StaticFiles* files = &StaticFiles::builtIn();  // must outlive the server
  ServerLimits limits{};
};

inline constexpr size_t kMaxRequestBody = 16 * 1024 * 1024;

class HttpServer {
 public:
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  int port() const;
  // Stops listening and ends the server's threads; safe to call twice.
  void stop();

  class Impl;

 private:
  friend std::unique_ptr<HttpServer> startServer(int port, ServerParts parts);
  explicit HttpServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Binds 127.0.0.1:`port` (0 picks a free port) and serves on threads of its
// own. Throws std::runtime_error naming the address when it cannot bind.
std::unique_ptr<HttpServer> startServer(int port, ServerParts parts);

// The answer for a failure that escaped a route of `method` `path`; a 500 is
// logged with the failure's trace.
ApiAnswer answerForFailure(std::exception_ptr failure, const std::string& method, const std::string& path);

}  // namespace wren::quarry::web
