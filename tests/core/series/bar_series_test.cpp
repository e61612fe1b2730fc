/*
 * Checks single bars, the indexed series that holds them, and the free functions that search, scan
 * and sort bars by time. The helpers name a bar by the minute it begins, counted from the epoch,
 * while the Bar itself is given its end time. Tests therefore convert between the two: the bar of
 * minute m ends at m + 1 minutes.
 */
#include "core/series/bar_series.h"

#include <gtest/gtest.h>

#include "util/errors.h"

namespace wren::quarry::core::series {
namespace {

using util::fromEpochMillis;
using util::minutes;

constexpr int64_t kMinute = 60'000;

// All four prices equal the close, so a test can use the close as a label to tell which bar it got
// back.
Bar minuteBar(int64_t beginMinute, double close = 1.0) {
  return Bar::fromDoubles(minutes(1), fromEpochMillis((beginMinute + 1) * kMinute), close, close, close, close, 1.0);
}

// The bars stay in the order given and are not made contiguous, so skipping a minute creates a
// gap.
std::vector<Bar> minuteBars(std::initializer_list<int64_t> beginMinutes) {
  std::vector<Bar> bars;
  for (int64_t m : beginMinutes) bars.push_back(minuteBar(m));
  return bars;
}

// The begin is derived: 600'000 ms less five minutes is 300'000 ms. The prices chosen have exact
// binary forms, which allows EXPECT_EQ on doubles.
TEST(BarTest, BeginTimeIsEndMinusPeriodAndDoublesAreCachedOnce) {
  const Bar bar(minutes(5), fromEpochMillis(600'000), Decimal::fromText("1.5"), Decimal::fromText("2.25"),
                Decimal::fromText("1.25"), Decimal::fromText("2.0"), Decimal::fromText("10"));
  EXPECT_EQ(util::toEpochMillis(bar.getBeginTime()), 300'000);
  EXPECT_EQ(bar.highValue(), 2.25);
  EXPECT_EQ(bar.lowValue(), 1.25);
  EXPECT_EQ(bar.closeValue(), 2.0);
  EXPECT_EQ(bar.getHighPrice().toString(), "2.25");
  EXPECT_TRUE(bar.hasPrices());
  // A bar may lack prices altogether; asking it for one throws instead of returning a default, so
  // callers check hasPrices() first.
  const Bar empty = Bar::withoutPrices(minutes(5), fromEpochMillis(600'000));
  EXPECT_FALSE(empty.hasPrices());
  EXPECT_THROW(empty.getOpenPrice(), std::logic_error);
}

// Both indexes are -1 when there are no bars, and asking for the first bar fails with that same
// index in its message.
TEST(BarSeriesTest, EmptySeriesHasNoBars) {
  const BarSeries series{std::vector<Bar>{}};
  EXPECT_EQ(series.getBarCount(), 0);
  EXPECT_EQ(series.getBeginIndex(), -1);
  EXPECT_EQ(series.getEndIndex(), -1);
  EXPECT_TRUE(series.isEmpty());
  try {
    series.getFirstBar();
    FAIL();
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "Size of series: 0 bars, 0 bars removed, index = -1");
  }
  // Searching an empty series throws, whereas a time outside a filled series merely yields -1.
  EXPECT_THROW(getIndexOfBarSeriesByTime(series, 0), util::NoSuchElementError);
}

TEST(BarSeriesTest, GetBarOutsideTheIndexesFails) {
  const BarSeries series(minuteBars({0, 1, 2}));
  EXPECT_EQ(series.getBarCount(), 3);
  EXPECT_EQ(util::toEpochMillis(series.getLastBar().getEndTime()), 3 * kMinute);
  try {
    series.getBar(3);
    FAIL();
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "Size of series: 3 bars, 0 bars removed, index = 3");
  }
  EXPECT_THROW(series.getBar(-1), std::out_of_range);
}

TEST(BarSeriesTest, AddBarAppendsReplacesAndRefusesOlderBars) {
  BarSeries series{std::vector<Bar>{}};
  series.addBar(minuteBar(5), true);  // on an empty series replace plays no part
  EXPECT_EQ(series.getBarCount(), 1);
  series.addBar(minuteBar(6), false);
  EXPECT_EQ(series.getEndIndex(), 1);
  // Replacing skips the order check: the last bar ended at minute 7 and the new one ends at minute
  // 3. The series end therefore moves back to 180'000 ms, which the refusal below relies on.
  series.addBar(minuteBar(2, 9.0), true);  // replaces even when it ends earlier
  EXPECT_EQ(series.getBarCount(), 2);
  EXPECT_EQ(series.getLastBar().closeValue(), 9.0);
  try {
    // An equal end time is refused as well, since an appended bar must end strictly later. The
    // failed call leaves the count at 2.
    series.addBar(minuteBar(2), false);
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Cannot add a bar with end time:180000 that is <= to series end time: 180000");
  }
  EXPECT_EQ(series.getBarCount(), 2);
}

// A time on a boundary is both the end of one bar and the begin of the next. Minute 1 of two bars
// gives the first bar, 0, and minute 2 of three bars gives the last, 2. Inside a longer series 4
// min 30 s falls in bar 4, and times before or after the series give -1.
TEST(BarSeriesTest, TimeSearchPrefersFirstThenLastBarAtBoundaries) {
  const BarSeries two(minuteBars({0, 1}));
  EXPECT_EQ(getIndexOfBarSeriesByTime(two, kMinute), 0);
  const BarSeries three(minuteBars({0, 1, 2}));
  EXPECT_EQ(getIndexOfBarSeriesByTime(three, 2 * kMinute), 2);
  const BarSeries many(minuteBars({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(getIndexOfBarSeriesByTime(many, 4 * kMinute + 30'000), 4);
  EXPECT_EQ(getIndexOfBarSeriesByTime(many, 100 * kMinute), -1);
  EXPECT_EQ(getIndexOfBarSeriesByTime(many, -kMinute), -1);
}

// A gap is reported by the end times its bars would have had, so the last entry equals the begin
// of the next bar present. Bars that follow directly, such as 3 and 4, add nothing.
TEST(BarSeriesTest, FindMissingBarsListsTheEndTimesOfEachGap) {
  const BarSeries series(minuteBars({0, 3, 4}));  // ends 00:01, then begins 00:03
  const std::vector<Instant> missing = findMissingBars(series);
  ASSERT_EQ(missing.size(), 2u);
  EXPECT_EQ(util::toEpochMillis(missing[0]), 2 * kMinute);
  EXPECT_EQ(util::toEpochMillis(missing[1]), 3 * kMinute);
  const BarSeries gapOfThree(minuteBars({0, 4}));
  EXPECT_EQ(findMissingBars(gapOfThree).size(), 3u);  // 00:02, 00:03 and 00:04
  EXPECT_TRUE(findMissingBars(BarSeries(minuteBars({0, 1, 2}))).empty());
}

// Two bars share minute 3, with closes 1.0 and 3.0. They must stay in that order, which an
// unstable sort would not guarantee.
TEST(BarSeriesTest, SortBarsIsStable) {
  std::vector<Bar> bars = {minuteBar(3, 1.0), minuteBar(1, 2.0), minuteBar(3, 3.0), minuteBar(0, 4.0)};
  sortBars(bars);
  std::vector<double> closes;
  for (const Bar& b : bars) closes.push_back(b.closeValue());
  EXPECT_EQ(closes, (std::vector<double>{4.0, 2.0, 1.0, 3.0}));
}

}  // namespace
}  // namespace wren::quarry::core::series
