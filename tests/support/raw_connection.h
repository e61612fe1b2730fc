// A client TCP connection to a local port that sends exactly the bytes it is
// given, when it is told to, for tests of what a server makes of requests
// sent in pieces. Not thread-safe; one test thread drives it.
#pragma once

#include <chrono>
#include <string>

namespace wren::quarry::test_support {

class RawConnection {
 public:
  // Connects to 127.0.0.1:`port`; throws std::runtime_error when it cannot.
  explicit RawConnection(int port);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  // Sends all of `bytes`; false when the peer has closed or reset.
  bool send(const std::string& bytes);
  // Reads until `text` has arrived in all (the text read so far is kept),
  // the peer closes, or `limit` passes. True when `text` arrived.
  bool readUntil(const std::string& text, std::chrono::milliseconds limit);
  // Reads until the peer closes (true) or `limit` passes (false).
  bool readUntilClosed(std::chrono::milliseconds limit);

  // Everything read so far.
  const std::string& received() const { return received_; }
  // Answers begun in what was read: the count of "HTTP/1.1 " status lines.
  int answerCount() const;

 private:
  // One wait of at most `limit` and one read; false once the peer closed.
  bool readSome(std::chrono::milliseconds limit);

  int fd_ = -1;
  bool closed_ = false;
  std::string received_;
};

}  // namespace wren::quarry::test_support
