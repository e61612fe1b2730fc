/*
 * Maps style numbers to members and members to names; a number other than 0 or 1 gives nullopt,
 * which callers must test for.
 */
#include "domain/chart/plot.h"

namespace wren::quarry::domain::chart {

std::optional<PlotStyle> plotStyleFromValue(int32_t value) {
  if (value == 0) return PlotStyle::LINE;
  if (value == 1) return PlotStyle::COLUMN;
  return std::nullopt;
}

const char* toString(PlotStyle style) { return style == PlotStyle::COLUMN ? "COLUMN" : "LINE"; }

}  // namespace wren::quarry::domain::chart
