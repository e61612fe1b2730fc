// The coin list of the exchange information, through BinanceExtractor.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/data/binance_test_fixture.h"

namespace wren::quarry::core::data::binance_test {
namespace {

// Builds one symbol of the exchange information; doubled braces are fmt's escape for literal ones.
// The filters hold a trap: the last one also has a tickSize, 0.1, so code that took the tick size
// from any filter but PRICE_FILTER would give a wrong number of decimals.
std::string coinEntry(const std::string& symbol, const std::string& status, const std::string& tickSize) {
  return fmt::format(
      R"({{"symbol":"{}","status":"{}","deliveryDate":4133404800000,"onboardDate":1569398400000,)"
      R"("pricePrecision":2,"quantityPrecision":3,"underlyingSubType":["PoW"],"baseAsset":"X",)"
      R"("filters":[{{"filterType":"LOT_SIZE","stepSize":"0.001"}},{{"filterType":"PRICE_FILTER","tickSize":"{}"}},)"
      R"({{"filterType":"OTHER","tickSize":"0.1"}}]}})",
      symbol, status, tickSize);
}

TEST_F(BinanceExtractorTest, CoinListHoldsTradingSymbolsWithTheirTickSizeDecimals) {
  // Two entries must be left out for their status. The one named BAD also lacks the filters, dates
  // and precisions, so it shows that the fields of a symbol that is not trading are not required.
  exchange.setExchangeInfo(R"({"timezone":"UTC","symbols":[)" + coinEntry("BTCUSDT", "TRADING", "0.00001000") + "," +
                           coinEntry("OLDUSDT", "SETTLING", "0.1") + R"(,{"symbol":"BAD","status":"BREAK"},)" +
                           coinEntry("ETHUSDT", "TRADING", "0.0010") + "," + coinEntry("XUSDT", "TRADING", "1") + "]}");
  const CoinList coins = extractor->getCoins();
  // Asserted, not expected, because the lines below index up to 2. The remaining coins keep the
  // order of the answer.
  ASSERT_EQ(coins->size(), 3u);
  EXPECT_EQ((*coins)[0]->getSymbol(), "BTCUSDT");
  EXPECT_EQ((*coins)[1]->getSymbol(), "ETHUSDT");
  EXPECT_EQ((*coins)[2]->getSymbol(), "XUSDT");
  // Trailing zeros don't count: "0.00001000" is 0.00001 and gives 5, and "0.0010" gives 3. A whole
  // "1" gives 1.
  EXPECT_EQ((*coins)[0]->getTickSize(), 5);
  EXPECT_EQ((*coins)[1]->getTickSize(), 3);
  EXPECT_EQ((*coins)[2]->getTickSize(), 1);
  // These millisecond times don't fit in 32 bits, so a narrower field would show up here.
  EXPECT_EQ((*coins)[0]->getDeliveryDate(), 4133404800000);
  EXPECT_EQ((*coins)[0]->getOnboardDate(), 1569398400000);
  EXPECT_EQ((*coins)[0]->getPricePrecision(), 2);
  EXPECT_EQ((*coins)[0]->getQuantityPrecision(), 3);
  EXPECT_EQ((*coins)[0]->getUnderlyingSubType(), std::vector<std::string>{"PoW"});
}

TEST_F(BinanceExtractorTest, CoinListIsKeptForSixtyMinutes) {
  exchange.setExchangeInfo(R"({"symbols":[)" + coinEntry("BTCUSDT", "TRADING", "0.1") + "]}");
  const CoinList first = extractor->getCoins();
  clock.advance(util::minutes(59));
  // This compares the list objects, not their contents: within the hour the caller gets the very
  // same list.
  EXPECT_EQ(extractor->getCoins(), first);
  EXPECT_EQ(exchange.count("GET", "/fapi/v1/exchangeInfo"), 1u);
  // 59 + 1 minutes: at exactly sixty the kept list has already expired. The new list has equal
  // contents but is another object.
  clock.advance(util::minutes(1));
  EXPECT_NE(extractor->getCoins(), first);
  EXPECT_EQ(exchange.count("GET", "/fapi/v1/exchangeInfo"), 2u);
}

// Renames every tickSize key, the one in the OTHER filter included. The loop ends because the
// replacement doesn't contain the text searched for; both are 10 characters long, quotes included.
std::string withoutTickSizes(std::string entry) {
  for (size_t at; (at = entry.find("\"tickSize\"")) != std::string::npos;) entry.replace(at, 10, "\"stepSize\"");
  return entry;
}

TEST_F(BinanceExtractorTest, MalformedCoinListFailsAndIsNotKept) {
  const std::string good = coinEntry("BTCUSDT", "TRADING", "0.1");
  // Each replacement works on a copy of the good entry, so one case can't spoil the next.
  // 4294967296 is 2^32, which would turn into a plausible 0 if it were cut to 32 bits instead of
  // refused.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"not JSON", "{"},
      {"no symbols", R"({"symbol":[]})"},
      {"precision beyond 32 bits",
       R"({"symbols":[)" +
           std::string(good).replace(good.find("\"pricePrecision\":2"), 18, "\"pricePrecision\":4294967296") + "]}"},
      {"no onboard date",
       R"({"symbols":[)" + std::string(good).replace(good.find("\"onboardDate\""), 13, "\"x\"") + "]}"},
      {"no tick size", R"({"symbols":[)" + withoutTickSizes(good) + "]}"},
  };
  for (const auto& [name, body] : cases) {
    SCOPED_TRACE(name);
    exchange.setExchangeInfo(body);
    // Every body must fail on its own request; a kept failure or list would let a later case pass
    // without reading its body.
    EXPECT_THROW(extractor->getCoins(), std::runtime_error);
  }
  // The failure is set for one answer, so the good list below gets through without clearing it.
  exchange.fail("GET", "/fapi/v1/exchangeInfo", FakeFailure::kServerError, 1);
  EXPECT_THROW(extractor->getCoins(), std::runtime_error);

  exchange.setExchangeInfo(R"({"symbols":[)" + good + "]}");
  EXPECT_EQ(extractor->getCoins()->size(), 1u);
  // Five malformed bodies, one server error and the final good answer make seven requests: no
  // failure was remembered.
  EXPECT_EQ(exchange.count("GET", "/fapi/v1/exchangeInfo"), cases.size() + 2);
}

}  // namespace
}  // namespace wren::quarry::core::data::binance_test
