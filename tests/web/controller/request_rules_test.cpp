/*
 * Pins down two rules for request values: how a warm-up of zero is settled from the strategy
 * parameters, and how strictly query parameters are read as integers. Both refuse what they cannot
 * read with InvalidRequestError.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include "util/errors.h"
#include "web/controller/query_params.h"
#include "web/controller/warm_up.h"

namespace wren::quarry::web::controller {
namespace {

// Each parameter is a comma-separated list. The pieces of all lists compete, and the largest is
// cut to an integer: "5,20" and "0.5" give 20.
TEST(WarmUp, TakesTheLargestParameterValueWhenItIsZero) {
  struct Case {
    int32_t preFetchBar;
    std::vector<std::string> params;
    int32_t expected;
  } cases[] = {
      {0, {"5,20", "0.5"}, 20}, {0, {"7.9"}, 7}, {0, {" 3 , 4 ,", "1"}, 4},  // blanks around pieces, a trailing comma
      {0, {"-2.5"}, -2},                                                     // cut toward zero
      {0, {"+5", "3"}, 5},                                                   // a leading "+" is a sign
      {0, {"1", " +7.5 "}, 7},  {10, {}, 10},    {-3, {"x"}, -3},            // anything but 0 stands as sent
  };
  for (const Case& c : cases) EXPECT_EQ(settleWarmUp(c.preFetchBar, c.params), c.expected) << c.params.size();
}

TEST(WarmUp, RefusesAZeroItCannotSettle) {
  // One bad piece spoils the whole request, as "1x" does beside a good "1". 3e10 is a number but
  // does not fit the 32-bit result.
  const std::vector<std::vector<std::string>> cases = {{},        {""},        {","}, {"1,,2"}, {"fast"}, {"3e10"},
                                                       {"-3e10"}, {"1", "1x"}, {"+"}, {"+-5"},  {"++5"},  {"+ 5"}};
  for (const auto& params : cases) {
    EXPECT_THROW(settleWarmUp(0, params), util::InvalidRequestError) << (params.empty() ? "none" : params.back());
  }
}

TEST(QueryParams, ReadsStrictIntegersOfTheirRange) {
  httplib::Request req;
  req.params = {{"page", "2"},       {"plus", "+2"},        {"minus", "-1"}, {"blank", " 2"},
                {"fraction", "2.0"}, {"big", "2147483648"}, {"empty", ""},   {"long", "9223372036854775807"}};
  EXPECT_EQ(int32Param(req, "page"), 2);
  EXPECT_EQ(int32Param(req, "plus"), 2);
  EXPECT_EQ(int32Param(req, "minus"), -1);
  // 2147483648 is one more than the largest 32-bit integer, so the same text is read here and
  // refused by int32Param below.
  EXPECT_EQ(int64Param(req, "big"), 2147483648);
  EXPECT_EQ(int64Param(req, "long"), INT64_MAX);
  // The request has no pageSize, so this last name covers a missing parameter.
  for (const char* bad : {"blank", "fraction", "big", "empty", "pageSize"}) {
    EXPECT_THROW(int32Param(req, bad), util::InvalidRequestError) << bad;
  }
  // The loop above already showed that this call throws; here only the wording is compared.
  try {
    int32Param(req, "big");
  } catch (const util::InvalidRequestError& e) {
    EXPECT_STREQ(e.what(), "Parameter big \"2147483648\" is beyond the 32-bit range");
  }
  EXPECT_THROW(requiredParam(req, "ident"), util::InvalidRequestError);
}

}  // namespace
}  // namespace wren::quarry::web::controller
