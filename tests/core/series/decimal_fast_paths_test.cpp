#include <gtest/gtest.h>

#include "core/series/decimal.h"

namespace wren::quarry::core::series {
namespace {

// Leading zeros are not significant digits: texts of up to 32 significant
// digits are kept whole, longer ones round half-up to 32.
TEST(DecimalFastPathsTest, TextKeepsUpTo32DigitsAndRoundsLongerOnes) {
  EXPECT_EQ(Decimal::fromText("0.0012345678901234567890123456789012").toString(),
            "0.0012345678901234567890123456789012");
  EXPECT_EQ(Decimal::fromText("1234567890123456789012345678901250").toString(), "1234567890123456789012345678901300");
  EXPECT_EQ(Decimal::fromText("-1.234567890123456789012345678901249").toString(), "-1.2345678901234567890123456789012");
  EXPECT_EQ(Decimal::fromText("000.50").toString(), "0.50");
}

}  // namespace
}  // namespace wren::quarry::core::series
