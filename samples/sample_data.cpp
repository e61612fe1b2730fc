/*
 * Generates a repeatable random price walk, merges its bars into longer ones and writes both lists
 * as CSV. Every random number comes from one seeded engine inside the walk, and each bar opens at
 * the close before it, so a bar depends on all draws made earlier. Prices and volumes stay
 * integers until they are turned into text, which keeps rounding out of the merging and the files.
 */
#include "samples/sample_data.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace wren::quarry::samples {
namespace {

// Only the engine's own output, which the standard fixes bit for bit: the
// library's distributions differ between implementations.
class Walk {
 public:
  explicit Walk(uint64_t seed) : engine_(seed) {}
  // Uniform in [0, 1).
  double uniform() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }
  // Near-normal, mean 0 and deviation 1 (sum of twelve uniforms).
  double normal() {
    // A uniform draw has mean 1/2 and variance 1/12, so twelve of them sum to mean 6 and variance
    // 1. The result cannot leave the range from -6 to 6.
    double sum = 0;
    for (int i = 0; i < 12; ++i) sum += uniform();
    return sum - 6;
  }

 private:
  std::mt19937_64 engine_;
};

// Expects an amount that is not negative: 4'200'005 becomes 42000.05.
std::string money(int64_t cents) {
  std::string text = std::to_string(cents / 100) + ".";
  const int64_t rest = cents % 100;
  if (rest < 10) text += "0";
  return text + std::to_string(rest);
}

// The remainder is padded to three digits: 12'045 becomes 12.045, where the bare remainder would
// give 12.45.
std::string thousandths(int64_t value) {
  std::string text = std::to_string(value / 1000) + ".";
  const std::string rest = std::to_string(value % 1000);
  return text + std::string(3 - rest.size(), '0') + rest;
}

}  // namespace

std::vector<SampleBar> fiveMinuteBars(const SampleDataOptions& options) {
  constexpr double kNoise = 0.0016;  // per bar, about 2.7 % a day
  constexpr int kBarsPerDay = 288;
  // The draws stand in separate statements, so their order is fixed. Adding, removing or swapping
  // one changes the bars that follow, and with them the files' bytes.
  Walk walk(options.seed);
  std::vector<SampleBar> bars;
  bars.reserve(static_cast<size_t>(options.days) * kBarsPerDay);
  int64_t price = options.startPriceCents;
  double drift = 0;
  int regimeLeft = 0;
  for (int i = 0; i < options.days * kBarsPerDay; ++i) {
    if (regimeLeft == 0) {
      // A new trend of one to five days, up to about ±3 % a day.
      regimeLeft = kBarsPerDay * (1 + static_cast<int>(walk.uniform() * 5));
      drift = (walk.uniform() * 2 - 1) * 0.0001;
    }
    --regimeLeft;
    SampleBar bar;
    bar.openTime = options.startMillis + i * kFiveMinuteMillis;
    bar.endTime = bar.openTime + kFiveMinuteMillis;
    bar.open = price;
    const double step = drift + kNoise * walk.normal();
    // The floor of 100 cents keeps the walk from reaching zero, where a price multiplied by any
    // step would stay.
    bar.close = std::max<int64_t>(100, std::llround(static_cast<double>(price) * (1 + step)));
    const double wick = kNoise * 0.5 * static_cast<double>(price);
    bar.high = std::max(bar.open, bar.close) + std::llround(std::fabs(walk.normal()) * wick);
    bar.low = std::max<int64_t>(1, std::min(bar.open, bar.close) - std::llround(std::fabs(walk.normal()) * wick));
    // Busier when the price moves.
    bar.volume = std::llround((20 + 80 * walk.uniform()) * (1 + std::fabs(step) / kNoise) * 1000);
    bars.push_back(bar);
    price = bar.close;
  }
  return bars;
}

std::vector<SampleBar> mergedBars(const std::vector<SampleBar>& bars, int count) {
  std::vector<SampleBar> merged;
  // The count is tested first because a step of 0 would never advance. With 25 bars and a count of
  // 12, groups start at 0 and 12, and the last bar is dropped.
  for (size_t first = 0; count > 0 && first + count <= bars.size(); first += count) {
    SampleBar bar = bars[first];
    for (size_t i = first + 1; i < first + count; ++i) {
      bar.high = std::max(bar.high, bars[i].high);
      bar.low = std::min(bar.low, bars[i].low);
      bar.volume += bars[i].volume;
    }
    bar.close = bars[first + count - 1].close;
    bar.endTime = bars[first + count - 1].endTime;
    merged.push_back(bar);
  }
  return merged;
}

std::string toCsv(const std::vector<SampleBar>& bars) {
  std::string text = "openTime,open,high,low,close,volume,endTime\n";
  for (const SampleBar& bar : bars) {
    text += std::to_string(bar.openTime) + "," + money(bar.open) + "," + money(bar.high) + "," + money(bar.low) + "," +
            money(bar.close) + "," + thousandths(bar.volume) + "," + std::to_string(bar.endTime) + "\n";
  }
  return text;
}

void writeSampleData(const util::FileStore& folder, const SampleDataOptions& options) {
  const std::vector<SampleBar> bars = fiveMinuteBars(options);
  folder.writeAtomically(kFiveMinuteFile, toCsv(bars));
  // Merged from the same list in memory, 12 bars to the hour, so the two files agree with each
  // other.
  folder.writeAtomically(kHourFile, toCsv(mergedBars(bars, static_cast<int>(kHourMillis / kFiveMinuteMillis))));
}

}  // namespace wren::quarry::samples
