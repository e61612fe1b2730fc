#include "core/backtest/back_test_market_data.h"

#include "core/data/binance_extractor.h"
#include "core/data/local_extractor.h"

namespace wren::quarry::core::backtest {
namespace {

class DefaultMarketData final : public BackTestMarketData {
 public:
  data::CoinList getCoins() override { return data::BinanceExtractor().getCoins(); }
  data::BarList getCandles(const std::string& symbol, const std::string& startDate, const std::string& endDate,
                           util::Duration interval) override {
    return data::BinanceExtractor().getCandles(symbol, startDate, endDate, interval);
  }
  std::vector<series::Bar> readBarsFromCSV(const std::string& path) override {
    return data::LocalExtractor::readBarsFromCSV(path);
  }
};

}  // namespace

std::shared_ptr<BackTestMarketData> makeDefaultMarketData() { return std::make_shared<DefaultMarketData>(); }

}  // namespace wren::quarry::core::backtest
