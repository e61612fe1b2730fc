// The library's HTTP server with its connections run here instead of by the
// library's own loop, so that
//   - a connection serves a further request only when the answer came from a
//     handler that took in the whole request (see requestConsumed()); after
//     any other answer, a refusal before the body was read or an answer the
//     library makes itself (a malformed request line, headers too long ...),
//     the answer says "Connection: close" and the connection is closed, so no
//     byte sent after the headers is ever read as a request of its own (a
//     body already on its way is taken in for a moment and dropped, see
//     lingerTime);
//   - the headers of a request must all arrive within a bound counted from
//     its first byte, so a client trickling them in holds a thread briefly;
//   - a connection waiting for its next request sleeps in poll().
// Bytes a client sends past one request on a kept connection are the next
// request, as HTTP/1.1 has it.
//
// Handlers run on the thread of the connection; the static calls below act on
// the request being answered on the calling thread. The class takes the
// library's post-routing handler for itself; do not set another.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <functional>

namespace wren::quarry::web {

struct ConnectionLimits {
  // From the first byte of a request to the end of its headers.
  std::chrono::milliseconds headerTime = std::chrono::seconds(5);
  // Waiting for the first byte of a request, on a new or a kept connection.
  std::chrono::milliseconds idleTime = std::chrono::seconds(5);
  // One wait for more body bytes, or for room to write the answer.
  std::chrono::milliseconds readTime = std::chrono::seconds(5);
  std::chrono::milliseconds writeTime = std::chrono::seconds(5);
  size_t requestsPerConnection = 5;
  // After refusing a request whose body is on its way: how long the unread
  // body is still taken in and dropped, so the client, still sending, gets to
  // read the refusal instead of a reset.
  std::chrono::milliseconds lingerTime = std::chrono::seconds(2);
};

// Whether the request says a body follows its headers.
bool declaresBody(const httplib::Request& req);

class ConnectionServer : public httplib::Server {
 public:
  explicit ConnectionServer(ConnectionLimits limits);

  const ConnectionLimits& limits() const { return limits_; }

  // Lets up to `backlog` connections wait to be accepted. The library
  // listens with room for 5, so in a burst of connections some are dropped
  // and their clients try again only a second later. Call after binding.
  void widenBacklog(int backlog);

  // Called with each request's headers once all have arrived, before anything
  // answers the request; it may rewrite them. Set before listening.
  void setHeadersHandler(std::function<void(httplib::Request&)> handler);

  // The request being answered on this thread has been read to its end, so
  // its connection may serve another. Without this call it is closed.
  static void requestConsumed();
  // Whether all the headers of the request being answered on this thread
  // have arrived, and whether they missed the bound on their time.
  static bool headersComplete();
  static bool headerTimeRanOut();

 private:
  bool process_and_close_socket(socket_t sock) override;

  const ConnectionLimits limits_;
  std::function<void(httplib::Request&)> headersHandler_;
};

}  // namespace wren::quarry::web
