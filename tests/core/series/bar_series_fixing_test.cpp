/*
 * Checks how BarSeriesFixing closes holes in a series of one-minute bars. Bars are built by the
 * minute they begin, and a hole is made by leaving minutes out. The result is either a new series,
 * with each missing minute filled from the bar before the hole, or the very same pointer when
 * there is nothing to fill. The warnings are read through a LogCapture, which has to exist before
 * the call.
 */
#include "core/series/bar_series_fixing.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/bar_fixtures.h"
#include "support/log_capture.h"

namespace wren::quarry::core::series {
namespace {

using test_support::LogCapture;
using test_support::makeBar;
using util::minutes;

constexpr int64_t kDay = 1'672'531'200'000;  // 2023-01-01 00:00 UTC
constexpr int64_t kMinute = 60'000;

// The minute counts from kDay and marks the begin of the bar. Open, high and low are the same for
// every bar, so the close tells which bar a filler was copied from.
Bar minuteBar(int64_t minute, const std::string& close, const std::string& volume = "5") {
  return makeBar(kDay + minute * kMinute, minutes(1), "10", "12", "8", close, volume);
}

std::shared_ptr<const BarSeries> seriesOf(std::vector<Bar> bars) {
  return std::make_shared<const BarSeries>(std::move(bars));
}

// Minutes 2 and 3 are absent, so three bars become five with begin times one minute apart.
TEST(BarSeriesFixingTest, FillsAGapWithFlatCopiesOfThePreviousBarAndWarns) {
  LogCapture log;
  const auto series = seriesOf({minuteBar(0, "10.5"), minuteBar(1, "11.25"), minuteBar(4, "9")});

  const auto fixed = BarSeriesFixing::fixMissingBar(series);

  // The warnings name end times: the bar missing at minute 2 ends at 00:03 and the one at minute 3
  // at 00:04.
  EXPECT_EQ(log.messages("wren.quarry.core.series.BarSeriesFixing", spdlog::level::warn),
            (std::vector<std::string>{"missing bar: 2023-01-01-00-03", "missing bar: 2023-01-01-00-04",
                                      "We will try to replace it by the previous bar"}));
  ASSERT_NE(fixed, series);
  ASSERT_EQ(fixed->getBarCount(), 5);
  for (int32_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const Bar& bar = fixed->getBar(i);
    EXPECT_EQ(util::toEpochMillis(bar.getBeginTime()), kDay + i * kMinute);
    EXPECT_EQ(bar.getTimePeriod(), minutes(1));
  }
  // A filler keeps all four prices of bar 1, including its high and low, rather than collapsing to
  // the close. Only the volume is set to 0, since nothing was traded.
  for (const int32_t filler : {2, 3}) {
    SCOPED_TRACE(filler);
    const Bar& bar = fixed->getBar(filler);
    EXPECT_EQ(bar.getOpenPrice().toString(), "10");
    EXPECT_EQ(bar.getHighPrice().toString(), "12");
    EXPECT_EQ(bar.getLowPrice().toString(), "8");
    EXPECT_EQ(bar.getClosePrice().toString(), "11.25");
    EXPECT_EQ(bar.getVolume(), Decimal(0));
  }
  EXPECT_EQ(fixed->getBar(4).getClosePrice().toString(), "9");
  EXPECT_EQ(fixed->getBar(4).getVolume().toString(), "5");
  EXPECT_EQ(series->getBarCount(), 3);  // the input is left as it was
}

// Minute 1 is filled from minute 0, and minutes 4 and 5 both from minute 3. A filler never looks
// ahead to the bar after the gap.
TEST(BarSeriesFixingTest, EachGapCopiesTheBarJustBeforeIt) {
  const auto series = seriesOf({minuteBar(0, "1"), minuteBar(2, "2"), minuteBar(3, "3"), minuteBar(6, "4")});

  const auto fixed = BarSeriesFixing::fixMissingBar(series);

  std::vector<std::string> closes;
  for (const Bar& bar : fixed->getBarData()) closes.push_back(bar.getClosePrice().toString());
  EXPECT_EQ(closes, (std::vector<std::string>{"1", "1", "2", "3", "3", "3", "4"}));
}

// The comparison is between pointers, so it proves that no copy was made. An empty series counts
// as complete, while a null one is refused with a logic_error.
TEST(BarSeriesFixingTest, ReturnsTheSameSeriesWhenNothingIsMissing) {
  LogCapture log;
  const auto whole = seriesOf({minuteBar(0, "1"), minuteBar(1, "2"), minuteBar(2, "3")});
  const auto empty = seriesOf({});

  EXPECT_EQ(BarSeriesFixing::fixMissingBar(whole), whole);
  EXPECT_EQ(BarSeriesFixing::fixMissingBar(empty), empty);
  EXPECT_TRUE(log.messages("wren.quarry.core.series.BarSeriesFixing").empty());
  EXPECT_THROW(BarSeriesFixing::fixMissingBar(nullptr), std::logic_error);
}

}  // namespace
}  // namespace wren::quarry::core::series
