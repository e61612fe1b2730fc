/*
 * Turns a symbol, a date range and an interval into one list of bars, and serves the list of
 * trading coins. getCandles checks its input, looks in the shared cache and on a miss calls
 * buildBars, which splits the range into days, runs buildDay for several days at once and joins
 * the results in day order. A day that fails is named in the Download instead of ending the whole
 * request, and getCandles caches only results with no such day. Caches and locks sit in the
 * SharedState, so extractors built on the same state see each other's results.
 */
#include "core/data/binance_extractor.h"

#include <algorithm>
#include <mutex>
#include <numeric>
#include <stdexcept>

#include <fmt/format.h>

#include "core/data/binance_answer.h"
#include "core/data/binance_exchange_info.h"
#include "core/data/date_time_util.h"
#include "util/errors.h"
#include "util/fan_out.h"
#include "util/logging.h"
#include "util/prefault.h"
#include "util/quoted_text.h"

namespace wren::quarry::core::data {
namespace {

using series::Bar;

// The coin cache holds the whole list as a single entry, so one fixed key is enough.
constexpr const char* kCoinInfoKey = "binance_exchange_coin_info";

}  // namespace

// --- state ----------------------------------------------------------------------

BinanceExtractor::SharedState::SharedState(const util::Clock& clock)
    : clock(clock), coinInfoCaches(100, util::minutes(60), clock, 50), barCaches(100, util::minutes(60), clock, 50) {}

// A function-local static is initialised once even when several threads make the first call
// together, so they all get the same state.
const std::shared_ptr<BinanceExtractor::SharedState>& BinanceExtractor::processState() {
  static const std::shared_ptr<SharedState> state = std::make_shared<SharedState>();
  return state;
}

// Runs inside the constructor's initialiser list, because the next member already reads
// state_->dayFileLocks; a check in the constructor body would come after that null pointer had
// been used.
std::shared_ptr<BinanceExtractor::SharedState> BinanceExtractor::requireState(std::shared_ptr<SharedState> state) {
  if (!state) throw std::logic_error("BinanceExtractor needs a shared state");
  return state;
}

// Members are initialised in the order the header declares them, which matters here: dayFiles_
// needs state_, and restCandles_ copies the member restBaseUrl_ because the parameter has been
// moved from by then. Keep restBaseUrl_ and state_ declared first.
BinanceExtractor::BinanceExtractor(util::FileStore dataFiles, std::string restBaseUrl, std::string archiveBaseUrl,
                                   const util::Sleeper& sleeper, std::shared_ptr<SharedState> state)
    : restBaseUrl_(binance::withoutTrailingSlash(std::move(restBaseUrl))),
      state_(requireState(std::move(state))),
      dayFiles_(std::move(dataFiles), binance::withoutTrailingSlash(std::move(archiveBaseUrl)), state_->dayFileLocks),
      restCandles_(restBaseUrl_, sleeper),
      logger_(util::getLogger("wren.quarry.core.data.BinanceExtractor")) {}

// --- coins ----------------------------------------------------------------------

CoinList BinanceExtractor::getCoins() {
  // No lock spans the lookup and the fetch, so callers that miss at the same moment each send
  // their own request. A fetch that throws skips the put, and the next call tries again.
  if (auto cached = state_->coinInfoCaches.get(kCoinInfoKey)) return *cached;
  CoinList list = binance::fetchTradingCoins(http_, restBaseUrl_);
  state_->coinInfoCaches.put(kCoinInfoKey, list);
  return list;
}

int32_t BinanceExtractor::getTickSizeFrom(const nlohmann::json& filters) { return binance::tickSizeDecimals(filters); }

// --- candles ----------------------------------------------------------------------

void BinanceExtractor::requireValidSymbol(std::string_view symbol) {
  // The explicit empty check is needed because all_of is true for an empty range. The letter
  // ranges are spelled out so that the result does not depend on the locale; lower-case letters
  // are refused, not converted.
  const bool valid = !symbol.empty() && std::all_of(symbol.begin(), symbol.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
  if (!valid) {
    throw util::InvalidRequestError("Invalid symbol " + util::quoted(symbol) +
                                    ": a symbol is made of A-Z, 0-9 and _ only");
  }
}

std::string BinanceExtractor::cacheName(const std::string& symbol, const std::string& intervalName,
                                        const std::string& day) {
  return binance::DayFiles::cacheName(symbol, intervalName, day);
}

std::vector<std::string> BinanceExtractor::splitDateRange(std::chrono::year_month_day start,
                                                          std::chrono::year_month_day end) {
  std::vector<std::string> days;
  // The end is exclusive: 2024-01-30 to 2024-02-01 gives 2024-01-30 and 2024-01-31, and equal
  // dates give an empty list. Stepping in sys_days carries over month and year ends.
  for (std::chrono::sys_days d = start; d < std::chrono::sys_days(end); d += std::chrono::days(1)) {
    days.push_back(DateTimeUtil::formatDate(d));
  }
  return days;
}

Bar BinanceExtractor::stickToBar(const ExchangeCandle& candle, util::Duration interval) {
  int64_t endTime = 0;
  // A candle's close time is its last millisecond, while a bar ends at the instant after it: a
  // close at 59,999 gives an end of 60,000. The checked addition refuses the largest int64_t,
  // where a plain + 1 would be undefined behaviour.
  if (__builtin_add_overflow(candle.closeTime, 1, &endTime)) {
    throw util::ParseError("A candle closing at " + std::to_string(candle.closeTime) + " ms has no end time");
  }
  return Bar(interval, util::fromEpochMillis(endTime), candle.open, candle.high, candle.low, candle.close,
             candle.volume);
}

BarList BinanceExtractor::getCandles(const std::string& symbol, const std::string& startDate,
                                     const std::string& endDate, util::Duration interval) {
  requireValidSymbol(symbol);
  if (interval < util::minutes(1)) {
    throw util::InvalidRequestError(
        "Cannot get candles of an interval below one minute: " + std::to_string(interval.count()) + " ms");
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
  // Builds of the same key run one after another. keyLock is declared before the guard, so it is
  // destroyed after it and the mutex still exists when it is unlocked.
  const std::shared_ptr<util::Mutex> keyLock = state_->candleMaps.lockFor(key);
  util::MutexLock guard(keyLock.get());

  const auto start = DateTimeUtil::parseDate(startDate);
  const auto end = DateTimeUtil::parseDate(endDate);
  if (std::chrono::sys_days(end) < std::chrono::sys_days(start)) {
    throw util::InvalidRequestError("End date " + endDate + " is before start date " + startDate);
  }
  // Days after today (UTC) have no candles yet: a typo such as 9999-12-31
  // must not become millions of requests. The form's default end date, the
  // user's local today, can be UTC tomorrow and so still ends after today.
  const std::chrono::sys_days firstDayAfterToday =
      std::chrono::floor<std::chrono::days>(state_->clock.now()) + std::chrono::days(1);
  // With the clock on 2024-05-10, an end of 9999-12-31 becomes 2024-05-11, so 2024-05-10 is the
  // last day fetched.
  const std::chrono::sys_days lastEnd = std::min(std::chrono::sys_days(end), firstDayAfterToday);
  std::vector<binance::Day> days;
  // A start after today would put lastEnd before it; the max turns that into an empty range, which
  // gives an empty list with no missing days.
  for (std::string& text : splitDateRange(start, std::max(lastEnd, std::chrono::sys_days(start)))) {
    const int64_t startMillis = DateTimeUtil::startOfDayMillis(DateTimeUtil::parseDate(text));
    days.push_back({std::move(text), startMillis});
  }

  const std::string intervalName = toString(interval);
  std::vector<DayBars> results(days.size());
  // One char per day rather than vector<bool>: the day threads write their own elements at the
  // same time, and packed bits would share bytes and race.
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
        // Nothing may escape this callback for a failed day. If buildDay throws, the assignment
        // never happens, so results[i] stays empty and only the flag tells the joining step about
        // it.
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
        // This callback appends to the shared lists without a lock, so it relies on being called
        // for one day at a time in index order. openTimes and bars grow together, and entry n of
        // one belongs to entry n of the other.
        if (failed[i]) download.missingDays.push_back(days[i].text);
        openTimes.insert(openTimes.end(), results[i].openTimes.begin(), results[i].openTimes.end());
        bars.insert(bars.end(), results[i].bars.begin(), results[i].bars.end());
        // Frees the day's own copy once it is joined, so a long range is not held in memory twice.
        results[i] = DayBars{};
      });

  // Days come in day order; sort by open time (stable) only when the candles
  // are not already in order.
  if (!std::is_sorted(openTimes.begin(), openTimes.end())) {
    // Positions are sorted instead of bars, since the keys are in a separate list: open times 30,
    // 10, 20 give the order 1, 2, 0, and the bars are then copied in that order. openTimes itself
    // stays unsorted and is not read afterwards.
    std::vector<size_t> order(bars.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return openTimes[a] < openTimes[b]; });
    std::vector<Bar> sorted;
    sorted.reserve(bars.size());
    for (size_t i : order) sorted.push_back(bars[i]);
    bars = std::move(sorted);
  }
  // The list becomes const once it is shared, because the cache and its callers may read it on
  // different threads.
  download.bars = std::make_shared<const std::vector<Bar>>(std::move(bars));
  return download;
}

// Picks the source for the whole day, the archive if it has the day and the REST API otherwise,
// and never mixes the two. Exceptions pass through to buildBars, which marks the day as missing.
BinanceExtractor::DayBars BinanceExtractor::buildDay(const std::string& symbol, const std::string& intervalName,
                                                     const binance::Day& day, util::Duration interval) {
  const std::vector<ExchangeCandle> candles = dayFiles_.hasDay(symbol, intervalName, day.text)
                                                  ? dayFiles_.candlesOf(symbol, intervalName, day)
                                                  : restCandles_.dayOf(symbol, intervalName, day);
  DayBars out;
  out.openTimes.reserve(candles.size());
  out.bars.reserve(candles.size());
  for (const ExchangeCandle& candle : candles) {
    out.openTimes.push_back(candle.openTime);
    out.bars.push_back(stickToBar(candle, interval));
  }
  return out;
}

}  // namespace wren::quarry::core::data
