// The sample strategy and its data set: crossovers where the averages cross,
// trade parameters on the signal's side, refusals that name the parameter;
// data that the system reads back as exact five-minute and one-hour bars.
#include <gtest/gtest.h>

#include "core/data/local_extractor.h"
#include "samples/moving_average_crossover.h"
#include "samples/sample_data.h"
#include "support/temp_folder.h"

namespace wren::quarry::samples {
namespace {

namespace pb = strategy_server::pb;

// Makes one candle per close and sets nothing but close and duration, so the other candle fields
// keep their protobuf defaults. With an empty list the candles message is not even created, which
// is the input of the empty case below.
pb::CreateBackTestRequest backTestOfCloses(std::initializer_list<double> closes, double balance = 1000) {
  pb::CreateBackTestRequest request;
  request.set_initbalance(balance);
  for (double close : closes) {
    pb::Candle* candle = request.mutable_candles()->add_candles();
    candle->set_close(close);
    candle->set_duration(5);
  }
  return request;
}

// From bar 1 on the slow averages are 1.5, 2.5, 2.5, 1.5, 1.5 against closes 2, 3, 2, 1, 2. The
// close is above at bars 1 and 2, below at 3 and 4, and above again at 5. Bar 1 is the first with
// a full slow window and has no earlier side to cross from, so it gives no signal. The spaces in "
// 20 " check that padded numbers are accepted.
TEST(MovingAverageCrossoverTest, SignalsWhereTheAveragesCrossWithParametersOnThatSide) {
  // fast 1 is the close, slow 2 the mean of the last two closes: the close
  // falls below it at bar 3 and rises above it at bar 5.
  const auto answer = MovingAverageCrossover().answer(backTestOfCloses({1, 2, 3, 2, 1, 2}),
                                                      {{"fast", "1"}, {"slow", "2"}, {"sl", "10"}, {"tp", " 20 "}});
  // There is one signal and one set of trade parameters per candle, so an index below is a bar
  // number. The sizes are asserted first because the indexing relies on them.
  ASSERT_EQ(answer.signal_size(), 6);
  ASSERT_EQ(answer.trademetadata_size(), 6);
  for (int i : {0, 1, 2, 4}) {
    const auto& s = answer.signal(i);
    EXPECT_FALSE(s.isbuy() || s.issell() || s.isclosebuy() || s.isclosesell()) << "bar " << i;
  }
  // A downward cross opens a sell and closes a buy on the same bar; the upward cross at bar 5 is
  // the mirror image.
  EXPECT_TRUE(answer.signal(3).issell() && answer.signal(3).isclosebuy());
  EXPECT_FALSE(answer.signal(3).isbuy() || answer.signal(3).isclosesell());
  EXPECT_TRUE(answer.signal(5).isbuy() && answer.signal(5).isclosesell());
  EXPECT_FALSE(answer.signal(5).issell() || answer.signal(5).isclosebuy());

  const auto& sell = answer.trademetadata(3);  // close 2
  // For a sell the stop lies above the entry and the target below: 2 * 1.10 = 2.2 and 2 * 0.80 =
  // 1.6. The buy at the same price turns both round, to 1.8 and 2.4.
  EXPECT_DOUBLE_EQ(sell.takestoplossprice(), 2.2);
  EXPECT_DOUBLE_EQ(sell.takeprofitprice(), 1.6);
  EXPECT_DOUBLE_EQ(sell.amount(), 50);  // a tenth of 1000 at price 2
  EXPECT_EQ(sell.tradelog(), "fast 1 crossed slow 2 downwards");
  const auto& buy = answer.trademetadata(5);
  EXPECT_DOUBLE_EQ(buy.takestoplossprice(), 1.8);
  EXPECT_DOUBLE_EQ(buy.takeprofitprice(), 2.4);
  EXPECT_EQ(buy.price(), 2);
  EXPECT_EQ(buy.waitingminutes(), 5);

  ASSERT_EQ(answer.chartlist().charts_size(), 1);
  const auto& chart = answer.chartlist().charts(0);
  EXPECT_TRUE(chart.isoverlay());
  ASSERT_EQ(chart.plotlist_size(), 2);
  EXPECT_EQ(chart.plotlist(0).name(), "fast 1");
  EXPECT_EQ(chart.plotlist(1).name(), "slow 2");
  ASSERT_EQ(chart.plotlist(1).valuelist_size(), 6);
  // The slow average at bar 3 is the mean of closes 3 and 2. Plot values are compared as floats,
  // unlike the prices above.
  EXPECT_FLOAT_EQ(chart.plotlist(1).valuelist(3), 2.5f);
}

// An average over the bars so far would be 5, 3, 2.67, 2.75, and the close would rise above it at
// bar 3 (2 < 2.67, then 3 > 2.75). The window of four is first full at bar 3, with the close
// already above, so no cross may be reported there.
TEST(MovingAverageCrossoverTest, NoSignalBeforeBothWindowsAreFull) {
  // The expanding mean of the first bars crosses, the real averages do not.
  const auto answer =
      MovingAverageCrossover().answer(backTestOfCloses({5, 1, 2, 3, 4, 5}), {{"fast", "1"}, {"slow", "4"}});
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(answer.signal(i).isbuy() || answer.signal(i).issell()) << "bar " << i;
  // No candles and no parameters give an empty answer, not an exception.
  EXPECT_EQ(MovingAverageCrossover().answer(backTestOfCloses({}), {}).signal_size(), 0);
}

// Each case gives a single parameter, so the message can only be about that one. The values 0 and
// 100 lie just outside their ranges, and the misspelt slwo shows that an unknown name is refused,
// not ignored.
TEST(MovingAverageCrossoverTest, RefusesParametersItCannotRunNamingThem) {
  const struct {
    strategy_server::Config config;
    const char* message;
  } cases[] = {
      {{{"fast", "0"}}, "Strategy parameter fast=\"0\" is not a whole number of bars from 1 to 100000"},
      {{{"slow", "2.5"}}, "Strategy parameter slow=\"2.5\" is not a whole number of bars from 1 to 100000"},
      {{{"sl", "100"}}, "Strategy parameter sl=\"100\" is not a percentage above 0 and below 100"},
      {{{"tp", "x"}}, "Strategy parameter tp=\"x\" is not a percentage above 0 and below 100"},
      {{{"slwo", "20"}},
       "Unknown strategy parameter \"slwo\": the sample strategy takes fast, slow (bars), sl and tp (percent)"},
  };
  for (const auto& c : cases) {
    try {
      MovingAverageCrossover().answer(backTestOfCloses({1, 2}), c.config);
      // Reached only when nothing was thrown; an exception of another type is not caught here and
      // fails the whole test.
      ADD_FAILURE() << c.message;
    } catch (const std::invalid_argument& e) {
      // Compares the characters; EXPECT_EQ on two char pointers would compare addresses.
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(SampleDataTest, SystemReadsExactFiveMinuteAndHourBars) {
  const test_support::TempFolder folder("quarry-sample-data");
  SampleDataOptions options;
  options.days = 3;
  writeSampleData(folder.store(), options);

  const auto fives = core::data::LocalExtractor::readBarsFromCSV(folder.file(kFiveMinuteFile));
  const auto hours = core::data::LocalExtractor::readBarsFromCSV(folder.file(kHourFile));
  // A day has 24 * 60 / 5 = 288 five-minute bars. The exact sizes also keep the indexes below in
  // range: the last hour, 71, reads up to bar 71 * 12 + 11 = 863 of 864.
  ASSERT_EQ(fives.size(), 3u * 288);
  ASSERT_EQ(hours.size(), 3u * 24);
  EXPECT_EQ(util::toEpochMillis(fives.front().getBeginTime()), options.startMillis);
  for (size_t i = 0; i < fives.size(); ++i) {
    const auto& bar = fives[i];
    ASSERT_EQ(bar.getTimePeriod(), util::minutes(5)) << "bar " << i;
    ASSERT_LE(bar.lowValue(), std::min(bar.openValue(), bar.closeValue())) << "bar " << i;
    ASSERT_GE(bar.highValue(), std::max(bar.openValue(), bar.closeValue())) << "bar " << i;
    // The first bar has no predecessor, and i - 1 would wrap round at zero. For the others, equal
    // times mean no gap or overlap, and each open repeats the previous close exactly.
    if (i > 0) {
      ASSERT_EQ(bar.getBeginTime(), fives[i - 1].getEndTime()) << "bar " << i;
      ASSERT_EQ(bar.openValue(), fives[i - 1].closeValue()) << "bar " << i;
    }
  }
  for (size_t h = 0; h < hours.size(); ++h) {
    ASSERT_EQ(hours[h].getTimePeriod(), util::minutes(60));
    // Hour h spans the five-minute bars h * 12 to h * 12 + 11: hour 1 begins with bar 12 and
    // closes with bar 23.
    ASSERT_EQ(hours[h].getBeginTime(), fives[h * 12].getBeginTime());
    ASSERT_EQ(hours[h].closeValue(), fives[h * 12 + 11].closeValue());
  }
}

TEST(SampleDataTest, SameOptionsSameBytesAndTheSeedDecides) {
  SampleDataOptions options;
  options.days = 2;
  const std::string first = toCsv(fiveMinuteBars(options));
  EXPECT_EQ(toCsv(fiveMinuteBars(options)), first);
  // The inner find gives the end of the header and the outer one the end of the first row, so the
  // two lines are compared without the last newline. The literal text pins the generator's output
  // between builds, which comparing two calls in one process cannot do.
  EXPECT_EQ(first.substr(0, first.find('\n', first.find('\n') + 1)),
            "openTime,open,high,low,close,volume,endTime\n"
            "1704067200000,42000.00,42043.51,41955.24,42025.73,70.129,1704067500000");
  options.seed += 1;
  EXPECT_NE(toCsv(fiveMinuteBars(options)), first);
}

}  // namespace
}  // namespace wren::quarry::samples
