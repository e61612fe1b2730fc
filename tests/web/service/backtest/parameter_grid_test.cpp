#include "web/service/backtest/parameter_grid.h"

#include <gtest/gtest.h>

#include "util/errors.h"
#include "web/service/backtest/back_test_worker.h"

namespace wren::quarry::web::service::backtest {
namespace {

struct GridCase {
  const char* name;
  Combination params;
  std::vector<std::string> labels;  // in run order
};

class GridTest : public ::testing::TestWithParam<GridCase> {};

TEST_P(GridTest, ExpandsInRequestOrderFirstParameterSlowest) {
  const GridCase& c = GetParam();
  std::vector<std::string> labels;
  for (const Combination& combination : BackTestWorker::extractIndicatorParam(c.params)) {
    labels.push_back(runLabel(combination));
  }
  EXPECT_EQ(labels, c.labels);
}

INSTANTIATE_TEST_SUITE_P(
    Grids, GridTest,
    ::testing::Values(GridCase{"TwoByTwo", {{"a", "1,2"}, {"b", "x,y"}}, {"a=1_b=x", "a=1_b=y", "a=2_b=x", "a=2_b=y"}},
                      // The request's order, not the names' order.
                      GridCase{
                          "RequestOrder", {{"slow", "26"}, {"fast", "9,12"}}, {"slow=26_fast=9", "slow=26_fast=12"}},
                      GridCase{"TrailingCommas", {{"len", "10,20,,"}}, {"len=10", "len=20"}},
                      GridCase{"BlanksKept", {{"len", "10, 20"}, {"k", " x "}}, {"len=10_k= x ", "len= 20_k= x "}},
                      GridCase{"OneValue", {{"len", "14"}}, {"len=14"}}, GridCase{"NoParameters", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GridTest, EmptyValuesCommasInNamesAndParametersWithoutValuesAreRefused) {
  const std::vector<Combination> refused = {
      {{"len", "10,,20"}}, {{"len", ",10"}}, {{"len", ""}}, {{"len", ","}}, {{"a", "1"}, {"b,c", "2"}},
  };
  for (const Combination& params : refused) {
    EXPECT_THROW(BackTestWorker::extractIndicatorParam(params), util::InvalidRequestError)
        << params.entries().back().first << "=" << params.entries().back().second;
  }
}

TEST(GridTest, TextsOfACombinationKeepItsOrder) {
  const Combination combination = {{"slow", "26"}, {"fast", " 9"}};
  EXPECT_EQ(runLabel(combination), "slow=26_fast= 9");
  EXPECT_EQ(combinationText(combination), "{slow=26, fast= 9}");
  EXPECT_EQ(toParams(combination), (core::bot::Params{{"fast", " 9"}, {"slow", "26"}}));
  EXPECT_EQ(combinationText({}), "{}");
}

}  // namespace
}  // namespace wren::quarry::web::service::backtest
