/*
 * Serves stored and computed answers over HTTP from a thread pool while the test sets them up and
 * reads back what was asked. Each request is recorded and counted, may be held until others join
 * it, and then gets a scripted failure if one matches; otherwise its path leads to the exchange
 * information, computed klines or a stored archive. One mutex guards this state and is taken for
 * single steps, so requests can overlap. The free functions at the end make bytes for putArchive:
 * CSV text, a ZIP around it and a damaged copy.
 */
#include "support/fake_exchange.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fmt/format.h>
#include <httplib.h>

#include "core/data/interval_names.h"

namespace wren::quarry::test_support {
namespace {

namespace fs = std::filesystem;

// Closes the server's side of the connection from `clientPort`, so the
// client sees the connection dropped before any answer.
void dropConnection(int serverPort, int clientPort) {
  // The handler is given the client's port but no socket, so the connection is found by going
  // through the process's open descriptors.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
    int fd = -1;
    try {
      fd = std::stoi(entry.path().filename().string());
    } catch (const std::exception&) {
      continue;
    }
    sockaddr_in local{};
    sockaddr_in peer{};
    socklen_t length = sizeof local;
    // Descriptors that are files or pipes fail here and are passed over.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 || local.sin_family != AF_INET) continue;
    length = sizeof peer;
    // The listening socket has no peer, so it drops out here.
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) continue;
    // Both ports are compared because a client in this same process owns a socket with the two
    // reversed; only the server's end may match. It is shut down, not closed, since the library
    // still owns the descriptor and closes it itself.
    if (ntohs(local.sin_port) == serverPort && ntohs(peer.sin_port) == clientPort) {
      ::shutdown(fd, SHUT_RDWR);
      return;
    }
  }
}

// The library listens with room for 5 waiting connections: a client opening
// twenty at once sees some retried a second later. Listening again on the
// same socket (Linux) gives it more room.
void widenListenBacklog(int serverPort) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
    int fd = -1;
    try {
      fd = std::stoi(entry.path().filename().string());
    } catch (const std::exception&) {
      continue;
    }
    sockaddr_in local{};
    socklen_t length = sizeof local;
    // Accepted connections share the server's local port, so SO_ACCEPTCONN is needed to tell the
    // listening socket from them.
    int listening = 0;
    socklen_t flagLength = sizeof listening;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 || local.sin_family != AF_INET ||
        ntohs(local.sin_port) != serverPort ||
        getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &flagLength) != 0 || !listening) {
      continue;
    }
    ::listen(fd, 256);
    return;
  }
}

// The fallback serves only an absent parameter; a value that is not a number makes std::stoll
// throw.
int64_t paramInt(const httplib::Request& req, const char* name, int64_t fallback) {
  return req.has_param(name) ? std::stoll(req.get_param_value(name)) : fallback;
}

}  // namespace

std::string RecordedHttpRequest::param(const std::string& name) const {
  auto it = params.find(name);
  return it == params.end() ? std::string() : it->second;
}

FakeExchange::FakeExchange() : server_(std::make_unique<httplib::Server>()) {
  // A dropped connection makes the server write to a closed socket.
  std::signal(SIGPIPE, SIG_IGN);
  // Enough server threads to see any number of parallel requests a client
  // may send (the extractor's limit is 20).
  server_->new_task_queue = [] { return new httplib::ThreadPool(64); };
  // One handler takes every path, and the library sends HEAD requests to GET handlers too, so
  // handle sees both methods.
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  server_->Get(".*", handler);
  // Binding comes before the thread starts, so the port is known and a failure can still be thrown
  // from the constructor.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("The fake exchange cannot bind to 127.0.0.1");
  // listen_after_bind blocks until stop is called, hence a thread of its own. The constructor then
  // waits for it, so a test can connect as soon as the object exists.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::yield();
  widenListenBacklog(port_);
}

FakeExchange::~FakeExchange() {
  // stop makes listen_after_bind return; the join must follow before the members used by the
  // handlers are destroyed.
  server_->stop();
  thread_.join();
}

std::string FakeExchange::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakeExchange::setExchangeInfo(std::string body) {
  std::lock_guard<std::mutex> lock(mutex_);
  exchangeInfo_ = std::move(body);
}

// This path is also the key in archives_, so it must equal the path a client requests: "BTCUSDT",
// "1m" and "2024-01-01" end in "/BTCUSDT/1m/BTCUSDT-1m-2024-01-01.zip".
std::string FakeExchange::archivePath(const std::string& symbol, const std::string& interval, const std::string& day) {
  return fmt::format("/data/futures/um/daily/klines/{}/{}/{}-{}-{}.zip", symbol, interval, symbol, interval, day);
}

void FakeExchange::putArchive(const std::string& symbol, const std::string& interval, const std::string& day,
                              std::string zip) {
  std::lock_guard<std::mutex> lock(mutex_);
  archives_[archivePath(symbol, interval, day)] = std::move(zip);
}

void FakeExchange::fail(const std::string& method, const std::string& path, FakeFailure failure, int times) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Scripts for the same method and path are used up in the order added: one kServerError and then
  // one kDropConnection hit the first and the second request. An endless script hides later ones
  // for its path.
  scripts_.push_back({method, path, failure, times});
}

void FakeExchange::clearFailures() {
  std::lock_guard<std::mutex> lock(mutex_);
  scripts_.clear();
}

void FakeExchange::holdInGroups(const std::string& method, size_t group, std::chrono::milliseconds maxWait) {
  std::lock_guard<std::mutex> lock(mutex_);
  holdMethod_ = method;
  // A group of 0 turns holding off.
  holdGroup_ = group;
  holdMaxWait_ = maxWait;
}

size_t FakeExchange::maxInFlight() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return maxInFlight_;
}

// Works as a barrier that can be used again. Waiters remember the generation they came in, and a
// release raises it. With a group of 3, the first two sleep, the third raises the generation and
// wakes them, and the fourth starts a new group.
void FakeExchange::holdIfAsked(const std::string& method) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (holdGroup_ == 0 || method != holdMethod_) return;
  const uint64_t generation = holdGeneration_;
  // The request that completes the group skips the wait, because the count is no longer below the
  // group size. A waiter returns here if its generation was released, and falls through if its
  // time ran out.
  if (++holdWaiting_ < holdGroup_ &&
      holdReleased_.wait_for(lock, holdMaxWait_, [&] { return holdGeneration_ != generation; })) {
    return;
  }
  // The first waiter to time out releases the whole group. The check keeps a generation from being
  // released twice, which would reset the count of the next group.
  if (holdGeneration_ == generation) {  // the group is complete, or waited long enough
    ++holdGeneration_;
    holdWaiting_ = 0;
    holdReleased_.notify_all();
  }
}

std::vector<RecordedHttpRequest> FakeExchange::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

size_t FakeExchange::count(const std::string& method, const std::string& pathPrefix) const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t n = 0;
  for (const RecordedHttpRequest& r : requests_) {
    // rfind from position 0 can match only at the start, so this is a prefix test; an empty prefix
    // counts every request with the method.
    if (r.method == method && r.path.rfind(pathPrefix, 0) == 0) ++n;
  }
  return n;
}

void FakeExchange::clearRequests() {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.clear();
}

// The values depend on the open time alone, apart from the close time, so a test can compute the
// candle it expects. Minute 137 opens and closes at 137.37, with high 188, low 62.5 and volume
// 14.123. For times from 0 on, the low stays below the open and the high above it.
nlohmann::json FakeExchange::klineAt(int64_t openTime, int64_t intervalMillis) {
  const int64_t minute = openTime / 60'000;
  const std::string open = fmt::format("{}.{:02d}000000", 100 + minute % 50, minute % 100);
  return nlohmann::json::array({openTime, open, fmt::format("{}.00000000", 151 + minute % 50),
                                fmt::format("{}.50000000", 99 - minute % 50), open,
                                fmt::format("{}.123", 10 + minute % 7), openTime + intervalMillis - 1, "1234.5",
                                static_cast<int>(minute % 1000), "5.5", "555.5", "0"});
}

bool FakeExchange::takeFailure(const std::string& method, const std::string& path, FakeFailure& failure) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (Script& s : scripts_) {
    // A script that is used up stays in the list with times at 0 and is skipped; a negative count
    // is never lowered, so it does not run out.
    if (s.method != method || s.path != path || s.times == 0) continue;
    if (s.times > 0) --s.times;
    failure = s.failure;
    return true;
  }
  return false;
}

void FakeExchange::handle(const httplib::Request& req, httplib::Response& res) {
  {
    // Recorded before any hold or failure, so requests that are refused or dropped are counted
    // too. The block ends the lock, which the steps below take again; the mutex is not recursive.
    std::lock_guard<std::mutex> lock(mutex_);
    RecordedHttpRequest record{req.method, req.path, {}};
    for (const auto& [name, value] : req.params) record.params.emplace(name, value);
    requests_.push_back(std::move(record));
    maxInFlight_ = std::max(maxInFlight_, ++inFlight_);
  }
  // Lowers the count on every way out of handle, including the early returns and an exception.
  struct LeaveOnReturn {
    FakeExchange* self;
    ~LeaveOnReturn() {
      std::lock_guard<std::mutex> lock(self->mutex_);
      --self->inFlight_;
    }
  } leave{this};
  // Must come after the counting above, so that requests held together show up in maxInFlight.
  holdIfAsked(req.method);

  FakeFailure failure;
  if (takeFailure(req.method, req.path, failure)) {
    switch (failure) {
      case FakeFailure::kNotFound:
        res.status = 404;
        return;
      case FakeFailure::kRedirect:
        // The script matches the original path only, so a client that follows the redirect is not
        // redirected again; it gets 404, as no archive is stored under "/elsewhere".
        res.set_redirect(baseUrl() + "/elsewhere" + req.path);
        return;
      case FakeFailure::kServerError:
        res.status = 500;
        res.set_content(R"({"code":-1000,"msg":"An unknown error occurred"})", "application/json");
        return;
      case FakeFailure::kDropConnection:
        dropConnection(port_, req.remote_port);
        return;
      case FakeFailure::kEmptyAnswer:
        res.set_content("[]", "application/json");
        return;
    }
  }

  if (req.path == "/fapi/v1/exchangeInfo") {
    std::lock_guard<std::mutex> lock(mutex_);
    res.set_content(exchangeInfo_, "application/json");
    return;
  }
  if (req.path == "/fapi/v1/klines") {
    const int64_t step = core::data::intervalFromName(req.get_param_value("interval")).count();
    const int64_t start = paramInt(req, "startTime", 0);
    // Without an end time the range covers 500 steps; both ends are included, so the limit is what
    // cuts the answer to 500 candles.
    const int64_t end = paramInt(req, "endTime", start + 500 * step);
    const int64_t limit = paramInt(req, "limit", 500);
    nlohmann::json answer = nlohmann::json::array();
    // Rounds the start up to a multiple of the step: with a step of 60000, 60001 becomes 120000
    // while 60000 stays.
    for (int64_t t = (start + step - 1) / step * step; t <= end && static_cast<int64_t>(answer.size()) < limit;
         t += step) {
      answer.push_back(klineAt(t, step));
    }
    res.set_content(answer.dump(), "application/json");
    return;
  }
  // Any other path is looked up as an archive. For HEAD the library sends the headers without the
  // body.
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = archives_.find(req.path);
  if (it == archives_.end()) {
    res.status = 404;
    return;
  }
  res.set_content(it->second, "application/zip");
}

std::string makeZip(const std::string& entryName, const std::string& content, bool deflate) {
  // mkstemp replaces the X's in place and creates the file, so tests running side by side get
  // different names.
  std::string path = (fs::temp_directory_path() / "fake-exchange-XXXXXX").string();
  const int fd = mkstemp(path.data());
  if (fd < 0) throw std::runtime_error("Cannot make a temporary file for a ZIP");
  close(fd);
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error("Cannot create a ZIP at " + path);
  // The last argument 0 leaves the buffer with the caller. libzip reads it only in zip_close, so
  // the content must live until then.
  zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
  const zip_int64_t index = zip_file_add(archive, entryName.c_str(), source, ZIP_FL_OVERWRITE);
  if (index < 0) throw std::runtime_error("Cannot add a ZIP entry");
  zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
  // The compressing and writing happen here, so the file can be read back only after this call.
  if (zip_close(archive) != 0) throw std::runtime_error("Cannot write the ZIP at " + path);
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  fs::remove(path);
  return bytes.str();
}

std::string corruptStoredZip(std::string zip) {
  // Local file header: name length at 26, extra length at 28, data after 30 + both.
  const auto u16 = [&](size_t at) {
    // The header stores numbers low byte first. The cast to unsigned char keeps bytes from 0x80 up
    // from turning negative.
    return static_cast<size_t>(static_cast<unsigned char>(zip[at])) |
           static_cast<size_t>(static_cast<unsigned char>(zip[at + 1])) << 8;
  };
  // For a name of 5 bytes and no extra field, the data begins at 30 + 5 + 0 = 35.
  const size_t data = 30 + u16(26) + u16(28);
  // Changes the fourth data byte, so the entry needs at least four. The choice of two digits
  // ensures a different value, and where a digit stood the text still reads as a number.
  zip[data + 3] = zip[data + 3] == '7' ? '8' : '7';
  return zip;
}

std::string archiveCsv(int64_t dayStartMillis, int minutes, bool header) {
  std::string csv;
  if (header) {
    csv +=
        "open_time,open,high,low,close,volume,close_time,quote_volume,count,taker_buy_volume,"
        "taker_buy_quote_volume,ignore\n";
  }
  for (int i = 0; i < minutes; ++i) {
    // The LL suffix makes the product 64 bits wide; in int it would overflow from minute 35792 on.
    const int64_t t = dayStartMillis + i * 60'000LL;
    // The four prices move by the same i % 50, so low < open < close < high holds in each row. Row
    // 12 has open 112.10, high 172.5, low 102.25, close 132.0 and volume 13.375.
    csv += fmt::format("{},{}.10,{}.5,{}.25,{}.0,{}.375,{},{}.5,{},1.5,2.5,0\n", t, 100 + i % 50, 160 + i % 50,
                       90 + i % 50, 120 + i % 50, 10 + i % 9, t + 59'999, 1000 + i, i % 300);
  }
  return csv;
}

}  // namespace wren::quarry::test_support
