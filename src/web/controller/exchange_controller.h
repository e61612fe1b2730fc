// GET /api/coininfo: the tradable coins of the exchange the query names.
// Stateless apart from the extractor it is given; safe from any thread.
#pragma once

#include <memory>

#include "core/data/exchange_extractor.h"
#include "web/http_server.h"

namespace wren::quarry::web::controller {

class ExchangeController {
 public:
  // `binance` answers for "binance_future" (it keeps its list for an hour).
  explicit ExchangeController(std::shared_ptr<core::data::ExchangeExtractor> binance);

  // One CoinDto per coin, in the exchange's order, for exactly
  // "binance_future"; for any other exchange, or none, an empty array at once.
  ApiAnswer getCoinInfo(const httplib::Request& req) const;

 private:
  std::shared_ptr<core::data::ExchangeExtractor> binance_;
};

}  // namespace wren::quarry::web::controller
