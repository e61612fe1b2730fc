// Days outside the archive, paged from the REST API through BinanceExtractor.
#include <gtest/gtest.h>

#include "core/data/binance_test_fixture.h"

namespace wren::quarry::core::data::binance_test {
namespace {

TEST_F(BinanceExtractorTest, DayOutsideTheArchiveComesWholeFromTheRestApiAndIsNotStored) {
  const int64_t start = dayStart("2024-03-01");
  // The end date is exclusive: asking from the 1st to the 2nd gives one day of 1440 bars, not two.
  const BarList bars = candles("SOLUSDT", "2024-03-01", "2024-03-02");

  expectMinutes(*bars, start, 1440);  // every minute once, in order
  EXPECT_EQ(bars->at(7).getOpenPrice().toString(),
            FakeExchange::klineAt(start + 7 * kMinute, kMinute)[1].get<std::string>());  // exact text, scale kept
  EXPECT_EQ(util::toEpochMillis(bars->back().getEndTime()), start + 1440 * kMinute);

  const auto requests = exchange.requests();
  // One HEAD request comes first, then two pages of klines. A page holds at most 1400 candles, so
  // 1440 minutes split into 1400 and 40.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "HEAD");
  for (size_t i : {1u, 2u}) {
    EXPECT_EQ(requests[i].path, "/fapi/v1/klines");
    EXPECT_EQ(requests[i].param("symbol"), "SOLUSDT");
    EXPECT_EQ(requests[i].param("interval"), "1m");
    // This is 23:59:59 of the day. The last candle opens at 23:59:00 and is included, while the
    // one opening at the next midnight stays out.
    EXPECT_EQ(requests[i].param("endTime"), std::to_string(start + 86'399'000));
    EXPECT_EQ(requests[i].param("limit"), "1400");
  }
  EXPECT_EQ(requests[1].param("startTime"), std::to_string(start));
  // The second page begins one minute after the last candle of the first, so no minute is repeated
  // or skipped.
  EXPECT_EQ(requests[2].param("startTime"), std::to_string(start + 1400 * kMinute));
  // One pause of 500 ms for each page.
  EXPECT_EQ(sleeper.sleeps(), (std::vector<util::Duration>{util::Duration(500), util::Duration(500)}));
  EXPECT_EQ(logs.messages("wren.quarry.core.data.BinanceExtractor", spdlog::level::warn),
            (std::vector<std::string>{"Start fetch data from BinanceAPI to : 2024-03-01-23-59",
                                      "Start fetch data from BinanceAPI to : 2024-03-01-23-59"}));
  EXPECT_FALSE(fs::exists(dayFilePath("SOLUSDT", "2024-03-01")));
}

}  // namespace
}  // namespace wren::quarry::core::data::binance_test
