// The API's route table: each route of the web UI's JSON API and the
// controller operation that answers it.
#pragma once

#include <vector>

#include "web/controller/back_test_controller.h"
#include "web/controller/exchange_controller.h"
#include "web/controller/online_controller.h"
#include "web/http_server.h"

namespace wren::quarry::web {

// The controllers behind the routes, all three: every route is served.
// Each must outlive the server.
struct Controllers {
  const controller::BackTestController& backTests;
  const controller::ExchangeController& exchange;
  const controller::OnlineController& online;
};

// The nine routes of the API.
std::vector<ApiRoute> apiRoutes(const Controllers& controllers);

}  // namespace wren::quarry::web
