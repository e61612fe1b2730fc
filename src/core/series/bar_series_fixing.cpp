#include "core/series/bar_series_fixing.h"

#include <stdexcept>
#include <vector>

#include "util/logging.h"
#include "util/time_text.h"

namespace wren::quarry::core::series {
namespace {

const std::shared_ptr<spdlog::logger>& logger() {
  static const auto log = util::getLogger("wren.quarry.core.series.BarSeriesFixing");
  return log;
}

}  // namespace

std::shared_ptr<const BarSeries> BarSeriesFixing::fixMissingBar(std::shared_ptr<const BarSeries> series) {
  if (series == nullptr) throw std::logic_error("Cannot fix missing bars of a null series");
  if (series->isEmpty()) return series;
  const std::vector<Instant> missing = findMissingBars(*series);
  if (missing.empty()) return series;

  for (const Instant t : missing) {
    logger()->warn("missing bar: {}", util::toDateTimeStr(util::toEpochMillis(t)));
  }
  logger()->warn("We will try to replace it by the previous bar");

  // The fillers take the first bar's exact period, the one the gaps were
  // counted in: then the instant one period before a gap's first missing end
  // is the end of the bar before the gap, which is always found.
  const Duration period = series->getFirstBar().getTimePeriod();
  const Decimal zeroVolume = Decimal::fromDouble(0.0);
  const std::vector<Bar>& bars = series->getBarData();
  std::vector<Bar> fixed;
  // Reserved up front: a filler is made from a reference to the one before it.
  fixed.reserve(missing.size() + bars.size());
  for (const Instant t : missing) {
    const int32_t index = getIndexOfBarSeriesByTime(*series, util::toEpochMillis(t - period));
    // Further missing bars of the same gap lie in no bar: they copy the filler before them.
    const Bar* source = index >= 0 ? &bars[static_cast<size_t>(index)] : fixed.empty() ? nullptr : &fixed.back();
    if (source == nullptr) throw std::logic_error("A missing bar has no bar before it to copy");
    if (source->hasPrices()) {
      fixed.emplace_back(period, t, source->getOpenPrice(), source->getHighPrice(), source->getLowPrice(),
                         source->getClosePrice(), zeroVolume);
    } else {
      fixed.push_back(Bar::withoutPrices(period, t));
    }
  }
  fixed.insert(fixed.end(), bars.begin(), bars.end());
  sortBars(fixed);
  return std::make_shared<const BarSeries>(std::move(fixed));
}

}  // namespace wren::quarry::core::series
