/*
 * Checks how many decimals a price has, counted from the digits of the double or taken from the
 * precision stored with the coin.
 */
#include "core/data/price_precision_detector.h"

#include <gtest/gtest.h>

#include <cmath>

namespace wren::quarry::core::data {
namespace {

TEST(PricePrecisionTest, CountsDecimalsOfThePlainShortestText) {
  // The text has no exponent and keeps one decimal for whole numbers: 100.0 gives 1 and 0.00001
  // gives 5. The sum 0.1 + 0.2 is 0.30000000000000004, hence 17.
  const struct {
    double price;
    int32_t decimals;
  } cases[] = {{0.5, 1},     {100.0, 1},      {1234.5678, 4},  {0.00012, 5}, {0.00001, 5},
               {43000.0, 1}, {12345678.9, 1}, {0.1 + 0.2, 17}, {0.123456, 6}};
  for (const auto& c : cases) EXPECT_EQ(PricePrecisionDetector::getPricePrecision(c.price), c.decimals) << c.price;
  EXPECT_EQ(PricePrecisionDetector::getPricePrecision(std::nan("")), 0);
}

TEST(PricePrecisionTest, StoredPrecisionWinsUnlessItIsMinusOne) {
  EXPECT_EQ(PricePrecisionDetector::getPricePrecision(domain::CoinInfo("X", 2, 0, 1), 0.123456), 2);
  EXPECT_EQ(PricePrecisionDetector::getPricePrecision(domain::CoinInfo("X", -1, 0, 1), 0.123456), 6);
  EXPECT_EQ(PricePrecisionDetector::getPricePrecision(domain::CoinInfo("X", -1, -1, 1), 43000.0), 1);
  // Just -1 means that nothing is stored; -3 and 0 are returned as they are.
  EXPECT_EQ(PricePrecisionDetector::getPricePrecision(domain::CoinInfo("X", -3, 0, 1), 1.5), -3);
  EXPECT_EQ(PricePrecisionDetector::getPricePrecision(domain::CoinInfo("X", 0, 0, 1), 1.5), 0);
}

}  // namespace
}  // namespace wren::quarry::core::data
