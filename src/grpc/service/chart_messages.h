// The strategy's charts as the system's chart records. Stateless and thread-safe.
#pragma once

#include <vector>

#include "domain/chart/chart.h"
#include "domain/chart/plot.h"
#include "grpc/service/coin_service.pb.h"

namespace wren::quarry::grpc::service {

// Every chart and plot in order, every value copied unchanged (empty texts
// included, so the records' own colour defaults do not apply). A plot style
// that the system does not know fails with util::InvalidRequestError
// "Can't get the number of an unknown enum value.".
std::vector<domain::chart::Chart> toCharts(const generated::ChartList& chartList);
domain::chart::Chart toChart(const generated::Chart& chart);
domain::chart::Plot toPlot(const generated::Plot& plot);

}  // namespace wren::quarry::grpc::service
