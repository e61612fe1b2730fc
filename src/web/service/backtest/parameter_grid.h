// The strategy-parameter grid of a back-test: each parameter's text of
// comma-separated candidate values expands into every combination of one
// value per parameter. A combination lists its pairs in the request's
// parameter order, and every text made from it (run label, run id, log
// lines, stored config) keeps that one order.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/bot/bot_controller.h"
#include "web/db/combination_list.h"
#include "web/json/codec.h"

namespace wren::quarry::web::service::backtest {

// Parameter name to one value, in the request's parameter order (the
// insertion-ordered map the request and the run summary keep).
using Combination = json::TextMap;

// The most combinations one back-test may have. Each is a run with its own
// call to the strategy service, report and summary, so a grid this large
// would already take days and gigabytes of results; anything beyond it is a
// typing slip, and refusing it keeps a small request from asking for
// unbounded memory.
inline constexpr size_t kMaxCombinations = 1'000'000;

// The cartesian product of the value lists, the first parameter varying
// slowest. It holds only the value lists and makes a combination when asked,
// so a large grid costs no more memory than its request. Immutable.
class ParameterGrid final : public db::CombinationList {
 public:
  // Values are split at every "," and kept as they stand (" 20" keeps its
  // blank); empty values at the end are dropped, so "10,20," gives two.
  // Throws util::InvalidRequestError for an empty value at the start or
  // between two commas, for a parameter without any value, for a name
  // holding a comma, and for a grid of more than `limit` combinations (the
  // message names the count and the limit). No parameters give no
  // combinations.
  explicit ParameterGrid(const json::TextMap& indicatorParam, size_t limit = kMaxCombinations);

  size_t size() const override { return size_; }
  Combination at(size_t index) const override;
  // Every combination, in run order.
  std::vector<Combination> all() const;

 private:
  std::vector<std::string> names_;
  std::vector<std::vector<std::string>> values_;  // per parameter, in the names' order
  size_t size_ = 0;
};

// ParameterGrid(indicatorParam).all().
std::vector<Combination> expandGrid(const json::TextMap& indicatorParam);

// "a=1_b=x": the pairs as name "=" value, joined by "_".
std::string runLabel(const Combination& combination);
// "{a=1, b=x}": the pairs as the job's log lines write them.
std::string combinationText(const Combination& combination);
// The same pairs as the strategy service receives them.
core::bot::Params toParams(const Combination& combination);

}  // namespace wren::quarry::web::service::backtest
