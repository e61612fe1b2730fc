/*
 * Builds the route table by pairing each method and path with a call to a controller operation.
 * The ROUTE macro passes the operation to route() both as a member pointer and as text, and
 * route() wraps the pointer in a callable taking the request.
 */
#include "web/api_routes.h"

namespace wren::quarry::web {
namespace {

template <class Controller>
ApiRoute route(std::string method, std::string path, std::string handler, const Controller& controller,
               ApiAnswer (Controller::*operation)(const httplib::Request&) const) {
  // The lambda holds a reference to the controller, not a copy, so the controller must live as
  // long as the route can be called. The Controllers struct itself may go earlier, since its
  // members are references too.
  return {std::move(method), std::move(path),
          [&controller, operation](const httplib::Request& req) { return (controller.*operation)(req); },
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
  // Methods tell apart routes that share a path, as with POST and GET on /api/online. The last
  // entry's handler text is "ExchangeController.getCoinInfo".
  return {
      ROUTE("POST", "/api/backtest", c.backTests, BackTestController, backTest),
      ROUTE("GET", "/api/backtest", c.backTests, BackTestController, getBackTests),
      ROUTE("GET", "/api/backtestrun", c.backTests, BackTestController, getBackTestRuns),
      ROUTE("GET", "/api/backtestrun/export", c.backTests, BackTestController, exportBackTestRunToCSV),
      ROUTE("GET", "/api/backtestresult", c.backTests, BackTestController, getBackTestResult),
      ROUTE("POST", "/api/online", c.online, OnlineController, createOnline),
      ROUTE("GET", "/api/online", c.online, OnlineController, getOnlineList),
      ROUTE("GET", "/api/getOnlineById", c.online, OnlineController, getOnlineById),
      ROUTE("GET", "/api/coininfo", c.exchange, ExchangeController, getCoinInfo),
  };
}

#undef ROUTE

}  // namespace wren::quarry::web
