#include "core/series/bar.h"

#include <limits>
#include <stdexcept>

#include "core/data/date_time_util.h"

namespace wren::quarry::core::series {

Bar::Bar(Duration timePeriod, Instant endTime) : timePeriod_(timePeriod), endTime_(endTime) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  highValue_ = lowValue_ = closeValue_ = openValue_ = volumeValue_ = nan;
}

Bar::Bar(Duration timePeriod, Instant endTime, Decimal open, Decimal high, Decimal low, Decimal close,
         Decimal volume)
    : timePeriod_(timePeriod),
      endTime_(endTime),
      highValue_(high.toDouble()),
      lowValue_(low.toDouble()),
      closeValue_(close.toDouble()),
      openValue_(open.toDouble()),
      volumeValue_(volume.toDouble()),
      hasPrices_(true),
      open_(open),
      high_(high),
      low_(low),
      close_(close),
      volume_(volume) {}

Bar Bar::fromDoubles(Duration timePeriod, Instant endTime, double open, double high, double low,
                     double close, double volume) {
  return Bar(timePeriod, endTime, Decimal::fromDouble(open), Decimal::fromDouble(high),
             Decimal::fromDouble(low), Decimal::fromDouble(close), Decimal::fromDouble(volume));
}

Bar Bar::withoutPrices(Duration timePeriod, Instant endTime) { return Bar(timePeriod, endTime); }

void Bar::requirePrices() const {
  if (!hasPrices_) {
    throw std::logic_error("Bar ending " + data::DateTimeUtil::toDateTimeStr(util::toEpochMillis(endTime_)) +
                           " has no prices");
  }
}

const Decimal& Bar::getOpenPrice() const { requirePrices(); return open_; }
const Decimal& Bar::getHighPrice() const { requirePrices(); return high_; }
const Decimal& Bar::getLowPrice() const { requirePrices(); return low_; }
const Decimal& Bar::getClosePrice() const { requirePrices(); return close_; }
const Decimal& Bar::getVolume() const { requirePrices(); return volume_; }

Bar BarBuilder::build() const {
  const int set = open_.has_value() + high_.has_value() + low_.has_value() + close_.has_value() +
                  volume_.has_value();
  if (set == 0) return Bar::withoutPrices(timePeriod_, endTime_);
  if (set != 5) throw std::logic_error("A bucket bar needs all of open, high, low, close and volume");
  return Bar(timePeriod_, endTime_, *open_, *high_, *low_, *close_, *volume_);
}

}  // namespace wren::quarry::core::series
