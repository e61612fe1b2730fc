/*
 * Compares the query's exchange with one known name and, on a match, turns the extractor's coins
 * into records of a JSON array; otherwise the extractor isn't called and the vector is written
 * empty.
 */
#include "web/controller/exchange_controller.h"

#include <httplib.h>

#include "web/dto/responses.h"
#include "web/json/json.h"

namespace wren::quarry::web::controller {

ExchangeController::ExchangeController(std::shared_ptr<core::data::ExchangeExtractor> binance)
    : binance_(std::move(binance)) {}

ApiAnswer ExchangeController::getCoinInfo(const httplib::Request& req) const {
  std::vector<dto::CoinDto> coins;
  if (req.get_param_value("exchange") == core::data::ExchangeExtractor::BINANCE_FUTURE) {
    const core::data::CoinList list = binance_->getCoins();
    for (const auto& coin : *list) coins.emplace_back(*coin);
  }
  return {200, "application/json", json::writeRecords(coins)};
}

}  // namespace wren::quarry::web::controller
