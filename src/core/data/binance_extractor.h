// The market data of the Binance USD-M perpetual futures market: the coin
// list from the REST API, and one-minute candles fetched day by day. A day the
// daily archive offers is downloaded once and kept as a JSON day file in the
// data folder ("/binance-future/<SYMBOL>-<interval>-<yyyy-MM-dd>"); a day it
// does not offer comes from the REST API on every request and is not stored.
// Whole answers stay in memory for an hour.
//
// This class runs the downloads (the days of a range, at most twenty at once,
// joined in day order) and keeps the caches; the pieces it calls live beside
// it: binance_exchange_info.h (the coin list), binance_day_files.h (archive
// days and their day files), binance_archive_csv.h (the archive's CSV),
// binance_rest_candles.h (days from the REST API) and binance_day.h.
//
// The caches and locks live in a SharedState: one per process by default, or
// one a test makes. An extractor holds only its configuration, so it is cheap
// to make and safe to use from any number of threads at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/logger.h>
#include <nlohmann/json_fwd.hpp>

#include "core/data/binance_day.h"
#include "core/data/binance_day_files.h"
#include "core/data/binance_rest_candles.h"
#include "core/data/exchange_candle.h"
#include "core/data/exchange_extractor.h"
#include "util/expiring_cache.h"
#include "util/file_store.h"
#include "util/http_client.h"
#include "util/keyed_locks.h"

namespace wren::quarry::core::data {

class BinanceExtractor : public ExchangeExtractor {
 public:
  static constexpr std::string_view kRestBaseUrl = "https://fapi.binance.com";
  static constexpr std::string_view kArchiveBaseUrl = "https://data.binance.vision";
  // The sub-folder of the data folder that holds the day files.
  static constexpr std::string_view EXTRACTOR_FOLDER = binance::DayFiles::kFolder;
  static constexpr size_t kRestPageLimit = binance::RestCandles::kPageLimit;
  static constexpr util::Duration kRestPause = binance::RestCandles::kPause;
  static constexpr size_t kMaxDaysAtOnce = 20;
  static constexpr uint64_t kMaxArchiveEntryBytes = binance::DayFiles::kMaxArchiveEntryBytes;

  // The memory shared by all extractors of a process: the two caches (50
  // entries of room, at most 100, each expiring 60 minutes after it was
  // written, on `clock`), one lock per download key and one per day's files.
  // `clock` also tells which days have begun. Every member is thread-safe.
  struct SharedState {
    explicit SharedState(const util::Clock& clock = util::SystemClock::instance());

    const util::Clock& clock;
    util::ExpiringCache<std::string, CoinList> coinInfoCaches;
    util::ExpiringCache<std::string, BarList> barCaches;
    util::KeyedLocks candleMaps;
    util::KeyedLocks dayFileLocks;
  };
  static const std::shared_ptr<SharedState>& processState();

  // `dataFiles` is the data folder: the day files and the downloads' temporary
  // files live in it (the program passes WorkingFolder::dataStore()).
  explicit BinanceExtractor(util::FileStore dataFiles, std::string restBaseUrl = std::string(kRestBaseUrl),
                            std::string archiveBaseUrl = std::string(kArchiveBaseUrl),
                            const util::Sleeper& sleeper = util::ThreadSleeper::instance(),
                            std::shared_ptr<SharedState> state = processState());

  // Symbols whose status is "TRADING". Throws std::runtime_error when the
  // request fails or an entry is malformed; nothing is cached then.
  CoinList getCoins() override;

  // The symbol must be A-Z, 0-9 and _ only (std::invalid_argument otherwise,
  // before any file or request), the interval at least one minute
  // (util::InvalidRequestError). A day text that is no day throws
  // util::ParseError, an end before the start std::invalid_argument. Days
  // after the current UTC day are not asked for: they have no candles yet. A
  // day that fails (a candle outside its day included) is logged and left
  // out; such a result is not cached.
  BarList getCandles(const std::string& symbol, const std::string& startDate, const std::string& endDate,
                     util::Duration interval) override;

  // Duration to interval name; any duration outside the table gives "5m".
  static std::string toString(util::Duration interval) { return intervalToName(interval); }

  // Decimals of the tick size of the first filter that has a "tickSize":
  // "0.00001000" gives 5, "1" gives 1. Throws std::runtime_error without one.
  static int32_t getTickSizeFrom(const nlohmann::json& filters);
  // A bar of `interval` ending 1 ms after the candle's close time. Throws
  // std::invalid_argument for a close time with no millisecond after it.
  static series::Bar stickToBar(const ExchangeCandle& candle, util::Duration interval);
  // The day texts from `start` up to the day before `end`.
  static std::vector<std::string> splitDateRange(std::chrono::year_month_day start, std::chrono::year_month_day end);
  // "/binance-future/<symbol>-<intervalName>-<day>", the day file's name.
  static std::string cacheName(const std::string& symbol, const std::string& intervalName, const std::string& day);
  // Throws std::invalid_argument unless the symbol is A-Z, 0-9 and _ only.
  static void requireValidSymbol(std::string_view symbol);

 private:
  struct DayBars {
    std::vector<int64_t> openTimes;
    std::vector<series::Bar> bars;
  };
  struct Download {
    BarList bars;
    std::vector<std::string> missingDays;
  };

  static std::shared_ptr<SharedState> requireState(std::shared_ptr<SharedState> state);

  Download buildBars(const std::string& key, const std::string& symbol, const std::string& startDate,
                     const std::string& endDate, util::Duration interval);
  DayBars buildDay(const std::string& symbol, const std::string& intervalName, const binance::Day& day,
                   util::Duration interval);

  const std::string restBaseUrl_;
  const std::shared_ptr<SharedState> state_;
  const binance::DayFiles dayFiles_;
  const binance::RestCandles restCandles_;
  const util::HttpClient http_;
  const std::shared_ptr<spdlog::logger> logger_;
};

}  // namespace wren::quarry::core::data
