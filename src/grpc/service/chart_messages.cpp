/*
 * Turns the strategy's chart messages into chart records, from list to chart to plot, keeping the
 * received order at each level. Nothing here catches the error for an unknown plot style, so one
 * such plot fails the whole list.
 */
#include "grpc/service/chart_messages.h"

#include <stdexcept>

#include "util/errors.h"

namespace wren::quarry::grpc::service {

std::vector<domain::chart::Chart> toCharts(const generated::ChartList& chartList) {
  std::vector<domain::chart::Chart> charts;
  charts.reserve(static_cast<size_t>(chartList.charts_size()));
  for (const auto& chart : chartList.charts()) charts.push_back(toChart(chart));
  return charts;
}

domain::chart::Chart toChart(const generated::Chart& chart) {
  domain::chart::Chart record(chart.name());
  // Every field is overwritten, so an empty colour in the message replaces the record's white
  // default.
  record.setOverlay(chart.isoverlay())
      .backgroundColor(chart.backgroundcolor())
      .width(chart.width())
      .height(chart.height());
  std::vector<domain::chart::Plot> plots;
  plots.reserve(static_cast<size_t>(chart.plotlist_size()));
  for (const auto& plot : chart.plotlist()) plots.push_back(toPlot(plot));
  record.setPlotList(std::move(plots));
  return record;
}

domain::chart::Plot toPlot(const generated::Plot& plot) {
  // The style travels as an open enumeration: any number decodes, only the
  // two the system draws map.
  const auto style = domain::chart::plotStyleFromValue(static_cast<int32_t>(plot.style()));
  // Must come before the dereference of style below: 0 and 1 pass, 2 throws.
  if (!style) throw util::InvalidRequestError("Can't get the number of an unknown enum value.");
  domain::chart::Plot record(plot.name());
  // An empty value list is stored as a present but empty vector, not as absent.
  record.withStyle(*style)
      .withIndicatorValues(std::vector<float>(plot.valuelist().begin(), plot.valuelist().end()))
      .withColor(plot.color())
      .withPricePrecision(plot.priceprecision());
  return record;
}

}  // namespace wren::quarry::grpc::service
