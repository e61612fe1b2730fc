// Gap repair of a bar series: every bar missing between two neighbours is
// filled with a flat copy of the bar before the gap. Stateless: the operation
// only reads the series it is given (safe on one shared series from several
// threads) and logs one WARN line per missing bar.
#pragma once

#include <memory>

#include "core/series/bar_series.h"

namespace wren::quarry::core::series {

class BarSeriesFixing {
 public:
  // A new series with the missing bars filled in: each filler has the period
  // of the first bar, the open, high, low and close of the bar before the gap
  // and volume 0, and the bars are sorted by end time (stably). When nothing
  // is missing (or the series is empty) `series` itself comes back.
  // Throws std::invalid_argument for a null series.
  static std::shared_ptr<const BarSeries> fixMissingBar(std::shared_ptr<const BarSeries> series);
};

}  // namespace wren::quarry::core::series
