// Loading a year of one-minute candles from the day files through
// BinanceExtractor::getCandles, against the floor of reading the same files'
// bytes. The base addresses point at a closed local port: every day has its
// file, so no request is ever made (a failed day would show as missing bars).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/data/binance_extractor.h"
#include "core/data/date_time_util.h"
#include "util/file_store.h"

namespace {

namespace fs = std::filesystem;
using namespace wren::quarry;
using core::data::BinanceExtractor;
using core::data::DateTimeUtil;
using core::data::ExchangeCandle;
using core::series::Decimal;

// Writes a year of synthetic candles as one file per day, then compares loading them through the
// extractor with reading their raw bytes. year() does the setup once, on first use, and keeps the
// paths, the byte count and the floor time for both benchmarks. The extractor gets the same folder
// and must find each file under the name the setup gave it, so symbol, interval and dates have to
// agree on both sides.
constexpr int kDays = 365;
constexpr int kMinutesPerDay = 1440;
constexpr const char* kSymbol = "BTCUSDT";
constexpr const char* kStart = "2023-01-01";
// The end date is not part of the range: 2023-01-01 up to this day is 365 days, which the bar
// count check relies on.
constexpr const char* kEnd = "2024-01-01";
constexpr const char* kNowhere = "http://127.0.0.1:1";

// Rounds to the nearest multiple of unit, which must not be zero: 16503.27 with unit 0.1 gives
// 165033 units, about 16503.3.
double roundTo(double value, double unit) { return std::round(value / unit) * unit; }

struct Year {
  fs::path home;  // the data folder of the run, removed at exit
  std::vector<std::string> paths;
  uint64_t bytes = 0;
  double floorSeconds = 0;
};

// Reads every file into one reused buffer: the least work any loader needs.
uint64_t readAllBytes(const std::vector<std::string>& paths, std::vector<char>& buffer) {
  uint64_t total = 0;
  for (const std::string& path : paths) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    // Stops the program, because a skipped file would make the floor look faster than it is.
    if (file == nullptr) std::abort();
    // fread returns 0 at the end of the file, which ends the loop. The buffer must not be empty,
    // or nothing would be read.
    for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), file)) > 0;) total += n;
    std::fclose(file);
  }
  return total;
}

const Year& year() {
  static const Year data = [] {
    Year y;
    std::string home = (fs::temp_directory_path() / "quarry-bench-home-XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, so it needs a writable string, and home
    // holds the real folder name only after this call.
    if (mkdtemp(home.data()) == nullptr) std::abort();
    y.home = home;
    std::atexit([] { fs::remove_all(year().home); });

    // The fixed seed gives the same candles on each run with the same standard library.
    std::mt19937_64 random(42);
    std::normal_distribution<double> step(0.0, 8.0);
    std::uniform_real_distribution<double> volume(0.5, 400.0);
    double price = 16500.0;
    const int64_t first = DateTimeUtil::startOfDayMillis(DateTimeUtil::parseDate(kStart));
    for (int d = 0; d < kDays; ++d) {
      // Computed in 64 bits, since 25 days of milliseconds already exceed a 32-bit int.
      const int64_t dayStart = first + int64_t{d} * 86'400'000;
      std::vector<ExchangeCandle> candles(kMinutesPerDay);
      for (int m = 0; m < kMinutesPerDay; ++m) {
        ExchangeCandle& c = candles[static_cast<size_t>(m)];
        const double open = roundTo(price, 0.1);
        // The unrounded price carries over from minute to minute and across days, so each open
        // equals the close before it. The lower bound of 100 keeps the lows, 2.9 below the smaller
        // of open and close, above zero.
        price = std::max(100.0, price + step(random));
        const double close = roundTo(price, 0.1);
        const double vol = roundTo(volume(random), 0.001);
        c.openTime = dayStart + int64_t{m} * 60'000;
        c.open = Decimal::fromDouble(open);
        c.high = Decimal::fromDouble(roundTo(std::max(open, close) + 3.7, 0.1));
        c.low = Decimal::fromDouble(roundTo(std::min(open, close) - 2.9, 0.1));
        c.close = Decimal::fromDouble(close);
        c.volume = Decimal::fromDouble(vol);
        // The last millisecond before the next candle opens.
        c.closeTime = c.openTime + 59'999;
        c.quoteAssetVolume = Decimal::fromDouble(roundTo(vol * close, 0.00001));
        c.numTrades = 100 + m % 5000;
        c.takerBuyBaseAssetVolume = Decimal::fromDouble(roundTo(vol / 2, 0.001));
        c.takerBuyQuoteAssetVolume = Decimal::fromDouble(roundTo(vol / 2 * close, 0.00001));
      }
      // The extractor's own naming function is used so that getCandles finds the file. The "1m"
      // here has to match the util::minutes(1) asked for later.
      const std::string name = BinanceExtractor::cacheName(kSymbol, "1m", DateTimeUtil::toDateStr(dayStart));
      const util::FileStore files(y.home);
      files.writeAtomically(name, core::data::dayFileText(candles));
      y.paths.push_back(files.pathOf(name).string());
    }

    std::vector<char> buffer(1 << 20);
    // The fastest of five passes becomes the floor. The files were just written, so the reads
    // probably come from the system's file cache.
    y.floorSeconds = 1e9;
    for (int run = 0; run < 5; ++run) {
      const auto t0 = std::chrono::steady_clock::now();
      y.bytes = readAllBytes(y.paths, buffer);
      y.floorSeconds =
          std::min(y.floorSeconds, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return y;
  }();
  return data;
}

void BM_ReadDayFileBytes(benchmark::State& state) {
  const Year& y = year();
  std::vector<char> buffer(1 << 20);
  for (auto _ : state) benchmark::DoNotOptimize(readAllBytes(y.paths, buffer));
  state.counters["MB"] = static_cast<double>(y.bytes) / 1e6;
}
BENCHMARK(BM_ReadDayFileBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GetCandlesFromDayFiles(benchmark::State& state) {
  const Year& y = year();
  double total = 0;
  for (auto _ : state) {
    // A fresh memory each time, so every day is read from its file.
    auto memory = std::make_shared<BinanceExtractor::SharedState>();
    BinanceExtractor extractor(util::FileStore(y.home), kNowhere, kNowhere, util::ThreadSleeper::instance(), memory);
    const auto t0 = std::chrono::steady_clock::now();
    const core::data::BarList bars = extractor.getCandles(kSymbol, kStart, kEnd, util::minutes(1));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // A full load is 365 * 1440 = 525,600 bars.
    if (bars->size() != static_cast<size_t>(kDays) * kMinutesPerDay) {
      state.SkipWithError("days are missing: a day file was not read");
      return;
    }
    // With UseManualTime only this value counts, so creating the extractor and freeing the bars
    // stay out of the result.
    state.SetIterationTime(seconds);
    total += seconds;
  }
  state.counters["floor_ms"] = y.floorSeconds * 1e3;
  state.counters["floor_ratio"] = total / static_cast<double>(state.iterations()) / y.floorSeconds;
}
BENCHMARK(BM_GetCandlesFromDayFiles)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
