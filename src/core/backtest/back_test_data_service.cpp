/*
 * Assembles what a back-test runs on: coin, configuration, main series, further series and, where
 * supported, the dominance series. A request is first looked up in a cache by a key made of all
 * its arguments; on a miss the exchange name picks one of two ways. One loads one-minute bars,
 * repairs them and derives every interval from them on a thread pool; the other reads a ready-made
 * CSV for each series. Further series are keyed by their period, so two of equal length are
 * refused on both ways.
 */
#include "core/backtest/back_test_data_service.h"

#include <algorithm>
#include <cctype>
#include <future>
#include <stdexcept>
#include <thread>

#include "core/data/construct_bar_series.h"
#include "core/data/interval_names.h"
#include "core/data/working_folder.h"
#include "core/series/bar_series_fixing.h"
#include "util/errors.h"
#include "util/logging.h"
#include "util/number_text.h"
#include "util/text.h"

namespace wren::quarry::core::backtest {
namespace {

const std::shared_ptr<spdlog::logger>& logger() {
  static const auto log = util::getLogger("wren.quarry.core.backtest.BackTestDataService");
  return log;
}

using domain::SeriesMap;
using domain::SeriesPtr;
using util::Duration;

// The dominance index is prepared for these twelve intervals only.
const std::vector<std::string>& dominanceIntervalNames() {
  static const std::vector<std::string> names = {"1m", "3m", "5m", "15m", "30m", "1h",
                                                 "2h", "4h", "6h", "8h",  "12h", "1d"};
  return names;
}

// Dominance data starts after this day; start dates are compared as text.
constexpr const char* kDominanceFirstUnsupportedDay = "2021-06-21";

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '_';
    out += parts[i];
  }
  return out;
}

// Keeps order and duplicates; resampleAll does the check for repeated lengths.
std::vector<Duration> intervalsOf(const std::vector<std::string>& names) {
  std::vector<Duration> out;
  out.reserve(names.size());
  for (const std::string& name : names) out.push_back(data::intervalFromName(name));
  return out;
}

[[noreturn]] void throwDuplicateInterval(Duration interval) {
  throw util::InvalidRequestError("Duplicate interval: two series of " + std::to_string(interval.count()) + " ms");
}

// A main series of one minute is the one-minute series itself, not a copy.
SeriesPtr resampled(const SeriesPtr& oneMinute, Duration interval) {
  return data::ConstructBarSeries::resampleSeries(oneMinute, interval);
}

}  // namespace

BackTestDataService::BackTestDataService(std::shared_ptr<BackTestMarketData> marketData, util::ThreadPool& pool,
                                         const util::Clock& clock)
    : marketData_(std::move(marketData)), pool_(pool), cache_(kCacheEntries, kCacheExpiry, clock) {}

BackTestDataService& BackTestDataService::shared() {
  // hardware_concurrency may return 0 when the number is unknown, hence the minimum of two. The
  // pool is declared before the service because statics are destroyed in reverse order, so it
  // outlives the service that submits to it.
  static util::ThreadPool pool(std::max(2u, std::thread::hardware_concurrency()),
                               util::ThreadNames::prefixed("resample-"));
  static BackTestDataService service(makeDefaultMarketData(data::WorkingFolder::dataStore()), pool);
  return service;
}

// The configuration belongs in the key because the cached result carries it: a setting left out
// here would let a request receive data built with another value. The order of the further
// intervals counts too, so 5m_1h and 1h_5m are separate entries.
std::string BackTestDataService::cacheKey(const std::string& startDate, const std::string& endDate,
                                          const std::string& coin, const std::string& mainInterval,
                                          const std::string& exchange, const std::vector<std::string>& otherIntervals,
                                          const domain::BotConfig& c) {
  const std::string config = util::doubleToText(c.getInitBalance()) + "_" + std::to_string(c.getInitBar()) + "_" +
                             (c.isEnableCloseMode() ? "true" : "false") + "_" + std::to_string(c.getBotOrderType()) +
                             "_" + util::doubleToText(c.getMakerFee()) + "_" + util::doubleToText(c.getTakerFee());
  return startDate + "_" + endDate + "_" + coin + "_" + mainInterval + "_" + exchange + "_" + joined(otherIntervals) +
         "_" + config;
}

BackTestDataPtr BackTestDataService::BackTestDataFrom(const std::string& startDate, const std::string& endDate,
                                                      const std::string& coin, const std::string& mainInterval,
                                                      const std::string& exchange,
                                                      const std::vector<std::string>& otherIntervals,
                                                      const domain::BotConfig& botConfig) {
  const std::string key = cacheKey(startDate, endDate, coin, mainInterval, exchange, otherIntervals, botConfig);
  // No lock is held between this lookup and the put below, so two threads that miss on the same
  // key together each build the data.
  if (std::optional<BackTestDataPtr> hit = cache_.get(key)) return *hit;
  BackTestDataPtr data =
      createBackTestData(startDate, endDate, coin, mainInterval, exchange, otherIntervals, botConfig);
  // Reached only when building succeeded; an exception leaves nothing in the cache and the next
  // request tries again.
  cache_.put(key, data);
  return data;
}

BackTestDataPtr BackTestDataService::createBackTestData(const std::string& startDate, const std::string& endDate,
                                                        const std::string& coin, const std::string& mainInterval,
                                                        const std::string& exchange,
                                                        const std::vector<std::string>& otherIntervals,
                                                        const domain::BotConfig& botConfig) {
  // The comparison is exact, including case; any other name goes to the CSV files.
  if (exchange == data::ExchangeExtractor::BINANCE_FUTURE) {
    return getBinanceExtractData(startDate, endDate, coin, mainInterval, otherIntervals, botConfig);
  }
  return getLocalExtractData(exchange, startDate, endDate, coin, mainInterval, otherIntervals, botConfig);
}

SeriesPtr BackTestDataService::oneMinuteSeries(const std::string& symbol, const std::string& startDate,
                                               const std::string& endDate) {
  // A null list is treated as an empty one. Repair happens here, before any resampling, so every
  // interval is derived from the same repaired bars.
  const data::BarList cached = marketData_->getCandles(symbol, startDate, endDate, util::minutes(1));
  // The extractor keeps its list in its cache: build on a copy.
  std::vector<series::Bar> copy = cached ? *cached : std::vector<series::Bar>{};
  return series::BarSeriesFixing::fixMissingBar(std::make_shared<const series::BarSeries>(std::move(copy)));
}

SeriesMap BackTestDataService::resampleAll(const SeriesPtr& oneMinute, const std::vector<Duration>& intervals) {
  // Checked before anything is submitted, so a bad request costs no resampling. Lengths are
  // compared, not names, as the length is the key of the result: 5, 15 and 5 minutes fail when the
  // third meets the first.
  for (size_t i = 0; i < intervals.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (intervals[i] == intervals[j]) throwDuplicateInterval(intervals[i]);
    }
  }
  // The caller blocks until these tasks are done, so this must not run on one of the pool's own
  // threads: if all of them waited here, none would be left to do the work.
  std::vector<std::future<SeriesPtr>> pending;
  pending.reserve(intervals.size());
  for (Duration interval : intervals) {
    if (interval == util::minutes(1)) continue;
    // The series pointer and the interval are captured by value, so each task keeps the bars alive
    // and has its own interval.
    pending.push_back(pool_.submit([oneMinute, interval] { return resampled(oneMinute, interval); }));
  }
  // Wait for every task before the first failure is rethrown.
  for (auto& f : pending) f.wait();
  SeriesMap out;
  // Counts pool tasks only, since one minute has none. For 1m, 5m, 1h the pending list holds two
  // futures: 1m takes the source series, 5m the first future and 1h the second. get() rethrows a
  // task's exception, so the earliest failing interval is the one reported.
  size_t next = 0;
  for (Duration interval : intervals) {
    out[interval] = interval == util::minutes(1) ? oneMinute : pending[next++].get();
  }
  return out;
}

BackTestDataPtr BackTestDataService::getBinanceExtractData(const std::string& startDate, const std::string& endDate,
                                                           const std::string& coin, const std::string& mainInterval,
                                                           const std::vector<std::string>& otherIntervals,
                                                           const domain::BotConfig& botConfig) {
  auto result = std::make_shared<domain::BackTestData>();
  const data::CoinList coins = marketData_->getCoins();
  std::shared_ptr<const domain::CoinInfo> coinInfo;
  // The coin is settled before any candles are loaded, so an unknown one fails early. Null entries
  // are skipped and the first match wins.
  if (coins) {
    for (const auto& entry : *coins) {
      if (entry && util::equalsIgnoreCase(entry->getSymbol(), coin)) {
        coinInfo = entry;
        break;
      }
    }
  }
  // Covers both a missing coin list and a list without the coin.
  if (!coinInfo) throw std::runtime_error(coin + " not found");
  result->setCoinInfo(coinInfo);
  result->setBotConfig(std::make_shared<const domain::BotConfig>(botConfig));

  // The exchange's own spelling of the symbol: its symbols (and the archive's
  // paths) are upper case, while the caller may write the coin in any case.
  const SeriesPtr oneMinute = oneMinuteSeries(coinInfo->getSymbol(), startDate, endDate);
  SeriesMap others = resampleAll(oneMinute, intervalsOf(otherIntervals));
  const Duration main = data::intervalFromName(mainInterval);
  // A main interval that is also among the others shares that series instead of being resampled
  // twice. The lookup has to come before the map is moved into the result.
  auto same = others.find(main);
  result->setBarSeries(same != others.end() ? same->second : resampled(oneMinute, main));
  result->setOtherBarSeries(std::move(others));

  // Text order equals date order for year-month-day with leading zeros. The comparison is strict:
  // 2021-06-22 passes, 2021-06-21 does not. Only the start date decides.
  if (startDate > kDominanceFirstUnsupportedDay) {
    const SeriesPtr dominance = oneMinuteSeries(kDominanceSymbol, startDate, endDate);
    // Eleven of the twelve intervals are resampled; the one-minute entry is the repaired series
    // itself.
    result->setBtcDomBarSeries(resampleAll(dominance, intervalsOf(dominanceIntervalNames())));
  } else {
    // Not an error: the result is returned without dominance series.
    logger()->warn("Not support BTCDOMUSDT for 2021-06-21 and before");
  }
  return result;
}

// The exchange and the dates are not used here, so the files are taken whole, whatever range was
// asked for. The interval arguments are handed to the CSV reader as they are, not parsed as
// interval names.
BackTestDataPtr BackTestDataService::getLocalExtractData(const std::string& /*exchange*/,
                                                         const std::string& /*startDate*/,
                                                         const std::string& /*endDate*/, const std::string& coin,
                                                         const std::string& mainInterval,
                                                         const std::vector<std::string>& otherIntervals,
                                                         const domain::BotConfig& botConfig) {
  auto result = std::make_shared<domain::BackTestData>();
  result->setCoinInfo(std::make_shared<const domain::CoinInfo>(coin, -1, -1, 1));
  result->setBotConfig(std::make_shared<const domain::BotConfig>(botConfig));
  result->setBarSeries(std::make_shared<const series::BarSeries>(marketData_->readBarsFromCSV(mainInterval)));
  SeriesMap others;
  for (const std::string& path : otherIntervals) {
    auto series = std::make_shared<const series::BarSeries>(marketData_->readBarsFromCSV(path));
    // The key comes from the first bar, not from the argument's text, and is read before the
    // series is moved into the map.
    const Duration period = series->getFirstBar().getTimePeriod();
    // emplace leaves an existing entry in place and reports false, so a second file with the same
    // period is refused rather than silently dropped.
    if (!others.emplace(period, std::move(series)).second) throwDuplicateInterval(period);
  }
  result->setOtherBarSeries(std::move(others));
  return result;
}

}  // namespace wren::quarry::core::backtest
