/*
 * Checks both directions between the bars of a series and the candle messages of the service. A
 * bar being sent keeps its exact begin and end in milliseconds, but its period is cut to whole
 * minutes and its volume is left out. A received candle is rebuilt from its end and its duration
 * in minutes, without using its start. The two directions therefore agree only for periods of
 * whole minutes, which is what the round trip at the end uses. Lists keep their order both ways,
 * with no sorting and no removal of duplicates.
 */
#include "grpc/service/candle_messages.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/series/bar_series.h"
#include "domain/back_test_data.h"

namespace wren::quarry::grpc::service {
namespace {

using core::series::Bar;
using core::series::BarSeries;
using core::series::Decimal;

const util::Instant kEnd = util::fromEpochMillis(1'704'070'800'000);  // 2024-01-01T01:00Z

// The prices come in the order open, close, high, low, while Bar::fromDoubles takes open, high,
// low, close. The duration is in minutes and the end time in milliseconds.
generated::Candle candleOf(int64_t endTime, int64_t duration, double open, double close, double high, double low,
                           double volume) {
  generated::Candle c;
  c.set_starttime(123);  // never read
  c.set_endtime(endTime);
  c.set_open(open);
  c.set_close(close);
  c.set_high(high);
  c.set_low(low);
  c.set_volume(volume);
  c.set_duration(duration);
  c.set_isclosecandle(true);
  c.set_symbol("BTCUSDT");
  return c;
}

TEST(CandleMessagesTest, BarBecomesBackTestCandle) {
  // The bar has a volume of 7.5, so the zero found in the candle below shows that it is left out
  // and was not simply zero before.
  const Bar bar = Bar::fromDoubles(util::minutes(15), kEnd, 101.5, 103.25, 99.75, 102.125, 7.5);
  const auto candle = toCandleFrom(bar);
  // The begin is worked back from the end: 15 minutes are 900000 ms.
  EXPECT_EQ(candle.starttime(), util::toEpochMillis(kEnd) - 15 * 60'000);
  EXPECT_EQ(candle.endtime(), util::toEpochMillis(kEnd));
  EXPECT_EQ(candle.open(), 101.5);
  EXPECT_EQ(candle.high(), 103.25);
  EXPECT_EQ(candle.low(), 99.75);
  EXPECT_EQ(candle.close(), 102.125);
  EXPECT_EQ(candle.duration(), 15);
  // Never set in a back-test.
  EXPECT_EQ(candle.volume(), 0.0);
  EXPECT_FALSE(candle.isclosecandle());
  EXPECT_EQ(candle.symbol(), "");
}

TEST(CandleMessagesTest, PeriodIsSentInWholeMinutes) {
  // The minutes are cut, never rounded up: 59999 ms gives 0 and 3599999 ms gives 59. A receiver
  // cannot get the exact period back from the duration alone.
  struct Case {
    util::Duration period;
    int64_t minutes;
  };
  for (const auto& c : std::vector<Case>{{util::Duration(30'000), 0},
                                         {util::Duration(59'999), 0},
                                         {util::Duration(90'000), 1},
                                         {util::Duration(3'599'999), 59},
                                         {util::minutes(1440), 1440}}) {
    const auto candle = toCandleFrom(Bar::fromDoubles(c.period, kEnd, 1, 2, 0.5, 1.5, 0));
    EXPECT_EQ(candle.duration(), c.minutes) << c.period.count();
    // Begin and end keep the exact period in milliseconds.
    EXPECT_EQ(candle.endtime() - candle.starttime(), c.period.count());
  }
}

TEST(CandleMessagesTest, SeriesKeepsItsOrder) {
  BarSeries series({Bar::fromDoubles(util::minutes(1), kEnd, 1, 2, 0.5, 1.5, 0),
                    Bar::fromDoubles(util::minutes(1), kEnd + util::minutes(1), 3, 4, 2.5, 3.5, 0)});
  const auto candles = toCandles(series);
  ASSERT_EQ(candles.candles_size(), 2);
  EXPECT_EQ(candles.candles(0).open(), 1);
  EXPECT_EQ(candles.candles(1).open(), 3);
  // An empty series gives an empty list and not an error.
  EXPECT_EQ(toCandles(BarSeries()).candles_size(), 0);
}

TEST(CandleMessagesTest, ReceivedCandleBecomesBar) {
  // The four prices all differ, so a mix-up between high, low, open and close would show.
  const Bar bar = toBar(candleOf(util::toEpochMillis(kEnd), 60, 1.5, 2.5, 3.5, 0.5, 10.25));
  EXPECT_EQ(bar.getTimePeriod(), util::minutes(60));
  EXPECT_EQ(bar.getEndTime(), kEnd);
  // The begin is the end minus 60 minutes. The start time of 123 in the candle plays no part in
  // it.
  EXPECT_EQ(bar.getBeginTime(), kEnd - util::minutes(60));
  EXPECT_EQ(bar.getOpenPrice(), Decimal::fromText("1.5"));
  EXPECT_EQ(bar.getClosePrice(), Decimal::fromText("2.5"));
  EXPECT_EQ(bar.getHighPrice(), Decimal::fromText("3.5"));
  EXPECT_EQ(bar.getLowPrice(), Decimal::fromText("0.5"));
  EXPECT_EQ(bar.getVolume(), Decimal::fromText("10.25"));
  // A double becomes the decimal of its shortest text.
  EXPECT_EQ(toBar(candleOf(0, 1, 0.1, 0.1, 0.1, 0.1, 0.1)).getOpenPrice().toString(), "0.1");
}

TEST(CandleMessagesTest, ReceivedPeriodThatCannotBeMillisecondsIsRefused) {
  // A negative period is refused, and so is one that overflows when turned into milliseconds:
  // 200000000000000 minutes times 60000 is 1.2e19, above the int64 limit of about 9.2e18.
  for (int64_t minutes : {int64_t{-1}, int64_t{200'000'000'000'000}, INT64_MAX}) {
    EXPECT_THROW(toBar(candleOf(1'000'000, minutes, 1, 1, 1, 1, 1)), std::invalid_argument) << minutes;
  }
  // Here the period is fine, but the begin, one minute before the smallest int64, cannot be
  // represented.
  EXPECT_THROW(toBar(candleOf(INT64_MIN, 1, 1, 1, 1, 1, 1)), std::invalid_argument);
  // Zero is allowed and gives a bar without length. It is also what a period under one minute is
  // sent as.
  EXPECT_EQ(toBar(candleOf(1'000'000, 0, 1, 1, 1, 1, 1)).getTimePeriod(), util::Duration(0));
}

TEST(CandleMessagesTest, HistoryBecomesSeriesInTheOrderReceived) {
  generated::Candles history;
  *history.add_candles() = candleOf(3'000'000, 5, 3, 3, 3, 3, 3);  // newest first: kept so
  *history.add_candles() = candleOf(2'700'000, 5, 2, 2, 2, 2, 2);
  *history.add_candles() = candleOf(2'700'000, 5, 1, 1, 1, 1, 1);  // duplicate end kept too
  // The opens 3, 2, 1 mark the order of arrival, so sorting by end time or dropping the repeated
  // end would change the result.
  const BarSeries series = domain::BackTestData::fromCandles(history);
  ASSERT_EQ(series.getBarCount(), 3);
  EXPECT_EQ(series.getBar(0).openValue(), 3);
  EXPECT_EQ(series.getBar(1).openValue(), 2);
  EXPECT_EQ(series.getBar(2).openValue(), 1);
  EXPECT_TRUE(domain::BackTestData::fromCandles(generated::Candles()).isEmpty());
}

TEST(CandleMessagesTest, BarSurvivesTheRoundTrip) {
  // Five minutes survive the cut to whole minutes, whereas 90 seconds would come back as one
  // minute. The volume is zero and is not compared, because it is not sent.
  const Bar bar = Bar::fromDoubles(util::minutes(5), kEnd, 10.5, 12.25, 9.125, 11.75, 0);
  const Bar back = toBar(toCandleFrom(bar));
  EXPECT_EQ(back.getTimePeriod(), bar.getTimePeriod());
  EXPECT_EQ(back.getEndTime(), bar.getEndTime());
  EXPECT_EQ(back.getOpenPrice(), bar.getOpenPrice());
  EXPECT_EQ(back.getHighPrice(), bar.getHighPrice());
  EXPECT_EQ(back.getLowPrice(), bar.getLowPrice());
  EXPECT_EQ(back.getClosePrice(), bar.getClosePrice());
}

}  // namespace
}  // namespace wren::quarry::grpc::service
