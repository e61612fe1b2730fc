// Re-sampling of bars to a longer interval. Stateless: the operation reads
// its input only, so several intervals may be derived at once from one shared
// series on different threads.
#pragma once

#include <vector>

#include "core/series/bar.h"
#include "core/series/bar_series.h"
#include "util/time.h"

namespace wren::quarry::core::data {

class ConstructBarSeries {
 public:
  // The bars merged into buckets of period `target`, in bucket order.
  // Buckets start at the first bar's begin time and step by `target`'s whole
  // minutes until they reach the last bar's begin time; a last bar that begins
  // exactly where the last bucket ends is merged into that bucket. A bucket
  // takes the open of its first bar, the strictly highest high and lowest low,
  // the close of its last bar and the summed volume; a bucket that receives no
  // bar has no prices. Bars of `target`'s own period come back unchanged
  // (copies), and bars longer than `target` give an empty list.
  // Throws util::InvalidRequestError for a target below one minute,
  // util::NoSuchElementError for no bars, and std::out_of_range when the first
  // and last bars begin at the same instant (no bucket) or a bar lies outside
  // the buckets (a list out of time order).
  // The spelling ("covert") is the name its callers know; it stands.
  static std::vector<series::Bar> covertToBarsWithNewDuration(const std::vector<series::Bar>& bars,
                                                              util::Duration target);

  // The same on a prepared, read-only series: for `target` equal to the bars'
  // own period the series itself comes back, sharing its bars instead of
  // copying them (nothing writes to a prepared series); any other target
  // gives a new series of the re-sampled bars. Fails as above.
  static series::SeriesPtr resampleSeries(const series::SeriesPtr& source, util::Duration target);
};

}  // namespace wren::quarry::core::data
