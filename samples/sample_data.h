// The sample data set: a few months of five-minute bars from a fixed-seed
// price walk (drifting regimes of a few days with noise around them) and the
// one-hour bars made from them, as CSV files the system reads with a
// header: openTime,open,high,low,close,volume,endTime (epoch milliseconds in
// UTC; every bar ends exactly one period after it opens). The same options
// always give the same bytes. Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "util/file_store.h"

namespace wren::quarry::samples {

inline constexpr const char* kFiveMinuteFile = "sample-5m.csv";
inline constexpr const char* kHourFile = "sample-1h.csv";
inline constexpr int64_t kFiveMinuteMillis = 300'000;
inline constexpr int64_t kHourMillis = 3'600'000;

struct SampleDataOptions {
  int64_t startMillis = 1'704'067'200'000;  // 2024-01-01 00:00 UTC
  int days = 91;
  uint64_t seed = 20240101;
  int64_t startPriceCents = 4'200'000;  // 42000.00
};

// Prices in cents and volumes in thousandths, so the text is exact.
struct SampleBar {
  int64_t openTime = 0;
  int64_t endTime = 0;
  int64_t open = 0;
  int64_t high = 0;
  int64_t low = 0;
  int64_t close = 0;
  int64_t volume = 0;
};

std::vector<SampleBar> fiveMinuteBars(const SampleDataOptions& options);
// Every `count` consecutive bars as one: first open, highest high, lowest
// low, last close, summed volume; a short tail is left out.
std::vector<SampleBar> mergedBars(const std::vector<SampleBar>& bars, int count);
std::string toCsv(const std::vector<SampleBar>& bars);

// Writes both files into the store's root (each replaced whole, atomically).
void writeSampleData(const util::FileStore& folder, const SampleDataOptions& options = SampleDataOptions());

}  // namespace wren::quarry::samples
