// The fixture of the Binance extractor's tests: a fake exchange on a local
// port, a data folder emptied before each test, a manual clock at noon UTC of
// 2025-01-01, a recording sleeper and the captured log lines, with helpers
// that build archive days and day files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/data/binance_extractor.h"
#include "core/data/date_time_util.h"
#include "support/fake_exchange.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/temp_folder.h"

namespace wren::quarry::core::data::binance_test {

namespace fs = std::filesystem;
using series::Decimal;
using test_support::FakeExchange;
using test_support::FakeFailure;
using test_support::LogCapture;

inline constexpr int64_t kMinute = 60'000;
inline const util::Duration kOneMinute = util::minutes(1);

inline int64_t dayStart(const std::string& day) { return DateTimeUtil::startOfDayMillis(DateTimeUtil::parseDate(day)); }

// The data folder of these tests, emptied before each.
inline const test_support::TempFolder& dataFolder() {
  static const test_support::TempFolder folder("quarry-binance");
  return folder;
}
inline const util::FileStore& dataFiles() {
  static const util::FileStore store = dataFolder().store();
  return store;
}

inline std::string dataFilePath(const std::string& name) { return dataFiles().pathOf(name).string(); }

inline std::string dayFilePath(const std::string& symbol, const std::string& day) {
  return dataFilePath(BinanceExtractor::cacheName(symbol, "1m", day));
}

inline std::string archiveZip(const std::string& symbol, const std::string& day, bool header = true,
                              int minutes = 1440) {
  return test_support::makeZip(symbol + "-1m-" + day + ".csv",
                               test_support::archiveCsv(dayStart(day), minutes, header));
}

inline std::vector<ExchangeCandle> minuteCandles(int64_t start, int count) {
  std::vector<ExchangeCandle> out;
  for (int i = 0; i < count; ++i) {
    ExchangeCandle c;
    c.openTime = start + i * kMinute;
    c.open = Decimal::fromText("42000.5");
    c.high = Decimal::fromText("42010.25");
    c.low = Decimal::fromText("41990.0");
    c.close = Decimal::fromText("42005.75");
    c.volume = Decimal::fromText("12.345");
    c.closeTime = c.openTime + kMinute - 1;
    out.push_back(c);
  }
  return out;
}

inline void writeDayFile(const std::string& symbol, const std::string& day) {
  dataFiles().writeAtomically(BinanceExtractor::cacheName(symbol, "1m", day),
                              dayFileText(minuteCandles(dayStart(day), 1440)));
}

// Bars one minute long, one per minute of [first, first + count minutes).
inline void expectMinutes(const std::vector<series::Bar>& bars, int64_t first, size_t count) {
  ASSERT_EQ(bars.size(), count);
  for (size_t i = 0; i < bars.size(); ++i) {
    ASSERT_EQ(util::toEpochMillis(bars[i].getBeginTime()), first + static_cast<int64_t>(i) * kMinute) << i;
    ASSERT_EQ(bars[i].getTimePeriod(), kOneMinute);
  }
}

class BinanceExtractorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dataFolder().path(), ec)) fs::remove_all(entry.path(), ec);
  }

  BarList candles(const std::string& symbol, const std::string& start, const std::string& end) {
    return extractor->getCandles(symbol, start, end, kOneMinute);
  }

  // The same process-wide memory as a fresh process would have.
  void forgetMemory() {
    state = std::make_shared<BinanceExtractor::SharedState>(clock);
    extractor = std::make_unique<BinanceExtractor>(dataFiles(), exchange.baseUrl(), exchange.baseUrl(), sleeper, state);
  }

  FakeExchange exchange;
  // Noon UTC of 2025-01-01: the days the tests ask for have all begun.
  test_support::ManualClock clock{util::fromEpochMillis(1'735'732'800'000)};
  test_support::RecordingSleeper sleeper;
  std::shared_ptr<BinanceExtractor::SharedState> state = std::make_shared<BinanceExtractor::SharedState>(clock);
  std::unique_ptr<BinanceExtractor> extractor =
      std::make_unique<BinanceExtractor>(dataFiles(), exchange.baseUrl(), exchange.baseUrl(), sleeper, state);
  LogCapture logs;
};

}  // namespace wren::quarry::core::data::binance_test
