/*
 * Fetches the candles of one day from the REST API in pages and joins them into one list in
 * open-time order. dayOf moves the start of the window forward after each full page, page sends
 * one request, and restCandle turns each JSON row into a candle by column position. A malformed
 * row fails its whole page, and the joined list is checked against the day before it is returned.
 */
#include "core/data/binance_rest_candles.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "core/data/binance_answer.h"
#include "core/data/date_time_util.h"
#include "core/data/interval_names.h"
#include "util/errors.h"
#include "util/logging.h"
#include "util/quoted_text.h"

namespace wren::quarry::core::data::binance {
namespace {

using Json = nlohmann::json;
using series::Decimal;

constexpr int64_t kLastSecondOfDay = 86'399'000;  // 23:59:59.000
constexpr size_t kCandleColumns = 11;             // as many as an archive row

// Decimals given as texts are read exactly; numbers by their JSON text.
Decimal restDecimal(const Json& value) {
  if (value.is_string()) return Decimal::fromText(value.get_ref<const std::string&>());
  // The library counts unsigned values as integers too, so this branch takes only signed ones.
  // Unsigned values go on to the text path, where one above the int64_t range keeps its digits
  // instead of wrapping.
  if (value.is_number_integer() && !value.is_number_unsigned()) return Decimal(value.get<int64_t>());
  if (value.is_number()) return Decimal::fromText(value.dump());
  throw util::ParseError("not a decimal: " + value.dump());
}

int64_t restInteger(const Json& value) {
  // The range test comes before get<int64_t>, which would turn 9223372036854775808 into a negative
  // number. Texts and fractions are refused, even 1.0.
  if (value.is_number_integer() && !(value.is_number_unsigned() && value.get<uint64_t>() > INT64_MAX)) {
    return value.get<int64_t>();
  }
  throw util::ParseError("not a 64-bit integer: " + util::quoted(value.dump()));
}

ExchangeCandle restCandle(const Json& row) {
  // The size check makes row[0] to row[10] valid; indexing a const array past its end is undefined
  // in this library.
  if (!row.is_array() || row.size() < kCandleColumns) throw util::ParseError("not a candle: " + row.dump());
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
  // Checked before the cast to 32 bits, which would otherwise silently change a larger count.
  if (trades < INT32_MIN || trades > INT32_MAX) throw util::ParseError("trade count out of range: " + row[8].dump());
  c.numTrades = static_cast<int32_t>(trades);
  c.takerBuyBaseAssetVolume = restDecimal(row[9]);
  c.takerBuyQuoteAssetVolume = restDecimal(row[10]);
  // The twelfth column is optional: a row without it, or with null there, leaves the field at its
  // default.
  if (row.size() > 11 && !row[11].is_null()) c.ignore = restDecimal(row[11]);
  return c;
}

}  // namespace

RestCandles::RestCandles(std::string restBaseUrl, const util::Sleeper& sleeper)
    : restBaseUrl_(std::move(restBaseUrl)),
      sleeper_(&sleeper),
      logger_(util::getLogger("wren.quarry.core.data.BinanceExtractor")) {}

std::vector<ExchangeCandle> RestCandles::dayOf(const std::string& symbol, const std::string& intervalName,
                                               const Day& day) const {
  // The exchange answers the oldest candles of a window first, so page
  // forward from the day's start until the window's end or a short page.
  const int64_t end = day.startMillis + kLastSecondOfDay;
  const int64_t step = intervalFromName(intervalName).count();
  std::vector<ExchangeCandle> candles;
  // The loop has no step of its own; from moves only at the bottom, after a full page that brought
  // something new.
  for (int64_t from = day.startMillis; from <= end;) {
    sleeper_->sleepFor(kPause);
    logger_->warn("Start fetch data from BinanceAPI to : {}", DateTimeUtil::toDateTimeStr(end));
    const std::vector<ExchangeCandle> candlesOfPage = page(symbol, intervalName, from, end);
    // An empty first page means the day has no candles and is an error. An empty later page only
    // means that the full page before it was the last.
    if (candlesOfPage.empty()) {
      if (candles.empty()) {
        throw std::runtime_error("Binance API has no " + intervalName + " candles of " + symbol + " on " + day.text);
      }
      break;
    }
    size_t added = 0;
    for (const ExchangeCandle& candle : candlesOfPage) {
      // Keeps only candles that open later than the last one kept, which drops repeats and leaves
      // the list strictly ascending.
      if (candles.empty() || candle.openTime > candles.back().openTime) {
        candles.push_back(candle);
        ++added;
      }
    }
    // A full one-minute day has 1440 candles: the first page brings 1400, the next starts
    // 84,000,000 ms into the day and brings 40, which ends the loop. Without the added test, a
    // full page of known candles would leave from unchanged and the same request would repeat
    // forever.
    if (candlesOfPage.size() < kPageLimit || added == 0) break;
    from = candles.back().openTime + step;
  }
  requireCandlesOfDay(candles, day, step, "Binance API answer");
  return candles;
}

std::vector<ExchangeCandle> RestCandles::page(const std::string& symbol, const std::string& intervalName,
                                              int64_t startTime, int64_t endTime) const {
  const std::string url =
      util::HttpClient::withQuery(restBaseUrl_ + "/fapi/v1/klines", {{"symbol", symbol},
                                                                     {"interval", intervalName},
                                                                     {"startTime", std::to_string(startTime)},
                                                                     {"endTime", std::to_string(endTime)},
                                                                     {"limit", std::to_string(kPageLimit)}});
  const Json answer = parseAnswer(http_.get(url), url);
  if (!answer.is_array()) failAnswer(url, "not a list of candles");
  std::vector<ExchangeCandle> candles;
  candles.reserve(answer.size());
  for (const Json& row : answer) {
    // The row's error is caught here to be reported again together with the URL it came from.
    try {
      candles.push_back(restCandle(row));
    } catch (const std::exception& e) {
      failAnswer(url, e.what());
    }
  }
  return candles;
}

}  // namespace wren::quarry::core::data::binance
