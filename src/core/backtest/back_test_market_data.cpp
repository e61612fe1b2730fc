/*
 * Connects back-test preparation to the real exchange extractor and CSV reader. Exchange calls
 * build a temporary extractor over the same file store; CSV reading needs no store and goes
 * straight to a static function.
 */
#include "core/backtest/back_test_market_data.h"

#include "core/data/binance_extractor.h"
#include "core/data/local_extractor.h"

namespace wren::quarry::core::backtest {
namespace {

class DefaultMarketData final : public BackTestMarketData {
 public:
  explicit DefaultMarketData(util::FileStore dataFiles) : dataFiles_(std::move(dataFiles)) {}
  data::CoinList getCoins() override { return data::BinanceExtractor(dataFiles_).getCoins(); }
  data::BarList getCandles(const std::string& symbol, const std::string& startDate, const std::string& endDate,
                           util::Duration interval) override {
    return data::BinanceExtractor(dataFiles_).getCandles(symbol, startDate, endDate, interval);
  }
  std::vector<series::Bar> readBarsFromCSV(const std::string& path) override {
    return data::LocalExtractor::readBarsFromCSV(path);
  }

 private:
  // Const after construction: calls from several threads only read it, so this class needs no lock
  // around it.
  const util::FileStore dataFiles_;
};

}  // namespace

std::shared_ptr<BackTestMarketData> makeDefaultMarketData(util::FileStore dataFiles) {
  return std::make_shared<DefaultMarketData>(std::move(dataFiles));
}

}  // namespace wren::quarry::core::backtest
