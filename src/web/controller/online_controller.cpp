/*
 * Passes online-run requests to the submitter or the reader and returns their results as JSON with
 * status 200. Listing and lookup check their parameters before the reader is called, and
 * exceptions pass through to the caller.
 */
#include "web/controller/online_controller.h"

#include <httplib.h>

#include "web/controller/query_params.h"
#include "web/json/json.h"

namespace wren::quarry::web::controller {

OnlineController::OnlineController(std::shared_ptr<OnlineSubmitter> submitter, std::shared_ptr<OnlineReader> reader)
    : submitter_(std::move(submitter)), reader_(std::move(reader)) {}

ApiAnswer OnlineController::createOnline(const httplib::Request& req) const {
  // The whole body is the record, not a form field. It is parsed first, so text that fails to
  // parse never reaches the submitter.
  const dto::OnlineRequest request = json::readRecord<dto::OnlineRequest>(req.body);
  return {200, "application/json", json::writeRecord(submitter_->consumeOnlineRequest(request))};
}

ApiAnswer OnlineController::getOnlineList(const httplib::Request& req) const {
  const int32_t page = int32Param(req, "page");
  const int32_t pageSize = int32Param(req, "pageSize");
  return {200, "application/json", json::toText(reader_->getOnlineList(page, pageSize))};
}

ApiAnswer OnlineController::getOnlineById(const httplib::Request& req) const {
  return {200, "application/json", json::toText(reader_->getOnlineById(requiredParam(req, "ident")))};
}

}  // namespace wren::quarry::web::controller
