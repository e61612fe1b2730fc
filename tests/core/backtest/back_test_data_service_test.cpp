/*
 * Checks how the service turns a request into a data set: where the bars come from, how gaps are
 * filled, which series are shared, and how long a finished set is reused. The first fixture runs
 * it on scripted market data whose recorded calls show whether a request was answered from the
 * cache. The second puts the real extractor behind it, talking to a fake exchange, to check the
 * requests that go out. Both use a clock set by hand, so expiry and the future need no waiting.
 */
#include "core/backtest/back_test_data_service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>

#include "core/data/binance_extractor.h"
#include "core/data/date_time_util.h"
#include "support/fake_exchange.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/temp_folder.h"
#include "util/errors.h"

namespace wren::quarry::core::backtest {
namespace {

using series::Bar;
using series::Decimal;
using util::Duration;
using util::minutes;

// Serves scripted coins, one-minute candles per symbol and CSV bars per path,
// and counts every question.
class CountingMarketData : public BackTestMarketData {
 public:
  // The order matters to the tests: BTCUSDT is at index 1, behind another coin, so a lookup that
  // simply took the first would be caught.
  CountingMarketData() {
    auto list = std::make_shared<std::vector<std::shared_ptr<const domain::CoinInfo>>>();
    list->push_back(std::make_shared<const domain::CoinInfo>("ETHUSDT", 0, 0, 2, 3, 2, std::vector<std::string>{}));
    list->push_back(std::make_shared<const domain::CoinInfo>("BTCUSDT", 0, 0, 1, 3, 1, std::vector<std::string>{}));
    coins = list;
  }

  // Hands out the shared list itself, so a test can compare a data set's coin with the list's by
  // pointer.
  data::CoinList getCoins() override {
    ++coinCalls;
    return coins;
  }

  data::BarList getCandles(const std::string& symbol, const std::string& startDate, const std::string& endDate,
                           Duration interval) override {
    // The service is given a thread pool, so the recorded calls are kept under the lock.
    std::lock_guard<std::mutex> lock(mutex);
    candleCalls.push_back(symbol + " " + startDate + " " + endDate + " " + std::to_string(interval.count()));
    auto bars = std::make_shared<std::vector<Bar>>();
    if (emptyRange) return bars;
    const int64_t start = data::DateTimeUtil::startOfDayMillis(data::DateTimeUtil::parseDate(startDate));
    const int64_t end = data::DateTimeUtil::startOfDayMillis(data::DateTimeUtil::parseDate(endDate));
    // The two kinds of series have separate gap sets, so a test can make holes in one and leave
    // the other whole.
    const std::set<int64_t>& gaps = symbol == "BTCDOMUSDT" ? dominanceGaps : coinGaps;
    // Counts minutes from the start day's midnight, the end day excluded: 2021-01-01 to 2021-01-03
    // gives m from 0 to 2879. The interval argument is only recorded; the bars are always of one
    // minute.
    for (int64_t m = 0; start + m * 60'000 < end; ++m) {
      if (gaps.count(m)) continue;
      // Prices cycle through 100 to 116, so neighbouring bars differ and a filled gap can be told
      // from a real candle.
      const double price = 100.0 + static_cast<double>(m % 17);
      // A bar carries its end time: minute 0 is stamped 60,000 ms after the start.
      bars->push_back(Bar::fromDoubles(minutes(1), util::fromEpochMillis(start + (m + 1) * 60'000), price, price + 1,
                                       price - 1, price + 0.5, 2.0));
    }
    return bars;
  }

  std::vector<Bar> readBarsFromCSV(const std::string& path) override {
    std::lock_guard<std::mutex> lock(mutex);
    csvReads.push_back(path);
    auto it = csvFiles.find(path);
    if (it == csvFiles.end()) throw std::runtime_error("Cannot read " + path);
    return it->second;
  }

  // Counts candle calls for the coin and the dominance index alike, so one request can add two.
  size_t downloads() {
    std::lock_guard<std::mutex> lock(mutex);
    return candleCalls.size();
  }

  data::CoinList coins;
  std::set<int64_t> coinGaps;
  std::set<int64_t> dominanceGaps;
  bool emptyRange = false;
  std::map<std::string, std::vector<Bar>> csvFiles;
  std::atomic<int> coinCalls{0};
  std::mutex mutex;
  std::vector<std::string> candleCalls;
  std::vector<std::string> csvReads;
};

// Bars of one length back to back, the first ending one period after 1,000,000 ms. Their values
// are all the same, since the CSV tests look at counts and periods only.
std::vector<Bar> csvBars(Duration period, int count) {
  std::vector<Bar> bars;
  for (int i = 0; i < count; ++i) {
    bars.push_back(
        Bar::fromDoubles(period, util::fromEpochMillis(1'000'000 + (i + 1) * period.count()), 1, 2, 0.5, 1.5, 3));
  }
  return bars;
}

class BackTestDataServiceTest : public ::testing::Test {
 protected:
  // The market and the clock are declared before the service, and so are ready when it is built
  // from them.
  BackTestDataServiceTest() : pool(4), service(market, pool, clock) {}

  // Two days of one-minute bars from `start` unless said otherwise.
  BackTestDataPtr prepare(const std::string& exchange, const std::string& start = "2021-01-01",
                          const std::string& coin = "BTCUSDT", const std::string& main = "1h",
                          std::vector<std::string> others = {"15m"}, double takerFee = 0.0004) {
    const auto day = data::DateTimeUtil::parseDate(start);
    // The end day is exclusive: a start of 2021-01-01 gives 2021-01-03, which makes 2880 minutes,
    // 48 one-hour bars or 12 four-hour bars.
    const std::string end = data::DateTimeUtil::formatDate(std::chrono::sys_days(day) + std::chrono::days(2));
    return service.BackTestDataFrom(start, end, coin, main, exchange, others,
                                    domain::BotConfig(0, false, 10, 1000.0, 0.0002, takerFee));
  }

  std::shared_ptr<CountingMarketData> market = std::make_shared<CountingMarketData>();
  test_support::ManualClock clock;
  util::ThreadPool pool;
  BackTestDataService service;
};

TEST_F(BackTestDataServiceTest, OnlyTheExactExchangeNameSelectsTheDownload) {
  // The interval texts double as file paths here: with any other exchange name the service passes
  // them to the CSV reader as they stand.
  market->csvFiles["1h"] = csvBars(minutes(60), 3);
  market->csvFiles["15m"] = csvBars(minutes(15), 3);
  const struct {
    const char* exchange;
    bool downloads;
  } cases[] = {{"binance_future", true}, {"Binance_future", false}, {"", false}, {"local", false}};
  for (const auto& c : cases) {
    // One market serves all the cases, so each is judged by what it adds to the counts.
    const size_t before = market->downloads();
    const size_t readsBefore = market->csvReads.size();
    prepare(c.exchange);
    EXPECT_EQ(market->downloads() > before, c.downloads) << c.exchange;
    EXPECT_EQ(market->csvReads.size() > readsBefore, !c.downloads) << c.exchange;
  }
}

TEST_F(BackTestDataServiceTest, CoinIsFoundWithoutRegardToCaseAndBarsAreAskedWithTheExchangeSymbol) {
  const BackTestDataPtr data = prepare("binance_future", "2021-01-01", "btcusdt");
  EXPECT_EQ(data->getCoinInfo(), (*market->coins)[1]);
  // A single one-minute download, 60000 being its interval in milliseconds, feeds both the 1h and
  // the 15m series. It is asked for as BTCUSDT although the caller wrote btcusdt.
  ASSERT_EQ(market->candleCalls.size(), 1u);
  EXPECT_EQ(market->candleCalls[0], "BTCUSDT 2021-01-01 2021-01-03 60000");
  EXPECT_EQ(data->getBotConfig()->getInitBar(), 10);
  // Caught by hand because the text matters too: it must name the coin as the caller spelled it.
  try {
    prepare("binance_future", "2021-01-01", "xyz");
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "xyz not found");
  }
}

TEST_F(BackTestDataServiceTest, DominanceIndexOnlyAfterItsFirstDay) {
  {
    // This capture ends with its block, so the warning expected here cannot be counted in the
    // second half of the test.
    test_support::LogCapture capture;
    const BackTestDataPtr data = prepare("binance_future", "2021-06-21");
    EXPECT_TRUE(data->getBtcDomBarSeries().empty());
    EXPECT_EQ(capture.messages("wren.quarry.core.backtest.BackTestDataService", spdlog::level::warn),
              std::vector<std::string>{"Not support BTCDOMUSDT for 2021-06-21 and before"});
    // Only the coin was downloaded; on 2021-06-21 the index is not even asked for.
    EXPECT_EQ(market->downloads(), 1u);
  }
  market->dominanceGaps = {5, 6};
  test_support::LogCapture capture;
  const BackTestDataPtr data = prepare("binance_future", "2021-06-22");
  EXPECT_TRUE(capture.messages("wren.quarry.core.backtest.BackTestDataService", spdlog::level::warn).empty());
  // One download is left from the first request; this one adds the coin's and then the index's,
  // which is why the index is at position 2. The comparison is a prefix test and leaves the
  // interval open.
  ASSERT_EQ(market->downloads(), 3u);
  EXPECT_EQ(market->candleCalls[2].rfind("BTCDOMUSDT 2021-06-22 2021-06-24", 0), 0u);
  std::vector<int64_t> keys;
  for (const auto& [interval, series] : data->getBtcDomBarSeries()) keys.push_back(util::wholeMinutes(interval));
  EXPECT_EQ(keys, (std::vector<int64_t>{1, 3, 5, 15, 30, 60, 120, 240, 360, 480, 720, 1440}));
  // The one-minute entry is the repaired series: two days of minutes, the gap filled.
  const auto& dom1m = data->getBtcDomBarSeries().at(minutes(1));
  // Minutes 5 and 6 were withheld, yet all 2880 bars are there. Bar 5 is one of the fillers, known
  // by its zero volume.
  EXPECT_EQ(dom1m->getBarCount(), 2 * 1440);
  EXPECT_EQ(dom1m->getBar(5).getVolume(), Decimal(0));
  EXPECT_EQ(data->getBtcDomBarSeries().at(minutes(1440))->getBarCount(), 2);
}

TEST_F(BackTestDataServiceTest, SeriesAreSharedWhereIntervalsMeet) {
  market->coinGaps = {3};
  const BackTestDataPtr same = prepare("binance_future", "2021-01-01", "BTCUSDT", "1h", {"1h", "1m"});
  // Compares pointers: a main interval that is also among the others must yield one series object,
  // not two equal ones.
  EXPECT_EQ(same->getBarSeries(), same->getOtherBarSeries().at(minutes(60)));
  // The one-minute entry is the repaired series itself.
  const auto& oneMinute = same->getOtherBarSeries().at(minutes(1));
  // The filler repeats the close before it: bar 2 closes at 102.5, and so does bar 3, where the
  // scripted candle would have closed at 103.5.
  EXPECT_EQ(oneMinute->getBar(3).getVolume(), Decimal(0));
  EXPECT_EQ(oneMinute->getBar(3).getClosePrice(), oneMinute->getBar(2).getClosePrice());

  const BackTestDataPtr apart = prepare("binance_future", "2021-01-01", "BTCUSDT", "1m", {"1m", "5m"});
  EXPECT_EQ(apart->getBarSeries(), apart->getOtherBarSeries().at(minutes(1)));
  // The others hold just what was asked for: a main interval of 1m does not add a 1m entry to
  // them.
  const BackTestDataPtr fresh = prepare("binance_future", "2021-01-01", "BTCUSDT", "1m", {"5m"});
  ASSERT_EQ(fresh->getOtherBarSeries().size(), 1u);
  EXPECT_NE(fresh->getBarSeries(), fresh->getOtherBarSeries().at(minutes(5)));
  EXPECT_EQ(fresh->getBarSeries()->getBarCount(), 2 * 1440);
  // Both series end with the same candle, minute 2879. As 2879 % 17 is 6, it closes at 106.5.
  EXPECT_EQ(fresh->getBarSeries()->getLastBar().getClosePrice(), oneMinute->getLastBar().getClosePrice());

  // No other intervals is a valid request. Two days hold 48 hours, hence 12 bars of 4h.
  const BackTestDataPtr none = prepare("binance_future", "2021-01-01", "BTCUSDT", "4h", {});
  EXPECT_TRUE(none->getOtherBarSeries().empty());
  EXPECT_EQ(none->getBarSeries()->getBarCount(), 12);
}

TEST_F(BackTestDataServiceTest, FailuresCacheNothing) {
  // The same failing request is made twice; two downloads show that the second was worked out
  // afresh and not answered from a stored failure. The refusal comes after the candles have been
  // fetched.
  EXPECT_THROW(prepare("binance_future", "2021-01-01", "BTCUSDT", "1h", {"7m", "9m"}), std::invalid_argument);
  EXPECT_THROW(prepare("binance_future", "2021-01-01", "BTCUSDT", "1h", {"7m", "9m"}), std::invalid_argument);
  EXPECT_EQ(market->downloads(), 2u);
  // An empty download fails with another exception but follows the same rule: two more calls, two
  // more downloads.
  market->emptyRange = true;
  EXPECT_THROW(prepare("binance_future", "2021-01-01", "BTCUSDT", "1h", {"15m"}), util::NoSuchElementError);
  EXPECT_THROW(prepare("binance_future", "2021-01-01", "BTCUSDT", "1h", {"15m"}), util::NoSuchElementError);
  EXPECT_EQ(market->downloads(), 4u);
}

TEST_F(BackTestDataServiceTest, IdenticalRequestsWithinTheHourShareOneDataSet) {
  const BackTestDataPtr first = prepare("binance_future");
  EXPECT_EQ(prepare("binance_future"), first);
  EXPECT_EQ(market->downloads(), 1u);
  // The fee alone makes a different key, so even the same candles are downloaded again.
  EXPECT_NE(prepare("binance_future", "2021-01-01", "BTCUSDT", "1h", {"15m"}, 0.0005), first);
  EXPECT_EQ(market->downloads(), 2u);
  // A hit at 59 minutes still shares the set, and one minute later it is gone. So the age counts
  // from when the set was made, the limit of 60 minutes is itself too old, and the hit at 59 did
  // not extend it.
  clock.advance(minutes(59));
  EXPECT_EQ(prepare("binance_future"), first);
  clock.advance(minutes(1));
  const BackTestDataPtr later = prepare("binance_future");
  EXPECT_NE(later, first);
  EXPECT_EQ(market->downloads(), 3u);
}

TEST(BackTestDataServiceKeyTest, KeyJoinsTheSevenPartsInOrder) {
  // The bot settings are not written in constructor order: the fourth argument comes first
  // (1000.0), then the third (50), the second (true) and the first (1), then the two fees. Small
  // fees take the exponent form, so 0.0002 is 2.0E-4. The coin keeps the caller's case.
  EXPECT_EQ(BackTestDataService::cacheKey("2023-01-01", "2023-02-01", "btcusdt", "1h", "binance_future", {"15m", "4h"},
                                          domain::BotConfig(1, true, 50, 1000.0, 0.0002, 0.0004)),
            "2023-01-01_2023-02-01_btcusdt_1h_binance_future_15m_4h_1000.0_50_true_1_2.0E-4_4.0E-4");
  // An empty list of other intervals still takes its place, which leaves two underscores after e.
  EXPECT_EQ(BackTestDataService::cacheKey("a", "b", "c", "d", "e", {}, domain::BotConfig()),
            "a_b_c_d_e__0.0_0_false_0_0.0_0.0");
}

TEST_F(BackTestDataServiceTest, CsvFilesAreTakenAsFinishedSeries) {
  market->csvFiles["/data/main.csv"] = csvBars(minutes(60), 5);
  market->csvFiles["/data/m15.csv"] = csvBars(minutes(15), 4);
  // Bars of 90 seconds, a length that is no whole number of minutes, to show that the period is
  // taken from the file as it is.
  market->csvFiles["/data/odd.csv"] = csvBars(Duration(90'000), 3);
  market->csvFiles["/data/empty.csv"] = {};
  market->csvFiles["/data/h1.csv"] = csvBars(minutes(60), 2);
  // Neither date would parse and the coin is in no list: on this path the dates are not read as
  // dates and the coin is not looked up.
  const BackTestDataPtr data = service.BackTestDataFrom("not a date", "", "mycoin", "/data/main.csv", "local",
                                                        {"/data/m15.csv", "/data/odd.csv"}, domain::BotConfig());
  // The coin is made up from the caller's text, with -1 for both precisions and a tick size of 1.
  EXPECT_EQ(data->getCoinInfo()->getSymbol(), "mycoin");
  EXPECT_EQ(data->getCoinInfo()->getPricePrecision(), -1);
  EXPECT_EQ(data->getCoinInfo()->getQuantityPrecision(), -1);
  EXPECT_EQ(data->getCoinInfo()->getTickSize(), 1);
  EXPECT_EQ(data->getBarSeries()->getBarCount(), 5);
  EXPECT_TRUE(data->getBtcDomBarSeries().empty());
  std::vector<int64_t> keys;
  for (const auto& [interval, series] : data->getOtherBarSeries()) keys.push_back(interval.count());
  // Keys come in order of length, not of the request: 90,000 ms stands before the 900,000 ms of
  // the file named first.
  EXPECT_EQ(keys, (std::vector<int64_t>{90'000, 900'000}));
  EXPECT_EQ(market->downloads(), 0u);
  // An empty file has no bar to take the period from, which the key needs.
  EXPECT_THROW(
      service.BackTestDataFrom("", "", "c", "/data/main.csv", "local", {"/data/empty.csv"}, domain::BotConfig()),
      std::out_of_range);
  // Both files hold one-hour bars, so the two would claim the same key of 60 minutes; the request
  // is refused rather than one replacing the other.
  EXPECT_THROW(service.BackTestDataFrom("", "", "c", "/data/main.csv", "local", {"/data/h1.csv", "/data/main.csv"},
                                        domain::BotConfig()),
               std::invalid_argument);
  EXPECT_THROW(service.BackTestDataFrom("", "", "c", "/data/missing.csv", "local", {}, domain::BotConfig()),
               std::runtime_error);
}

}  // namespace
}  // namespace wren::quarry::core::backtest

namespace wren::quarry::core::backtest {
namespace {

// The real extractor against the fake exchange.
class ExtractorMarketData : public BackTestMarketData {
 public:
  // Both base addresses point at the fake exchange, and waits and time come from the test. Each
  // instance gets a shared state of its own, so nothing carries over between tests.
  ExtractorMarketData(util::FileStore dataFiles, const std::string& baseUrl, const util::Sleeper& sleeper,
                      const util::Clock& clock)
      : extractor_(std::move(dataFiles), baseUrl, baseUrl, sleeper,
                   std::make_shared<data::BinanceExtractor::SharedState>(clock)) {}
  data::CoinList getCoins() override { return extractor_.getCoins(); }
  data::BarList getCandles(const std::string& symbol, const std::string& startDate, const std::string& endDate,
                           Duration interval) override {
    return extractor_.getCandles(symbol, startDate, endDate, interval);
  }
  // These tests must stay on the download path; a CSV read shows up as a failure.
  std::vector<Bar> readBarsFromCSV(const std::string&) override { throw std::logic_error("no CSV here"); }

 private:
  data::BinanceExtractor extractor_;
};

class ExchangeBackTestDataTest : public ::testing::Test {
 protected:
  ExchangeBackTestDataTest() : pool(2), service(market, pool, clock) {
    // Lists BTCUSDT as the only coin. The fake is declared before the market because the market is
    // built from its address.
    fake.setExchangeInfo(
        R"({"symbols":[{"symbol":"BTCUSDT","status":"TRADING","deliveryDate":4133404800000,)"
        R"("onboardDate":1569398400000,"pricePrecision":1,"quantityPrecision":3,"underlyingSubType":[],)"
        R"("filters":[{"filterType":"PRICE_FILTER","tickSize":"0.10"}]}]})");
  }

  BackTestDataPtr prepare(const std::string& coin, const std::string& start, const std::string& end) {
    return service.BackTestDataFrom(start, end, coin, "1h", "binance_future", {},
                                    domain::BotConfig(0, false, 10, 1000.0, 0.0002, 0.0004));
  }

  test_support::FakeExchange fake;
  // Noon UTC of 2021-03-10.
  test_support::ManualClock clock{util::fromEpochMillis(1'615'377'600'000)};
  test_support::RecordingSleeper sleeper;
  test_support::TempFolder dataFolder;
  std::shared_ptr<ExtractorMarketData> market =
      std::make_shared<ExtractorMarketData>(dataFolder.store(), fake.baseUrl(), sleeper, clock);
  util::ThreadPool pool;
  BackTestDataService service;
};

TEST_F(ExchangeBackTestDataTest, LowerCaseCoinGetsTheExchangeSymbolsBars) {
  const BackTestDataPtr data = prepare("btcusdt", "2021-01-01", "2021-01-02");
  EXPECT_EQ(data->getCoinInfo()->getSymbol(), "BTCUSDT");
  // The end day is left out, so one day gives 24 one-hour bars.
  EXPECT_EQ(data->getBarSeries()->getBarCount(), 24);
  size_t candleRequests = 0;
  // Goes through all requests sent: besides the coin list, only candles for BTCUSDT and that day's
  // archive file may be asked for. A request with the lower-case symbol would fail here.
  for (const test_support::RecordedHttpRequest& r : fake.requests()) {
    if (r.path == "/fapi/v1/exchangeInfo") continue;
    if (r.path == "/fapi/v1/klines") {
      EXPECT_EQ(r.param("symbol"), "BTCUSDT");
      ++candleRequests;
    } else {
      EXPECT_EQ(r.path, test_support::FakeExchange::archivePath("BTCUSDT", "1m", "2021-01-01"));
    }
  }
  // Pins the candle requests at two for the day's 1440 minutes.
  EXPECT_EQ(candleRequests, 2u);
  // The data set is kept under the caller's own text.
  EXPECT_EQ(prepare("btcusdt", "2021-01-01", "2021-01-02"), data);
}

TEST_F(ExchangeBackTestDataTest, RangeWhollyInTheFutureFailsAtOnceWithoutRequests) {
  // The far end makes the point: going through the range day by day would take nearly three
  // million days, so the start alone must settle it.
  EXPECT_THROW(prepare("BTCUSDT", "2021-06-01", "9999-12-31"), util::NoSuchElementError);
  // The coin list may still be fetched, so only archive probes and candle requests are counted.
  EXPECT_EQ(fake.count("HEAD"), 0u);
  EXPECT_EQ(fake.count("GET", "/fapi/v1/klines"), 0u);
}

}  // namespace
}  // namespace wren::quarry::core::backtest
