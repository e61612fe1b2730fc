#include "web/connection_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "web/request_screen.h"

namespace wren::quarry::web {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often a connection waiting for a request looks whether the server stops.
constexpr milliseconds kStopCheck{100};

// One connection's socket as the library's request reader and writer see it,
// with a read buffer that lives as long as the connection and the deadline
// of the headers being read.
class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(socket_t sock, const ConnectionLimits& limits) : sock_(sock), limits_(limits) {}

  // Waits for the first byte of the next request, at most `idle`, and less
  // when `listening` is closed meanwhile (the server stops). False when no
  // byte came; true also when the client closed (the reader then finds no
  // request line).
  bool awaitRequest(const std::atomic<socket_t>& listening) {
    if (begin_ < end_) return true;
    const auto until = Clock::now() + limits_.idleTime;
    while (listening != INVALID_SOCKET) {
      const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now());
      if (left <= milliseconds::zero()) return false;
      const int ready = poll(POLLIN, std::min(left, kStopCheck));
      if (ready < 0) return false;
      if (ready > 0) return true;
    }
    return false;
  }

  void startHeaderClock() {
    deadline_ = Clock::now() + limits_.headerTime;
    timedOut_ = false;
  }
  void stopHeaderClock() { deadline_.reset(); }
  bool timedOut() const { return timedOut_; }

  bool is_readable() const override { return begin_ < end_ || waitReadable(); }

  bool is_writable() const override { return poll(POLLOUT, limits_.writeTime) > 0; }

  ssize_t read(char* ptr, size_t size) override {
    if (begin_ == end_) {
      if (!waitReadable()) return -1;
      if (size >= sizeof buffer_) return receive(ptr, size);
      const ssize_t n = receive(buffer_, sizeof buffer_);
      if (n <= 0) return n;
      begin_ = 0;
      end_ = static_cast<size_t>(n);
    }
    const size_t n = std::min(size, end_ - begin_);
    std::memcpy(ptr, buffer_ + begin_, n);
    begin_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    for (;;) {
      const ssize_t n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
      if (n >= 0 || errno != EINTR) return n;
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getpeername(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0) describe(address, ip, port);
  }

  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0) describe(address, ip, port);
  }

  socket_t socket() const override { return sock_; }

  // Ends the sending side, then reads and drops what has come and what
  // comes until the client closes or `limit` has passed. Closing a socket
  // with bytes unread resets the connection, and a reset can make the
  // client's system drop the answer before the client has read it.
  void drain(milliseconds limit) {
    ::shutdown(sock_, SHUT_WR);
    begin_ = end_ = 0;
    const auto until = Clock::now() + limit;
    for (;;) {
      const auto left = std::max(std::chrono::duration_cast<milliseconds>(until - Clock::now()), milliseconds::zero());
      if (poll(POLLIN, left) <= 0 || receive(buffer_, sizeof buffer_) <= 0) return;
    }
  }

 private:
  // Readable within one read wait, cut short by the headers' deadline.
  bool waitReadable() const {
    milliseconds limit = limits_.readTime;
    bool untilDeadline = false;
    if (deadline_) {
      const auto left = std::chrono::ceil<milliseconds>(*deadline_ - Clock::now());
      if (left <= milliseconds::zero()) {
        timedOut_ = true;
        return false;
      }
      untilDeadline = left <= limit;
      limit = std::min(limit, left);
    }
    const int ready = poll(POLLIN, limit);
    if (ready == 0 && untilDeadline) timedOut_ = true;
    return ready > 0;
  }

  int poll(short events, milliseconds limit) const {
    pollfd entry{sock_, events, 0};
    for (;;) {
      const int ready = ::poll(&entry, 1, static_cast<int>(limit.count()));
      if (ready >= 0 || errno != EINTR) return ready;
    }
  }

  ssize_t receive(char* into, size_t size) {
    for (;;) {
      const ssize_t n = ::recv(sock_, into, size, 0);
      if (n >= 0 || errno != EINTR) return n;
    }
  }

  static void describe(const sockaddr_storage& address, std::string& ip, int& port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
      const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
      inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
      port = ntohs(v4.sin_port);
    } else if (address.ss_family == AF_INET6) {
      const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
      inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
      port = ntohs(v6.sin6_port);
    }
    ip = text;
  }

  const socket_t sock_;
  const ConnectionLimits& limits_;
  char buffer_[4096];
  size_t begin_ = 0;
  size_t end_ = 0;
  std::optional<Clock::time_point> deadline_;
  mutable bool timedOut_ = false;
};

// What is known of the request being answered on a thread.
struct Exchange {
  const ConnectionStream* stream = nullptr;
  bool headersComplete = false;
  bool bodyDeclared = false;
  bool consumed = false;
};

thread_local Exchange* current = nullptr;

class CurrentExchange {
 public:
  explicit CurrentExchange(Exchange& exchange) { current = &exchange; }
  ~CurrentExchange() { current = nullptr; }
  CurrentExchange(const CurrentExchange&) = delete;
  CurrentExchange& operator=(const CurrentExchange&) = delete;
};

}  // namespace

bool declaresBody(const httplib::Request& req) {
  if (req.has_header("Transfer-Encoding")) return true;
  const auto length = headerOf(req, "Content-Length");
  return length && length->find_first_not_of("0 \t") != std::string_view::npos;
}

ConnectionServer::ConnectionServer(ConnectionLimits limits) : limits_(limits) {
  // What the library announces in its Keep-Alive header.
  set_keep_alive_max_count(limits_.requestsPerConnection);
  set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(limits_.idleTime).count());
  set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
    if (current == nullptr || current->consumed) return;
    res.headers.erase("Keep-Alive");
    res.headers.erase("Connection");
    res.set_header("Connection", "close");
  });
}

void ConnectionServer::widenBacklog(int backlog) {
  // Listening again on a listening socket only changes its backlog.
  ::listen(svr_sock_, backlog);
}

void ConnectionServer::setHeadersHandler(std::function<void(httplib::Request&)> handler) {
  headersHandler_ = std::move(handler);
}

void ConnectionServer::requestConsumed() {
  if (current != nullptr) current->consumed = true;
}

bool ConnectionServer::headersComplete() { return current != nullptr && current->headersComplete; }

bool ConnectionServer::headerTimeRanOut() { return current != nullptr && current->stream->timedOut(); }

bool ConnectionServer::process_and_close_socket(socket_t sock) {
  bool served = false;
  bool lingering = false;
  {
    ConnectionStream stream(sock, limits_);
    for (size_t left = std::max<size_t>(limits_.requestsPerConnection, 1); left > 0; --left) {
      if (!stream.awaitRequest(svr_sock_)) break;
      Exchange exchange;
      exchange.stream = &stream;
      const CurrentExchange scope(exchange);
      stream.startHeaderClock();
      bool clientCloses = false;
      served = process_request(stream, left == 1, clientCloses, [&](httplib::Request& req) {
        stream.stopHeaderClock();
        exchange.headersComplete = true;
        exchange.bodyDeclared = declaresBody(req);
        if (headersHandler_) headersHandler_(req);
      });
      if (exchange.consumed && served && !clientCloses) continue;
      lingering = served && !exchange.consumed && exchange.bodyDeclared;
      break;
    }
    stream.drain(lingering ? limits_.lingerTime : milliseconds::zero());
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return served;
}

}  // namespace wren::quarry::web
