// What the back-test benchmarks share: a year of five-minute bars
// (105,120) whose closes zigzag, the strategy's prepared answer for them
// (an entry about every 50 bars, alternating sides, exits inside the bars'
// usual range so that positions open and close all year), and the floor
// every such job has: the same answer decoded from its bytes in memory plus
// one bare walk of the bars reading high, low and close.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "core/backtest/back_test_grpc_bot.h"
#include "core/series/bar_series.h"

namespace wren::quarry::bench {

using BenchClock = std::chrono::steady_clock;

inline constexpr int kYearBars = 105'120;
inline constexpr int64_t kYearStart = 1'704'067'200'000;  // 2024-01-01 00:00 UTC

inline double secondsSince(BenchClock::time_point start) {
  return std::chrono::duration<double>(BenchClock::now() - start).count();
}

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Bar i opens at yearOpenOf(i); its high is 30 above, its low 30 below, its
// close 5 above.
inline double yearOpenOf(int i) { return 42'000 + (i % 200 < 100 ? i % 100 : 100 - i % 100) * 4.0; }
inline double yearCloseOf(int i) { return yearOpenOf(i) + 5; }

inline core::backtest::pb::GetTimeTravelResponse yearAnswer() {
  core::backtest::pb::GetTimeTravelResponse answer;
  for (int i = 0; i < kYearBars; ++i) {
    auto* signal = answer.add_signal();
    auto* metadata = answer.add_trademetadata();
    if (i % 50 != 0) continue;
    const double close = yearCloseOf(i);
    const bool buy = (i / 50) % 2 == 0;
    signal->set_isbuy(buy);
    signal->set_issell(!buy);
    metadata->set_amount(0.01);
    metadata->set_takeprofitprice(buy ? close + 60 : close - 60);
    metadata->set_takestoplossprice(buy ? close - 60 : close + 60);
    metadata->set_tradelog("entry");
  }
  return answer;
}

// The median of seven floor measurements.
inline double measureFloorSeconds(const std::string& answerBytes, const core::series::BarSeries& bars) {
  std::vector<double> runs;
  for (int r = 0; r < 7; ++r) {
    const auto start = BenchClock::now();
    core::backtest::pb::GetTimeTravelResponse parsed;
    parsed.ParseFromString(answerBytes);
    double sum = 0;
    for (const core::series::Bar& bar : bars.getBarData()) sum += bar.highValue() - bar.lowValue() + bar.closeValue();
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(parsed);
    runs.push_back(secondsSince(start));
  }
  return median(runs);
}

}  // namespace wren::quarry::bench
