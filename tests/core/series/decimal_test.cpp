/*
 * Pins down the Decimal type: reading text, writing plain text, conversion from and to double,
 * comparison and addition. Two ideas run through the cases. A value carries a scale that
 * toString() shows but comparison ignores, and results are held to 32 significant digits, rounded
 * half up. Checks on toString() therefore test the scale too, while checks with EXPECT_EQ on two
 * Decimals test the value alone.
 */
#include "core/series/decimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace wren::quarry::core::series {
namespace {

// Trailing zeros survive because they belong to the scale, while leading zeros are dropped. An
// exponent is written out in full: 1.5E-7 becomes 0.00000015 and 1.5e+3 becomes 1500.
TEST(DecimalTest, FromTextKeepsTheExactValueAndScale) {
  const struct {
    const char* text;
    const char* plain;
    double asDouble;
  } cases[] = {
      {"42000.10", "42000.10", 42000.1},
      {"0.005", "0.005", 0.005},
      {"-0.005", "-0.005", -0.005},
      {"1.5E-7", "0.00000015", 1.5e-7},
      {"1.5e+3", "1500", 1500.0},
      {"7", "7", 7.0},
      {"0", "0", 0.0},
      {"000123.4500", "123.4500", 123.45},
      {".5", "0.5", 0.5},
      {"12345678901234567890.123456789012", "12345678901234567890.123456789012", 12345678901234567890.123456789012},
  };
  for (const auto& c : cases) {
    const Decimal d = Decimal::fromText(c.text);
    EXPECT_EQ(d.toString(), c.plain) << c.text;
    EXPECT_EQ(d.toDouble(), c.asDouble) << c.text;
  }
}

TEST(DecimalTest, ToDoubleIsTheNearestDoubleOnBothPaths) {
  const struct {
    const char* text;
    double expected;
  } cases[] = {
      {"9007199254740993", 9007199254740992.0},  // past 2^53: ties to even
      {"9007199254740995", 9007199254740996.0},
      {"1E23", 1e23},
      {"0.1", 0.1},
      {"123456789012345678901234567890.12", 123456789012345678901234567890.12},
      {"1.7976931348623157E308", 1.7976931348623157e308},
      {"1E-400", 0.0},
      {"-2.5E-7", -2.5e-7},
      {"4.35", 4.35},
  };
  for (const auto& c : cases) EXPECT_EQ(Decimal::fromText(c.text).toDouble(), c.expected) << c.text;
}

// The first text has 33 significant digits and its final 5 rounds up; the second falls just short
// of half and is cut. In the third the carry runs through all 32 nines and yields 1E32.
TEST(DecimalTest, MoreThanThirtyTwoDigitsRoundHalfUp) {
  EXPECT_EQ(Decimal::fromText("1.00000000000000000000000000000005").toString(), "1.0000000000000000000000000000001");
  EXPECT_EQ(Decimal::fromText("1.00000000000000000000000000000004999").toString(), "1.0000000000000000000000000000000");
  EXPECT_EQ(Decimal::fromText("99999999999999999999999999999999.5"), Decimal::fromText("1E32"));
}

// The whole text must be a number, so a leading space or a trailing letter is refused, as is an
// exponent too large to hold. The accepted forms after the loop show that a single sign, or a zero
// exponent with a sign, is fine.
TEST(DecimalTest, RefusesTextThatIsNotANumber) {
  for (const char* bad : {"", "-", "abc", "1.2.3", "1e", "1e+", "12x", " 1", "NaN", "1E99999999999",
                          // The exponent has one sign at most.
                          "1e+-5", "1E+-0", "1e-+5", "1e--5", "1e++5", "1e-"}) {
    EXPECT_THROW(Decimal::fromText(bad), std::invalid_argument) << bad;
  }
  EXPECT_EQ(Decimal::fromText("1e+5"), Decimal(100000));
  EXPECT_EQ(Decimal::fromText("1E-0"), Decimal(1));
  EXPECT_EQ(Decimal::fromText("25e-1").toString(), "2.5");
  EXPECT_THROW(Decimal::fromDouble(std::numeric_limits<double>::quiet_NaN()), std::invalid_argument);
  EXPECT_THROW(Decimal::fromDouble(HUGE_VAL), std::invalid_argument);
}

// A double becomes the shortest text that reads back as the same double, so 0.1 gives 0.1 and not
// its long binary expansion. A whole number keeps one decimal, as in 65000.0.
TEST(DecimalTest, FromDoubleTakesTheShortestText) {
  EXPECT_EQ(Decimal::fromDouble(0.1).toString(), "0.1");
  EXPECT_EQ(Decimal::fromDouble(65000).toString(), "65000.0");
  EXPECT_EQ(Decimal::fromDouble(0.1 + 0.2).toString(), "0.30000000000000004");
  EXPECT_EQ(Decimal::fromDouble(1e-5), Decimal::fromText("0.00001"));
  EXPECT_EQ(Decimal::fromDouble(-2.5).toString(), "-2.5");
  EXPECT_EQ(Decimal::fromDouble(0.0), Decimal(0));
  // The round trip has to hold at the extremes too; 5e-324 is the smallest positive double.
  for (double v : {0.1, 123.456, 1e300, 5e-324, -7.25, 43000.0}) EXPECT_EQ(Decimal::fromDouble(v).toDouble(), v);
}

// Numbers with different scales compare by value, so 12 beats 9.99999999 despite having fewer
// digits. For 1E-30 against 1E30, aligning the scales would take more than 32 digits, and the
// order must still come out right.
TEST(DecimalTest, ComparesIgnoringScale) {
  EXPECT_EQ(Decimal::fromText("1.0"), Decimal::fromText("1.00"));
  EXPECT_EQ(Decimal::fromText("100"), Decimal::fromText("1E2"));
  EXPECT_LT(Decimal::fromText("0.999"), Decimal::fromText("1"));
  EXPECT_GT(Decimal::fromText("-0.5"), Decimal::fromText("-0.50001"));
  EXPECT_LT(Decimal::fromText("-3"), Decimal::fromText("0"));
  EXPECT_LT(Decimal::fromText("1E-30"), Decimal::fromText("1E30"));
  EXPECT_GT(Decimal::fromText("12"), Decimal::fromText("9.99999999"));
  EXPECT_EQ(Decimal::fromText("0.000"), Decimal(0));
}

TEST(DecimalTest, AddsExactlyAndRoundsOnlyBeyondThirtyTwoDigits) {
  EXPECT_EQ((Decimal::fromText("0.1") + Decimal::fromText("0.2")).toString(), "0.3");
  EXPECT_EQ((Decimal::fromText("123.456") + Decimal::fromText("0.001")).toString(), "123.457");
  EXPECT_EQ((Decimal::fromText("1.5") + Decimal::fromText("-1.5")), Decimal(0));
  // The exact sum needs 41 digits. The 21 before the point leave room for 11 decimals, so the
  // small operand vanishes but the zeros remain.
  EXPECT_EQ((Decimal::fromText("1E20") + Decimal::fromText("1E-20")).toString(), "100000000000000000000.00000000000");
  // Operands far apart: the small one only decides the rounding.
  EXPECT_EQ(Decimal::fromText("1E30") + Decimal::fromText("1E-30"), Decimal::fromText("1E30"));
  // 1E31 already fills all 32 digits, so the fraction can only round the last one: 0.5 lifts it by
  // one and 0.49999 is dropped.
  EXPECT_EQ((Decimal::fromText("1E31") + Decimal::fromText("0.5")).toString(), "10000000000000000000000000000001");
  EXPECT_EQ((Decimal::fromText("1E31") + Decimal::fromText("0.49999")).toString(), "10000000000000000000000000000000");
}

}  // namespace
}  // namespace wren::quarry::core::series
