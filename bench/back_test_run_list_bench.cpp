// The run list of a back-test with 10,000 run summaries in one file, sorted by
// profit and cut to its first page of 30 (what the run page asks for), against
// the floor: reading the file's bytes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <string>

#include "support/temp_folder.h"
#include "util/file_store.h"
#include "web/db/back_test_collection.h"

namespace {

using namespace wren::quarry;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 10'000;
constexpr const char* kIdent = "rsi_binance_future_BTCUSDT_2024-01-01_2024-12-31_2025-01-01-10-00";

// Summaries with every statistic filled, the same on every run.
void writeRuns(const web::db::BackTestCollection& collection) {
  // The fixed seed makes the values repeatable. They are drawn in the order of the setters below,
  // so a draw added or moved changes every value after it.
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> value(-1000, 1000);
  std::uniform_int_distribution<int> count(0, 500);
  for (int i = 0; i < kRuns; ++i) {
    web::db::BackTestRun run;
    run.setIdent(kIdent);
    // The pair is different for each run, 100 lengths by 100 thresholds: run 1,234 gets length 34
    // and threshold 12. The id below is built from the same two numbers.
    run.setConfig(web::json::TextMap{{"length", std::to_string(i % 100)}, {"threshold", std::to_string(i / 100)}});
    run.setId(std::string(kIdent) + "_length=" + std::to_string(i % 100) + "_threshold=" + std::to_string(i / 100));
    run.setDone(true);
    // Positions step by the same 4,000 that is set as the length, so the pieces lie end to end:
    // run 2 starts at 8,000, where run 1 ends.
    run.setPosition(i * 4000LL);
    run.setLen(4000);
    // The list is sorted by this value. Random profits leave the file unsorted, so the sort has
    // real work to do.
    run.setProfit(value(random));
    run.setFee(value(random));
    run.setPnl(value(random));
    run.setNumLoss(count(random));
    run.setNumWin(count(random));
    run.setTotalTrade(count(random));
    run.setWinLossTradeRatio(count(random));
    run.setMaximumWinTrade(value(random));
    run.setMaximumLossTrade(value(random));
    run.setWinStreak(count(random));
    run.setLossStreak(count(random));
    run.setDrawDownVal(value(random));
    // Divided by 1,000 to bring the draw from -1000 to 1000 down to -1 to 1.
    run.setDrawDownPer(value(random) / 1000);
    run.setRunUpVal(value(random));
    run.setRunUpPer(value(random) / 1000);
    run.setGrossProfit(value(random));
    run.setGrossLoss(value(random));
    run.setNetProfit(value(random));
    run.setAvgProfit(value(random));
    run.setAvgLoss(value(random));
    run.setProfitFactor(value(random));
    run.setPayoffRatio(value(random));
    run.setExpectedPayoff(value(random));
    run.setMaxLossStreak(count(random));
    run.setAvgLossStreak(value(random));
    run.setMaxWinStreak(count(random));
    run.setAvgWinStreak(value(random));
    run.setAvgHoldingHours(value(random));
    run.setAvgHoldingWinningHours(value(random));
    run.setAvgHoldingLosingHours(value(random));
    run.setWinRate(value(random));
    run.setLossRate(value(random));
    run.setStdProfit(value(random));
    run.setStdLoss(value(random));
    run.setAvgProfitability(value(random));
    run.setProfitToDrawdownRatio(value(random));
    run.setExpectancy(value(random));
    collection.saveBackTestRun(run);
  }
}

void BM_RunListFirstPage(benchmark::State& state) {
  test_support::TempFolder folder("quarry-bench");
  const web::db::BackTestCollection collection(folder.store(), [](const std::string&) { return false; });
  writeRuns(collection);
  // A second view of the same folder, so that the floor can read the raw bytes without going
  // through the collection.
  const util::FileStore store = folder.store();
  // Has to name the file the collection wrote for kIdent, as both the floor and file_MB are taken
  // from it.
  const std::string file = std::string("backtestrun/") + kIdent + ".btr";
  double listNanos = 0, floorNanos = 0;
  for (auto _ : state) {
    auto begin = Clock::now();
    // Floor and list call are timed in turn within each iteration, so both meet the same load of
    // the machine. Having just been read, the file is likely to be in the page cache for the list
    // call.
    benchmark::DoNotOptimize(store.read(file).size());
    floorNanos += std::chrono::duration<double, std::nano>(Clock::now() - begin).count();
    begin = Clock::now();
    const auto answer = collection.getBackTestRun(kIdent, "profit-", 1, 30);
    listNanos += std::chrono::duration<double, std::nano>(Clock::now() - begin).count();
    benchmark::DoNotOptimize(answer.getTotalBackTestRun());
  }
  const double n = static_cast<double>(state.iterations());
  // Total nanoseconds over the iterations, then to milliseconds: 1e9 ns in 50 iterations are 20
  // ms. The ratio below needs no such step, since n cancels out.
  state.counters["ms_per_call"] = listNanos / n / 1e6;
  state.counters["floor_ms"] = floorNanos / n / 1e6;
  state.counters["floor_ratio"] = listNanos / floorNanos;
  state.counters["file_MB"] = static_cast<double>(*store.size(file)) / 1e6;
}
// The library's own time column covers the floor read and the list call together; ms_per_call is
// the list alone. With no fixed iteration count the library may call the function several times,
// and each call writes the 10,000 runs again into a new folder.
BENCHMARK(BM_RunListFirstPage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
