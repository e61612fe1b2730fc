#include "web/api_routes.h"

namespace wren::quarry::web {
namespace {

template <class Controller>
ApiRoute route(std::string method, std::string path, const Controller& controller,
               ApiAnswer (Controller::*operation)(const httplib::Request&) const) {
  return {std::move(method), std::move(path),
          [&controller, operation](const httplib::Request& req) { return (controller.*operation)(req); }};
}

}  // namespace

std::vector<ApiRoute> apiRoutes(const Controllers& c) {
  using controller::BackTestController;
  using controller::ExchangeController;
  using controller::OnlineController;
  return {
      route("POST", "/api/backtest", c.backTests, &BackTestController::backTest),
      route("GET", "/api/backtest", c.backTests, &BackTestController::getBackTests),
      route("GET", "/api/backtestrun", c.backTests, &BackTestController::getBackTestRuns),
      route("GET", "/api/backtestrun/export", c.backTests, &BackTestController::exportBackTestRunToCSV),
      route("GET", "/api/backtestresult", c.backTests, &BackTestController::getBackTestResult),
      route("POST", "/api/online", c.online, &OnlineController::createOnline),
      route("GET", "/api/online", c.online, &OnlineController::getOnlineList),
      route("GET", "/api/getOnlineById", c.online, &OnlineController::getOnlineById),
      route("GET", "/api/coininfo", c.exchange, &ExchangeController::getCoinInfo),
  };
}

}  // namespace wren::quarry::web
