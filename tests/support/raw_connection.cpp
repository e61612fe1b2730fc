/*
 * Drives a blocking loopback socket by hand: what the peer sends piles up in one buffer that is
 * never trimmed. Both waiting methods turn their limit into a deadline and call readSome with the
 * time left, until their condition holds, the peer closes or the time is up. A close, once seen,
 * is remembered, and no further read is tried.
 */
#include "support/raw_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace wren::quarry::test_support {

using Clock = std::chrono::steady_clock;

RawConnection::RawConnection(int port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // Copied before close, which may overwrite errno. The destructor does not run when the
    // constructor throws, so the descriptor is closed here.
    const std::string reason = std::strerror(errno);
    if (fd_ >= 0) ::close(fd_);
    throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(port) + ": " + reason);
  }
}

RawConnection::~RawConnection() { ::close(fd_); }

bool RawConnection::send(const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that could end
    // the process. One call may take only part of the bytes, so the loop goes on from sent.
    const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

bool RawConnection::readSome(std::chrono::milliseconds limit) {
  if (closed_) return false;
  pollfd entry{fd_, POLLIN, 0};
  // A negative timeout would make poll wait without end, so it is raised to 0.
  const int ready = ::poll(&entry, 1, static_cast<int>(std::max<int64_t>(limit.count(), 0)));
  // Running out of time is not a close: true leaves it to the caller's deadline to stop.
  if (ready <= 0) return true;
  char buf[16384];
  const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
  if (n <= 0) {
    // The end of the stream, or a reset after the peer closed with bytes unread.
    closed_ = !(n < 0 && errno == EINTR);
    return !closed_;
  }
  received_.append(buf, static_cast<size_t>(n));
  return true;
}

bool RawConnection::readUntil(const std::string& text, std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  while (received_.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left <= std::chrono::milliseconds::zero() || !readSome(left)) break;
  }
  return received_.find(text) != std::string::npos;
}

bool RawConnection::readUntilClosed(std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  while (!closed_) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left <= std::chrono::milliseconds::zero()) break;
    readSome(left);
  }
  return closed_;
}

int RawConnection::answerCount() const {
  int count = 0;
  for (size_t at = received_.find("HTTP/1.1 "); at != std::string::npos; at = received_.find("HTTP/1.1 ", at + 1)) {
    ++count;
  }
  return count;
}

}  // namespace wren::quarry::test_support
