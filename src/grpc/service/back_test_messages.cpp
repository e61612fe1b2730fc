/*
 * Builds the two back-test requests from the system's records and reads elements back out of the
 * time-travel answer. Registration runs all its checks first and only then converts, writing the
 * main series as a candle list and the two series maps as protobuf maps keyed by whole minutes.
 * The per-bar readers check the index before they touch the list, then pass the element to its
 * converter.
 */
#include "grpc/service/back_test_messages.h"

#include <stdexcept>
#include <string>

#include "grpc/service/candle_messages.h"
#include "grpc/service/chart_messages.h"
#include "util/errors.h"
#include "util/time.h"

namespace wren::quarry::grpc::service {
namespace {

using CandleMap = google::protobuf::Map<int32_t, generated::Candles>;

// Checks every key before anything goes into the request: a map holds one
// entry per whole minute, so two such series cannot both be registered.
void checkKeys(const domain::SeriesMap& series, const char* what) {
  // Remembers which interval claimed each key, so that the error can name both. For example, 60000
  // ms and 90000 ms both come to key 1, and the second is refused.
  std::map<int32_t, util::Duration> seen;
  for (const auto& [interval, bars] : series) {
    // putAll dereferences every pointer without a test, so a null series has to be stopped here.
    if (!bars)
      throw std::logic_error(std::string("The back-test's ") + what + " series of " + std::to_string(interval.count()) +
                             " ms is missing");
    // The same conversion and cast as in putAll, so the keys compared are exactly the keys
    // written.
    const auto key = static_cast<int32_t>(util::wholeMinutes(interval));
    const auto [it, added] = seen.emplace(key, interval);
    if (!added) {
      throw util::InvalidRequestError(std::string("Two ") + what + " series of the back-test fall on the same " +
                                      std::to_string(key) + " whole minutes: " + std::to_string(it->second.count()) +
                                      " ms and " + std::to_string(interval.count()) + " ms");
    }
  }
}

// Needs a map that has passed checkKeys: a null series would be dereferenced, and with two equal
// keys the later series would silently replace the earlier one.
void putAll(const domain::SeriesMap& series, CandleMap* map) {
  for (const auto& [interval, bars] : series) {
    (*map)[static_cast<int32_t>(util::wholeMinutes(interval))] = toCandles(*bars);
  }
}

void checkIndex(int32_t i, int size, const char* what) {
  // With 3 elements, 0 to 2 pass and 3 throws; an empty list refuses every index.
  if (i < 0 || i >= size) {
    throw std::out_of_range(std::string("Index ") + std::to_string(i) + " is outside the time-travel answer's " +
                            std::to_string(size) + " " + what + " elements");
  }
}

}  // namespace

generated::CreateBackTestRequest toCreateBackTestRequest(const domain::BackTestData& data) {
  if (!data.getBarSeries()) throw std::logic_error("The back-test has no main series");
  const auto& coin = data.getCoinInfo();
  if (!coin) throw std::logic_error("The back-test has no coin");
  // A missing part is reported as a logic_error, while an empty symbol or clashing intervals raise
  // InvalidRequestError; keep the two kinds apart for callers that catch by type.
  if (coin->getSymbol().empty()) throw util::InvalidRequestError("The back-test's coin has no symbol");
  const auto& config = data.getBotConfig();
  if (!config) throw std::logic_error("The back-test has no run configuration");
  checkKeys(data.getOtherBarSeries(), "other-interval");
  checkKeys(data.getBtcDomBarSeries(), "dominance-index");

  generated::CreateBackTestRequest request;
  *request.mutable_candles() = toCandles(*data.getBarSeries());
  putAll(data.getOtherBarSeries(), request.mutable_candlemap());
  putAll(data.getBtcDomBarSeries(), request.mutable_btcdomcandlemap());
  request.set_initbalance(config->getInitBalance());
  request.set_initbar(config->getInitBar());
  request.set_isenableclosemode(config->isEnableCloseMode());
  request.set_botordertype(config->getBotOrderType());
  request.set_makerfee(config->getMakerFee());
  request.set_takerfee(config->getTakerFee());
  request.set_priceprecision(coin->getPricePrecision());
  request.set_quantityprecision(coin->getQuantityPrecision());
  request.set_symbol(coin->getSymbol());
  request.set_ticksize(coin->getTickSize());
  return request;
}

generated::GetTimeTravelRequest toGetTimeTravelRequest(const std::string& backTestId,
                                                       const std::map<std::string, std::string>& config) {
  generated::GetTimeTravelRequest request;
  request.set_backtestid(backTestId);
  // The map is new and empty, so every parameter goes in; an empty config sends an empty map.
  request.mutable_config()->insert(config.begin(), config.end());
  return request;
}

// Each reader checks against its own list, so an index that is good for signals may still throw
// for trade metadata.
SignalFlags signalAt(const generated::GetTimeTravelResponse& answer, int32_t i) {
  checkIndex(i, answer.signal_size(), "signal");
  return toSignalFlags(answer.signal(i));
}

domain::TradeMetadata tradeMetadataAt(const generated::GetTimeTravelResponse& answer, int32_t i) {
  checkIndex(i, answer.trademetadata_size(), "trade-metadata");
  return toTradeMetadata(answer.trademetadata(i));
}

std::vector<domain::chart::Chart> chartsOf(const generated::GetTimeTravelResponse& answer) {
  return toCharts(answer.chartlist());
}

}  // namespace wren::quarry::grpc::service
