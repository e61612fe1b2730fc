// The days of the exchange's daily archive, each downloaded once and kept as
// a JSON day file "/binance-future/<SYMBOL>-<interval>-<yyyy-MM-dd>" of the
// data folder. A download goes through two temporary files of the data folder
// (the ZIP and its CSV entry), removed however it ends.
//
// Holds only its configuration and a reference to the per-day locks, which
// must outlive it; safe to use from any number of threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/logger.h>

#include "core/data/binance_day.h"
#include "core/data/exchange_candle.h"
#include "util/file_store.h"
#include "util/http_client.h"
#include "util/keyed_locks.h"

namespace wren::quarry::core::data::binance {

class DayFiles {
 public:
  // The sub-folder of the data folder that holds the day files.
  static constexpr std::string_view kFolder = "binance-future";
  // A one-minute day is about 100 KB; anything far larger is not a day.
  static constexpr uint64_t kMaxArchiveEntryBytes = 64ull * 1024 * 1024;

  // `archiveBaseUrl` has no trailing slash; `dayFileLocks` holds one lock
  // per day file, shared by every DayFiles of the data folder.
  DayFiles(util::FileStore dataFiles, std::string archiveBaseUrl, util::KeyedLocks& dayFileLocks);

  // "/binance-future/<symbol>-<intervalName>-<day>", the day file's name.
  static std::string cacheName(const std::string& symbol, const std::string& intervalName, const std::string& day);

  // Whether the day is on disk or, asked with a HEAD request, in the archive
  // (a 200 answer; any other status is no). Throws std::runtime_error when
  // the request fails.
  bool hasDay(const std::string& symbol, const std::string& intervalName, const std::string& day) const;

  // The day's candles: from its day file, or else downloaded from the
  // archive and then kept in its day file (a day file that cannot be
  // written is logged; the candles are still returned). One call at a time
  // per day file. Throws when the download, the ZIP, the CSV or the day file
  // fails, or a candle lies outside the day.
  std::vector<ExchangeCandle> candlesOf(const std::string& symbol, const std::string& intervalName,
                                        const Day& day) const;

 private:
  std::string archiveUrl(const std::string& symbol, const std::string& intervalName, const std::string& day) const;

  const util::FileStore dataFiles_;
  const std::string archiveBaseUrl_;
  util::KeyedLocks* const dayFileLocks_;
  const util::HttpClient http_;
  const std::shared_ptr<spdlog::logger> logger_;
};

}  // namespace wren::quarry::core::data::binance
