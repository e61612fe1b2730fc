/*
 * Checks how strategy parameters, each with a comma-separated list of values, expand into the
 * ordered runs of one back-test. The table cases go through BackTestWorker::extractIndicatorParam
 * and compare runLabel texts, which pins content and order in one comparison. The later tests
 * build a ParameterGrid directly: at() makes the combination for an index, all() yields the same
 * sequence as a list, and the constructor refuses a grid beyond its limit. The order rests on
 * Combination keeping its entries as they were put.
 */
#include "web/service/backtest/parameter_grid.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "util/errors.h"
#include "web/service/backtest/back_test_worker.h"

namespace wren::quarry::web::service::backtest {
namespace {

// The name becomes part of the gtest test name, so it must be unique and hold only letters, digits
// or underscores.
struct GridCase {
  const char* name;
  Combination params;
  std::vector<std::string> labels;  // in run order
};

// TEST_P cases register under the suite Grids/GridTest, so the plain TEST cases named GridTest
// below form a suite of their own and don't use this fixture.
class GridTest : public ::testing::TestWithParam<GridCase> {};

TEST_P(GridTest, ExpandsInRequestOrderFirstParameterSlowest) {
  const GridCase& c = GetParam();
  std::vector<std::string> labels;
  for (const Combination& combination : BackTestWorker::extractIndicatorParam(c.params)) {
    labels.push_back(runLabel(combination));
  }
  EXPECT_EQ(labels, c.labels);
}

// Commas at the end are dropped, so "10,20,," gives two runs, but blanks belong to the value: "10,
// 20" gives "10" and " 20". No parameters give no run at all, not one empty combination.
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

// Only trailing commas are forgiven: a gap in the middle or at the start is refused, and so is a
// list with no value left, such as "" or ",".
TEST(GridTest, EmptyValuesCommasInNamesAndParametersWithoutValuesAreRefused) {
  const std::vector<Combination> refused = {
      {{"len", "10,,20"}}, {{"len", ",10"}}, {{"len", ""}}, {{"len", ","}}, {{"a", "1"}, {"b,c", "2"}},
  };
  for (const Combination& params : refused) {
    // The message shows the last entry because that is the bad one in each row, also in the row
    // with two parameters.
    EXPECT_THROW(BackTestWorker::extractIndicatorParam(params), util::InvalidRequestError)
        << params.entries().back().first << "=" << params.entries().back().second;
  }
}

// "0,1,...,n-1".
std::string valueList(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += (i ? "," : "") + std::to_string(i);
  return text;
}

TEST(GridTest, CombinationsAreMadeOnDemandInRunOrderUpToTheLimit) {
  // A grid exactly at the limit holds only its value lists.
  const ParameterGrid grid({{"a", valueList(1000)}, {"b", valueList(1000)}});
  ASSERT_EQ(grid.size(), kMaxCombinations);
  EXPECT_EQ(runLabel(grid.at(0)), "a=0_b=0");
  EXPECT_EQ(runLabel(grid.at(1)), "a=0_b=1");
  EXPECT_EQ(runLabel(grid.at(1000)), "a=1_b=0");
  // With 1000 values of b for each a, the index splits as 123456 = 123 * 1000 + 456.
  EXPECT_EQ(runLabel(grid.at(123456)), "a=123_b=456");
  EXPECT_EQ(runLabel(grid.at(kMaxCombinations - 1)), "a=999_b=999");
  EXPECT_THROW(grid.at(kMaxCombinations), std::out_of_range);

  // Lists of unequal length, one with a single value, give 2 * 1 * 3 = 6 combinations.
  const ParameterGrid small({{"a", "1,2"}, {"b", "x"}, {"c", "p,q,r"}});
  const std::vector<Combination> all = small.all();
  ASSERT_EQ(all.size(), small.size());
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].entries(), small.at(i).entries()) << i;
  // A product over no parameters would be 1, but the grid counts 0, in line with the NoParameters
  // case.
  EXPECT_EQ(ParameterGrid({}).size(), 0u);
}

TEST(GridTest, AGridBeyondTheLimitIsRefusedNamingItsExactSizeAndTheLimit) {
  struct Case {
    const char* name;
    Combination params;
    const char* count;
  };
  Combination eightByTwenty;  // 20^8: a request of a few hundred bytes
  for (int p = 0; p < 8; ++p) eightByTwenty.put("p" + std::to_string(p), valueList(20));
  Combination twoHundredByTwo;  // 2^200: beyond any integer type
  for (int p = 0; p < 200; ++p) twoHundredByTwo.put("p" + std::to_string(p), "0,1");
  const std::vector<Case> cases = {
      {"JustBeyond", {{"a", valueList(1000)}, {"b", valueList(1001)}}, "1001000"},
      {"EightByTwenty", eightByTwenty, "25600000000"},
      {"TwoHundredByTwo", twoHundredByTwo, "1606938044258990275541962092341162602522202993782792835301376"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      ParameterGrid grid(c.params);
      // Reached only if the constructor took the grid; without this failure, a missing exception
      // would pass unnoticed.
      ADD_FAILURE() << "taken with " << grid.size() << " combinations";
    } catch (const util::InvalidRequestError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("The strategy parameters make ") + c.count +
                                           " combinations, more than the 1000000 one back-test may run");
    }
  }
  // A limit of its own, too.
  EXPECT_THROW(ParameterGrid({{"a", "1,2,3"}}, 2), util::InvalidRequestError);
  // The limit is inclusive: three values pass a limit of 3 and are refused at 2.
  EXPECT_EQ(ParameterGrid({{"a", "1,2,3"}}, 3).size(), 3u);
}

// The blank before 9 must survive in the label, the braced text and the parameters alike.
TEST(GridTest, TextsOfACombinationKeepItsOrder) {
  const Combination combination = {{"slow", "26"}, {"fast", " 9"}};
  EXPECT_EQ(runLabel(combination), "slow=26_fast= 9");
  EXPECT_EQ(combinationText(combination), "{slow=26, fast= 9}");
  EXPECT_EQ(toParams(combination), (core::bot::Params{{"fast", " 9"}, {"slow", "26"}}));
  EXPECT_EQ(combinationText({}), "{}");
}

}  // namespace
}  // namespace wren::quarry::web::service::backtest
