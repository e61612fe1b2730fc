#include "web/controller/exchange_controller.h"

#include <httplib.h>

#include <nlohmann/json.hpp>

namespace wren::quarry::web::controller {

ExchangeController::ExchangeController(std::shared_ptr<core::data::ExchangeExtractor> binance)
    : binance_(std::move(binance)) {}

ApiAnswer ExchangeController::getCoinInfo(const httplib::Request& req) const {
  nlohmann::ordered_json coins = nlohmann::ordered_json::array();
  if (req.get_param_value("exchange") == core::data::ExchangeExtractor::BINANCE_FUTURE) {
    const core::data::CoinList list = binance_->getCoins();
    for (const auto& coin : *list) {
      coins.push_back({{"coin", coin->getSymbol()},
                       {"deliveryDate", coin->getDeliveryDate()},
                       {"onboardDate", coin->getOnboardDate()},
                       {"zones", nullptr},
                       {"pricePrecision", coin->getPricePrecision()},
                       {"quantityPrecision", coin->getQuantityPrecision()}});
    }
  }
  return {200, "application/json", coins.dump()};
}

}  // namespace wren::quarry::web::controller
