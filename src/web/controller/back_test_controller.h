// The back-test routes: submit a back-test, list back-tests, list and export
// one back-test's runs, read one run's report. Holds no state of its own
// beyond the worker and the store it is given; safe from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "web/dto/back_test_request.h"
#include "web/http_server.h"
#include "web/json/codec.h"

namespace wren::quarry::web::controller {

// Takes submissions: stores the new back-test, queues it and gives its ident
// (the back-test worker).
class BackTestSubmitter {
 public:
  virtual ~BackTestSubmitter() = default;
  virtual std::string consume(const dto::BackTestRequest& request) = 0;
};

// The stored back-tests, read as the JSON the API answers with (the
// back-test collection and its records). Idents come as the server delivered
// them; the runs list and the result decode theirs once more as form text.
class BackTestReader {
 public:
  virtual ~BackTestReader() = default;
  virtual json::Json getBackTests(int32_t page, int32_t pageSize) = 0;
  virtual json::Json getBackTestRun(const std::string& ident, const std::string& sortBy, int32_t page,
                                    int32_t pageSize) = 0;
  // Every run summary in the order the runs finished; empty when none.
  virtual std::vector<json::Json> exportBackTestRun(const std::string& ident) = 0;
  // One run's report as JSON text in pieces: it runs to tens of MB, so it is
  // written straight from the records, without a JSON tree of it.
  virtual std::vector<std::string> getBackTestResult(const std::string& ident, int64_t position, int64_t len) = 0;
};

class BackTestController {
 public:
  BackTestController(std::shared_ptr<BackTestSubmitter> submitter, std::shared_ptr<BackTestReader> reader);

  // POST /api/backtest: the form field "backTestRequest" (URL-encoded or
  // multipart) holds the request's JSON; a warm-up of 0 is settled from the
  // strategy parameters before the worker sees it.
  ApiAnswer backTest(const httplib::Request& req) const;
  // GET /api/backtest?page&pageSize
  ApiAnswer getBackTests(const httplib::Request& req) const;
  // GET /api/backtestrun?ident&sortBy&page&pageSize
  ApiAnswer getBackTestRuns(const httplib::Request& req) const;
  // GET /api/backtestrun/export?ident (ident as delivered): CSV, or 404
  // "BackTestRun not found" when the back-test has no run summaries.
  ApiAnswer exportBackTestRunToCSV(const httplib::Request& req) const;
  // GET /api/backtestresult?ident&position&len
  ApiAnswer getBackTestResult(const httplib::Request& req) const;

 private:
  std::shared_ptr<BackTestSubmitter> submitter_;
  std::shared_ptr<BackTestReader> reader_;
};

}  // namespace wren::quarry::web::controller
