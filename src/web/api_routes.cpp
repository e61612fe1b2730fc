#include "web/api_routes.h"

namespace wren::quarry::web {
namespace {

template <class Controller>
ApiRoute route(std::string method, std::string path, std::string handler, const Controller* controller,
               ApiAnswer (Controller::*operation)(const httplib::Request&) const) {
  return {std::move(method), std::move(path),
          [controller, operation](const httplib::Request& req) { return (controller->*operation)(req); },
          std::move(handler)};
}

}  // namespace

// The handler's name comes from the operation itself, so that it cannot drift.
#define ROUTE(method, path, controller, Controller, operation) \
  route(method, path, #Controller "." #operation, controller, &Controller::operation)

std::vector<ApiRoute> apiRoutes(const Controllers& c) {
  using controller::BackTestController;
  using controller::ExchangeController;
  using controller::OnlineController;
  std::vector<ApiRoute> routes;
  if (c.backTests != nullptr) {
    routes.push_back(ROUTE("POST", "/api/backtest", c.backTests, BackTestController, backTest));
    routes.push_back(ROUTE("GET", "/api/backtest", c.backTests, BackTestController, getBackTests));
    routes.push_back(ROUTE("GET", "/api/backtestrun", c.backTests, BackTestController, getBackTestRuns));
    routes.push_back(ROUTE("GET", "/api/backtestrun/export", c.backTests, BackTestController, exportBackTestRunToCSV));
    routes.push_back(ROUTE("GET", "/api/backtestresult", c.backTests, BackTestController, getBackTestResult));
  }
  if (c.online != nullptr) {
    routes.push_back(ROUTE("POST", "/api/online", c.online, OnlineController, createOnline));
    routes.push_back(ROUTE("GET", "/api/online", c.online, OnlineController, getOnlineList));
    routes.push_back(ROUTE("GET", "/api/getOnlineById", c.online, OnlineController, getOnlineById));
  }
  if (c.exchange != nullptr) {
    routes.push_back(ROUTE("GET", "/api/coininfo", c.exchange, ExchangeController, getCoinInfo));
  }
  return routes;
}

#undef ROUTE

}  // namespace wren::quarry::web
