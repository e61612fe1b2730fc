/*
 * Checks how a list of bars is resampled to a longer period, both as a plain list and as a shared
 * series. Most bucket rules sit in one table: each case describes a flat source list, the bars to
 * replace in it and the bars expected back, which one test builds, converts and compares. Further
 * tests cover ties, gaps in time, refused inputs, reuse of a series that already has the target
 * period, and concurrent conversions of one list. Prices are mostly compared as text, so a changed
 * scale fails as well as a changed value.
 */
#include "core/data/construct_bar_series.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/data/interval_names.h"
#include "support/bar_fixtures.h"
#include "util/errors.h"

namespace wren::quarry::core::data {
namespace {

using series::Bar;
using test_support::flatBars;
using test_support::makeBar;
using util::Duration;
using util::minutes;

// Kept as text so that an expected value carries its scale: 12.0 and 12.00 are equal as numbers
// but differ here.
struct Prices {
  std::string open, high, low, close, volume;
};

// Replaces the source bar at a zero-based index, which must be below the case's sourceCount
// because sourceBars does not check it.
struct Edit {
  int64_t index;
  Prices prices;
};

// Times are in minutes since the epoch, where the flat source lists start, so minute 60 is 01:00.
struct ExpectedBar {
  int64_t beginMinute;
  int64_t periodMinutes;
  Prices prices;
};

// An empty expected list means that the conversion must return no bars, which is different from
// throwing.
struct ResampleCase {
  std::string name;
  int64_t sourceCount;
  Duration sourcePeriod;
  Duration target;
  std::vector<Edit> edits;
  std::vector<ExpectedBar> expected;
};

std::vector<Bar> sourceBars(const ResampleCase& c) {
  std::vector<Bar> bars = flatBars(c.sourceCount, c.sourcePeriod);
  for (const Edit& e : c.edits) {
    const Prices& p = e.prices;
    // The replacement keeps the time slot of the bar it replaces, so edits change prices but leave
    // order and spacing alone. Index 17 of one-minute bars begins at 17 * 60,000 = 1,020,000 ms.
    bars[static_cast<size_t>(e.index)] =
        makeBar(e.index * c.sourcePeriod.count(), c.sourcePeriod, p.open, p.high, p.low, p.close, p.volume);
  }
  return bars;
}

void expectBar(const Bar& bar, const ExpectedBar& e, const std::string& where) {
  SCOPED_TRACE(where);
  EXPECT_EQ(util::toEpochMillis(bar.getBeginTime()), e.beginMinute * 60'000);
  EXPECT_EQ(bar.getTimePeriod(), minutes(e.periodMinutes));
  // A bucket without source bars has no prices, so a failure here leaves the helper before the
  // price getters run. It ends only this helper, and the calling test goes on.
  ASSERT_TRUE(bar.hasPrices());
  EXPECT_EQ(bar.getOpenPrice().toString(), e.prices.open);
  EXPECT_EQ(bar.getHighPrice().toString(), e.prices.high);
  EXPECT_EQ(bar.getLowPrice().toString(), e.prices.low);
  EXPECT_EQ(bar.getClosePrice().toString(), e.prices.close);
  EXPECT_EQ(bar.getVolume().toString(), e.prices.volume);
}

// These must equal what flatBars produces, since the unchanged 5-minute bars are expected to match
// them. The volume of 1 turns a merged volume into a count of source bars: 60 for a full hour of
// minutes.
const Prices kFlat{"10", "11", "9", "10", "1"};
// Each of the next four differs from the flat bar in a single price, so a merged bar shows which
// source bar supplied its open, high, low and close.
const Prices kFirstOpen{"10.5", "11", "9", "10", "1"};
const Prices kHighPeak{"10", "15.5", "9", "10", "1"};
const Prices kLowDip{"10", "11", "3.25", "10", "1"};
const Prices kLastClose{"10", "11", "9", "12.75", "1"};
// Volumes 2 and 3 reveal where the bars at and after 01:00 went: merged into the first hour, the 2
// makes 60 + 2 = 62; in a bucket of their own they make 2 + 3 = 5.
const Prices kAtOneHour{"7", "20", "1", "7", "2"};
const Prices kAfterOneHour{"8", "21", "0.5", "8.5", "3"};

// For longer targets, the expected bucket counts equal the last bar's begin, measured from the
// first, divided by the target and rounded up. With 61 minutes, 60 / 60 gives one bucket, so the
// bar on the boundary joins it; with 62, 61 / 60 gives two, and that same bar opens the second.
// Ten days to 3d gives 14399 / 4320, hence four buckets, the last keeping its full 4320-minute
// period although it holds only 1440 bars.
const std::vector<ResampleCase>& cases() {
  static const std::vector<ResampleCase> all = {
      {"60 minutes to one hour: one bucket",
       60,
       minutes(1),
       minutes(60),
       {{0, kFirstOpen}, {17, kHighPeak}, {42, kLowDip}, {59, kLastClose}},
       {{0, 60, {"10.5", "15.5", "3.25", "12.75", "60"}}}},
      {"61 minutes to one hour: the 01:00 bar merges into the one bucket",
       61,
       minutes(1),
       minutes(60),
       {{0, kFirstOpen}, {17, kHighPeak}, {42, kLowDip}, {59, kLastClose}, {60, kAtOneHour}},
       {{0, 60, {"10.5", "20", "1", "7", "62"}}}},
      {"62 minutes to one hour: two buckets",
       62,
       minutes(1),
       minutes(60),
       {{60, kAtOneHour}, {61, kAfterOneHour}},
       {{0, 60, {"10", "11", "9", "10", "60"}}, {60, 60, {"7", "21", "0.5", "8.5", "5"}}}},
      {"15-minute bars to 5 minutes: nothing", 4, minutes(15), minutes(5), {}, {}},
      {"5-minute bars to 5 minutes: unchanged, the last two not merged",
       4,
       minutes(5),
       minutes(5),
       {{2, kHighPeak}, {3, kLastClose}},
       {{0, 5, kFlat}, {5, 5, kFlat}, {10, 5, kHighPeak}, {15, 5, kLastClose}}},
      {"three days of minutes to 3d: one bucket",
       3 * 1440,
       minutes(1),
       intervalFromName("3d"),
       {},
       {{0, 4320, {"10", "11", "9", "10", "4320"}}}},
      {"ten days of minutes to 3d: four buckets, the last holding one day",
       10 * 1440,
       minutes(1),
       intervalFromName("3d"),
       {},
       {{0, 4320, {"10", "11", "9", "10", "4320"}},
        {4320, 4320, {"10", "11", "9", "10", "4320"}},
        {8640, 4320, {"10", "11", "9", "10", "4320"}},
        {12960, 4320, {"10", "11", "9", "10", "1440"}}}},
  };
  return all;
}

TEST(ConstructBarSeriesTest, ResamplesByTheBucketRules) {
  for (const ResampleCase& c : cases()) {
    SCOPED_TRACE(c.name);
    const std::vector<Bar> out = ConstructBarSeries::covertToBarsWithNewDuration(sourceBars(c), c.target);
    // Must stop the test on a mismatch, because the loop below indexes both lists by the same
    // position.
    ASSERT_EQ(out.size(), c.expected.size());
    for (size_t i = 0; i < out.size(); ++i) expectBar(out[i], c.expected[i], "bar " + std::to_string(i));
  }
}

TEST(ConstructBarSeriesTest, EqualHighOrLowKeepsTheEarlierBar) {
  // 1.0 and 1.00 are equal: only a strictly higher high (lower low) replaces.
  const Duration m = minutes(1);
  // The fourth bar begins exactly at the end of the three-minute bucket and, being the last, is
  // merged into it. That is why a single bar comes out.
  const std::vector<Bar> bars = {
      makeBar(0, m, "10", "12.0", "8.0", "10", "1"),
      makeBar(60'000, m, "10", "12.00", "8.00", "10", "1"),
      makeBar(120'000, m, "10", "11", "9", "10", "1"),
      makeBar(180'000, m, "10", "11", "9", "10", "1"),
  };
  const std::vector<Bar> out = ConstructBarSeries::covertToBarsWithNewDuration(bars, minutes(3));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].getHighPrice().toString(), "12.0");
  EXPECT_EQ(out[0].getLowPrice().toString(), "8.0");
}

TEST(ConstructBarSeriesTest, BucketWithoutSourceBarsHasNoPrices) {
  const Duration m = minutes(1);
  // With minutes 0, 1, 10 and 11 the buckets start at 0, 3, 6 and 9, and the middle two receive
  // nothing. They stay in the result so that the bars follow each other without a gap.
  const std::vector<Bar> bars = {
      makeBar(0, m, "1", "2", "0.5", "1.5", "1"),
      makeBar(60'000, m, "1", "2", "0.5", "1.5", "1"),
      makeBar(10 * 60'000, m, "3", "4", "2", "3.5", "1"),
      makeBar(11 * 60'000, m, "3", "4", "2", "3.5", "1"),
  };
  const std::vector<Bar> out = ConstructBarSeries::covertToBarsWithNewDuration(bars, minutes(3));
  ASSERT_EQ(out.size(), 4u);
  EXPECT_TRUE(out[0].hasPrices());
  EXPECT_FALSE(out[1].hasPrices());
  EXPECT_FALSE(out[2].hasPrices());
  // An empty bucket still has its time span, here minutes 6 to 9.
  EXPECT_EQ(out[2].getEndTime(), util::fromEpochMillis(9 * 60'000));
  EXPECT_EQ(out[3].getOpenPrice().toString(), "3");
}

TEST(ConstructBarSeriesTest, RejectsInputsWithoutBuckets) {
  const std::vector<Bar> minuteBars = flatBars(10, minutes(1));
  EXPECT_THROW(ConstructBarSeries::covertToBarsWithNewDuration({}, minutes(5)), util::NoSuchElementError);
  // With one bar the first and last begin coincide, so there is no span to divide into buckets.
  // This is a different error from the one for an empty list.
  EXPECT_THROW(ConstructBarSeries::covertToBarsWithNewDuration(flatBars(1, minutes(1)), minutes(5)), std::out_of_range);
  // The minimum target is one minute; 59,999 ms misses it by a single millisecond.
  for (const Duration target : {Duration(0), Duration(30'000), Duration(59'999), Duration(-60'000)}) {
    SCOPED_TRACE(target.count());
    EXPECT_THROW(ConstructBarSeries::covertToBarsWithNewDuration(minuteBars, target), std::invalid_argument);
  }
  // A bar before the first one has no bucket.
  std::vector<Bar> unordered = flatBars(3, minutes(1));
  // Only the middle bar is moved, to five minutes before the start. The first and last bars still
  // give a valid span, so the failure comes from finding no bucket for this bar.
  unordered[1] = makeBar(-5 * 60'000, minutes(1), "1", "1", "1", "1", "1");
  EXPECT_THROW(ConstructBarSeries::covertToBarsWithNewDuration(unordered, minutes(2)), std::out_of_range);
}

TEST(ConstructBarSeriesTest, PreparedSeriesOfTheTargetPeriodIsSharedNotCopied) {
  const auto minuteSeries = std::make_shared<const series::BarSeries>(flatBars(10, minutes(1)));
  // Compares pointers: the very same series object must come back when its period already equals
  // the target.
  EXPECT_EQ(ConstructBarSeries::resampleSeries(minuteSeries, minutes(1)), minuteSeries);
  const series::SeriesPtr fiveMinutes = ConstructBarSeries::resampleSeries(minuteSeries, minutes(5));
  EXPECT_NE(fiveMinutes, minuteSeries);
  EXPECT_EQ(fiveMinutes->getBarCount(), 2);
  EXPECT_EQ(fiveMinutes->getFirstBar().getTimePeriod(), minutes(5));
  // Failures as for lists: no bars, or a target below one minute.
  EXPECT_THROW(ConstructBarSeries::resampleSeries(std::make_shared<const series::BarSeries>(), minutes(1)),
               util::NoSuchElementError);
  // Source and target periods are equal here, yet the call must throw: reuse of a matching series
  // does not bypass the one-minute minimum.
  const auto subMinute = std::make_shared<const series::BarSeries>(flatBars(10, Duration(30'000)));
  EXPECT_THROW(ConstructBarSeries::resampleSeries(subMinute, Duration(30'000)), std::invalid_argument);
}

TEST(ConstructBarSeriesTest, ParallelConversionsOfOneSharedListAgreeWithSequentialOnes) {
  std::vector<Bar> bars;
  for (int64_t i = 0; i < 2 * 1440; ++i) {
    // The factors 37 and 53 share no divisor with 101 and 97, so prices run through all the
    // remainders before repeating, and highs and lows fall at varying places in the buckets. The
    // first bases are 100, 137, 174 and 110.
    const std::string base = std::to_string(100 + (i * 37) % 101);
    bars.push_back(makeBar(i * 60'000, minutes(1), base + ".5", base + ".9", base + ".1",
                           std::to_string(100 + (i * 53) % 97), "0.25"));
  }
  const std::vector<int64_t> periods = {1, 3, 5, 15, 30, 60, 120, 240, 360, 480, 720, 1440};
  std::vector<std::future<std::vector<Bar>>> parallel;
  for (const int64_t p : periods) {
    // The explicit launch policy makes each conversion run on its own thread; the default could
    // defer it until get() and run them one by one. The tasks read bars by reference, so it must
    // not change while they run. It is declared before the futures, whose destructors wait for the
    // tasks, so it outlives them even if an assertion leaves the test early.
    parallel.push_back(std::async(
        std::launch::async, [&bars, p] { return ConstructBarSeries::covertToBarsWithNewDuration(bars, minutes(p)); }));
  }
  for (size_t i = 0; i < periods.size(); ++i) {
    SCOPED_TRACE(periods[i]);
    // A future yields its result once, and get() rethrows here whatever the conversion threw on
    // its thread.
    const std::vector<Bar> got = parallel[i].get();
    const std::vector<Bar> want = ConstructBarSeries::covertToBarsWithNewDuration(bars, minutes(periods[i]));
    ASSERT_EQ(got.size(), want.size());
    for (size_t j = 0; j < got.size(); ++j) {
      ASSERT_EQ(got[j].getEndTime(), want[j].getEndTime());
      ASSERT_EQ(got[j].getHighPrice(), want[j].getHighPrice());
      ASSERT_EQ(got[j].getLowPrice(), want[j].getLowPrice());
      ASSERT_EQ(got[j].getClosePrice(), want[j].getClosePrice());
      ASSERT_EQ(got[j].getVolume(), want[j].getVolume());
    }
  }
}

}  // namespace
}  // namespace wren::quarry::core::data
