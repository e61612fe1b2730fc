// The strategy-parameter grid of a back-test: each parameter's text of
// comma-separated candidate values expands into every combination of one
// value per parameter. A combination lists its pairs in the request's
// parameter order, and every text made from it (run label, run id, log
// lines, stored config) keeps that one order. Pure functions.
#pragma once

#include <string>
#include <vector>

#include "core/bot/bot_controller.h"
#include "web/json/json.h"

namespace wren::quarry::web::service::backtest {

// Parameter name to one value, in the request's parameter order (the
// insertion-ordered map the request and the run summary keep).
using Combination = json::TextMap;

// The cartesian product, the first parameter varying slowest. Values are
// split at every "," and kept as they stand (" 20" keeps its blank); empty
// values at the end are dropped, so "10,20," gives two. Throws
// util::InvalidRequestError for an empty value at the start or between two
// commas, for a parameter without any value, and for a name holding a comma.
// No parameters give no combinations.
std::vector<Combination> expandGrid(const json::TextMap& indicatorParam);

// "a=1_b=x": the pairs as name "=" value, joined by "_".
std::string runLabel(const Combination& combination);
// "{a=1, b=x}": the pairs as the job's log lines write them.
std::string combinationText(const Combination& combination);
// The same pairs as the strategy service receives them.
core::bot::Params toParams(const Combination& combination);

}  // namespace wren::quarry::web::service::backtest
