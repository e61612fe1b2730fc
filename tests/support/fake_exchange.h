// A stand-in for the exchange's REST API and daily archive: a cpp-httplib
// server on 127.0.0.1 at a free port that serves "/fapi/v1/exchangeInfo",
// "/fapi/v1/klines" (synthetic candles of every minute, oldest first from
// "startTime", at most "limit", like the real one) and HEAD and GET of the
// archive's day files the test puts in. It records every request and answers
// scripted failures. Thread-safe; the server stops when the object dies.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace wren::quarry::test_support {

struct RecordedHttpRequest {
  std::string method;
  std::string path;
  std::multimap<std::string, std::string> params;

  // The value of a query parameter, or "" when it is absent.
  std::string param(const std::string& name) const;
};

enum class FakeFailure {
  kNotFound,        // 404
  kRedirect,        // 302 to another archive address
  kServerError,     // 500
  kDropConnection,  // the connection is closed before any answer
  kEmptyAnswer,     // 200 with an empty candle list (klines)
};

class FakeExchange {
 public:
  FakeExchange();
  ~FakeExchange();
  FakeExchange(const FakeExchange&) = delete;
  FakeExchange& operator=(const FakeExchange&) = delete;

  // "http://127.0.0.1:<port>", for both base addresses.
  std::string baseUrl() const;

  void setExchangeInfo(std::string body);
  // The archive then has this day: HEAD answers 200 and GET these bytes.
  void putArchive(const std::string& symbol, const std::string& interval, const std::string& day, std::string zip);
  static std::string archivePath(const std::string& symbol, const std::string& interval, const std::string& day);

  // The next `times` requests with this method and path (every one when
  // `times` is negative) get `failure` instead of their answer.
  void fail(const std::string& method, const std::string& path, FakeFailure failure, int times = -1);
  void clearFailures();

  // Requests with this method wait until `group` of them wait together, then
  // all go on (or after `maxWait`, so a short last group does not hang), so
  // a client that may send `group` at once is seen doing it.
  void holdInGroups(const std::string& method, size_t group, std::chrono::milliseconds maxWait);
  // The most requests that were being answered at the same moment.
  size_t maxInFlight() const;

  std::vector<RecordedHttpRequest> requests() const;
  // Requests with this method whose path begins with `pathPrefix`.
  size_t count(const std::string& method, const std::string& pathPrefix = "") const;
  void clearRequests();

  // The synthetic kline served for an open time, as the exchange writes it
  // (decimals as texts such as "101.37000000").
  static nlohmann::json klineAt(int64_t openTime, int64_t intervalMillis);

 private:
  struct Script {
    std::string method;
    std::string path;
    FakeFailure failure;
    int times;
  };

  void handle(const httplib::Request& req, httplib::Response& res);
  bool takeFailure(const std::string& method, const std::string& path, FakeFailure& failure);
  void holdIfAsked(const std::string& method);

  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::string exchangeInfo_ = R"({"symbols":[]})";
  std::map<std::string, std::string> archives_;
  std::vector<Script> scripts_;
  std::vector<RecordedHttpRequest> requests_;
  size_t inFlight_ = 0;
  size_t maxInFlight_ = 0;
  std::string holdMethod_;
  size_t holdGroup_ = 0;
  std::chrono::milliseconds holdMaxWait_{0};
  size_t holdWaiting_ = 0;
  uint64_t holdGeneration_ = 0;
  std::condition_variable holdReleased_;
};

// A ZIP file (bytes) holding one entry, deflated or stored as is.
std::string makeZip(const std::string& entryName, const std::string& content, bool deflate = true);
// The same ZIP with one byte of a stored entry's data changed, so that its
// CRC no longer matches.
std::string corruptStoredZip(std::string zip);
// An archive CSV of `minutes` one-minute rows from the day's midnight, with
// or without the header row the newer archive files carry.
std::string archiveCsv(int64_t dayStartMillis, int minutes, bool header);

}  // namespace wren::quarry::test_support
