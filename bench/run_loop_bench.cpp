// The back-test run loop over 1,000,000 one-minute bars with a bot that
// enters about every 50 bars (take-profit and stop-loss 0.2 % away), against
// the floor: a bare loop that reads the same bars' high, low and close.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "core/backtest/back_test_service.h"
#include "core/bot/base_bot.h"
#include "core/series/bar_series.h"
#include "domain/bot_config.h"
#include "domain/coin_info.h"

namespace {

using namespace wren::quarry;
using Clock = std::chrono::steady_clock;

constexpr int kBars = 1'000'000;
constexpr int kEntryEvery = 50;

// A random walk of one-minute bars, the same on every run.
std::shared_ptr<const core::series::BarSeries> makeSeries() {
  // The constant seed repeats the walk for one standard library only: the two distributions may
  // draw other numbers under another, so results such as closing_trades compare between builds
  // that use the same one.
  std::mt19937_64 random(42);
  std::normal_distribution<double> step(0, 0.0005);
  std::exponential_distribution<double> wick(4000);
  std::vector<core::series::Bar> bars;
  bars.reserve(kBars);
  const int64_t start = 1'704'067'200'000;  // 2024-01-01 UTC
  double open = 42000;
  for (int i = 0; i < kBars; ++i) {
    // Prices are rounded to cents: from an open of 42000 a step of 0.0005 gives a close of
    // 42021.00.
    const double close = std::round(open * (1 + step(random)) * 100) / 100;
    // An exponential draw is never negative and averages 1/4000, so the high stays at or above
    // both open and close, by about 10.5 on average at a price of 42000. The low mirrors this.
    const double high = std::round(std::max(open, close) * (1 + wick(random)) * 100) / 100;
    const double low = std::round(std::min(open, close) * (1 - wick(random)) * 100) / 100;
    // The index plus one gives the end of the minute: bar 0 gets start + 60,000. The LL suffix
    // keeps the product in 64 bits; a 32-bit int would overflow once i + 1 reaches 35,792.
    bars.push_back(core::series::Bar::fromDoubles(util::minutes(1), util::fromEpochMillis(start + (i + 1) * 60'000LL),
                                                  open, high, low, close, 10));
    open = close;
  }
  return std::make_shared<const core::series::BarSeries>(std::move(bars));
}

const std::shared_ptr<const core::series::BarSeries>& series() {
  static const auto s = makeSeries();
  return s;
}

// Asks to buy on every 50th bar with its take-profit and stop-loss 0.2 %
// from the bar's close.
class PeriodicBot : public core::bot::BaseBot {
 public:
  explicit PeriodicBot(std::shared_ptr<const core::series::BarSeries> bars) : bars_(std::move(bars)) {}
  void init(const core::bot::Params&) override {}
  // True for 0, 50, 100 and so on, which is 20,000 of the million indexes.
  bool isBuy(int32_t i) override { return i % kEntryEvery == 0; }
  bool isSell(int32_t) override { return false; }
  domain::TradeMetadata buy(int32_t i) override {
    // A close of 42000 puts the take-profit at 42084 and the stop-loss at 41916.
    const double close = bars_->getBar(i).closeValue();
    return domain::TradeMetadata(close, 1, close * 1.002, close * 0.998, "", 0);
  }
  domain::TradeMetadata sell(int32_t i) override { return buy(i); }

 private:
  std::shared_ptr<const core::series::BarSeries> bars_;
};

double floorPass() {
  double sum = 0;
  for (const core::series::Bar& bar : series()->getBarData()) {
    sum += bar.highValue() + bar.lowValue() + bar.closeValue();
  }
  return sum;
}

void BM_Floor(benchmark::State& state) {
  // Builds the shared series before the clock starts; otherwise the first timed pass would include
  // generating a million bars.
  series();
  double nanos = 0;
  for (auto _ : state) {
    const auto begin = Clock::now();
    benchmark::DoNotOptimize(floorPass());
    nanos += std::chrono::duration<double, std::nano>(Clock::now() - begin).count();
  }
  state.counters["ns_per_bar"] = nanos / (static_cast<double>(state.iterations()) * kBars);
  state.SetItemsProcessed(state.iterations() * kBars);
}
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond);

void BM_RunLoop(benchmark::State& state) {
  const auto bars = series();
  const auto coin = std::make_shared<const domain::CoinInfo>("BTCUSDT", 2, 3, 2);
  const auto config = std::make_shared<const domain::BotConfig>(0, false, 0, 1'000'000, 0.0002, 0.0004);
  double runNanos = 0, floorNanos = 0;
  int64_t trades = 0;
  for (auto _ : state) {
    // A floor pass next to every run, so that both see the same machine.
    auto begin = Clock::now();
    benchmark::DoNotOptimize(floorPass());
    floorNanos += std::chrono::duration<double, std::nano>(Clock::now() - begin).count();
    begin = Clock::now();
    // The service and the bot are built anew inside the timed stretch, so no run inherits state
    // from the one before and their set-up counts towards ns_per_bar.
    core::backtest::BackTestService run({}, bars, {}, {}, coin, config, std::make_shared<PeriodicBot>(bars));
    const core::result::ExitTradeData data = run.runTest();
    runNanos += std::chrono::duration<double, std::nano>(Clock::now() - begin).count();
    // Overwritten by each run, so the counter reports the last one.
    trades = data.getTotalTrade();
    benchmark::DoNotOptimize(data.getPnl());
  }
  const double barsRun = static_cast<double>(state.iterations()) * kBars;
  // Taken from the separate sums, because the benchmark's own iteration time covers the floor pass
  // as well as the run.
  state.counters["ns_per_bar"] = runNanos / barsRun;
  state.counters["floor_ns_per_bar"] = floorNanos / barsRun;
  state.counters["floor_ratio"] = runNanos / floorNanos;
  state.counters["closing_trades"] = static_cast<double>(trades);
  state.SetItemsProcessed(state.iterations() * kBars);
}
BENCHMARK(BM_RunLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
