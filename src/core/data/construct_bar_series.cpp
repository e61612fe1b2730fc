#include "core/data/construct_bar_series.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "core/data/date_time_util.h"
#include "util/errors.h"

namespace wren::quarry::core::data {
namespace {

using series::Bar;
using series::Decimal;

// A bucket under construction. It copies the prices it keeps (rather than
// pointing at source bars) so that finishing the buckets reads only them.
struct Bucket {
  bool filled = false;
  double highValue = 0, lowValue = 0;  // doubles of high and low, for quick comparisons
  Decimal open, high, low, close, volume;
};

// Nearest-double rounding keeps order, so differing doubles decide alone;
// only equal doubles need the exact comparison.
bool higherHigh(const Bar& bar, const Bucket& bucket) {
  if (bar.highValue() != bucket.highValue) return bar.highValue() > bucket.highValue;
  return bar.getHighPrice() > bucket.high;
}

bool lowerLow(const Bar& bar, const Bucket& bucket) {
  if (bar.lowValue() != bucket.lowValue) return bar.lowValue() < bucket.lowValue;
  return bar.getLowPrice() < bucket.low;
}

void merge(Bucket& bucket, const Bar& bar) {
  if (!bucket.filled) {
    bucket.filled = true;
    bucket.open = bar.getOpenPrice();
    bucket.highValue = bar.highValue();
    bucket.high = bar.getHighPrice();
    bucket.lowValue = bar.lowValue();
    bucket.low = bar.getLowPrice();
    bucket.close = bar.getClosePrice();
    bucket.volume = bar.getVolume();
    return;
  }
  if (higherHigh(bar, bucket)) {
    bucket.highValue = bar.highValue();
    bucket.high = bar.getHighPrice();
  }
  if (lowerLow(bar, bucket)) {
    bucket.lowValue = bar.lowValue();
    bucket.low = bar.getLowPrice();
  }
  bucket.close = bar.getClosePrice();
  bucket.volume = bucket.volume + bar.getVolume();
}

// Copies of bar lists are one bulk move of bytes.
static_assert(std::is_trivially_copyable_v<Bar>);

std::string timeText(util::Instant t) { return DateTimeUtil::toFullDateTime(util::toEpochMillis(t)); }

}  // namespace

std::vector<Bar> ConstructBarSeries::covertToBarsWithNewDuration(const std::vector<Bar>& bars, util::Duration target) {
  if (target < util::minutes(1)) {
    throw util::InvalidRequestError(
        "Cannot re-sample bars to an interval below one minute: " + std::to_string(target.count()) + " ms");
  }
  if (bars.empty()) throw util::NoSuchElementError("Cannot re-sample an empty list of bars");
  const util::Duration sourcePeriod = bars.front().getTimePeriod();
  if (sourcePeriod > target) return {};
  // Bars already of the target period are the result: bucketing them would
  // merge the last two bars, since the last one begins where the last bucket ends.
  if (sourcePeriod == target) return bars;

  const util::Instant first = bars.front().getBeginTime();
  const util::Instant last = bars.back().getBeginTime();
  const int64_t stepMinutes = util::wholeMinutes(target);
  const int64_t stepMillis = stepMinutes * 60'000;
  const int64_t span = (last - first).count();
  if (span <= 0) {
    throw std::out_of_range("No bucket to re-sample into: the first and last bars begin at " + timeText(first) +
                            " and " + timeText(last));
  }
  const int64_t bucketCount = span / stepMillis + (span % stepMillis != 0 ? 1 : 0);

  std::vector<Bucket> buckets(static_cast<size_t>(bucketCount));
  // Bars in time order mostly stay in the bucket of the bar before: while the
  // offset from the first bar stays in [bucketFrom, bucketTo), k holds.
  int64_t k = 0;
  int64_t bucketFrom = 0;
  int64_t bucketTo = 0;
  for (const Bar& bar : bars) {
    if (!bar.hasPrices()) continue;  // an empty bucket of an earlier re-sampling carries nothing
    const util::Duration offset = bar.getBeginTime() - first;
    if (offset.count() < bucketFrom || offset.count() >= bucketTo) {
      k = util::wholeMinutes(offset) / stepMinutes;
      if (offset.count() >= 0) {
        bucketFrom = k * stepMillis;
        bucketTo = bucketFrom + stepMillis;
      } else {
        bucketFrom = bucketTo = 0;  // whole minutes cut toward zero: no shortcut before the first bar
      }
    }
    // The last bar may begin exactly where the last bucket ends: it belongs to that bucket.
    const int64_t bucket = k == bucketCount ? bucketCount - 1 : k;
    if (bucket < 0 || bucket >= bucketCount) {
      throw std::out_of_range("Bar beginning " + timeText(bar.getBeginTime()) + " lies outside the buckets from " +
                              timeText(first) + ": the bars are not in time order");
    }
    merge(buckets[static_cast<size_t>(bucket)], bar);
  }

  std::vector<Bar> out;
  out.reserve(buckets.size());
  util::Instant end = first;
  for (const Bucket& b : buckets) {
    end += util::Duration(stepMillis);
    if (b.filled) {
      out.emplace_back(target, end, b.open, b.high, b.low, b.close, b.volume);
    } else {
      out.push_back(Bar::withoutPrices(target, end));
    }
  }
  return out;
}

series::SeriesPtr ConstructBarSeries::resampleSeries(const series::SeriesPtr& source, util::Duration target) {
  const std::vector<Bar>& bars = source->getBarData();
  if (target >= util::minutes(1) && !bars.empty() && bars.front().getTimePeriod() == target) return source;
  return std::make_shared<const series::BarSeries>(covertToBarsWithNewDuration(bars, target));
}

}  // namespace wren::quarry::core::data
