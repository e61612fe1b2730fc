// One back-test combination over a year of five-minute bars (105,120): the
// bot's init (one GetTimeTravel over loopback, answered with 105,120 signals
// and trade parameters) plus the run loop. The floor is the least work the
// job needs: decoding the same answer's bytes in memory and one bare walk of
// the bars reading high, low and close.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "core/backtest/back_test_grpc_bot.h"
#include "core/backtest/back_test_grpc_client.h"
#include "core/backtest/back_test_service.h"
#include "support/fake_strategy_service.h"
#include "year_of_bars.h"

namespace {

namespace quarry = wren::quarry;
using quarry::bench::measureFloorSeconds;
using quarry::bench::secondsSince;
using quarry::bench::yearAnswer;
using quarry::core::backtest::BackTestGrpcBot;
using quarry::core::backtest::BackTestGrpcClient;
using quarry::core::backtest::BackTestService;
using quarry::core::backtest::pb::GetTimeTravelResponse;
using quarry::core::series::Bar;
using quarry::core::series::BarSeries;
using quarry::util::minutes;
using Clock = quarry::bench::BenchClock;

constexpr int kBars = quarry::bench::kYearBars;

// Builds the bars in memory, with no CSV or data service involved. The series is const and shared,
// so each run reads the same bars.
std::shared_ptr<const BarSeries> yearOfFiveMinuteBars() {
  std::vector<Bar> bars;
  bars.reserve(kBars);
  const auto start = quarry::util::fromEpochMillis(quarry::bench::kYearStart);
  for (int i = 0; i < kBars; ++i) {
    const double mid = quarry::bench::yearOpenOf(i);
    // The second argument is the bar's end, hence i + 1: bar 0 ends five minutes after the start
    // and bar 1 after ten.
    bars.push_back(Bar::fromDoubles(minutes(5), start + minutes(5 * (i + 1)), mid, mid + 30, mid - 30, mid + 5, 1));
  }
  return std::make_shared<const BarSeries>(std::move(bars));
}

// Members are built from top to bottom, so answerBytes can be made from the answer above it. The
// client is declared last and goes first at exit, while the fake service is still there.
struct Fixture {
  std::shared_ptr<const BarSeries> series = yearOfFiveMinuteBars();
  GetTimeTravelResponse answer = yearAnswer();
  // The encoded answer is kept so that the floor can decode it without a network call.
  std::string answerBytes = answer.SerializeAsString();
  quarry::test_support::FakeStrategyService fake{{.keepRequestBodies = false, .acceptIdlePings = true}};
  std::shared_ptr<const quarry::domain::CoinInfo> coin =
      std::make_shared<const quarry::domain::CoinInfo>("BTCUSDT", 2, 3, 1);
  std::shared_ptr<const quarry::domain::BotConfig> config =
      std::make_shared<const quarry::domain::BotConfig>(0, false, 50, 1'000'000, 0.0002, 0.0004);
  std::shared_ptr<const BackTestGrpcClient> client;

  Fixture() {
    fake.setDefaultTimeTravelAnswer(answer);
    client = std::make_shared<const BackTestGrpcClient>(fake.address());
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// Cached after the first call, so the floor row and the ratio below rest on one measurement.
double floorSeconds() {
  static const double floor = [] {
    Fixture& f = fixture();
    return measureFloorSeconds(f.answerBytes, *f.series);
  }();
  return floor;
}

void BM_FloorDecodeAnswerAndWalkBars(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(floorSeconds());
  state.counters["ms"] = floorSeconds() * 1e3;
}
BENCHMARK(BM_FloorDecodeAnswerAndWalkBars)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_OneCombinationInitAndRun(benchmark::State& state) {
  Fixture& f = fixture();
  const double floor = floorSeconds();
  std::vector<double> runs;
  size_t trades = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    // Built inside the timed span, because the bot's init is part of the cost measured. Service
    // and bot are new in each iteration, so every run starts from the same state. The id "bench"
    // is passed without a createBackTest call; the fake service's default answer serves it.
    BackTestService run({{"fast", "12"}}, f.series, {}, {}, f.coin, f.config,
                        std::make_shared<BackTestGrpcBot>(f.client, "bench"));
    const auto summary = run.runTest();
    // The clock is read before the trades are counted, which keeps the counting out of the result.
    const double seconds = secondsSince(start);
    trades = summary.getTrades().size();
    runs.push_back(seconds);
    state.SetIterationTime(seconds);
  }
  // Sorting puts the median of the seven runs at index 7 / 2 = 3, the fourth smallest, so a slow
  // first run does not shift it.
  std::sort(runs.begin(), runs.end());
  const double median = runs[runs.size() / 2];
  state.counters["ms"] = median * 1e3;
  state.counters["floor_ms"] = floor * 1e3;
  state.counters["floor_ratio"] = median / floor;
  // Taken from the last run. It shows that the signals led to trades; a zero would mean the loop
  // had less to do than intended.
  state.counters["trades"] = static_cast<double>(trades);
}
BENCHMARK(BM_OneCombinationInitAndRun)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
