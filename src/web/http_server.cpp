#include "web/http_server.h"

#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <stdexcept>
#include <thread>

#include "util/allocator.h"
#include "util/errors.h"
#include "util/failure_text.h"
#include "util/logging.h"
#include "util/text.h"
#include "util/thread_name.h"
#include "web/connection_server.h"
#include "web/request_pool.h"
#include "web/request_screen.h"

namespace wren::quarry::web {
namespace {

const std::shared_ptr<spdlog::logger>& logger() {
  static const auto log = util::getLogger("wren.quarry.web.HttpServer");
  return log;
}

const char* const kPlainText = "text/plain; charset=utf-8";

// Pages of the single-page UI, by path prefix, in the order they are tried.
constexpr std::pair<std::string_view, std::string_view> kPages[] = {
    {"/backtest/collection", "/backtest/collection.html"},
    {"/backtest/create", "/backtest/create.html"},
    {"/backtest/run", "/backtest/run.html"},
    {"/backtest/detail", "/backtest/detail.html"},
    {"/online/create", "/online/create.html"},
    {"/online/collection", "/online/collection.html"},
    {"/online/detail", "/online/detail.html"},
    {"/", "/index.html"},
};

void nameThisThread() {
  thread_local bool named = false;
  if (named) return;
  static std::atomic<int> count{0};
  util::setCurrentThreadName("http-" + std::to_string(++count));
  named = true;
}

bool acceptsHtml(const httplib::Request& req) {
  const auto accept = headerOf(req, "Accept");
  if (!accept || accept->empty()) return true;
  // Media types are case-insensitive.
  const std::string types = util::asciiLowerCase(*accept);
  return types.find("text/html") != std::string::npos || types.find("*/*") != std::string::npos;
}

// After an answer of this size the allocator hands free memory back.
constexpr size_t kTrimAfterBytes = 8 << 20;

// The library compresses every body it is given with set_content (Brotli at
// its slowest quality when the client accepts it); a body handed over as a
// provider of known length goes out unchanged. `pieces` are sent in order.
void sendUnencoded(httplib::Response& res, std::shared_ptr<std::vector<std::string>> pieces,
                   const std::string& contentType) {
  size_t size = 0;
  for (const std::string& piece : *pieces) size += piece.size();
  if (size == 0) {
    res.set_content("", contentType.c_str());
    return;
  }
  res.set_content_provider(
      size, contentType.c_str(),
      [pieces](size_t offset, size_t length, httplib::DataSink& sink) {
        for (const std::string& piece : *pieces) {
          if (offset >= piece.size()) {
            offset -= piece.size();
            continue;
          }
          return sink.write(piece.data() + offset, std::min(length, piece.size() - offset));
        }
        return false;
      },
      [pieces, size](bool) {
        std::vector<std::string>().swap(*pieces);
        if (size >= kTrimAfterBytes) util::releaseFreeMemory();
      });
}

void write(httplib::Response& res, ApiAnswer&& answer) {
  res.status = answer.status;
  auto pieces = std::make_shared<std::vector<std::string>>();
  if (!answer.body.empty() || answer.bodyPieces.empty()) pieces->push_back(std::move(answer.body));
  for (std::string& piece : answer.bodyPieces) pieces->push_back(std::move(piece));
  sendUnencoded(res, std::move(pieces), answer.contentType);
}

void writeFile(httplib::Response& res, const StaticFile& file) {
  res.status = 200;
  const std::string_view bytes = file.bytes;
  if (bytes.empty()) {
    res.set_content("", file.contentType.c_str());
    return;
  }
  // The files outlive the server (ServerParts).
  res.set_content_provider(bytes.size(), file.contentType.c_str(),
                           [bytes](size_t offset, size_t length, httplib::DataSink& sink) {
                             return sink.write(bytes.data() + offset, std::min(length, bytes.size() - offset));
                           });
}

std::string plainFailure(const std::string& kind, const std::exception& failure) {
  const std::string message = failure.what();
  return message.empty() ? kind : message;
}

std::string durationText(std::chrono::milliseconds duration) {
  const auto ms = duration.count();
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

// The text of an answer the library makes itself, naming the limit passed.
std::string libraryRefusalText(const httplib::Request& req, int status, const ConnectionLimits& limits) {
  switch (status) {
    case 408:
      return "Request headers not complete within " + durationText(limits.headerTime);
    case 413:
      return "Request body larger than 16 MiB";
    case 414:
      return "Request line longer than 8 KiB";
    case 400:
      // Once the headers are in, what the library refuses itself is a method no route takes.
      if (ConnectionServer::headersComplete()) return "Method " + req.method + " is not served";
      return "Request line or headers malformed, or a line longer than 8 KiB";
    default:
      return "Request refused (HTTP " + std::to_string(status) + ")";
  }
}

}  // namespace

ApiAnswer answerForFailure(std::exception_ptr failure, const std::string& method, const std::string& path) {
  try {
    std::rethrow_exception(failure);
  } catch (const util::InvalidRequestError& e) {
    return {400, kPlainText, plainFailure("Bad request", e)};
  } catch (const util::ConflictError& e) {
    return {409, kPlainText, plainFailure("Conflict", e)};
  } catch (const util::NotFoundError& e) {
    return {404, kPlainText, plainFailure("Not found", e)};
  } catch (...) {
    util::logWithTrace(*logger(), spdlog::level::err, "Request failed: " + method + " " + path, failure);
    return {500, kPlainText, "Server error: " + util::shortDescription(failure)};
  }
}

class HttpServer::Impl {
 public:
  explicit Impl(ServerParts parts) : parts_(std::move(parts)), server_(connectionLimits(parts_.limits)) {}

  void start(int port) {
    server_.set_payload_max_length(kMaxRequestBody);
    const ServerLimits limits = parts_.limits;
    server_.new_task_queue = [limits] {
      return new RequestPool({limits.minThreads, limits.maxThreads, limits.idleThreadEnd});
    };
    // The library's default also sets SO_REUSEPORT, which would let a second
    // program listen on a taken port; reusing an address in TIME_WAIT is enough.
    // The library writes an answer's headers and then its body: with Nagle's
    // rule the body waited for the client's delayed ACK (40 ms); accepted
    // sockets take TCP_NODELAY from this one.
    server_.set_socket_options([](socket_t sock) {
      int yes = 1;
      setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
      setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    });
    const int bound =
        port == 0 ? server_.bind_to_any_port("127.0.0.1") : (server_.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound <= 0) {
      throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) +
                               ": the port is taken or not allowed");
    }
    port_ = bound;
    server_.widenBacklog(SOMAXCONN);
    screen_ = std::make_unique<RequestScreen>(port_);
    server_.setHeadersHandler([](httplib::Request& req) {
      // Media types and their parameter names are case-insensitive; the library compares them as written.
      const auto type = req.headers.find("Content-Type");
      if (type != req.headers.end()) type->second = withLowerCaseNames(type->second);
      // A request that gives neither length nor chunks has no body; the library would read one until the client
      // closes.
      if (!req.has_header("Content-Length") && !req.has_header("Transfer-Encoding")) {
        req.set_header("Content-Length", "0");
      }
    });
    server_.set_pre_routing_handler(
        [this](const httplib::Request& req, httplib::Response& res) { return guard(req, res); });
    // A refused request is refused before its client sends the body.
    server_.set_expect_100_continue_handler([this](const httplib::Request& req, httplib::Response& res) {
      std::optional<ApiAnswer> refusal = screen_->refusal(req);
      if (!refusal) return 100;
      const int status = refusal->status;
      write(res, std::move(*refusal));
      return status;
    });
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      // The library reads no body of a GET: its connection is kept only when there is none.
      if (!declaresBody(req)) ConnectionServer::requestConsumed();
      dispatch(req, res);
    });
    const auto withBody = [this](const httplib::Request& req, httplib::Response& res,
                                 const httplib::ContentReader& reader) { readThenDispatch(req, res, reader); };
    server_.Post(".*", withBody);
    server_.Put(".*", withBody);
    server_.Patch(".*", withBody);
    server_.Delete(".*", withBody);
    server_.set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr e) {
      write(res, answerForFailure(e, req.method, req.path));
    });
    // Answers the server makes itself (a body too large, a request it cannot read) get a text too.
    server_.set_error_handler(
        httplib::Server::HandlerWithResponse([this](const httplib::Request& req, httplib::Response& res) {
          if (!res.body.empty() || res.content_length_ > 0) return httplib::Server::HandlerResponse::Unhandled;
          if (ConnectionServer::headerTimeRanOut()) res.status = 408;
          res.set_content(libraryRefusalText(req, res.status, server_.limits()), kPlainText);
          return httplib::Server::HandlerResponse::Handled;
        }));
    thread_ = std::thread([this] {
      util::setCurrentThreadName("http-listener");
      server_.listen_after_bind();
    });
    while (!server_.is_running()) std::this_thread::yield();
    logger()->info("Listening on http://127.0.0.1:{}", port_);
  }

  void stop() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

  int port() const { return port_; }

 private:
  // Runs before the body is read: refuses foreign pages and host names,
  // answers pre-flights, and lets its own pages read the answer.
  // A refusal leaves the body unread, so its connection is closed after it.
  httplib::Server::HandlerResponse guard(const httplib::Request& req, httplib::Response& res) {
    nameThisThread();
    if (std::optional<ApiAnswer> refusal = screen_->refusal(req)) {
      write(res, std::move(*refusal));
      return httplib::Server::HandlerResponse::Handled;
    }
    const auto origin = headerOf(req, "Origin");
    if (origin) {
      res.set_header("Access-Control-Allow-Origin", std::string(*origin));
      res.set_header("Vary", "Origin");
    }
    if (req.method == "OPTIONS") {
      if (const auto method = headerOf(req, "Access-Control-Request-Method")) {
        res.set_header("Access-Control-Allow-Methods", std::string(*method));
      }
      if (const auto headers = headerOf(req, "Access-Control-Request-Headers")) {
        res.set_header("Access-Control-Allow-Headers", std::string(*headers));
      }
      res.set_header("Allow", "GET, HEAD, POST, OPTIONS");
      res.status = 204;
      if (!declaresBody(req)) ConnectionServer::requestConsumed();
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  }

  // Reads the body (a form's fields, a multipart form's parts) up to
  // kMaxRequestBody, whatever its framing, then dispatches the request.
  void readThenDispatch(const httplib::Request& headers, httplib::Response& res, const httplib::ContentReader& reader) {
    httplib::Request req = headers;
    size_t total = 0;
    bool tooLarge = false;
    const auto take = [&](std::string& into, const char* data, size_t size) {
      if (size > kMaxRequestBody - total) {
        tooLarge = true;
        return false;
      }
      total += size;
      into.append(data, size);
      return true;
    };
    bool read = false;
    if (req.is_multipart_form_data()) {
      httplib::MultipartFormDataMap::iterator part;
      read = reader(
          [&](const httplib::MultipartFormData& file) {
            part = req.files.emplace(file.name, file);
            return true;
          },
          [&](const char* data, size_t size) { return take(part->second.content, data, size); });
    } else {
      read = reader([&](const char* data, size_t size) { return take(req.body, data, size); });
    }
    if (!read) {
      write(res, tooLarge
                     ? ApiAnswer{413, kPlainText, "Request body larger than 16 MiB"}
                     : ApiAnswer{400, kPlainText,
                                 req.is_multipart_form_data() ? "Request body cannot be read as multipart/form-data"
                                                              : "Request body cannot be read"});
      return;
    }
    ConnectionServer::requestConsumed();
    if (mediaType(req.get_header_value("Content-Type")) == "application/x-www-form-urlencoded") {
      httplib::detail::parse_query_text(req.body, req.params);
    }
    dispatch(req, res);
  }

  void dispatch(const httplib::Request& req, httplib::Response& res) {
    nameThisThread();
    const bool get = req.method == "GET" || req.method == "HEAD";
    const std::string method = req.method == "HEAD" ? "GET" : req.method;
    for (const ApiRoute& route : parts_.routes) {
      if (route.method != method || route.path != req.path) continue;
      ApiAnswer answer;
      try {
        answer = route.handle(req);
      } catch (...) {
        answer = answerForFailure(std::current_exception(), req.method, req.path);
      }
      write(res, std::move(answer));
      return;
    }
    if (get) {
      if (const StaticFile* file = parts_.files->find(req.path)) {
        writeFile(res, *file);
        return;
      }
      if (acceptsHtml(req)) {
        for (const auto& [prefix, page] : kPages) {
          if (req.path.compare(0, prefix.size(), prefix) != 0) continue;
          if (const StaticFile* file = parts_.files->find(page)) {
            writeFile(res, *file);
            return;
          }
        }
      }
    }
    write(res, {404, kPlainText, "Not found: " + req.method + " " + req.path});
  }

  static ConnectionLimits connectionLimits(const ServerLimits& limits) {
    ConnectionLimits connection;
    connection.headerTime = limits.headerTime;
    return connection;
  }

  ServerParts parts_;
  ConnectionServer server_;
  std::unique_ptr<RequestScreen> screen_;
  std::thread thread_;
  int port_ = 0;
};

HttpServer::HttpServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

HttpServer::~HttpServer() { stop(); }

int HttpServer::port() const { return impl_->port(); }

void HttpServer::stop() { impl_->stop(); }

std::unique_ptr<HttpServer> startServer(int port, ServerParts parts) {
  auto impl = std::make_unique<HttpServer::Impl>(std::move(parts));
  impl->start(port);
  return std::unique_ptr<HttpServer>(new HttpServer(std::move(impl)));
}

}  // namespace wren::quarry::web
