#include "core/data/binance_extractor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "core/data/date_time_util.h"
#include "support/fake_exchange.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/temp_folder.h"
#include "util/errors.h"
#include "util/logging.h"

namespace wren::quarry::core::data {
namespace {

namespace fs = std::filesystem;
using series::Decimal;
using test_support::FakeExchange;
using test_support::FakeFailure;
using test_support::LogCapture;

constexpr int64_t kMinute = 60'000;
const util::Duration kOneMinute = util::minutes(1);

int64_t dayStart(const std::string& day) { return DateTimeUtil::startOfDayMillis(DateTimeUtil::parseDate(day)); }

// The data folder of these tests, emptied before each.
const test_support::TempFolder& dataFolder() {
  static const test_support::TempFolder folder("quarry-binance");
  return folder;
}
const util::FileStore& dataFiles() {
  static const util::FileStore store = dataFolder().store();
  return store;
}

std::string dataFilePath(const std::string& name) { return dataFiles().pathOf(name).string(); }

std::string dayFilePath(const std::string& symbol, const std::string& day) {
  return dataFilePath(BinanceExtractor::cacheName(symbol, "1m", day));
}

std::string archiveZip(const std::string& symbol, const std::string& day, bool header = true, int minutes = 1440) {
  return test_support::makeZip(symbol + "-1m-" + day + ".csv", test_support::archiveCsv(dayStart(day), minutes, header));
}

std::vector<ExchangeCandle> minuteCandles(int64_t start, int count) {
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

void writeDayFile(const std::string& symbol, const std::string& day) {
  dataFiles().writeAtomically(BinanceExtractor::cacheName(symbol, "1m", day), dayFileText(minuteCandles(dayStart(day), 1440)));
}

// Bars one minute long, one per minute of [first, first + count minutes).
void expectMinutes(const std::vector<series::Bar>& bars, int64_t first, size_t count) {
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

TEST_F(BinanceExtractorTest, DaysOnDiskAreReadWithoutAnyRequest) {
  for (const char* day : {"2024-01-01", "2024-01-02", "2024-01-03"}) writeDayFile("BTCUSDT", day);
  auto logger = util::getLogger("wren.quarry.core.data.BinanceExtractor");
  logger->set_level(spdlog::level::debug);
  const BarList bars = candles("BTCUSDT", "2024-01-01", "2024-01-04");
  logger->set_level(spdlog::level::info);

  EXPECT_TRUE(exchange.requests().empty());
  expectMinutes(*bars, dayStart("2024-01-01"), 3 * 1440);
  EXPECT_EQ(bars->front().getOpenPrice().toString(), "42000.5");
  EXPECT_EQ(util::toEpochMillis(bars->front().getEndTime()), dayStart("2024-01-01") + kMinute);
  const auto debug = logs.messages("wren.quarry.core.data.BinanceExtractor", spdlog::level::debug);
  EXPECT_EQ(std::multiset<std::string>(debug.begin(), debug.end()),
            (std::multiset<std::string>{"Load from cache /binance-future/BTCUSDT-1m-2024-01-01",
                                        "Load from cache /binance-future/BTCUSDT-1m-2024-01-02",
                                        "Load from cache /binance-future/BTCUSDT-1m-2024-01-03"}));
}

TEST_F(BinanceExtractorTest, ArchiveDayIsDownloadedExtractedSavedAndItsTemporaryFilesRemoved) {
  exchange.putArchive("ETHUSDT", "1m", "2024-02-01", archiveZip("ETHUSDT", "2024-02-01"));
  const BarList bars = candles("ETHUSDT", "2024-02-01", "2024-02-02");

  expectMinutes(*bars, dayStart("2024-02-01"), 1440);
  EXPECT_EQ(bars->front().getOpenPrice().toString(), "100.1");
  EXPECT_EQ(bars->front().getVolume().toString(), "10.375");
  const std::string path = FakeExchange::archivePath("ETHUSDT", "1m", "2024-02-01");
  ASSERT_EQ(exchange.requests().size(), 2u);
  EXPECT_EQ(exchange.requests()[0].method, "HEAD");
  EXPECT_EQ(exchange.requests()[0].path, path);
  EXPECT_EQ(exchange.requests()[1].method, "GET");
  EXPECT_EQ(exchange.requests()[1].path, path);
  EXPECT_EQ(logs.messages("wren.quarry.core.data.BinanceExtractor", spdlog::level::warn),
            std::vector<std::string>{"Fetch data from binance vision /binance-future/ETHUSDT-1m-2024-02-01"});

  EXPECT_TRUE(fs::is_regular_file(dayFilePath("ETHUSDT", "2024-02-01")));
  const std::string cache = BinanceExtractor::cacheName("ETHUSDT", "1m", "2024-02-01");
  EXPECT_FALSE(fs::exists(dataFilePath("buildCandlestickFromBinanceVisionData-" + cache + ".zip")));
  EXPECT_FALSE(fs::exists(dataFilePath("extractCandlestickFileTmp-" + cache + ".csv")));
  const auto stored = parseDayFile(dataFiles().read(cache));
  ASSERT_EQ(stored.size(), 1440u);
  EXPECT_EQ(stored[5].numTrades, 5);
  EXPECT_EQ(stored[5].closeTime, dayStart("2024-02-01") + 6 * kMinute - 1);

  // A later process reads the day from its file.
  forgetMemory();
  exchange.clearRequests();
  expectMinutes(*candles("ETHUSDT", "2024-02-01", "2024-02-02"), dayStart("2024-02-01"), 1440);
  EXPECT_TRUE(exchange.requests().empty());
}

TEST_F(BinanceExtractorTest, ArchiveFirstRowIsSkippedOnlyWhenItIsAHeader) {
  for (const bool header : {true, false}) {
    SCOPED_TRACE(header);
    SetUp();
    forgetMemory();
    exchange.putArchive("ETHUSDT", "1m", "2024-02-01", archiveZip("ETHUSDT", "2024-02-01", header, 3));
    expectMinutes(*candles("ETHUSDT", "2024-02-01", "2024-02-02"), dayStart("2024-02-01"), 3);
  }
}

TEST_F(BinanceExtractorTest, DayOutsideTheArchiveComesWholeFromTheRestApiAndIsNotStored) {
  const int64_t start = dayStart("2024-03-01");
  const BarList bars = candles("SOLUSDT", "2024-03-01", "2024-03-02");

  expectMinutes(*bars, start, 1440);  // every minute once, in order
  EXPECT_EQ(bars->at(7).getOpenPrice().toString(),
            FakeExchange::klineAt(start + 7 * kMinute, kMinute)[1].get<std::string>());  // exact text, scale kept
  EXPECT_EQ(util::toEpochMillis(bars->back().getEndTime()), start + 1440 * kMinute);

  const auto requests = exchange.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "HEAD");
  for (size_t i : {1u, 2u}) {
    EXPECT_EQ(requests[i].path, "/fapi/v1/klines");
    EXPECT_EQ(requests[i].param("symbol"), "SOLUSDT");
    EXPECT_EQ(requests[i].param("interval"), "1m");
    EXPECT_EQ(requests[i].param("endTime"), std::to_string(start + 86'399'000));
    EXPECT_EQ(requests[i].param("limit"), "1400");
  }
  EXPECT_EQ(requests[1].param("startTime"), std::to_string(start));
  EXPECT_EQ(requests[2].param("startTime"), std::to_string(start + 1400 * kMinute));
  EXPECT_EQ(sleeper.sleeps(), (std::vector<util::Duration>{util::Duration(500), util::Duration(500)}));
  EXPECT_EQ(logs.messages("wren.quarry.core.data.BinanceExtractor", spdlog::level::warn),
            (std::vector<std::string>{"Start fetch data from BinanceAPI to : 2024-03-01-23-59",
                                      "Start fetch data from BinanceAPI to : 2024-03-01-23-59"}));
  EXPECT_FALSE(fs::exists(dayFilePath("SOLUSDT", "2024-03-01")));
}

TEST_F(BinanceExtractorTest, ArchiveTestAnsweringAnythingButOkSendsTheDayToTheRestApi) {
  for (const FakeFailure answer : {FakeFailure::kNotFound, FakeFailure::kRedirect, FakeFailure::kServerError}) {
    SCOPED_TRACE(static_cast<int>(answer));
    forgetMemory();
    exchange.clearRequests();
    exchange.clearFailures();
    exchange.putArchive("SOLUSDT", "1m", "2024-03-01", archiveZip("SOLUSDT", "2024-03-01"));
    exchange.fail("HEAD", FakeExchange::archivePath("SOLUSDT", "1m", "2024-03-01"), answer);

    expectMinutes(*candles("SOLUSDT", "2024-03-01", "2024-03-02"), dayStart("2024-03-01"), 1440);
    EXPECT_EQ(exchange.count("GET", "/fapi/v1/klines"), 2u);
    EXPECT_EQ(exchange.count("GET", "/data/"), 0u);
    EXPECT_EQ(exchange.count("GET", "/elsewhere"), 0u);  // redirects are not followed
    EXPECT_FALSE(fs::exists(dayFilePath("SOLUSDT", "2024-03-01")));
  }
}

TEST_F(BinanceExtractorTest, CompleteAnswerIsServedFromMemoryForAnHour) {
  candles("SOLUSDT", "2024-03-01", "2024-03-02");
  const size_t afterFirst = exchange.requests().size();
  clock.advance(util::minutes(59));
  candles("SOLUSDT", "2024-03-01", "2024-03-02");
  EXPECT_EQ(exchange.requests().size(), afterFirst);
  clock.advance(util::minutes(1));
  candles("SOLUSDT", "2024-03-01", "2024-03-02");
  EXPECT_EQ(exchange.requests().size(), 2 * afterFirst);
}

struct DayFailure {
  const char* name;
  std::function<void(FakeExchange&)> arrange;
  const char* errorPart;  // a piece of the ERROR line
};

void PrintTo(const DayFailure& failure, std::ostream* out) { *out << failure.name; }

class BinanceExtractorDayFailureTest : public BinanceExtractorTest,
                                       public ::testing::WithParamInterface<DayFailure> {};

// Days 1 and 3 come from the archive; day 2 fails as the case arranges.
TEST_P(BinanceExtractorDayFailureTest, FailedDayIsLeftOutLoggedAndAskedForAgain) {
  for (const char* day : {"2024-01-01", "2024-01-02", "2024-01-03"}) {
    exchange.putArchive("BTCUSDT", "1m", day, archiveZip("BTCUSDT", day));
  }
  GetParam().arrange(exchange);

  const BarList bars = candles("BTCUSDT", "2024-01-01", "2024-01-04");
  ASSERT_EQ(bars->size(), 2 * 1440u);
  EXPECT_EQ(util::toEpochMillis(bars->at(1439).getBeginTime()), dayStart("2024-01-01") + 1439 * kMinute);
  EXPECT_EQ(util::toEpochMillis(bars->at(1440).getBeginTime()), dayStart("2024-01-03"));
  const auto errors = logs.messages("wren.quarry.core.data.BinanceExtractor", spdlog::level::err);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find(GetParam().errorPart), std::string::npos) << errors[0];
  const auto warnings = logs.messages("wren.quarry.core.data.BinanceExtractor", spdlog::level::warn);
  EXPECT_NE(std::find(warnings.begin(), warnings.end(),
                      "Days missing from BTCUSDT_2024-01-01_2024-01-04_1m: 2024-01-02; the result is not kept, "
                      "so the next request fetches them again"),
            warnings.end());

  // Not kept in memory: the next call tries the missing day again, and keeps
  // the answer once it is whole.
  const size_t before = exchange.requests().size();
  exchange.clearFailures();
  const BarList again = candles("BTCUSDT", "2024-01-01", "2024-01-04");
  const size_t errorsNow = logs.messages("wren.quarry.core.data.BinanceExtractor", spdlog::level::err).size();
  EXPECT_TRUE(exchange.requests().size() > before || errorsNow > 1);
  if (again->size() == 3 * 1440u) {
    const size_t afterWhole = exchange.requests().size();
    EXPECT_EQ(candles("BTCUSDT", "2024-01-01", "2024-01-04"), again);
    EXPECT_EQ(exchange.requests().size(), afterWhole);
  } else {
    EXPECT_EQ(again->size(), 2 * 1440u);
    EXPECT_EQ(errorsNow, 2u);
  }
}

const std::string kDay2 = FakeExchange::archivePath("BTCUSDT", "1m", "2024-01-02");

// Day 2's request answers `failure`.
std::function<void(FakeExchange&)> answering(const char* method, const std::string& path, FakeFailure failure) {
  return [=](FakeExchange& e) { e.fail(method, path, failure); };
}
// Day 2 is not in the archive, and its REST request answers `failure`.
std::function<void(FakeExchange&)> restAnswering(FakeFailure failure) {
  return [=](FakeExchange& e) {
    e.fail("HEAD", kDay2, FakeFailure::kNotFound);
    e.fail("GET", "/fapi/v1/klines", failure);
  };
}
// Day 2's archive file holds this ZIP entry (built when the case runs).
std::function<void(FakeExchange&)> archiveHolding(std::function<std::string()> zip) {
  return [=](FakeExchange& e) { e.putArchive("BTCUSDT", "1m", "2024-01-02", zip()); };
}
std::string day2Csv() { return test_support::archiveCsv(dayStart("2024-01-02"), 1440, true); }
// Day 2's archive CSV with one text replaced.
std::function<void(FakeExchange&)> archiveCsvWith(std::string from, std::string to) {
  return archiveHolding([=] {
    std::string csv = day2Csv();
    csv.replace(csv.find(from), from.size(), to);
    return test_support::makeZip("BTCUSDT-1m-2024-01-02.csv", csv);
  });
}
// Day 2's day file on disk, its candles changed by `change`.
std::function<void(FakeExchange&)> dayFileWith(std::function<void(std::vector<ExchangeCandle>&)> change) {
  return [=](FakeExchange&) {
    std::vector<ExchangeCandle> candles = minuteCandles(dayStart("2024-01-02"), 1440);
    change(candles);
    dataFiles().writeAtomically(BinanceExtractor::cacheName("BTCUSDT", "1m", "2024-01-02"), dayFileText(candles));
  };
}
constexpr int64_t kFarAhead = 1'000'000'000'000'000;  // 10^15 ms, some 31,700 years

INSTANTIATE_TEST_SUITE_P(
    Cases, BinanceExtractorDayFailureTest,
    ::testing::Values(
        DayFailure{"ArchiveDownloadError", answering("GET", kDay2, FakeFailure::kServerError), "answered 500"},
        DayFailure{"ArchiveDownloadDropped", answering("GET", kDay2, FakeFailure::kDropConnection), "failed"},
        DayFailure{"ArchiveTestDropped", answering("HEAD", kDay2, FakeFailure::kDropConnection), "HEAD"},
        DayFailure{"CorruptZip", archiveHolding([] {
                     return test_support::corruptStoredZip(
                         test_support::makeZip("BTCUSDT-1m-2024-01-02.csv", day2Csv(), false));
                   }),
                   "CRC"},
        DayFailure{"ZipWithoutTheDayEntry", archiveHolding([] { return test_support::makeZip("other.csv", "1,2\n"); }),
                   "no such entry"},
        DayFailure{"BadCsvCell", archiveHolding([] {
                     std::string csv = day2Csv();
                     csv.replace(csv.find(",100.10,"), 8, ",1x0.10,");
                     return test_support::makeZip("BTCUSDT-1m-2024-01-02.csv", csv);
                   }),
                   "Bad value \"1x0.10\" in column 1 of line 2"},
        DayFailure{"CsvCellHoldingNul", archiveCsvWith(",100.10,", std::string(",100\0.10,", 9)),
                   "Bad value \"100\\x00.10\" in column 1 of line 2 of"},
        DayFailure{"ShortCsvRow",
                   archiveHolding([] { return test_support::makeZip("BTCUSDT-1m-2024-01-02.csv", "1704153600000,1,2\n"); }),
                   "has 3 columns, 11 needed"},
        DayFailure{"RestError", restAnswering(FakeFailure::kServerError), "answered 500"},
        DayFailure{"RestEmpty", restAnswering(FakeFailure::kEmptyAnswer), "has no 1m candles of BTCUSDT on 2024-01-02"},
        DayFailure{"RestDropped", restAnswering(FakeFailure::kDropConnection), "/fapi/v1/klines"},
        DayFailure{"CsvTimeOutOfRange", archiveCsvWith("\n1704153600000,", "\n99999999999999999999,"),
                   "Bad value \"99999999999999999999\" in column 0 of line 2 of"},
        DayFailure{"CsvTradeCountOutOfRange", archiveCsvWith(",1000.5,0,", ",1000.5,3000000000,"),
                   "Bad value \"3000000000\" in column 8 of line 2 of"},
        DayFailure{"CsvCandlesFarApart",
                   archiveCsvWith("\n1704153660000,101.10,161.5,91.25,121.0,11.375,1704153719999,",
                                  "\n1001704153660000,101.10,161.5,91.25,121.0,11.375,1001704153719999,"),
                   "is corrupt: candle 1 opens at 1001704153660000 ms, outside the day 2024-01-02"},
        DayFailure{"DayFileCandlesFarApart",
                   dayFileWith([](std::vector<ExchangeCandle>& c) {
                     c[1].openTime += kFarAhead;
                     c[1].closeTime += kFarAhead;
                   }),
                   "is corrupt: candle 1 opens at"},
        DayFailure{"DayFileCandleClosingAtTheEndOfTime",
                   dayFileWith([](std::vector<ExchangeCandle>& c) { c[0].closeTime = INT64_MAX; }),
                   "closes at 9223372036854775807 ms, outside its period of 60000 ms"},
        DayFailure{"UnreadableDayFile",
                   [](FakeExchange&) {
                     dataFiles().writeAtomically(BinanceExtractor::cacheName("BTCUSDT", "1m", "2024-01-02"), "[{\"open");
                   },
                   "Cannot read day file"}),
    [](const ::testing::TestParamInfo<DayFailure>& info) { return std::string(info.param.name); });

TEST_F(BinanceExtractorTest, DayFileThatCannotBeWrittenIsStillUsedAndLogged) {
  // A file where the day files' folder should be: the day file cannot be written.
  { std::ofstream(dataFilePath(std::string(BinanceExtractor::EXTRACTOR_FOLDER))) << "in the way"; }
  exchange.putArchive("ETHUSDT", "1m", "2024-02-01", archiveZip("ETHUSDT", "2024-02-01"));

  expectMinutes(*candles("ETHUSDT", "2024-02-01", "2024-02-02"), dayStart("2024-02-01"), 1440);
  const auto errors = logs.messages("wren.quarry.core.data.BinanceExtractor", spdlog::level::err);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("Cannot write file"), std::string::npos) << errors[0];
  const std::string cache = BinanceExtractor::cacheName("ETHUSDT", "1m", "2024-02-01");
  EXPECT_FALSE(fs::exists(dataFilePath("buildCandlestickFromBinanceVisionData-" + cache + ".zip")));
}

TEST_F(BinanceExtractorTest, EndDayEqualToStartDayGivesNoBarsAndNoRequest) {
  EXPECT_TRUE(candles("BTCUSDT", "2024-01-05", "2024-01-05")->empty());
  EXPECT_TRUE(exchange.requests().empty());
}

TEST_F(BinanceExtractorTest, BadDatesFailAndReleaseTheKeyLock) {
  // Each call twice: a lock left held would make the second one hang.
  for (int i = 0; i < 2; ++i) {
    EXPECT_THROW(candles("BTCUSDT", "2024-01-05", "2024-01-04"), std::invalid_argument);
    EXPECT_THROW(candles("BTCUSDT", "2024-1-5", "2024-01-06"), util::ParseError);
  }
  EXPECT_TRUE(exchange.requests().empty());
}

TEST_F(BinanceExtractorTest, SymbolOutsideTheExchangeFormIsRefusedBeforeAnyFileOrRequest) {
  for (const char* symbol : {"", "btcusdt", "../BTCUSDT", "BTC/USDT", "BTC USDT", "BTC%2FUSDT", "BTCUSDT\n", "B\\T"}) {
    SCOPED_TRACE(symbol);
    EXPECT_THROW(candles(symbol, "2024-01-01", "2024-01-02"), std::invalid_argument);
  }
  EXPECT_TRUE(exchange.requests().empty());
  EXPECT_TRUE(fs::is_empty(dataFolder().path()));
  EXPECT_NO_THROW(BinanceExtractor::requireValidSymbol("1000SHIB_USDT"));
}

TEST_F(BinanceExtractorTest, DownloadsOfDifferentKeysSharingADayFetchItOnce) {
  for (const char* day : {"2024-01-01", "2024-01-02", "2024-01-03"}) {
    exchange.putArchive("BTCUSDT", "1m", day, archiveZip("BTCUSDT", day));
  }
  BarList first, second;
  std::thread a([&] { first = candles("BTCUSDT", "2024-01-01", "2024-01-03"); });
  std::thread b([&] { second = candles("BTCUSDT", "2024-01-02", "2024-01-04"); });
  a.join();
  b.join();
  expectMinutes(*first, dayStart("2024-01-01"), 2 * 1440);
  expectMinutes(*second, dayStart("2024-01-02"), 2 * 1440);
  EXPECT_EQ(exchange.count("GET", FakeExchange::archivePath("BTCUSDT", "1m", "2024-01-02")), 1u);
  EXPECT_TRUE(logs.messages("wren.quarry.core.data.BinanceExtractor", spdlog::level::err).empty());
}

TEST_F(BinanceExtractorTest, IntervalBelowOneMinuteIsRefused) {
  for (const int64_t millis : {59'999, 1, 0, -60'000}) {
    EXPECT_THROW(extractor->getCandles("BTCUSDT", "2024-01-01", "2024-01-02", util::Duration(millis)),
                 util::InvalidRequestError)
        << millis;
  }
  EXPECT_TRUE(exchange.requests().empty());
}

// The fixture's clock stands at noon UTC of 2025-01-01.
TEST_F(BinanceExtractorTest, DaysAfterTodayAreNeitherAskedForNorMissing) {
  // A typo for the end date: only the days up to today are fetched.
  const BarList bars = candles("SOLUSDT", "2024-12-31", "9999-12-31");
  expectMinutes(*bars, dayStart("2024-12-31"), 2 * 1440);
  EXPECT_EQ(exchange.count("HEAD"), 2u);
  EXPECT_EQ(exchange.count("GET", "/fapi/v1/klines"), 4u);
  for (const std::string& line : logs.messages("wren.quarry.core.data.BinanceExtractor", spdlog::level::warn)) {
    EXPECT_EQ(line.find("missing"), std::string::npos) << line;
  }

  // The form's default end, the user's local today, can be UTC tomorrow.
  exchange.clearRequests();
  expectMinutes(*candles("SOLUSDT", "2025-01-01", "2025-01-02"), dayStart("2025-01-01"), 1440);
  EXPECT_EQ(exchange.count("HEAD"), 1u);

  // Wholly in the future: nothing to ask for.
  exchange.clearRequests();
  EXPECT_TRUE(candles("SOLUSDT", "2025-01-02", "2030-01-01")->empty());
  EXPECT_TRUE(candles("SOLUSDT", "32767-01-01", "32767-12-31")->empty());
  EXPECT_TRUE(exchange.requests().empty());
}

TEST_F(BinanceExtractorTest, AtMostTwentyDaysAreFetchedAtOnce) {
  // A year the exchange has nothing of: every day asks the archive, then the
  // REST API, and is missing. The archive tests are held until twenty wait
  // together, so a client that sent more at once would be seen doing so.
  exchange.fail("GET", "/fapi/v1/klines", FakeFailure::kEmptyAnswer);
  exchange.holdInGroups("HEAD", BinanceExtractor::kMaxDaysAtOnce, std::chrono::seconds(5));
  EXPECT_TRUE(candles("BTCUSDT", "2023-01-01", "2023-12-27")->empty());  // 360 days
  EXPECT_EQ(exchange.count("HEAD"), 360u);
  EXPECT_EQ(exchange.maxInFlight(), BinanceExtractor::kMaxDaysAtOnce);
  EXPECT_EQ(logs.messages("wren.quarry.core.data.BinanceExtractor", spdlog::level::err).size(), 360u);
}

TEST_F(BinanceExtractorTest, IdenticalCallsAtTheSameTimeDownloadEachDayOnce) {
  const std::vector<std::string> days = {"2024-01-01", "2024-01-02", "2024-01-03"};
  for (const std::string& day : days) exchange.putArchive("BTCUSDT", "1m", day, archiveZip("BTCUSDT", day));
  BarList first, second;
  std::thread a([&] { first = candles("BTCUSDT", "2024-01-01", "2024-01-04"); });
  std::thread b([&] { second = candles("BTCUSDT", "2024-01-01", "2024-01-04"); });
  a.join();
  b.join();
  expectMinutes(*first, dayStart("2024-01-01"), 3 * 1440);
  expectMinutes(*second, dayStart("2024-01-01"), 3 * 1440);
  for (const std::string& day : days) {
    EXPECT_EQ(exchange.count("GET", FakeExchange::archivePath("BTCUSDT", "1m", day)), 1u) << day;
  }
  EXPECT_TRUE(logs.messages("wren.quarry.core.data.BinanceExtractor", spdlog::level::err).empty());
}

TEST_F(BinanceExtractorTest, CandleBecomesABarEndingOneMillisecondAfterItsClose) {
  ExchangeCandle c = minuteCandles(1'700'000'040'000, 1)[0];
  const series::Bar bar = BinanceExtractor::stickToBar(c, kOneMinute);
  EXPECT_EQ(util::toEpochMillis(bar.getBeginTime()), 1'700'000'040'000);
  EXPECT_EQ(util::toEpochMillis(bar.getEndTime()), 1'700'000'100'000);
  EXPECT_EQ(bar.getTimePeriod(), kOneMinute);
  EXPECT_EQ(bar.getHighPrice().toString(), "42010.25");
  EXPECT_EQ(bar.closeValue(), 42005.75);
  c.closeTime = INT64_MAX;
  EXPECT_THROW(BinanceExtractor::stickToBar(c, kOneMinute), std::invalid_argument);
}

// --- coins ---------------------------------------------------------------------

std::string coinEntry(const std::string& symbol, const std::string& status, const std::string& tickSize) {
  return fmt::format(
      R"({{"symbol":"{}","status":"{}","deliveryDate":4133404800000,"onboardDate":1569398400000,)"
      R"("pricePrecision":2,"quantityPrecision":3,"underlyingSubType":["PoW"],"baseAsset":"X",)"
      R"("filters":[{{"filterType":"LOT_SIZE","stepSize":"0.001"}},{{"filterType":"PRICE_FILTER","tickSize":"{}"}},)"
      R"({{"filterType":"OTHER","tickSize":"0.1"}}]}})",
      symbol, status, tickSize);
}

TEST_F(BinanceExtractorTest, CoinListHoldsTradingSymbolsWithTheirTickSizeDecimals) {
  exchange.setExchangeInfo(R"({"timezone":"UTC","symbols":[)" + coinEntry("BTCUSDT", "TRADING", "0.00001000") + "," +
                           coinEntry("OLDUSDT", "SETTLING", "0.1") + R"(,{"symbol":"BAD","status":"BREAK"},)" +
                           coinEntry("ETHUSDT", "TRADING", "0.0010") + "," + coinEntry("XUSDT", "TRADING", "1") + "]}");
  const CoinList coins = extractor->getCoins();
  ASSERT_EQ(coins->size(), 3u);
  EXPECT_EQ((*coins)[0]->getSymbol(), "BTCUSDT");
  EXPECT_EQ((*coins)[1]->getSymbol(), "ETHUSDT");
  EXPECT_EQ((*coins)[2]->getSymbol(), "XUSDT");
  EXPECT_EQ((*coins)[0]->getTickSize(), 5);
  EXPECT_EQ((*coins)[1]->getTickSize(), 3);
  EXPECT_EQ((*coins)[2]->getTickSize(), 1);
  EXPECT_EQ((*coins)[0]->getDeliveryDate(), 4133404800000);
  EXPECT_EQ((*coins)[0]->getOnboardDate(), 1569398400000);
  EXPECT_EQ((*coins)[0]->getPricePrecision(), 2);
  EXPECT_EQ((*coins)[0]->getQuantityPrecision(), 3);
  EXPECT_EQ((*coins)[0]->getUnderlyingSubType(), std::vector<std::string>{"PoW"});
}

TEST_F(BinanceExtractorTest, CoinListIsKeptForSixtyMinutes) {
  exchange.setExchangeInfo(R"({"symbols":[)" + coinEntry("BTCUSDT", "TRADING", "0.1") + "]}");
  const CoinList first = extractor->getCoins();
  clock.advance(util::minutes(59));
  EXPECT_EQ(extractor->getCoins(), first);
  EXPECT_EQ(exchange.count("GET", "/fapi/v1/exchangeInfo"), 1u);
  clock.advance(util::minutes(1));
  EXPECT_NE(extractor->getCoins(), first);
  EXPECT_EQ(exchange.count("GET", "/fapi/v1/exchangeInfo"), 2u);
}

std::string withoutTickSizes(std::string entry) {
  for (size_t at; (at = entry.find("\"tickSize\"")) != std::string::npos;) entry.replace(at, 10, "\"stepSize\"");
  return entry;
}

TEST_F(BinanceExtractorTest, MalformedCoinListFailsAndIsNotKept) {
  const std::string good = coinEntry("BTCUSDT", "TRADING", "0.1");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"not JSON", "{"},
      {"no symbols", R"({"symbol":[]})"},
      {"precision beyond 32 bits", R"({"symbols":[)" + std::string(good).replace(good.find("\"pricePrecision\":2"), 18,
                                                                              "\"pricePrecision\":4294967296") + "]}"},
      {"no onboard date", R"({"symbols":[)" + std::string(good).replace(good.find("\"onboardDate\""), 13, "\"x\"") + "]}"},
      {"no tick size", R"({"symbols":[)" + withoutTickSizes(good) + "]}"},
  };
  for (const auto& [name, body] : cases) {
    SCOPED_TRACE(name);
    exchange.setExchangeInfo(body);
    EXPECT_THROW(extractor->getCoins(), std::runtime_error);
  }
  exchange.fail("GET", "/fapi/v1/exchangeInfo", FakeFailure::kServerError, 1);
  EXPECT_THROW(extractor->getCoins(), std::runtime_error);

  exchange.setExchangeInfo(R"({"symbols":[)" + good + "]}");
  EXPECT_EQ(extractor->getCoins()->size(), 1u);
  EXPECT_EQ(exchange.count("GET", "/fapi/v1/exchangeInfo"), cases.size() + 2);
}

}  // namespace
}  // namespace wren::quarry::core::data
