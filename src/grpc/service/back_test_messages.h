// The messages of a back-test: its registration (CreateBackTest) and the
// per-combination question (GetTimeTravel), built from the system's records,
// and the checked readers of the time-travel answer. Stateless and thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "domain/back_test_data.h"
#include "domain/chart/chart.h"
#include "domain/trade_metadata.h"
#include "grpc/service/coin_service.pb.h"
#include "grpc/service/decision_messages.h"

namespace wren::quarry::grpc::service {

// Every bar of every series (main, other intervals keyed by whole minutes,
// dominance index likewise), the coin's symbol and precisions and the run
// configuration's order and account settings. Fails with
// std::invalid_argument, before anything is built, when the data lacks its
// main series, coin or configuration, when the coin has no symbol, or when
// two series of one map fall on the same whole minutes.
generated::CreateBackTestRequest toCreateBackTestRequest(const domain::BackTestData& data);

// The back-test id unchanged and one combination of strategy parameters.
generated::GetTimeTravelRequest toGetTimeTravelRequest(const std::string& backTestId,
                                                       const std::map<std::string, std::string>& config);

// Element i of the answer's per-bar lists; std::out_of_range when the list
// ends before i (the answer's lengths are never checked on arrival).
SignalFlags signalAt(const generated::GetTimeTravelResponse& answer, int32_t i);
domain::TradeMetadata tradeMetadataAt(const generated::GetTimeTravelResponse& answer, int32_t i);

// The answer's charts as records; none when `chartList` is absent. Fails as
// toCharts does on an unknown plot style.
std::vector<domain::chart::Chart> chartsOf(const generated::GetTimeTravelResponse& answer);

}  // namespace wren::quarry::grpc::service
