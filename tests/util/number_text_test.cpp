/*
 * Tests turning numbers into text and back. Writing starts from the shortest digits that read back
 * as the same double, and rounding works on those digits, not on the binary value. Reading accepts
 * the number and nothing around it, and errors quote no more than a prefix of the text.
 */
#include "util/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "util/errors.h"

namespace wren::quarry::util {
namespace {

// Apart from zero, plain notation covers sizes from 0.001 up to, but not including, 10,000,000. At
// least one digit follows the point, so 1e7 gives 1.0E7. One digit is enough to identify the
// smallest positive double, which is why 4.9e-324 comes out as 5.0E-324.
TEST(NumberTextTest, DoubleToTextIsShortestWithExponentOutsidePlainRange) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {101.5, "101.5"},
      {3.0, "3.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1e-5, "1.0E-5"},
      {12345678.0, "1.2345678E7"},
      {1e7, "1.0E7"},
      {9999999.0, "9999999.0"},
      {0.001, "0.001"},
      {0.000999, "9.99E-4"},
      {-2.5e-10, "-2.5E-10"},
      {0.1 + 0.2, "0.30000000000000004"},
      {100.0, "100.0"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {HUGE_VAL, "Infinity"},
      {-HUGE_VAL, "-Infinity"},
      {1.7976931348623157e308, "1.7976931348623157E308"},
      {4.9e-324, "5.0E-324"},
  };
  for (const auto& c : cases) EXPECT_EQ(doubleToText(c.value), c.text) << c.text;
}

TEST(NumberTextTest, PlainTextNeverUsesAnExponent) {
  EXPECT_EQ(doubleToPlainText(0.00001), "0.00001");
  EXPECT_EQ(doubleToPlainText(43000.0), "43000.0");
  EXPECT_EQ(doubleToPlainText(1.2345678e7), "12345678.0");
  EXPECT_EQ(doubleToPlainText(1e20), "100000000000000000000.0");
  EXPECT_EQ(doubleToPlainText(-0.5), "-0.5");
}

// The double nearest to 1.005 lies slightly below it, so rounding the binary value would give
// 1.00; rounding the text gives 1.01. Halves move away from zero, so -0.125 becomes -0.13, and a
// negative count of decimals acts like 0.
TEST(NumberTextTest, FormatFixedRoundsTheShortestTextHalfUp) {
  const struct {
    double value;
    int decimals;
    const char* text;
  } cases[] = {
      {0.125, 2, "0.13"},
      {1.005, 2, "1.01"},
      {2.675, 2, "2.68"},
      {0.1, 17, "0.10000000000000000"},
      {-0.125, 2, "-0.13"},
      {9.995, 2, "10.00"},
      {99.5, 0, "100"},
      {0.004, 2, "0.00"},
      {0.005, 2, "0.01"},
      {1e-5, 3, "0.000"},
      {1.2345678e7, 2, "12345678.00"},
      {3.0, 3, "3.000"},
      {0.0, 2, "0.00"},
      {123.456, -1, "123"},
      {std::numeric_limits<double>::quiet_NaN(), 2, "NaN"},
      {HUGE_VAL, 2, "Infinity"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatFixed(c.value, c.decimals), c.text) << c.value << " " << c.decimals;
  // An absurd count of decimals only pads, up to what any double can hold.
  EXPECT_EQ(formatFixed(0.5, 2147483647), "0.5" + std::string(339, '0'));
}

TEST(NumberTextTest, StrictParsingRefusesAnythingButTheNumber) {
  EXPECT_DOUBLE_EQ(parseDouble("1.5E-7"), 1.5e-7);
  EXPECT_DOUBLE_EQ(parseDouble("-42000.10"), -42000.10);
  EXPECT_EQ(parseInt64("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(parseInt32("2147483647"), 2147483647);
  for (const char* bad : {"", " 1", "1 ", "+1", "0x10", "inf", "nan", "1,5", "abc", "1e", "1e+-5", "1E+-0", "1e-+5"}) {
    EXPECT_THROW(parseDouble(bad), std::invalid_argument) << bad;
  }
  for (const char* bad : {"", " 1", "1.0", "12a"}) EXPECT_THROW(parseInt64(bad), ParseError) << bad;
  // Too large for the type is bad input like any other: one error kind.
  for (const char* big : {"2147483648", "-2147483649", "99999999999999999999"}) {
    EXPECT_THROW(parseInt32(big), NumberOutOfRangeError) << big;
  }
  EXPECT_THROW(parseInt64("9223372036854775808"), NumberOutOfRangeError);
  EXPECT_THROW(parseInt64("9x"), ParseError);
  // Unlike integers, doubles beyond the range are no error: 10^400 times 10^-1 is 10^399, which
  // becomes infinity, and a value too small becomes zero.
  EXPECT_EQ(parseDouble("1" + std::string(400, '0') + "e-1"), HUGE_VAL);
  EXPECT_EQ(parseDouble("0." + std::string(400, '0') + "1"), 0.0);
  EXPECT_EQ(parseDouble("-1e400"), -HUGE_VAL);
  EXPECT_TRUE(std::isnan(parseDoubleAllowingSpecial("NaN")));
  EXPECT_EQ(parseDoubleAllowingSpecial("-Infinity"), -HUGE_VAL);
  try {
    parseDouble("12x");
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("\"12x\""), std::string::npos);
  }
}

TEST(NumberTextTest, ErrorsQuoteOnlyAPrefixOfAHugeText) {
  const std::string huge = "1" + std::string(1 << 20, '0') + "x";
  // The first two calls fail because of the final x. The third cuts it off and leaves 1000 digits,
  // a proper number too large for 64 bits, so the out-of-range message is checked as well.
  for (const auto& parse : std::vector<std::function<void()>>{[&] { parseDouble(huge); }, [&] { parseInt64(huge); },
                                                              [&] { parseInt64(huge.substr(0, 1000)); }}) {
    try {
      parse();
      ADD_FAILURE() << "no failure";
    } catch (const std::logic_error& e) {  // not a number, or out of range
      const std::string what = e.what();
      EXPECT_LT(what.size(), 200u) << what.substr(0, 200);
      EXPECT_NE(what.find("\"1000"), std::string::npos) << what;
      EXPECT_NE(what.find(" bytes)"), std::string::npos) << what;
    }
  }
}

}  // namespace
}  // namespace wren::quarry::util
