/*
 * Keeps bars in time order behind a checked index, and finds gaps in them and the bar that covers
 * a given time. Appending enforces rising end times, but an adopted list is taken as it comes, so
 * the gap count and the binary search rely on the caller having sorted it.
 */
#include "core/series/bar_series.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "util/errors.h"

namespace wren::quarry::core::series {
namespace {

bool contains(const Bar& bar, int64_t t) {
  return util::toEpochMillis(bar.getBeginTime()) <= t && t <= util::toEpochMillis(bar.getEndTime());
}

std::string instantText(Instant t) { return std::to_string(util::toEpochMillis(t)); }

}  // namespace

BarSeries::BarSeries(std::vector<Bar> bars) : bars_(std::move(bars)) {
  if (!bars_.empty()) {
    beginIndex_ = 0;
    endIndex_ = static_cast<int32_t>(bars_.size()) - 1;
  }
}

const Bar& BarSeries::getBar(int32_t i) const {
  // In an empty series both indexes are -1, so -1 passes the first two tests; the last one makes
  // getFirstBar() and getLastBar() throw there.
  if (i < beginIndex_ || i > endIndex_ || i < 0) {
    throw std::out_of_range("Size of series: " + std::to_string(bars_.size()) +
                            " bars, 0 bars removed, index = " + std::to_string(i));
  }
  return bars_[static_cast<size_t>(i)];
}

void BarSeries::addBar(const Bar& bar, bool replace) {
  if (bars_.empty()) {
    bars_.push_back(bar);
    beginIndex_ = endIndex_ = 0;
    return;
  }
  // An overwrite skips the end time check below, so the caller must keep the order. On an empty
  // series the bar has already been appended above.
  if (replace) {
    bars_.back() = bar;
    return;
  }
  if (bar.getEndTime() <= bars_.back().getEndTime()) {
    throw util::InvalidRequestError("Cannot add a bar with end time:" + instantText(bar.getEndTime()) +
                                    " that is <= to series end time: " + instantText(bars_.back().getEndTime()));
  }
  bars_.push_back(bar);
  ++endIndex_;
}

std::vector<Bar>& sortBars(std::vector<Bar>& bars) {
  std::stable_sort(bars.begin(), bars.end(),
                   [](const Bar& a, const Bar& b) { return a.getEndTime() < b.getEndTime(); });
  return bars;
}

std::vector<Instant> findMissingBars(const BarSeries& series) {
  std::vector<Instant> missing;
  const std::vector<Bar>& bars = series.getBarData();
  if (bars.empty()) return missing;
  const Duration d = bars.front().getTimePeriod();
  if (d <= Duration::zero()) return missing;  // no step to count gaps in
  for (size_t i = 0; i + 1 < bars.size(); ++i) {
    const Instant end = bars[i].getEndTime();
    const Instant nextBegin = bars[i + 1].getBeginTime();
    // Counts back from the next bar's begin. With a period of 60, a bar ending at 60 and a next
    // one beginning at 180, k = 0 and 1 yield the ends 120 and 180; at k = 2, 60 > 60 stops it.
    for (int64_t k = 0; nextBegin - k * d > end; ++k) missing.push_back(end + (k + 1) * d);
  }
  return missing;
}

int32_t findIndexByBinarySearch(const std::vector<Bar>& bars, int64_t t) {
  int64_t low = 0;
  int64_t high = static_cast<int64_t>(bars.size()) - 1;
  while (low <= high) {
    const int64_t mid = low + (high - low) / 2;
    const Bar& bar = bars[static_cast<size_t>(mid)];
    // Both ends count, so a time on the border of two touching bars fits either, and the one
    // probed first wins.
    if (contains(bar, t)) return static_cast<int32_t>(mid);
    if (t < util::toEpochMillis(bar.getBeginTime())) {
      high = mid - 1;
    } else {
      low = mid + 1;
    }
  }
  return -1;
}

int32_t getIndexOfBarSeriesByTime(const BarSeries& series, int64_t t) {
  const std::vector<Bar>& bars = series.getBarData();
  if (bars.empty()) throw util::NoSuchElementError("No bar in an empty series");
  // Checking the ends first also settles borders: the end of the first bar gives 0 even if the
  // second bar begins there.
  if (contains(bars.front(), t)) return 0;
  if (contains(bars.back(), t)) return static_cast<int32_t>(bars.size()) - 1;
  return findIndexByBinarySearch(bars, t);
}

}  // namespace wren::quarry::core::series
