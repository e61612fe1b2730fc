#include "web/api_routes.h"

namespace wren::quarry::web {

std::vector<ApiRoute> apiRoutes(const Controllers& c) {
  std::vector<ApiRoute> routes;
  if (c.exchange != nullptr) {
    routes.push_back({"GET", "/api/coininfo", [e = c.exchange](const httplib::Request& req) {
                        return e->getCoinInfo(req);
                      }});
  }
  return routes;
}

}  // namespace wren::quarry::web
