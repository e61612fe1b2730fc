#include "core/data/binance_extractor.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <mutex>
#include <numeric>
#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/data/date_time_util.h"
#include "core/data/price_precision_detector.h"
#include "util/csv.h"
#include "util/errors.h"
#include "util/fan_out.h"
#include "util/logging.h"
#include "util/number_text.h"
#include "util/prefault.h"
#include "util/quoted_text.h"
#include "util/zip_reader.h"

namespace wren::quarry::core::data {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using series::Bar;
using series::Decimal;

constexpr const char* kCoinInfoKey = "binance_exchange_coin_info";
constexpr int64_t kLastSecondOfDay = 86'399'000;  // 23:59:59.000
constexpr size_t kArchiveColumns = 11;
constexpr size_t kErrorBodyChars = 200;

std::string withoutTrailingSlash(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

[[noreturn]] void failAnswer(const std::string& url, const std::string& what) {
  throw std::runtime_error("Unexpected answer of " + url + ": " + what);
}


void requireOk(const util::HttpResponse& response, const std::string& url) {
  if (response.status == 200) return;
  throw std::runtime_error("GET " + url + " answered " + std::to_string(response.status) + ": " +
                           response.body.substr(0, kErrorBodyChars));
}

Json parseAnswer(const util::HttpResponse& response, const std::string& url) {
  requireOk(response, url);
  try {
    return Json::parse(response.body);
  } catch (const Json::exception& e) {
    failAnswer(url, std::string("not JSON: ") + e.what());
  }
}

// --- exchange information ---------------------------------------------------

const Json& memberOf(const Json& entry, const char* name, const std::string& symbol) {
  auto it = entry.find(name);
  if (it == entry.end()) throw std::runtime_error("Coin " + symbol + " has no \"" + name + "\"");
  return *it;
}

int64_t int64Member(const Json& entry, const char* name, const std::string& symbol) {
  const Json& value = memberOf(entry, name, symbol);
  if (value.is_number_unsigned() && value.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) {
    throw std::runtime_error("Coin " + symbol + " has an out-of-range \"" + name + "\": " + util::quoted(value.dump()));
  }
  if (!value.is_number_integer()) {
    throw std::runtime_error("Coin " + symbol + " has a non-integer \"" + name + "\": " + util::quoted(value.dump()));
  }
  return value.get<int64_t>();
}

int32_t int32Member(const Json& entry, const char* name, const std::string& symbol) {
  const int64_t value = int64Member(entry, name, symbol);
  if (value < INT32_MIN || value > INT32_MAX) {
    throw std::runtime_error("Coin " + symbol + " has an out-of-range \"" + name + "\": " + std::to_string(value));
  }
  return static_cast<int32_t>(value);
}

std::vector<std::string> textListMember(const Json& entry, const char* name, const std::string& symbol) {
  const Json& value = memberOf(entry, name, symbol);
  if (!value.is_array()) throw std::runtime_error("Coin " + symbol + " has a non-list \"" + name + "\"");
  std::vector<std::string> out;
  for (const Json& item : value) {
    if (!item.is_string()) throw std::runtime_error("Coin " + symbol + " has a non-text in \"" + name + "\"");
    out.push_back(item.get<std::string>());
  }
  return out;
}

std::shared_ptr<const domain::CoinInfo> coinFrom(const Json& entry) {
  const Json& symbolValue = memberOf(entry, "symbol", "?");
  if (!symbolValue.is_string()) throw std::runtime_error("A coin has a non-text \"symbol\": " + symbolValue.dump());
  const std::string symbol = symbolValue.get<std::string>();
  int32_t tickSize = 0;
  try {
    tickSize = BinanceExtractor::getTickSizeFrom(memberOf(entry, "filters", symbol));
  } catch (const std::exception& e) {
    throw std::runtime_error("Coin " + symbol + ": " + e.what());
  }
  return std::make_shared<const domain::CoinInfo>(
      symbol, int64Member(entry, "deliveryDate", symbol), int64Member(entry, "onboardDate", symbol),
      int32Member(entry, "pricePrecision", symbol), int32Member(entry, "quantityPrecision", symbol), tickSize,
      textListMember(entry, "underlyingSubType", symbol));
}

// --- candles of the REST API ------------------------------------------------

// Decimals given as texts are read exactly; numbers by their JSON text.
Decimal restDecimal(const Json& value) {
  if (value.is_string()) return Decimal::fromText(value.get_ref<const std::string&>());
  if (value.is_number_integer() && !value.is_number_unsigned()) return Decimal(value.get<int64_t>());
  if (value.is_number()) return Decimal::fromText(value.dump());
  throw std::invalid_argument("not a decimal: " + value.dump());
}

int64_t restInteger(const Json& value) {
  if (value.is_number_integer() && !(value.is_number_unsigned() && value.get<uint64_t>() > INT64_MAX)) {
    return value.get<int64_t>();
  }
  throw std::invalid_argument("not a 64-bit integer: " + util::quoted(value.dump()));
}

ExchangeCandle restCandle(const Json& row) {
  if (!row.is_array() || row.size() < kArchiveColumns) throw std::invalid_argument("not a candle: " + row.dump());
  ExchangeCandle c;
  c.openTime = restInteger(row[0]);
  c.open = restDecimal(row[1]);
  c.high = restDecimal(row[2]);
  c.low = restDecimal(row[3]);
  c.close = restDecimal(row[4]);
  c.volume = restDecimal(row[5]);
  c.closeTime = restInteger(row[6]);
  c.quoteAssetVolume = restDecimal(row[7]);
  const int64_t trades = restInteger(row[8]);
  if (trades < INT32_MIN || trades > INT32_MAX) throw std::invalid_argument("trade count out of range: " + row[8].dump());
  c.numTrades = static_cast<int32_t>(trades);
  c.takerBuyBaseAssetVolume = restDecimal(row[9]);
  c.takerBuyQuoteAssetVolume = restDecimal(row[10]);
  if (row.size() > 11 && !row[11].is_null()) c.ignore = restDecimal(row[11]);
  return c;
}

// --- archive CSV --------------------------------------------------------------

bool isNumber(const std::string& cell) {
  try {
    util::parseDouble(cell);
    return true;
  } catch (const std::invalid_argument&) {
    return false;
  }
}

// Archive numbers pass through a double, as the archive's own readers do.
ExchangeCandle archiveCandle(const util::CsvRow& row, size_t line, const std::string& path) {
  if (row.size() < kArchiveColumns) {
    throw util::ParseError("Line " + std::to_string(line) + " of " + path + " has " + std::to_string(row.size()) +
                           " columns, " + std::to_string(kArchiveColumns) + " needed");
  }
  size_t column = 0;
  try {
    auto decimalAt = [&](size_t i) {
      column = i;
      return Decimal::fromDouble(util::parseDouble(row[i]));
    };
    ExchangeCandle c;
    column = 0;
    c.openTime = util::parseInt64(row[0]);
    c.open = decimalAt(1);
    c.high = decimalAt(2);
    c.low = decimalAt(3);
    c.close = decimalAt(4);
    c.volume = decimalAt(5);
    column = 6;
    c.closeTime = util::parseInt64(row[6]);
    c.quoteAssetVolume = decimalAt(7);
    column = 8;
    c.numTrades = util::parseInt32(row[8]);
    c.takerBuyBaseAssetVolume = decimalAt(9);
    c.takerBuyQuoteAssetVolume = decimalAt(10);
    return c;
  } catch (const std::logic_error& e) {  // not a number, or out of range
    throw util::ParseError("Bad value " + util::quoted(row[column]) + " in column " + std::to_string(column) +
                           " of line " + std::to_string(line) + " of " + path + ": " + e.what());
  }
}

// Older archive files have no header row: the first row is skipped only when
// its first cell is not a number.
std::vector<ExchangeCandle> readArchiveCsv(std::string_view text, const std::string& path) {
  std::vector<ExchangeCandle> candles;
  candles.reserve(1440);
  bool firstRow = true;
  util::forEachCsvRecord(
      text,
      [&](size_t line, const util::CsvRow& row) {
        const bool header = firstRow && !isNumber(row.front());
        firstRow = false;
        if (!header) candles.push_back(archiveCandle(row, line, path));
      },
      path);
  return candles;
}

// A day's candles must open within that day and close within their own
// period: anything else is a corrupt source, and refusing it keeps a stray
// time (years away, or at the end of the 64-bit range) out of the bars.
void requireCandlesOfDay(const std::vector<ExchangeCandle>& candles, int64_t dayStart, int64_t periodMillis,
                         const std::string& day, const std::string& source) {
  constexpr int64_t kMillisPerDay = 86'400'000;
  for (size_t i = 0; i < candles.size(); ++i) {
    const ExchangeCandle& c = candles[i];
    if (c.openTime < dayStart || c.openTime - dayStart >= kMillisPerDay) {
      throw std::runtime_error(fmt::format("{} is corrupt: candle {} opens at {} ms, outside the day {}", source, i,
                                           c.openTime, day));
    }
    if (c.closeTime < c.openTime || c.closeTime - c.openTime >= periodMillis) {
      throw std::runtime_error(fmt::format("{} is corrupt: candle {} opens at {} ms and closes at {} ms, outside its "
                                           "period of {} ms",
                                           source, i, c.openTime, c.closeTime, periodMillis));
    }
  }
}

void removeQuietly(const util::FileStore& files, const std::string& name) {
  try {
    files.remove(name);
  } catch (const std::exception&) {
    // A temporary file left behind costs room only; the next download replaces it.
  }
}

}  // namespace

// --- state ----------------------------------------------------------------------

BinanceExtractor::SharedState::SharedState(const util::Clock& clock)
    : clock(clock),
      coinInfoCaches(100, util::minutes(60), clock, 50), barCaches(100, util::minutes(60), clock, 50) {}

const std::shared_ptr<BinanceExtractor::SharedState>& BinanceExtractor::processState() {
  static const std::shared_ptr<SharedState> state = std::make_shared<SharedState>();
  return state;
}

BinanceExtractor::BinanceExtractor(util::FileStore dataFiles, std::string restBaseUrl, std::string archiveBaseUrl,
                                   const util::Sleeper& sleeper, std::shared_ptr<SharedState> state)
    : dataFiles_(std::move(dataFiles)),
      restBaseUrl_(withoutTrailingSlash(std::move(restBaseUrl))),
      archiveBaseUrl_(withoutTrailingSlash(std::move(archiveBaseUrl))),
      sleeper_(&sleeper),
      state_(std::move(state)),
      logger_(util::getLogger("wren.quarry.core.data.BinanceExtractor")) {
  if (!state_) throw std::invalid_argument("BinanceExtractor needs a shared state");
}

// --- coins ----------------------------------------------------------------------

CoinList BinanceExtractor::getCoins() {
  if (auto cached = state_->coinInfoCaches.get(kCoinInfoKey)) return *cached;
  const std::string url = restBaseUrl_ + "/fapi/v1/exchangeInfo";
  const Json info = parseAnswer(http_.get(url), url);
  const auto symbols = info.find("symbols");
  if (!info.is_object() || symbols == info.end() || !symbols->is_array()) failAnswer(url, "no \"symbols\" list");
  auto coins = std::make_shared<std::vector<std::shared_ptr<const domain::CoinInfo>>>();
  for (const Json& entry : *symbols) {
    if (!entry.is_object()) failAnswer(url, "a symbol entry is not an object");
    const auto status = entry.find("status");
    if (status == entry.end() || !status->is_string() || status->get_ref<const std::string&>() != "TRADING") continue;
    coins->push_back(coinFrom(entry));
  }
  CoinList list = std::move(coins);
  state_->coinInfoCaches.put(kCoinInfoKey, list);
  return list;
}

int32_t BinanceExtractor::getTickSizeFrom(const nlohmann::json& filters) {
  if (!filters.is_array()) throw std::runtime_error("\"filters\" is not a list");
  for (const Json& filter : filters) {
    if (!filter.is_object()) continue;
    const auto tick = filter.find("tickSize");
    if (tick == filter.end()) continue;
    const std::string text = tick->is_string() ? tick->get<std::string>() : tick->dump();
    double value = 0;
    try {
      value = util::parseDouble(text);
    } catch (const std::invalid_argument&) {
      throw std::runtime_error("Tick size " + util::quoted(text) + " is not a number");
    }
    return PricePrecisionDetector::getPricePrecision(value);
  }
  throw std::runtime_error("No filter has a \"tickSize\"");
}

// --- candles ----------------------------------------------------------------------

void BinanceExtractor::requireValidSymbol(std::string_view symbol) {
  const bool valid = !symbol.empty() && std::all_of(symbol.begin(), symbol.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
  if (!valid) {
    throw std::invalid_argument("Invalid symbol " + util::quoted(symbol) +
                                ": a symbol is made of A-Z, 0-9 and _ only");
  }
}

std::string BinanceExtractor::cacheName(const std::string& symbol, const std::string& intervalName,
                                        const std::string& day) {
  return fmt::format("/{}/{}-{}-{}", EXTRACTOR_FOLDER, symbol, intervalName, day);
}

std::vector<std::string> BinanceExtractor::splitDateRange(std::chrono::year_month_day start,
                                                          std::chrono::year_month_day end) {
  std::vector<std::string> days;
  for (std::chrono::sys_days d = start; d < std::chrono::sys_days(end); d += std::chrono::days(1)) {
    days.push_back(DateTimeUtil::formatDate(d));
  }
  return days;
}

Bar BinanceExtractor::stickToBar(const ExchangeCandle& candle, util::Duration interval) {
  int64_t endTime = 0;
  if (__builtin_add_overflow(candle.closeTime, 1, &endTime)) {
    throw std::invalid_argument("A candle closing at " + std::to_string(candle.closeTime) + " ms has no end time");
  }
  return Bar(interval, util::fromEpochMillis(endTime), candle.open, candle.high, candle.low, candle.close,
             candle.volume);
}

BarList BinanceExtractor::getCandles(const std::string& symbol, const std::string& startDate,
                                     const std::string& endDate, util::Duration interval) {
  requireValidSymbol(symbol);
  if (interval < util::minutes(1)) {
    throw util::InvalidRequestError("Cannot get candles of an interval below one minute: " +
                                    std::to_string(interval.count()) + " ms");
  }
  const std::string key = fmt::format("{}_{}_{}_{}", symbol, startDate, endDate, toString(interval));
  if (auto cached = state_->barCaches.get(key)) return *cached;
  Download download = buildBars(key, symbol, startDate, endDate, interval);
  if (download.missingDays.empty()) {
    state_->barCaches.put(key, download.bars);
  } else {
    logger_->warn("Days missing from {}: {}; the result is not kept, so the next request fetches them again", key,
                  fmt::join(download.missingDays, ", "));
  }
  return download.bars;
}

BinanceExtractor::Download BinanceExtractor::buildBars(const std::string& key, const std::string& symbol,
                                                       const std::string& startDate, const std::string& endDate,
                                                       util::Duration interval) {
  const std::shared_ptr<util::Mutex> keyLock = state_->candleMaps.lockFor(key);
  util::MutexLock guard(keyLock.get());

  const auto start = DateTimeUtil::parseDate(startDate);
  const auto end = DateTimeUtil::parseDate(endDate);
  if (std::chrono::sys_days(end) < std::chrono::sys_days(start)) {
    throw std::invalid_argument("End date " + endDate + " is before start date " + startDate);
  }
  // Days after today (UTC) have no candles yet: a typo such as 9999-12-31
  // must not become millions of requests. The form's default end date, the
  // user's local today, can be UTC tomorrow and so still ends after today.
  const std::chrono::sys_days firstDayAfterToday =
      std::chrono::floor<std::chrono::days>(state_->clock.now()) + std::chrono::days(1);
  const std::chrono::sys_days lastEnd = std::min(std::chrono::sys_days(end), firstDayAfterToday);
  std::vector<Day> days;
  for (std::string& text : splitDateRange(start, std::max(lastEnd, std::chrono::sys_days(start)))) {
    const int64_t startMillis = DateTimeUtil::startOfDayMillis(DateTimeUtil::parseDate(text));
    days.push_back({std::move(text), startMillis});
  }

  const std::string intervalName = toString(interval);
  std::vector<DayBars> results(days.size());
  std::vector<char> failed(days.size(), 0);
  std::vector<int64_t> openTimes;
  std::vector<Bar> bars;
  // Room for the candles the days can hold (at most one a minute), so the
  // bars are not moved again while the list grows.
  const int64_t perDay = std::clamp<int64_t>(86'400'000 / std::max<int64_t>(1, interval.count()), 1, 1440);
  bars.reserve(days.size() * static_cast<size_t>(perDay));
  openTimes.reserve(bars.capacity());
  // Fresh pages of the list are faulted in by the day threads, each for the
  // slot its day will most likely fill, instead of one by one by the caller.
  const char* const storage = reinterpret_cast<const char*>(bars.data());
  const size_t slotBytes = static_cast<size_t>(perDay) * sizeof(Bar);
  Download download;
  util::runInOrder(
      days.size(), kMaxDaysAtOnce,
      [&](size_t i) {
        try {
          results[i] = buildDay(symbol, intervalName, days[i], interval);
        } catch (const std::exception& e) {
          logger_->error("{}", e.what());
          failed[i] = 1;
        } catch (...) {
          logger_->error("Day {} of {} failed", days[i].text, key);
          failed[i] = 1;
        }
        util::prefaultForWrite(storage + i * slotBytes, slotBytes);
      },
      [&](size_t i) {
        if (failed[i]) download.missingDays.push_back(days[i].text);
        openTimes.insert(openTimes.end(), results[i].openTimes.begin(), results[i].openTimes.end());
        bars.insert(bars.end(), results[i].bars.begin(), results[i].bars.end());
        results[i] = DayBars{};
      });

  // Days come in day order; sort by open time (stable) only when the candles
  // are not already in order.
  if (!std::is_sorted(openTimes.begin(), openTimes.end())) {
    std::vector<size_t> order(bars.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return openTimes[a] < openTimes[b]; });
    std::vector<Bar> sorted;
    sorted.reserve(bars.size());
    for (size_t i : order) sorted.push_back(bars[i]);
    bars = std::move(sorted);
  }
  download.bars = std::make_shared<const std::vector<Bar>>(std::move(bars));
  return download;
}

BinanceExtractor::DayBars BinanceExtractor::buildDay(const std::string& symbol, const std::string& intervalName,
                                                     const Day& day, util::Duration interval) {
  // A day already on disk is read from there without asking the archive.
  const bool archived = dataFiles_.exists(cacheName(symbol, intervalName, day.text)) ||
                        visionDataExisted(archiveUrl(symbol, intervalName, day.text));
  const std::vector<ExchangeCandle> candles = archived ? buildCandlestickFromBinanceVisionData(symbol, intervalName, day)
                                                      : buildCandlesticksFromBinanceApi(symbol, intervalName, day);
  DayBars out;
  out.openTimes.reserve(candles.size());
  out.bars.reserve(candles.size());
  for (const ExchangeCandle& candle : candles) {
    out.openTimes.push_back(candle.openTime);
    out.bars.push_back(stickToBar(candle, interval));
  }
  return out;
}

std::string BinanceExtractor::archiveUrl(const std::string& symbol, const std::string& intervalName,
                                         const std::string& day) const {
  return fmt::format("{}/data/futures/um/daily/klines/{}/{}/{}-{}-{}.zip", archiveBaseUrl_, symbol, intervalName,
                     symbol, intervalName, day);
}

bool BinanceExtractor::visionDataExisted(const std::string& url) const { return http_.head(url) == 200; }

std::vector<ExchangeCandle> BinanceExtractor::buildCandlestickFromBinanceVisionData(const std::string& symbol,
                                                                                    const std::string& intervalName,
                                                                                    const Day& dayOfFile) {
  const std::string& day = dayOfFile.text;
  const int64_t period = intervalFromName(intervalName).count();
  const std::string cache = cacheName(symbol, intervalName, day);
  // Downloads of different keys may share this day: one at a time on its files.
  const std::shared_ptr<util::Mutex> dayLock = state_->dayFileLocks.lockFor(cache);
  util::MutexLock guard(dayLock.get());

  if (dataFiles_.exists(cache)) {
    logger_->debug("Load from cache {}", cache);
    const std::string path = dataFiles_.pathOf(cache).string();
    std::vector<ExchangeCandle> stored = parseDayFile(dataFiles_.read(cache), path);
    requireCandlesOfDay(stored, dayOfFile.startMillis, period, day, "Day file " + path);
    return stored;
  }

  logger_->warn("Fetch data from binance vision {}", cache);
  const std::string zipName = "buildCandlestickFromBinanceVisionData-" + cache + ".zip";
  const std::string csvName = "extractCandlestickFileTmp-" + cache + ".csv";
  const std::string zipPath = dataFiles_.pathOf(zipName).string();
  const std::string csvPath = dataFiles_.pathOf(csvName).string();
  // The temporary files go away however the download ends.
  struct Cleanup {
    const util::FileStore& files;
    const std::string& zip;
    const std::string& csv;
    ~Cleanup() {
      removeQuietly(files, zip);
      removeQuietly(files, csv);
    }
  } cleanup{dataFiles_, zipName, csvName};
  dataFiles_.makeFolders(fs::path(zipName).parent_path().string());
  dataFiles_.makeFolders(fs::path(csvName).parent_path().string());
  http_.download(archiveUrl(symbol, intervalName, day), zipPath);
  util::extractZipEntry(zipPath, fmt::format("{}-{}-{}.csv", symbol, intervalName, day), csvPath,
                        kMaxArchiveEntryBytes);
  std::vector<ExchangeCandle> candles = readArchiveCsv(dataFiles_.read(csvName), csvPath);
  requireCandlesOfDay(candles, dayOfFile.startMillis, period, day, "Archive file " + csvPath);
  try {
    dataFiles_.writeAtomically(cache, dayFileText(candles));
  } catch (const std::exception& e) {
    logger_->error("{}", e.what());
  }
  return candles;
}

std::vector<ExchangeCandle> BinanceExtractor::buildCandlesticksFromBinanceApi(const std::string& symbol,
                                                                              const std::string& intervalName,
                                                                              const Day& day) {
  // The exchange answers the oldest candles of a window first, so page
  // forward from the day's start until the window's end or a short page.
  const int64_t end = day.startMillis + kLastSecondOfDay;
  const int64_t step = intervalFromName(intervalName).count();
  std::vector<ExchangeCandle> candles;
  for (int64_t from = day.startMillis; from <= end;) {
    sleeper_->sleepFor(kRestPause);
    logger_->warn("Start fetch data from BinanceAPI to : {}", DateTimeUtil::toDateTimeStr(end));
    const std::vector<ExchangeCandle> page = fetchCandleStick(symbol, intervalName, from, end);
    if (page.empty()) {
      if (candles.empty()) {
        throw std::runtime_error("Binance API has no " + intervalName + " candles of " + symbol + " on " + day.text);
      }
      break;
    }
    size_t added = 0;
    for (const ExchangeCandle& candle : page) {
      if (candles.empty() || candle.openTime > candles.back().openTime) {
        candles.push_back(candle);
        ++added;
      }
    }
    if (page.size() < kRestPageLimit || added == 0) break;
    from = candles.back().openTime + step;
  }
  requireCandlesOfDay(candles, day.startMillis, step, day.text, "Binance API answer");
  return candles;
}

std::vector<ExchangeCandle> BinanceExtractor::fetchCandleStick(const std::string& symbol,
                                                               const std::string& intervalName, int64_t startTime,
                                                               int64_t endTime) const {
  const std::string url = util::HttpClient::withQuery(restBaseUrl_ + "/fapi/v1/klines",
                                                      {{"symbol", symbol},
                                                       {"interval", intervalName},
                                                       {"startTime", std::to_string(startTime)},
                                                       {"endTime", std::to_string(endTime)},
                                                       {"limit", std::to_string(kRestPageLimit)}});
  const Json answer = parseAnswer(http_.get(url), url);
  if (!answer.is_array()) failAnswer(url, "not a list of candles");
  std::vector<ExchangeCandle> candles;
  candles.reserve(answer.size());
  for (const Json& row : answer) {
    try {
      candles.push_back(restCandle(row));
    } catch (const std::exception& e) {
      failAnswer(url, e.what());
    }
  }
  return candles;
}

}  // namespace wren::quarry::core::data
