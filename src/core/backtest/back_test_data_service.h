// Turns the market-data fields of a back-test request into the data set every
// run of that back-test works on, from the exchange ("binance_future") or from
// the user's CSV files. Prepared sets are cached for an hour (at most 50) and
// handed out again, the very same objects, for an identical request.
// Safe from several threads: the cache locks itself and preparation holds no lock.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/backtest/back_test_market_data.h"
#include "domain/back_test_data.h"
#include "util/expiring_cache.h"
#include "util/thread_pool.h"

namespace wren::quarry::core::backtest {

using BackTestDataPtr = std::shared_ptr<const domain::BackTestData>;

class BackTestDataService {
 public:
  static constexpr size_t kCacheEntries = 50;
  static constexpr util::Duration kCacheExpiry = util::minutes(60);
  static constexpr const char* kDominanceSymbol = "BTCDOMUSDT";

  // `pool` runs the re-sampling of several intervals at once; it and the clock
  // must outlive the service.
  BackTestDataService(std::shared_ptr<BackTestMarketData> marketData, util::ThreadPool& pool,
                      const util::Clock& clock = util::SystemClock::instance());

  // The process-wide service: real market data, a shared re-sampling pool.
  static BackTestDataService& shared();

  // Cached entry point. Failures reach the caller; nothing is cached then.
  // (Upper camel case, unlike other operations: the name its callers know.)
  BackTestDataPtr BackTestDataFrom(const std::string& startDate, const std::string& endDate, const std::string& coin,
                                   const std::string& mainInterval, const std::string& exchange,
                                   const std::vector<std::string>& otherIntervals, const domain::BotConfig& botConfig);

  // Uncached: picks the source ("binance_future" exactly selects the exchange).
  BackTestDataPtr createBackTestData(const std::string& startDate, const std::string& endDate, const std::string& coin,
                                     const std::string& mainInterval, const std::string& exchange,
                                     const std::vector<std::string>& otherIntervals,
                                     const domain::BotConfig& botConfig);
  BackTestDataPtr getBinanceExtractData(const std::string& startDate, const std::string& endDate,
                                        const std::string& coin, const std::string& mainInterval,
                                        const std::vector<std::string>& otherIntervals,
                                        const domain::BotConfig& botConfig);
  // The exchange text and the dates play no part.
  BackTestDataPtr getLocalExtractData(const std::string& exchange, const std::string& startDate,
                                      const std::string& endDate, const std::string& coin,
                                      const std::string& mainInterval, const std::vector<std::string>& otherIntervals,
                                      const domain::BotConfig& botConfig);

  static std::string cacheKey(const std::string& startDate, const std::string& endDate, const std::string& coin,
                              const std::string& mainInterval, const std::string& exchange,
                              const std::vector<std::string>& otherIntervals, const domain::BotConfig& botConfig);

 private:
  // The repaired one-minute series of a symbol over the date range.
  domain::SeriesPtr oneMinuteSeries(const std::string& symbol, const std::string& startDate,
                                    const std::string& endDate);
  // One series per interval: the one-minute series itself for one minute,
  // else re-sampled, all in parallel. Two equal intervals fail.
  domain::SeriesMap resampleAll(const domain::SeriesPtr& oneMinute, const std::vector<util::Duration>& intervals);

  std::shared_ptr<BackTestMarketData> marketData_;
  util::ThreadPool& pool_;
  util::ExpiringCache<std::string, BackTestDataPtr> cache_;
};

}  // namespace wren::quarry::core::backtest
