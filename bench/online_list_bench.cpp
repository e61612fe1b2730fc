// The online list: 500 stored online runs of 100 trade points each, read,
// parsed, sorted and cut to the first page of 30, against the floor: reading
// the same files' bytes. And the trade listener rebuilding the trade points
// of a run of 1,000 trades, against the floor: writing each trade's price
// text, which no conversion can avoid.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/bar_factory.h"
#include "support/temp_folder.h"
#include "util/file_store.h"
#include "util/number_text.h"
#include "web/db/online_collection.h"
#include "web/service/online/online_runnable.h"

namespace {

using namespace wren::quarry;
using Clock = std::chrono::steady_clock;

// Runs two benchmarks that time a floor and the real work one after the other in each iteration,
// adding both up in separate nanosecond totals. The first saves 500 records made by record() into
// a temporary folder, then lists page one through the collection. The second builds 1,000 trades
// and has OnlineRunnable turn them into trade points on an empty record. The library's own time
// covers floor and work together, so the counters are the figures to compare.
constexpr int kRuns = 500;
constexpr int kTradePoints = 100;
constexpr int kTrades = 1000;

web::db::Online record(int i) {
  web::dto::OnlineRequest request;
  request.setBotName("rsi");
  request.setBotPath("127.0.0.1:50051");
  request.setCoin("BTCUSDT");
  request.setExchange("binance_future");
  request.setMainInterval("5m");
  request.setPreFetchBar(100);
  request.setInitBalance(1000);
  request.setMakerFee(0.0002);
  request.setTakerFee(0.0004);
  std::vector<web::dto::TradePointDto> points;
  for (int k = 0; k < kTradePoints; ++k) {
    // Points are five minutes apart, like the main interval, and alternate between entry and exit.
    // The price is a text with two decimals: k = 3 gives "27003.75".
    points.emplace_back(1'704'103'200'000 + k * 300'000LL, util::formatFixed(27000 + k * 1.25, 2),
                        k % 2 == 0 ? "entry" : "exit", "buy", k * 0.5, 0.01, 0.013,
                        "symbol=BTCUSDT,pricePrecision=2,tradeLog=rsi crossed 30");
  }
  web::db::Online online;
  // Ident, start time and updated time all grow with i, so each record has an ident of its own and
  // no two records tie on any of these values.
  online.setIdent("rsi-BTCUSDT-binance_future-" + std::to_string(1'704'103'200'000 + i));
  online.setOnlineRequest(request);
  online.setStartTime(1'704'103'200'000 + i);
  online.setUpdatedTime(1'704'103'200'000 + i);
  // Moved, so the 100 points are not copied again; points must not be used after this.
  online.setTradePointDtos(std::move(points));
  return online;
}

void BM_OnlineListFirstPage(benchmark::State& state) {
  test_support::TempFolder folder("quarry-bench");
  const web::db::OnlineCollection collection(folder.store(), [](const std::string&) { return false; });
  // All records are stored before the loop, so no saving is timed.
  for (int i = 0; i < kRuns; ++i) collection.save(record(i));
  const util::FileStore store = folder.store();
  double listNanos = 0, floorNanos = 0;
  for (auto _ : state) {
    auto begin = Clock::now();
    size_t bytes = 0;
    // The listed names are relative to the folder "online", so the prefix is put back for reading.
    // The sizes are summed to give the reads a result that is used.
    for (const std::string& name : store.list("online")) bytes += store.read("online/" + name).size();
    benchmark::DoNotOptimize(bytes);
    floorNanos += std::chrono::duration<double, std::nano>(Clock::now() - begin).count();
    begin = Clock::now();
    // Runs after the floor has read the same files, so it finds them recently used.
    const auto page = collection.getOnlineList(1, 30);
    listNanos += std::chrono::duration<double, std::nano>(Clock::now() - begin).count();
    benchmark::DoNotOptimize(page.size());
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ms_per_call"] = listNanos / n / 1e6;
  state.counters["floor_ms"] = floorNanos / n / 1e6;
  // Both totals cover the same iterations, so their ratio equals the ratio of the means.
  state.counters["floor_ratio"] = listNanos / floorNanos;
}
BENCHMARK(BM_OnlineListFirstPage)->Unit(benchmark::kMillisecond);

void BM_TradeListenerRebuild(benchmark::State& state) {
  std::vector<core::trader::TradePtr> trades;
  for (int k = 0; k < kTrades; ++k) {
    auto misc = std::make_shared<core::trader::MiscMap>();
    misc->put("symbol", "BTCUSDT");
    misc->put("pricePrecision", "2");
    misc->put("tradeLog", "rsi crossed 30");
    trades.push_back(
        core::trader::Trade::TradeBuilder::createTrade()
            .withType(core::trader::Trade::BUY)
            .withStatus(k % 2 == 0 ? core::trader::Trade::ENTRY : core::trader::Trade::EXIT)
            .withPrice(27000 + k * 1.255)
            .withAmount(0.0125)
            .withPnl(k * 0.5)
            .withFee(0.011)
            .withMisc(misc)
            .withTradeBar(test_support::makeBar(1'704'103'200'000 + k * 300'000LL, util::minutes(5), 100, 101, 99, 100))
            .build());
  }
  double listenerNanos = 0, floorNanos = 0;
  for (auto _ : state) {
    auto begin = Clock::now();
    size_t length = 0;
    // Formats with two decimals, the same number as pricePrecision in the trade's misc map.
    for (const auto& trade : trades) length += util::formatFixed(trade->getPrice(), 2).size();
    benchmark::DoNotOptimize(length);
    floorNanos += std::chrono::duration<double, std::nano>(Clock::now() - begin).count();
    web::db::Online online;  // a record without points: every call converts the whole list
    begin = Clock::now();
    web::service::online::OnlineRunnable::updateTradePoints(online, trades, 2);
    listenerNanos += std::chrono::duration<double, std::nano>(Clock::now() - begin).count();
    benchmark::DoNotOptimize(online.tradePointCount());
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["us_per_call"] = listenerNanos / n / 1e3;
  state.counters["floor_us"] = floorNanos / n / 1e3;
  state.counters["floor_ratio"] = listenerNanos / floorNanos;
}
BENCHMARK(BM_TradeListenerRebuild)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
