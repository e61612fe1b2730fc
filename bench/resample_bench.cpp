// Re-sampling one year of one-minute bars to the twelve periods of the
// dominance index, one period per thread as the back-test data preparation
// does (the one-minute entry being the prepared series itself). The floor is
// one plain pass over the same bars, reading every price.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "core/data/construct_bar_series.h"
#include "support/bar_fixtures.h"

namespace {

using wren::quarry::core::data::ConstructBarSeries;
using wren::quarry::core::series::Bar;
using wren::quarry::core::series::BarSeries;
using wren::quarry::core::series::SeriesPtr;
namespace util = wren::quarry::util;

constexpr int64_t kYearOfMinutes = 525'600;
const std::vector<int64_t> kPeriods = {1, 3, 5, 15, 30, 60, 120, 240, 360, 480, 720, 1440};

// A random walk of prices with two decimals, volumes with three.
const std::vector<Bar>& yearOfMinuteBars() {
  static const std::vector<Bar> bars = [] {
    std::vector<Bar> out;
    out.reserve(kYearOfMinutes);
    uint64_t seed = 42;
    auto next = [&seed] {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      return static_cast<int64_t>(seed >> 33);
    };
    int64_t cents = 4'300'000;
    // v / 10^decimals written with its decimals, v >= 0.
    auto text = [](int64_t v, int decimals) {
      int64_t unit = 1;
      for (int d = 0; d < decimals; ++d) unit *= 10;
      std::string fraction = std::to_string(unit + v % unit).substr(1);
      return std::to_string(v / unit) + "." + fraction;
    };
    const int64_t start = 1'672'531'200'000;  // 2023-01-01 UTC
    for (int64_t i = 0; i < kYearOfMinutes; ++i) {
      const int64_t open = cents;
      const int64_t close = std::max<int64_t>(100, open + next() % 2001 - 1000);
      const int64_t high = std::max(open, close) + next() % 500;
      const int64_t low = std::max<int64_t>(1, std::min(open, close) - next() % 500);
      out.push_back(wren::quarry::test_support::makeBar(start + i * 60'000, util::minutes(1), text(open, 2),
                                                        text(high, 2), text(low, 2), text(close, 2),
                                                        text(1000 + next() % 100'000, 3)));
      cents = close;
    }
    return out;
  }();
  return bars;
}

double plainPass(const std::vector<Bar>& bars) {
  double high = 0, low = 1e300, close = 0, volume = 0;
  for (const Bar& bar : bars) {
    high = std::max(high, bar.highValue());
    low = std::min(low, bar.lowValue());
    close += bar.closeValue() + bar.openValue();
    volume += bar.volumeValue();
  }
  return high + low + close + volume;
}

// Seconds of one plain pass: the best of a few, measured once.
double floorSeconds() {
  static const double seconds = [] {
    const std::vector<Bar>& bars = yearOfMinuteBars();
    double best = 1e9;
    for (int run = 0; run < 20; ++run) {
      const auto t0 = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(plainPass(bars));
      best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
  }();
  return seconds;
}

void BM_PlainPassFloor(benchmark::State& state) {
  const std::vector<Bar>& bars = yearOfMinuteBars();
  for (auto _ : state) benchmark::DoNotOptimize(plainPass(bars));
  state.counters["bars"] = static_cast<double>(bars.size());
}
BENCHMARK(BM_PlainPassFloor)->Unit(benchmark::kMillisecond);

// As the back-test preparation does it: on the prepared one-minute series,
// whose own period is that series itself (shared, not copied).
template <bool kParallel>
void BM_ResampleTwelvePeriods(benchmark::State& state) {
  static const SeriesPtr series = std::make_shared<const BarSeries>(yearOfMinuteBars());
  const double floor = floorSeconds();
  double total = 0;
  size_t outputBars = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    outputBars = 0;
    if constexpr (kParallel) {
      std::vector<std::future<SeriesPtr>> jobs;
      for (const int64_t p : kPeriods) {
        jobs.push_back(std::async(std::launch::async,
                                  [p] { return ConstructBarSeries::resampleSeries(series, util::minutes(p)); }));
      }
      for (auto& job : jobs) outputBars += job.get()->getBarData().size();
    } else {
      for (const int64_t p : kPeriods) {
        outputBars += ConstructBarSeries::resampleSeries(series, util::minutes(p))->getBarData().size();
      }
    }
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["output_bars"] = static_cast<double>(outputBars);
  state.counters["floor_ms"] = floor * 1e3;
  state.counters["floor_ratio"] = total / static_cast<double>(state.iterations()) / floor;
}
BENCHMARK(BM_ResampleTwelvePeriods<true>)
    ->Name("BM_ResampleTwelvePeriods/parallel")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResampleTwelvePeriods<false>)
    ->Name("BM_ResampleTwelvePeriods/sequential")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// One period alone on the plain list, to see which thread bounds the parallel
// run; period 1 is the full copy of the list (bounded by mapping fresh memory).
void BM_ResampleOnePeriod(benchmark::State& state) {
  const std::vector<Bar>& bars = yearOfMinuteBars();
  const util::Duration target = util::minutes(state.range(0));
  const double floor = floorSeconds();
  double total = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(ConstructBarSeries::covertToBarsWithNewDuration(bars, target).size());
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["floor_ratio"] = total / static_cast<double>(state.iterations()) / floor;
}
BENCHMARK(BM_ResampleOnePeriod)->Arg(1)->Arg(3)->Arg(60)->Arg(1440)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
