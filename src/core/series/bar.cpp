/*
 * Builds bars in two forms, with prices and without, and pins the memory layout the run loop
 * relies on. A priced bar derives its doubles from its decimals; an unpriced one holds NaN doubles
 * and a cleared flag, which sends its price getters to the throwing function.
 */
#include "core/series/bar.h"

#include <cstddef>
#include <limits>
#include <stdexcept>
#include <type_traits>

#include "util/time_text.h"

namespace wren::quarry::core::series {

Bar::Bar(Duration timePeriod, Instant endTime) : endTime_(endTime), timePeriod_(timePeriod) {
  // The run loop fetches kHotBytes of each bar ahead of its step: what a
  // step reads must lie there, in one cache line.
  static_assert(std::is_standard_layout_v<Bar>);
  // Five 8-byte doubles take 40 bytes and the two times the remaining 16 of the 56, so moving
  // another member in among them stops the build.
  static_assert(offsetof(Bar, highValue_) == 0 && offsetof(Bar, volumeValue_) + sizeof(double) <= kHotBytes);
  static_assert(offsetof(Bar, endTime_) + sizeof(Instant) <= kHotBytes &&
                offsetof(Bar, timePeriod_) + sizeof(Duration) == kHotBytes);
  static_assert(kHotBytes <= 64);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // NaN carries through arithmetic and fails ordered comparisons, so an absent price cannot pass
  // for a real 0.
  openValue_ = highValue_ = lowValue_ = closeValue_ = volumeValue_ = nan;
}

Bar::Bar(Duration timePeriod, Instant endTime, Decimal open, Decimal high, Decimal low, Decimal close, Decimal volume)
    : highValue_(high.toDouble()),
      lowValue_(low.toDouble()),
      closeValue_(close.toDouble()),
      openValue_(open.toDouble()),
      volumeValue_(volume.toDouble()),
      endTime_(endTime),
      timePeriod_(timePeriod),
      open_(open),
      high_(high),
      low_(low),
      close_(close),
      volume_(volume),
      hasPrices_(true) {}

Bar Bar::fromDoubles(Duration timePeriod, Instant endTime, double open, double high, double low, double close,
                     double volume) {
  // The double getters of this bar therefore return values converted back from the decimals, not
  // the arguments themselves.
  return Bar(timePeriod, endTime, Decimal::fromDouble(open), Decimal::fromDouble(high), Decimal::fromDouble(low),
             Decimal::fromDouble(close), Decimal::fromDouble(volume));
}

Bar Bar::withoutPrices(Duration timePeriod, Instant endTime) { return Bar(timePeriod, endTime); }

void Bar::throwNoPrices() const {
  throw std::logic_error("Bar ending " + util::toDateTimeStr(util::toEpochMillis(endTime_)) + " has no prices");
}

}  // namespace wren::quarry::core::series
