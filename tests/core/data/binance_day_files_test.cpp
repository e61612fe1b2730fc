// Archive days through BinanceExtractor: read from their day files, or
// downloaded once, kept and their temporary files removed.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <thread>

#include "core/data/binance_test_fixture.h"
#include "util/logging.h"

namespace wren::quarry::core::data::binance_test {
namespace {

TEST_F(BinanceExtractorTest, DaysOnDiskAreReadWithoutAnyRequest) {
  for (const char* day : {"2024-01-01", "2024-01-02", "2024-01-03"}) writeDayFile("BTCUSDT", day);
  auto logger = util::getLogger("wren.quarry.core.data.BinanceExtractor");
  // The cache messages are logged at debug level, which the logger drops at info. The level goes
  // back to info right after the call, so that later tests using the same named logger don't
  // collect debug lines.
  logger->set_level(spdlog::level::debug);
  const BarList bars = candles("BTCUSDT", "2024-01-01", "2024-01-04");
  logger->set_level(spdlog::level::info);

  // Not even a HEAD is sent: the day files alone answer the call.
  EXPECT_TRUE(exchange.requests().empty());
  expectMinutes(*bars, dayStart("2024-01-01"), 3 * 1440);
  EXPECT_EQ(bars->front().getOpenPrice().toString(), "42000.5");
  // A bar ends where the next one begins, so the first bar ends at 00:01:00.000, although a
  // candle's own close time is one millisecond earlier.
  EXPECT_EQ(util::toEpochMillis(bars->front().getEndTime()), dayStart("2024-01-01") + kMinute);
  const auto debug = logs.messages("wren.quarry.core.data.BinanceExtractor", spdlog::level::debug);
  // Days may be loaded in any order, so the lines are compared without regard to it. A multiset
  // still counts duplicates, so a day read twice would fail here.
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
  // HEAD asks whether the archive has the day and GET then downloads it from the same path. The
  // size is asserted first because the lines below index into the list.
  ASSERT_EQ(exchange.requests().size(), 2u);
  EXPECT_EQ(exchange.requests()[0].method, "HEAD");
  EXPECT_EQ(exchange.requests()[0].path, path);
  EXPECT_EQ(exchange.requests()[1].method, "GET");
  EXPECT_EQ(exchange.requests()[1].path, path);
  // The whole list is compared, so this also proves that no day was reported missing.
  EXPECT_EQ(logs.messages("wren.quarry.core.data.BinanceExtractor", spdlog::level::warn),
            std::vector<std::string>{"Fetch data from binance vision /binance-future/ETHUSDT-1m-2024-02-01"});

  EXPECT_TRUE(fs::is_regular_file(dayFilePath("ETHUSDT", "2024-02-01")));
  const std::string cache = BinanceExtractor::cacheName("ETHUSDT", "1m", "2024-02-01");
  // Both temporary names are built from the day's cache name: the downloaded ZIP and the CSV
  // extracted from it. Neither may outlive the call.
  EXPECT_FALSE(fs::exists(dataFilePath("buildCandlestickFromBinanceVisionData-" + cache + ".zip")));
  EXPECT_FALSE(fs::exists(dataFilePath("extractCandlestickFileTmp-" + cache + ".csv")));
  const auto stored = parseDayFile(dataFiles().read(cache));
  ASSERT_EQ(stored.size(), 1440u);
  // Index 5 is the minute from 00:05, with a trade count of 5 in the test data. It closes at 6 *
  // 60000 - 1 = 359999 ms after midnight, just before 00:06.
  EXPECT_EQ(stored[5].numTrades, 5);
  EXPECT_EQ(stored[5].closeTime, dayStart("2024-02-01") + 6 * kMinute - 1);

  // A later process reads the day from its file.
  forgetMemory();
  // The download's own two requests must go first, or the check for an empty list would see them.
  exchange.clearRequests();
  expectMinutes(*candles("ETHUSDT", "2024-02-01", "2024-02-02"), dayStart("2024-02-01"), 1440);
  EXPECT_TRUE(exchange.requests().empty());
}

// The day is put into the archive in each pass, so the HEAD answer alone decides that the archive
// is passed over.
TEST_F(BinanceExtractorTest, ArchiveTestAnsweringAnythingButOkSendsTheDayToTheRestApi) {
  for (const FakeFailure answer : {FakeFailure::kNotFound, FakeFailure::kRedirect, FakeFailure::kServerError}) {
    SCOPED_TRACE(static_cast<int>(answer));
    // The passes share one symbol and day. Without this, the second pass would be answered from
    // memory and send no request at all.
    forgetMemory();
    exchange.clearRequests();
    exchange.clearFailures();
    exchange.putArchive("SOLUSDT", "1m", "2024-03-01", archiveZip("SOLUSDT", "2024-03-01"));
    exchange.fail("HEAD", FakeExchange::archivePath("SOLUSDT", "1m", "2024-03-01"), answer);

    expectMinutes(*candles("SOLUSDT", "2024-03-01", "2024-03-02"), dayStart("2024-03-01"), 1440);
    // One day's 1440 minutes take two kline requests.
    EXPECT_EQ(exchange.count("GET", "/fapi/v1/klines"), 2u);
    EXPECT_EQ(exchange.count("GET", "/data/"), 0u);
    EXPECT_EQ(exchange.count("GET", "/elsewhere"), 0u);  // redirects are not followed
    // A day that came from the REST API gets no day file, which is also why the next pass has to
    // ask the exchange again.
    EXPECT_FALSE(fs::exists(dayFilePath("SOLUSDT", "2024-03-01")));
  }
}

TEST_F(BinanceExtractorTest, DayFileThatCannotBeWrittenIsStillUsedAndLogged) {
  // A file where the day files' folder should be: the day file cannot be written.
  { std::ofstream(dataFilePath(std::string(BinanceExtractor::EXTRACTOR_FOLDER))) << "in the way"; }
  exchange.putArchive("ETHUSDT", "1m", "2024-02-01", archiveZip("ETHUSDT", "2024-02-01"));

  // Saving comes second to answering: the failed write costs the file, not the candles, and the
  // day is not left out.
  expectMinutes(*candles("ETHUSDT", "2024-02-01", "2024-02-02"), dayStart("2024-02-01"), 1440);
  const auto errors = logs.messages("wren.quarry.core.data.BinanceExtractor", spdlog::level::err);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("Cannot write file"), std::string::npos) << errors[0];
  const std::string cache = BinanceExtractor::cacheName("ETHUSDT", "1m", "2024-02-01");
  // The downloaded ZIP is removed even when the day file could not be saved.
  EXPECT_FALSE(fs::exists(dataFilePath("buildCandlestickFromBinanceVisionData-" + cache + ".zip")));
}

// The end day is exclusive, so the ranges cover days 1 to 2 and days 2 to 3 and overlap in January
// 2. Their keys differ, so a lock on the whole request can't keep the two calls apart; the sharing
// has to happen per day.
TEST_F(BinanceExtractorTest, DownloadsOfDifferentKeysSharingADayFetchItOnce) {
  for (const char* day : {"2024-01-01", "2024-01-02", "2024-01-03"}) {
    exchange.putArchive("BTCUSDT", "1m", day, archiveZip("BTCUSDT", day));
  }
  // Each thread writes its own variable, and both are read after the joins, so no lock is needed
  // here.
  BarList first, second;
  std::thread a([&] { first = candles("BTCUSDT", "2024-01-01", "2024-01-03"); });
  std::thread b([&] { second = candles("BTCUSDT", "2024-01-02", "2024-01-04"); });
  a.join();
  b.join();
  expectMinutes(*first, dayStart("2024-01-01"), 2 * 1440);
  expectMinutes(*second, dayStart("2024-01-02"), 2 * 1440);
  // Whichever call comes second must use the first one's result for the shared day, and still
  // return all of its own 2880 bars.
  EXPECT_EQ(exchange.count("GET", FakeExchange::archivePath("BTCUSDT", "1m", "2024-01-02")), 1u);
  EXPECT_TRUE(logs.messages("wren.quarry.core.data.BinanceExtractor", spdlog::level::err).empty());
}

}  // namespace
}  // namespace wren::quarry::core::data::binance_test
