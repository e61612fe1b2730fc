/*
 * Each route reads its parameters first, then makes one call to the submitter or the reader and
 * wraps the result in a 200 answer. A bad or missing parameter therefore throws before the worker
 * or the store is touched. Failures leave as exceptions; no error answer is built here. Submitting
 * is the only route that alters what it was sent, filling in the warm-up before handing the
 * request on.
 */
#include "web/controller/back_test_controller.h"

#include <httplib.h>

#include "util/errors.h"
#include "web/controller/query_params.h"
#include "web/controller/run_export.h"
#include "web/controller/warm_up.h"
#include "web/dto/responses.h"
#include "web/json/json.h"

namespace wren::quarry::web::controller {
namespace {

const char* const kJson = "application/json";

// URL-encoded fields and query parameters are found among the params, multipart fields among the
// files, so both are tried. When a name occurs in both places, the param wins.
std::string formField(const httplib::Request& req, const std::string& name) {
  if (req.has_param(name.c_str())) return req.get_param_value(name.c_str());
  if (req.has_file(name.c_str())) return req.get_file_value(name.c_str()).content;
  throw util::InvalidRequestError("Form field " + name + " is missing");
}

}  // namespace

BackTestController::BackTestController(std::shared_ptr<BackTestSubmitter> submitter,
                                       std::shared_ptr<BackTestReader> reader)
    : submitter_(std::move(submitter)), reader_(std::move(reader)) {}

ApiAnswer BackTestController::backTest(const httplib::Request& req) const {
  dto::BackTestRequest request = json::readRecord<dto::BackTestRequest>(formField(req, "backTestRequest"));
  std::vector<std::string> parameterTexts;
  // Without indicator parameters the list stays empty, which settleWarmUp accepts only when the
  // request brings its own nonzero preFetchBar.
  if (request.getIndicatorParam()) {
    for (const auto& [name, values] : *request.getIndicatorParam()) parameterTexts.push_back(values);
  }
  // Must come before consume(), which gets the request as it stands then. With preFetchBar 0 and
  // the values "5,10" and "20" it becomes 20.
  request.setPreFetchBar(settleWarmUp(request.getPreFetchBar(), parameterTexts));
  const std::string ident = submitter_->consume(request);
  return {200, kJson, json::writeRecord(dto::BackTestSubmitResponse(ident))};
}

ApiAnswer BackTestController::getBackTests(const httplib::Request& req) const {
  const int32_t page = int32Param(req, "page");
  const int32_t pageSize = int32Param(req, "pageSize");
  return {200, kJson, json::toText(reader_->getBackTests(page, pageSize))};
}

ApiAnswer BackTestController::getBackTestRuns(const httplib::Request& req) const {
  const std::string ident = requiredParam(req, "ident");
  // Optional, unlike its neighbours: when absent, the reader gets an empty string.
  const std::string sortBy = req.get_param_value("sortBy");
  const int32_t page = int32Param(req, "page");
  const int32_t pageSize = int32Param(req, "pageSize");
  return {200, kJson, json::toText(reader_->getBackTestRun(ident, sortBy, page, pageSize))};
}

ApiAnswer BackTestController::exportBackTestRunToCSV(const httplib::Request& req) const {
  const std::vector<json::Json> runs = reader_->exportBackTestRun(requiredParam(req, "ident"));
  // Checked before the CSV is written, since an empty list would otherwise give a 200 with the
  // header line alone.
  if (runs.empty()) throw util::NotFoundError("BackTestRun not found");
  return {200, "text/csv", runSummariesCsv(runs)};
}

ApiAnswer BackTestController::getBackTestResult(const httplib::Request& req) const {
  const std::string ident = requiredParam(req, "ident");
  const int64_t position = int64Param(req, "position");
  const int64_t len = int64Param(req, "len");
  // The body text stays empty because the report travels in bodyPieces, which spares joining the
  // pieces into one large string.
  ApiAnswer answer{200, kJson, ""};
  answer.bodyPieces = reader_->getBackTestResult(ident, position, len);
  return answer;
}

}  // namespace wren::quarry::web::controller
