// The downloads of BinanceExtractor: the range of days, the days left out
// when they fail, the memory of whole answers and the checks of a request.
#include "core/data/binance_extractor.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "core/data/binance_test_fixture.h"
#include "util/errors.h"

namespace wren::quarry::core::data::binance_test {
namespace {

// This day is not in the archive, so it comes from the REST API and leaves no day file. That is
// what makes memory visible: once the answer expires at 59 + 1 minutes, the same requests are sent
// again and the count doubles.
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

// One way for day 2 to fail. The arrange function sets up the exchange or the disk before the
// call.
struct DayFailure {
  const char* name;
  std::function<void(FakeExchange&)> arrange;
  const char* errorPart;  // a piece of the ERROR line
};

// GoogleTest finds this by the parameter's type and prints the case's name; otherwise it would
// dump the struct's bytes.
void PrintTo(const DayFailure& failure, std::ostream* out) { *out << failure.name; }

class BinanceExtractorDayFailureTest : public BinanceExtractorTest, public ::testing::WithParamInterface<DayFailure> {};

// Days 1 and 3 come from the archive; day 2 fails as the case arranges.
TEST_P(BinanceExtractorDayFailureTest, FailedDayIsLeftOutLoggedAndAskedForAgain) {
  for (const char* day : {"2024-01-01", "2024-01-02", "2024-01-03"}) {
    exchange.putArchive("BTCUSDT", "1m", day, archiveZip("BTCUSDT", day));
  }
  // This has to come after the loop: a case that puts its own archive file for day 2 replaces the
  // good one stored there.
  GetParam().arrange(exchange);

  const BarList bars = candles("BTCUSDT", "2024-01-01", "2024-01-04");
  // Two whole days remain; the size is asserted because the next lines read positions 1439 and
  // 1440.
  ASSERT_EQ(bars->size(), 2 * 1440u);
  // Position 1439 is the last minute of day 1 and 1440 the first of day 3: the bars stay in time
  // order and the gap is not filled.
  EXPECT_EQ(util::toEpochMillis(bars->at(1439).getBeginTime()), dayStart("2024-01-01") + 1439 * kMinute);
  EXPECT_EQ(util::toEpochMillis(bars->at(1440).getBeginTime()), dayStart("2024-01-03"));
  const auto errors = logs.messages("wren.quarry.core.data.BinanceExtractor", spdlog::level::err);
  // One bad day makes one ERROR line and doesn't stop the others.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find(GetParam().errorPart), std::string::npos) << errors[0];
  const auto warnings = logs.messages("wren.quarry.core.data.BinanceExtractor", spdlog::level::warn);
  // The text between "from" and the colon is the request's key, with the exclusive end day as it
  // was given; the missing days follow.
  EXPECT_NE(std::find(warnings.begin(), warnings.end(),
                      "Days missing from BTCUSDT_2024-01-01_2024-01-04_1m: 2024-01-02; the result is not kept, "
                      "so the next request fetches them again"),
            warnings.end());

  // Not kept in memory: the next call tries the missing day again, and keeps
  // the answer once it is whole.
  const size_t before = exchange.requests().size();
  // This undoes failing answers but not bad contents: a dropped connection is gone, while a
  // corrupt ZIP or day file is still there for the next call.
  exchange.clearFailures();
  const BarList again = candles("BTCUSDT", "2024-01-01", "2024-01-04");
  const size_t errorsNow = logs.messages("wren.quarry.core.data.BinanceExtractor", spdlog::level::err).size();
  // A retry shows in one of two ways. Most cases send new requests, but a bad day file is read
  // again from disk without any, and then the second ERROR line is the only sign.
  EXPECT_TRUE(exchange.requests().size() > before || errorsNow > 1);
  // The cases part here. Where the failure was cleared, the whole answer must now be kept, so a
  // third call returns the same object without a request. Where it persists, day 2 is left out and
  // logged once more.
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
  // The captures are copies because the function runs inside the test, long after the arguments of
  // this call are gone.
  return [=](FakeExchange& e) { e.fail(method, path, failure); };
}
// Day 2 is not in the archive, and its REST request answers `failure`.
std::function<void(FakeExchange&)> restAnswering(FakeFailure failure) {
  // The HEAD failure pushes day 2 alone to the REST API. The kline failure can be set for every
  // symbol and day because days 1 and 3 never get that far: they come from the archive.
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
    // Changes the first match. If the text is not found, replace throws std::out_of_range, so a
    // case can't pass by silently leaving the CSV intact.
    csv.replace(csv.find(from), from.size(), to);
    return test_support::makeZip("BTCUSDT-1m-2024-01-02.csv", csv);
  });
}
// Day 2's day file on disk, its candles changed by `change`.
std::function<void(FakeExchange&)> dayFileWith(std::function<void(std::vector<ExchangeCandle>&)> change) {
  // The exchange is left alone: a day file on disk is read before the archive is asked, so the bad
  // file wins over the good archive day.
  return [=](FakeExchange&) {
    std::vector<ExchangeCandle> candles = minuteCandles(dayStart("2024-01-02"), 1440);
    change(candles);
    dataFiles().writeAtomically(BinanceExtractor::cacheName("BTCUSDT", "1m", "2024-01-02"), dayFileText(candles));
  };
}
constexpr int64_t kFarAhead = 1'000'000'000'000'000;  // 10^15 ms, some 31,700 years

// Each case pairs a failure with a piece of its ERROR line that tells it from a general failure.
// The names become part of the test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, BinanceExtractorDayFailureTest,
    ::testing::Values(
        DayFailure{"ArchiveDownloadError", answering("GET", kDay2, FakeFailure::kServerError), "answered 500"},
        DayFailure{"ArchiveDownloadDropped", answering("GET", kDay2, FakeFailure::kDropConnection), "failed"},
        DayFailure{"ArchiveTestDropped", answering("HEAD", kDay2, FakeFailure::kDropConnection), "HEAD"},
        DayFailure{"CorruptZip", archiveHolding([] {
                     // The entry is built with the last argument false for corruptStoredZip, so
                     // the damage is found by the checksum and not by a decompressor failing
                     // first.
                     return test_support::corruptStoredZip(
                         test_support::makeZip("BTCUSDT-1m-2024-01-02.csv", day2Csv(), false));
                   }),
                   "CRC"},
        DayFailure{"ZipWithoutTheDayEntry", archiveHolding([] { return test_support::makeZip("other.csv", "1,2\n"); }),
                   "no such entry"},
        DayFailure{"BadCsvCell", archiveHolding([] {
                     std::string csv = day2Csv();
                     // The first match is the open price of the first candle. Columns count from
                     // 0, so the time is column 0 and this cell column 1; the text replaced is 8
                     // characters long.
                     csv.replace(csv.find(",100.10,"), 8, ",1x0.10,");
                     return test_support::makeZip("BTCUSDT-1m-2024-01-02.csv", csv);
                   }),
                   "Bad value \"1x0.10\" in column 1 of line 2"},
        DayFailure{"CsvCellHoldingNul", archiveCsvWith(",100.10,", std::string(",100\0.10,", 9)),
                   "Bad value \"100\\x00.10\" in column 1 of line 2 of"},
        DayFailure{"ShortCsvRow", archiveHolding([] {
                     // Three columns where 11 are needed: the row must be refused before any
                     // missing cell is read.
                     return test_support::makeZip("BTCUSDT-1m-2024-01-02.csv", "1704153600000,1,2\n");
                   }),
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
        DayFailure{"DayFileCandlesFarApart", dayFileWith([](std::vector<ExchangeCandle>& c) {
                     // Both times move together, so the candle keeps its length of one minute and
                     // just the check against the day can catch it. The CSV case above adds the
                     // same 10^15 to its two times.
                     c[1].openTime += kFarAhead;
                     c[1].closeTime += kFarAhead;
                   }),
                   "is corrupt: candle 1 opens at"},
        DayFailure{"DayFileCandleClosingAtTheEndOfTime",
                   dayFileWith([](std::vector<ExchangeCandle>& c) { c[0].closeTime = INT64_MAX; }),
                   "closes at 9223372036854775807 ms, outside its period of 60000 ms"},
        DayFailure{"UnreadableDayFile",
                   [](FakeExchange&) {
                     // JSON cut off in the middle of a key, as a partly written file would hold
                     // it.
                     dataFiles().writeAtomically(BinanceExtractor::cacheName("BTCUSDT", "1m", "2024-01-02"),
                                                 "[{\"open");
                   },
                   "Cannot read day file"}),
    [](const ::testing::TestParamInfo<DayFailure>& info) { return std::string(info.param.name); });

TEST_F(BinanceExtractorTest, EndDayEqualToStartDayGivesNoBarsAndNoRequest) {
  // The end day is exclusive, so equal days are an empty range and not an error.
  EXPECT_TRUE(candles("BTCUSDT", "2024-01-05", "2024-01-05")->empty());
  EXPECT_TRUE(exchange.requests().empty());
}

TEST_F(BinanceExtractorTest, BadDatesFailAndReleaseTheKeyLock) {
  // Each call twice: a lock left held would make the second one hang.
  for (int i = 0; i < 2; ++i) {
    // An end before the start is an invalid argument, while a date without its leading zeros
    // already fails to parse.
    EXPECT_THROW(candles("BTCUSDT", "2024-01-05", "2024-01-04"), std::invalid_argument);
    EXPECT_THROW(candles("BTCUSDT", "2024-1-5", "2024-01-06"), util::ParseError);
  }
  EXPECT_TRUE(exchange.requests().empty());
}

TEST_F(BinanceExtractorTest, SymbolOutsideTheExchangeFormIsRefusedBeforeAnyFileOrRequest) {
  // The symbol becomes part of file names and request paths, so separators, "..", percent escapes,
  // blanks and a trailing newline must all be refused, as are the empty and the lower-case symbol.
  for (const char* symbol : {"", "btcusdt", "../BTCUSDT", "BTC/USDT", "BTC USDT", "BTC%2FUSDT", "BTCUSDT\n", "B\\T"}) {
    SCOPED_TRACE(symbol);
    EXPECT_THROW(candles(symbol, "2024-01-01", "2024-01-02"), std::invalid_argument);
  }
  EXPECT_TRUE(exchange.requests().empty());
  // The check comes before anything is written: not even a folder is left behind.
  EXPECT_TRUE(fs::is_empty(dataFolder().path()));
  // Digits and the underscore are part of the accepted form.
  EXPECT_NO_THROW(BinanceExtractor::requireValidSymbol("1000SHIB_USDT"));
}

TEST_F(BinanceExtractorTest, IntervalBelowOneMinuteIsRefused) {
  for (const int64_t millis : {59'999, 1, 0, -60'000}) {
    // Calls the extractor directly because the interval is what varies here. 59999 ms is the
    // largest value refused; zero and negative lengths fail the same way.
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
  // Today belongs to the range: December 31 and January 1 make two days. The fake exchange answers
  // all 1440 minutes of today, although the clock stands at noon.
  expectMinutes(*bars, dayStart("2024-12-31"), 2 * 1440);
  EXPECT_EQ(exchange.count("HEAD"), 2u);
  // Two kline requests for each of the two days.
  EXPECT_EQ(exchange.count("GET", "/fapi/v1/klines"), 4u);
  for (const std::string& line : logs.messages("wren.quarry.core.data.BinanceExtractor", spdlog::level::warn)) {
    // Days after today must not count as missing, or an answer with a future end date would be
    // reported as incomplete.
    EXPECT_EQ(line.find("missing"), std::string::npos) << line;
  }

  // The form's default end, the user's local today, can be UTC tomorrow.
  exchange.clearRequests();
  expectMinutes(*candles("SOLUSDT", "2025-01-01", "2025-01-02"), dayStart("2025-01-01"), 1440);
  // January 1 is asked for again although the call above had it: that answer belongs to another
  // range, and a day from the REST API has no file.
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
  // 360 days fill 18 groups of twenty exactly, so no last group is left waiting for members that
  // never come.
  exchange.holdInGroups("HEAD", BinanceExtractor::kMaxDaysAtOnce, std::chrono::seconds(5));
  EXPECT_TRUE(candles("BTCUSDT", "2023-01-01", "2023-12-27")->empty());  // 360 days
  EXPECT_EQ(exchange.count("HEAD"), 360u);
  // Equality checks both sides: twenty is never exceeded, and it is really reached, so the days
  // are not fetched one after another.
  EXPECT_EQ(exchange.maxInFlight(), BinanceExtractor::kMaxDaysAtOnce);
  // Every empty day is logged as its own error, and the call still returns an empty list instead
  // of throwing.
  EXPECT_EQ(logs.messages("wren.quarry.core.data.BinanceExtractor", spdlog::level::err).size(), 360u);
}

TEST_F(BinanceExtractorTest, IdenticalCallsAtTheSameTimeDownloadEachDayOnce) {
  const std::vector<std::string> days = {"2024-01-01", "2024-01-02", "2024-01-03"};
  for (const std::string& day : days) exchange.putArchive("BTCUSDT", "1m", day, archiveZip("BTCUSDT", day));
  BarList first, second;
  // Both calls have the same key, unlike the test of overlapping ranges, so the later one can take
  // the whole answer of the first.
  std::thread a([&] { first = candles("BTCUSDT", "2024-01-01", "2024-01-04"); });
  std::thread b([&] { second = candles("BTCUSDT", "2024-01-01", "2024-01-04"); });
  a.join();
  b.join();
  expectMinutes(*first, dayStart("2024-01-01"), 3 * 1440);
  expectMinutes(*second, dayStart("2024-01-01"), 3 * 1440);
  for (const std::string& day : days) {
    // One download per day in total, however the two threads interleave.
    EXPECT_EQ(exchange.count("GET", FakeExchange::archivePath("BTCUSDT", "1m", day)), 1u) << day;
  }
  EXPECT_TRUE(logs.messages("wren.quarry.core.data.BinanceExtractor", spdlog::level::err).empty());
}

TEST_F(BinanceExtractorTest, CandleBecomesABarEndingOneMillisecondAfterItsClose) {
  // The candle opens on a whole minute and closes at 1700000099999; adding one millisecond gives
  // the end time 1700000100000 expected below.
  ExchangeCandle c = minuteCandles(1'700'000'040'000, 1)[0];
  const series::Bar bar = BinanceExtractor::stickToBar(c, kOneMinute);
  EXPECT_EQ(util::toEpochMillis(bar.getBeginTime()), 1'700'000'040'000);
  EXPECT_EQ(util::toEpochMillis(bar.getEndTime()), 1'700'000'100'000);
  EXPECT_EQ(bar.getTimePeriod(), kOneMinute);
  EXPECT_EQ(bar.getHighPrice().toString(), "42010.25");
  EXPECT_EQ(bar.closeValue(), 42005.75);
  // One millisecond after the largest 64-bit value can't be represented, and the signed addition
  // would overflow, so such a candle must be refused.
  c.closeTime = INT64_MAX;
  EXPECT_THROW(BinanceExtractor::stickToBar(c, kOneMinute), std::invalid_argument);
}

}  // namespace
}  // namespace wren::quarry::core::data::binance_test
