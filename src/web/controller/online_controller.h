// The online routes: submit an online run, list online runs, read one.
// Holds no state of its own beyond the worker and the store it is given;
// safe from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "web/dto/online_request.h"
#include "web/dto/responses.h"
#include "web/http_server.h"
#include "web/json/codec.h"

namespace wren::quarry::web::controller {

// Takes submissions: stores the new online run and queues it (the online worker).
class OnlineSubmitter {
 public:
  virtual ~OnlineSubmitter() = default;
  virtual dto::OnlineCreateResponse consumeOnlineRequest(const dto::OnlineRequest& request) = 0;
};

// The stored online runs, read as the JSON the API answers with.
class OnlineReader {
 public:
  virtual ~OnlineReader() = default;
  virtual json::Json getOnlineList(int32_t page, int32_t pageSize) = 0;
  // Throws util::NotFoundError when no record has the ident.
  virtual json::Json getOnlineById(const std::string& ident) = 0;
};

class OnlineController {
 public:
  OnlineController(std::shared_ptr<OnlineSubmitter> submitter, std::shared_ptr<OnlineReader> reader);

  // POST /api/online with an OnlineRequest as the JSON body.
  ApiAnswer createOnline(const httplib::Request& req) const;
  // GET /api/online?page&pageSize
  ApiAnswer getOnlineList(const httplib::Request& req) const;
  // GET /api/getOnlineById?ident (ident as delivered)
  ApiAnswer getOnlineById(const httplib::Request& req) const;

 private:
  std::shared_ptr<OnlineSubmitter> submitter_;
  std::shared_ptr<OnlineReader> reader_;
};

}  // namespace wren::quarry::web::controller
