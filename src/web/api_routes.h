// The API's route table: each route of the web UI's JSON API and the
// controller operation that answers it.
#pragma once

#include <vector>

#include "web/controller/exchange_controller.h"
#include "web/http_server.h"

namespace wren::quarry::web {

// The controllers behind the routes; each must outlive the server. A route
// whose controller is null is left out.
struct Controllers {
  const controller::ExchangeController* exchange = nullptr;
};

std::vector<ApiRoute> apiRoutes(const Controllers& controllers);

}  // namespace wren::quarry::web
