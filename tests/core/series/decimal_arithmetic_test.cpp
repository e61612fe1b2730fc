/*
 * Compares sums, ordering and conversion to double with expected values picked on either side of
 * the limits where a shortcut could give way to the full arithmetic. Operands and results are
 * written as text, so no double can blur them before the Decimal is built.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/series/decimal.h"

namespace wren::quarry::core::series {
namespace {

// Sums, comparisons and doubles around the sizes where exact shortcuts end
// (31 and 32 digits, 2^53, 10^22) must agree with the general arithmetic.
TEST(DecimalArithmeticTest, SumsStayExactAcrossDigitLimits) {
  struct Case {
    std::string a, b, sum;
  };
  // The fourth long sum is exact at ...901.75, which takes 33 digits, so it rounds half up to
  // ...901.8 with 32. Adding 1E-40 to 1 is far below the last kept digit and leaves 1.
  const std::vector<Case> cases = {
      {"0.001", "12.345", "12.346"},
      {"-5.25", "5.25", "0.00"},
      {"0.000", "1.5", "1.5"},
      {"9999999999999999999999999999999", "1", "10000000000000000000000000000000"},  // 31 digits + 1
      {"99999999999999999999999999999999", "1", "1.0000000000000000000000000000000E+32"},
      {"1234567890123456789012345678901.5", "0.25", "1234567890123456789012345678901.8"},
      {"1E-40", "1", "1.0000000000000000000000000000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " + " + c.b);
    EXPECT_EQ(Decimal::fromText(c.a) + Decimal::fromText(c.b), Decimal::fromText(c.sum));
  }
  // Equality ignores trailing zeros, so the scale has to be checked on the text. A sum normally
  // takes the longer scale, as in 2.250, but adding a zero written as 0.000 leaves 1.5 as it was.
  EXPECT_EQ((Decimal::fromText("0.000") + Decimal::fromText("1.5")).toString(), "1.5");
  EXPECT_EQ((Decimal::fromText("1.250") + Decimal::fromText("1")).toString(), "2.250");
}

// 10^22 is the largest power of ten a double holds exactly, so 1E23 cannot be reached by exact
// scaling and still has to give the nearest double.
TEST(DecimalArithmeticTest, ComparesAndConvertsAtTheEdges) {
  EXPECT_LT(Decimal::fromText("-2.5"), Decimal::fromText("-2.4"));
  EXPECT_GT(Decimal::fromText("2.50"), Decimal::fromText("2.49"));
  EXPECT_EQ(Decimal::fromText("2.50"), Decimal::fromText("2.5"));
  EXPECT_EQ(Decimal::fromText("0.1").toDouble(), 0.1);
  EXPECT_EQ(Decimal::fromText("-1.5E-7").toDouble(), -1.5e-7);
  EXPECT_EQ(Decimal::fromText("9007199254740993").toDouble(), 9007199254740992.0);  // 2^53 + 1, ties to even
  EXPECT_EQ(Decimal::fromText("1E23").toDouble(), 1e23);
  EXPECT_EQ(Decimal::fromText("43000.12").toDouble(), 43000.12);
}

}  // namespace
}  // namespace wren::quarry::core::series
