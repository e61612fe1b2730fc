#include "core/series/bar.h"

#include <limits>
#include <stdexcept>

#include "util/time_text.h"

namespace wren::quarry::core::series {

Bar::Bar(Duration timePeriod, Instant endTime) : endTime_(endTime), timePeriod_(timePeriod) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  openValue_ = highValue_ = lowValue_ = closeValue_ = volumeValue_ = nan;
}

Bar::Bar(Duration timePeriod, Instant endTime, Decimal open, Decimal high, Decimal low, Decimal close,
         Decimal volume)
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

Bar Bar::fromDoubles(Duration timePeriod, Instant endTime, double open, double high, double low,
                     double close, double volume) {
  return Bar(timePeriod, endTime, Decimal::fromDouble(open), Decimal::fromDouble(high),
             Decimal::fromDouble(low), Decimal::fromDouble(close), Decimal::fromDouble(volume));
}

Bar Bar::withoutPrices(Duration timePeriod, Instant endTime) { return Bar(timePeriod, endTime); }

void Bar::throwNoPrices() const {
  throw std::logic_error("Bar ending " + util::toDateTimeStr(util::toEpochMillis(endTime_)) +
                         " has no prices");
}

Bar BarBuilder::build() const {
  const int set = open_.has_value() + high_.has_value() + low_.has_value() + close_.has_value() +
                  volume_.has_value();
  if (set == 0) return Bar::withoutPrices(timePeriod_, endTime_);
  if (set != 5) throw std::logic_error("A bucket bar needs all of open, high, low, close and volume");
  return Bar(timePeriod_, endTime_, *open_, *high_, *low_, *close_, *volume_);
}

}  // namespace wren::quarry::core::series
