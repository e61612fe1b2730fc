// One candle of one interval. Immutable once made, so bars are shared freely
// between threads. Prices are kept exactly (Decimal) and, computed once when
// the bar is made, as doubles for the hot loops that read them on every bar.
#pragma once

#include <cstddef>

#include "core/series/decimal.h"
#include "util/time.h"

namespace wren::quarry::core::series {

using util::Duration;
using util::Instant;

class Bar {
 public:
  // From decimals: exchange download, CSV reader, gap repair.
  Bar(Duration timePeriod, Instant endTime, Decimal open, Decimal high, Decimal low, Decimal close, Decimal volume);
  // From doubles (live candles): each value becomes the decimal of its
  // shortest round-trip text.
  static Bar fromDoubles(Duration timePeriod, Instant endTime, double open, double high, double low, double close,
                         double volume);
  // A bucket that received no source bar: times only, no prices, no volume.
  static Bar withoutPrices(Duration timePeriod, Instant endTime);

  Duration getTimePeriod() const { return timePeriod_; }
  Instant getEndTime() const { return endTime_; }
  Instant getBeginTime() const { return endTime_ - timePeriod_; }

  // False only for a bucket bar without source bars; its price getters throw.
  bool hasPrices() const { return hasPrices_; }
  const Decimal& getOpenPrice() const {
    requirePrices();
    return open_;
  }
  const Decimal& getHighPrice() const {
    requirePrices();
    return high_;
  }
  const Decimal& getLowPrice() const {
    requirePrices();
    return low_;
  }
  const Decimal& getClosePrice() const {
    requirePrices();
    return close_;
  }
  const Decimal& getVolume() const {
    requirePrices();
    return volume_;
  }

  // The same prices as the nearest doubles (NaN for a bar without prices).
  double openValue() const { return openValue_; }
  double highValue() const { return highValue_; }
  double lowValue() const { return lowValue_; }
  double closeValue() const { return closeValue_; }
  double volumeValue() const { return volumeValue_; }

  // The leading bytes of a bar, within one cache line, that hold what the
  // run loop reads on every step (the five doubles and the two times); the
  // loop fetches them ahead.
  static constexpr size_t kHotBytes = 56;

 private:
  Bar(Duration timePeriod, Instant endTime);
  // Inline: re-sampling reads the prices of every bar.
  void requirePrices() const {
    if (!hasPrices_) throwNoPrices();
  }
  [[noreturn]] void throwNoPrices() const;

  // The doubles the run loop reads on every bar come first, in one cache line.
  double highValue_, lowValue_, closeValue_, openValue_, volumeValue_;
  Instant endTime_;
  Duration timePeriod_;
  Decimal open_, high_, low_, close_, volume_;
  bool hasPrices_ = false;
};

}  // namespace wren::quarry::core::series
