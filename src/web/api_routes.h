// The API's route table: each route of the web UI's JSON API and the
// controller operation that answers it.
#pragma once

#include <vector>

#include "web/controller/back_test_controller.h"
#include "web/controller/exchange_controller.h"
#include "web/controller/online_controller.h"
#include "web/http_server.h"

namespace wren::quarry::web {

// The controllers behind the routes; each must outlive the server. A route
// whose controller is null is left out.
struct Controllers {
  const controller::BackTestController* backTests = nullptr;
  const controller::ExchangeController* exchange = nullptr;
  const controller::OnlineController* online = nullptr;
};

std::vector<ApiRoute> apiRoutes(const Controllers& controllers);

}  // namespace wren::quarry::web
