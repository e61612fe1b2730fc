#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/series/decimal.h"

namespace wren::quarry::core::series {
namespace {

// toDouble must be the correctly rounded double of the exact value, on the
// fast path (small coefficient and scale) and beyond it.
TEST(DecimalFastPathsTest, GivesTheNearestDoubleOnBothSidesOfTheFastPath) {
  for (const char* text :
       {"0", "-0.0", "42283.50", "0.1", "-0.3", "1.005", "9007199254740992", "9007199254740993", "-9007199254740993",
        "0.0000000000000000000001", "0.00000000000000000000001", "123456789012345678901234567890",
        "1E22", "1E23", "-7E-22", "7E-23", "12345.6789E-30", "4.9E-324", "1.7976931348623157E308",
        "0.30000000000000004", "2.2250738585072011E-308"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Decimal::fromText(text).toDouble(), std::strtod(text, nullptr));
  }
}

// Texts of up to 32 significant digits are kept whole; longer ones round
// half-up to 32.
TEST(DecimalFastPathsTest, TextKeepsUpTo32DigitsAndRoundsLongerOnes) {
  EXPECT_EQ(Decimal::fromText("0.0012345678901234567890123456789012").toString(),
            "0.0012345678901234567890123456789012");
  EXPECT_EQ(Decimal::fromText("1234567890123456789012345678901250").toString(),
            "1234567890123456789012345678901300");
  EXPECT_EQ(Decimal::fromText("-1.234567890123456789012345678901249").toString(),
            "-1.2345678901234567890123456789012");
  EXPECT_EQ(Decimal::fromText("000.50").toString(), "0.50");
}

}  // namespace
}  // namespace wren::quarry::core::series
