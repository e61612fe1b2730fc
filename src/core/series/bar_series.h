// The bars of one interval in time order, addressed by index.
// Not synchronised: a back-test's series are read by many threads at once and
// written by none; a live series is written and read by one thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/series/bar.h"
#include "util/time.h"

namespace wren::quarry::core::series {

class BarSeries {
 public:
  BarSeries() = default;
  // Adopts the list as it is (no sorting, no checks).
  explicit BarSeries(std::vector<Bar> bars);

  int32_t getBarCount() const { return endIndex_ < 0 ? 0 : endIndex_ - beginIndex_ + 1; }
  int32_t getBeginIndex() const { return beginIndex_; }
  int32_t getEndIndex() const { return endIndex_; }
  bool isEmpty() const { return getBarCount() == 0; }

  // Throws std::out_of_range "Size of series: ..." outside begin..end index.
  const Bar& getBar(int32_t i) const;
  const Bar& getFirstBar() const { return getBar(beginIndex_); }
  const Bar& getLastBar() const { return getBar(endIndex_); }
  const std::vector<Bar>& getBarData() const { return bars_; }

  // Appends `bar`, or with `replace` overwrites the last bar. Without replace
  // the bar must end strictly after the last bar (util::InvalidRequestError).
  void addBar(const Bar& bar, bool replace);

 private:
  std::vector<Bar> bars_;
  int32_t beginIndex_ = -1;
  int32_t endIndex_ = -1;
};

// Sorts by end time, earliest first, keeping the order of equal end times.
std::vector<Bar>& sortBars(std::vector<Bar>& bars);

// The end times of the bars missing between neighbours, for the period of
// the first bar (see the repair of gaps).
std::vector<Instant> findMissingBars(const BarSeries& series);

// The index of the bar whose [begin, end] (both included) holds `epochMillis`:
// first bar, then last bar, then a binary search; -1 when none holds it.
// Throws util::NoSuchElementError on an empty series. BaseBot offers it to strategies.
int32_t getIndexOfBarSeriesByTime(const BarSeries& series, int64_t epochMillis);
int32_t findIndexByBinarySearch(const std::vector<Bar>& bars, int64_t epochMillis);

// A series shared read-only by everyone who holds it ("the same series" is
// pointer identity), and series keyed by their interval, shortest first.
using SeriesPtr = std::shared_ptr<const BarSeries>;
using SeriesMap = std::map<util::Duration, SeriesPtr>;

}  // namespace wren::quarry::core::series
