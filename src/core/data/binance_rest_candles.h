// Candles of one day from the exchange's REST API ("<rest base>/fapi/v1/klines"),
// for days the daily archive does not offer. Pages of at most 1400 candles,
// each after a pause of half a second, so a long range stays under the
// exchange's request limits. Nothing is stored.
//
// Holds only its configuration; safe to use from any number of threads at
// once. The sleeper must outlive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <spdlog/logger.h>

#include "core/data/binance_day.h"
#include "core/data/exchange_candle.h"
#include "util/http_client.h"
#include "util/time.h"

namespace wren::quarry::core::data::binance {

class RestCandles {
 public:
  static constexpr size_t kPageLimit = 1400;
  static constexpr util::Duration kPause = util::Duration(500);

  // `restBaseUrl` has no trailing slash.
  RestCandles(std::string restBaseUrl, const util::Sleeper& sleeper);

  // Every candle of `day`, in open-time order, paged forward from the day's
  // start. Throws std::runtime_error when a request fails, the answer is
  // malformed, the day has no candles at all or one lies outside the day.
  std::vector<ExchangeCandle> dayOf(const std::string& symbol, const std::string& intervalName, const Day& day) const;

  // One page: the candles opening from `startTime` to `endTime` (epoch ms).
  std::vector<ExchangeCandle> page(const std::string& symbol, const std::string& intervalName, int64_t startTime,
                                   int64_t endTime) const;

 private:
  const std::string restBaseUrl_;
  const util::Sleeper* sleeper_;
  const util::HttpClient http_;
  const std::shared_ptr<spdlog::logger> logger_;
};

}  // namespace wren::quarry::core::data::binance
