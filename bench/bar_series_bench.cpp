// Building a year of one-minute bars from decimal texts, and reading every
// bar's high, low and close as doubles. The floor of building is a bare
// std::from_chars of the same texts; the floor of reading is a walk over a
// plain array of the same doubles.
#include <benchmark/benchmark.h>

#include <charconv>
#include <string>
#include <vector>

#include "core/series/bar_series.h"

namespace {

using wren::quarry::core::series::Bar;
using wren::quarry::core::series::BarSeries;
using wren::quarry::core::series::Decimal;
namespace util = wren::quarry::util;

// Measures building a BarSeries from decimal texts and then scanning it, each against a simpler
// loop over the same data. texts() makes the input once and keeps it, so buildSeries() and
// parseAllTexts() read identical strings. The benchmarks time their own work with steady_clock and
// report the mean per bar, while secondsPerRun() gives the floor as the fastest of several runs.
constexpr int kBars = 525'600;

struct Texts {
  std::vector<std::string> open, high, low, close, volume;
};

const Texts& texts() {
  static const Texts t = [] {
    Texts out;
    double price = 42000.0;
    for (int i = 0; i < kBars; ++i) {
      // The cast is needed because i * 7919 reaches about 4.16 billion, beyond a 32-bit int. The
      // steps start at -1.00, 0.19, -0.62 and repeat every 200 bars with a net change of -1.00, so
      // the price drifts down by about 2,628 over the year and stays far above zero.
      price += (static_cast<int64_t>(i) * 7919 % 200 - 100) / 100.0;
      auto text = [](double v) {
        // The fraction is 10 plus a remainder below 90, so it has two digits without padding. It
        // is not the cents of v: 41999.0 becomes "41999.60".
        return std::to_string(static_cast<int64_t>(v * 100) / 100) + "." +
               std::to_string(10 + static_cast<int64_t>(v * 100) % 90);
      };
      out.open.push_back(text(price));
      out.high.push_back(text(price + 5.5));
      out.low.push_back(text(price - 4.25));
      out.close.push_back(text(price + 1));
      out.volume.push_back(std::to_string(i % 1000) + ".123");
    }
    return out;
  }();
  return t;
}

BarSeries buildSeries() {
  const Texts& t = texts();
  std::vector<Bar> bars;
  bars.reserve(kBars);
  for (int i = 0; i < kBars; ++i) {
    // The long long factor keeps the product in 64 bits, since the last bar's time is about 31.5
    // billion milliseconds. The first bar gets 60,000, one minute after the epoch.
    bars.emplace_back(util::minutes(1), util::fromEpochMillis((i + 1) * 60'000LL), Decimal::fromText(t.open[i]),
                      Decimal::fromText(t.high[i]), Decimal::fromText(t.low[i]), Decimal::fromText(t.close[i]),
                      Decimal::fromText(t.volume[i]));
  }
  return BarSeries(std::move(bars));
}

double parseAllTexts() {
  const Texts& t = texts();
  double sum = 0;
  auto parse = [](const std::string& s) {
    // A text that does not parse would leave v at 0. The sum is returned so that the parsing
    // cannot be optimized away.
    double v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
  };
  for (int i = 0; i < kBars; ++i) {
    sum += parse(t.open[i]) + parse(t.high[i]) + parse(t.low[i]) + parse(t.close[i]) + parse(t.volume[i]);
  }
  return sum;
}

template <typename F>
double secondsPerRun(F&& f, int runs = 3) {
  // Other load can only add time, so the fastest run is kept. The start value is larger than any
  // real timing.
  double best = 1e30;
  for (int r = 0; r < runs; ++r) {
    const auto start = std::chrono::steady_clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

void BM_BuildSeriesFromTexts(benchmark::State& state) {
  // Makes the texts now, so that their creation does not fall into the first floor run.
  texts();
  const double floor = secondsPerRun([] { benchmark::DoNotOptimize(parseAllTexts()); });
  double total = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    BarSeries series = buildSeries();
    benchmark::DoNotOptimize(series);
    // Read before the series goes out of scope, so the counters leave out its destruction, though
    // the library's own time per iteration includes it.
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++runs;
  }
  state.counters["ns_per_bar"] = total / runs / kBars * 1e9;
  state.counters["floor_ns_per_bar"] = floor / kBars * 1e9;
  state.counters["floor_ratio"] = (total / runs) / floor;
}
BENCHMARK(BM_BuildSeriesFromTexts)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReadHighLowClose(benchmark::State& state) {
  const BarSeries series = buildSeries();
  std::vector<double> plain;
  for (const Bar& b : series.getBarData()) {
    plain.push_back(b.highValue());
    plain.push_back(b.lowValue());
    plain.push_back(b.closeValue());
  }
  const double floor = secondsPerRun(
      [&] {
        double sum = 0;
        // The array holds high, low and close in turn, hence the step of 3. The sum is the same
        // one the series loop computes, so only the access differs.
        for (size_t i = 0; i < plain.size(); i += 3) sum += plain[i] - plain[i + 1] + plain[i + 2];
        benchmark::DoNotOptimize(sum);
      },
      20);
  double total = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    double sum = 0;
    // The end index is itself a valid bar, so the loop includes it.
    for (int32_t i = series.getBeginIndex(); i <= series.getEndIndex(); ++i) {
      const Bar& bar = series.getBar(i);
      sum += bar.highValue() - bar.lowValue() + bar.closeValue();
    }
    benchmark::DoNotOptimize(sum);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++runs;
  }
  state.counters["ns_per_bar"] = total / runs / kBars * 1e9;
  state.counters["floor_ns_per_bar"] = floor / kBars * 1e9;
  state.counters["floor_ratio"] = (total / runs) / floor;
}
BENCHMARK(BM_ReadHighLowClose)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
