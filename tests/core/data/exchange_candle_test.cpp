/*
 * Checks the JSON text in which a day's candles are stored: dayFileText writes it and parseDayFile
 * reads it back. Most tests start from one sample record, write it, replace a piece of the text
 * and parse the result, expecting either the same values or a std::invalid_argument whose message
 * names the problem. Numbers must survive with their exact digits and scale.
 */
#include "core/data/exchange_candle.h"

#include <gtest/gtest.h>

namespace wren::quarry::core::data {
namespace {

using series::Decimal;

// The values are chosen to be lost by careless number handling: trailing zeros, a tiny negative,
// an exponent, and a close of 29 digits, more than a double can hold. The optional ignore stays
// unset. Other tests search the written text for pieces such as "open":42283.50, so a changed
// value here must be changed there too.
ExchangeCandle sample() {
  ExchangeCandle c;
  c.openTime = 1'704'067'200'000;
  c.open = Decimal::fromText("42283.50");
  c.high = Decimal::fromText("42300.0");
  c.low = Decimal::fromText("-0.00000012");
  c.close = Decimal::fromText("12345678901234567890.123456789");
  c.volume = Decimal::fromText("7");
  c.closeTime = 1'704'067'259'999;
  c.quoteAssetVolume = Decimal::fromText("1.5E+12");
  // The largest signed 32-bit value; the refusal test below uses the next one up.
  c.numTrades = 2'147'483'647;
  c.takerBuyBaseAssetVolume = Decimal::fromText("0.001");
  c.takerBuyQuoteAssetVolume = Decimal::fromText("0");
  return c;
}

void expectSame(const ExchangeCandle& a, const ExchangeCandle& b) {
  EXPECT_EQ(a.openTime, b.openTime);
  EXPECT_EQ(a.closeTime, b.closeTime);
  EXPECT_EQ(a.numTrades, b.numTrades);
  // Walks the decimal members by pointer and compares their texts, since equality of decimals
  // ignores the scale.
  for (auto member : {&ExchangeCandle::open, &ExchangeCandle::high, &ExchangeCandle::low, &ExchangeCandle::close,
                      &ExchangeCandle::volume, &ExchangeCandle::quoteAssetVolume,
                      &ExchangeCandle::takerBuyBaseAssetVolume, &ExchangeCandle::takerBuyQuoteAssetVolume}) {
    EXPECT_EQ((a.*member).toString(), (b.*member).toString());  // the same digits and scale
  }
  // Checks only that ignore is present in both or absent in both, not its value.
  EXPECT_EQ(a.ignore.has_value(), b.ignore.has_value());
}

TEST(ExchangeCandleTest, DayFileKeepsEveryValueExactly) {
  ExchangeCandle withIgnore = sample();
  withIgnore.ignore = Decimal::fromText("0");
  const std::vector<ExchangeCandle> candles = {sample(), withIgnore};
  const std::string text = dayFileText(candles);
  // Pins the member order, the lack of blanks, and plain notation without an exponent for the tiny
  // low.
  EXPECT_EQ(text.substr(0, 80), R"([{"openTime":1704067200000,"open":42283.50,"high":42300.0,"low":-0.00000012,"clo)");
  // An unset ignore is written as null rather than left out, which matters because the reader
  // refuses a record with a missing volume.
  EXPECT_NE(text.find(R"("takerBuyQuoteAssetVolume":0,"ignore":null},{)"), std::string::npos) << text;
  const auto back = parseDayFile(text);
  ASSERT_EQ(back.size(), 2u);
  expectSame(back[0], candles[0]);
  expectSame(back[1], candles[1]);
  EXPECT_TRUE(parseDayFile("[]").empty());
}

TEST(ExchangeCandleTest, ReadsNumbersWithExponentsAndMembersInAnyOrder) {
  const auto candles = parseDayFile(
      R"( [ {"ignore":1.0E-7,"open":1.2E+10,"high":1.0E-7,"low":3,"close":2.5e2,"volume":0.5,"closeTime":59999,)"
      R"("quoteAssetVolume":1,"numTrades":-3,"takerBuyBaseAssetVolume":18446744073709551616,)"
      R"("takerBuyQuoteAssetVolume":2,"openTime":0} ] )");
  ASSERT_EQ(candles.size(), 1u);
  EXPECT_EQ(candles[0].open, Decimal::fromText("12000000000"));
  // 1.0 has one decimal and the exponent moves it seven places, which leaves eight decimals and
  // keeps the trailing zero.
  EXPECT_EQ(candles[0].high.toString(), "0.00000010");
  EXPECT_EQ(candles[0].close, Decimal(250));
  // This is 2 to the power 64, one more than an unsigned 64-bit integer holds, so it shows that
  // the digits do not pass through such an integer.
  EXPECT_EQ(candles[0].takerBuyBaseAssetVolume.toString(), "18446744073709551616");
  EXPECT_EQ(candles[0].numTrades, -3);
  EXPECT_EQ(candles[0].closeTime, 59999);
  ASSERT_TRUE(candles[0].ignore.has_value());

  // Escapes and blanks are JSON too: the same record comes back.
  std::string escaped = dayFileText({sample()});
  escaped.replace(escaped.find("\"open\""), 6, "\"\\u006fpen\"");
  escaped.replace(escaped.find(",\"high\""), 1, " ,\n\t");
  const auto again = parseDayFile(escaped);
  ASSERT_EQ(again.size(), 1u);
  expectSame(again[0], sample());
}

TEST(ExchangeCandleTest, RefusesTextsThatAreNotACandleList) {
  std::string good = dayFileText({sample()});
  // Changes the first match in a fresh copy, so the cases do not affect each other. If the piece
  // is not found, std::string::replace throws, so a case cannot silently test the unchanged text.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const struct {
    std::string text;
    const char* part;
  } cases[] = {
      {"", "not valid JSON"},
      {good.substr(0, good.size() - 1), "not valid JSON"},
      {"{}", "Unexpected an object"},
      {"[1]", "Unexpected a number"},
      {"[[]]", "Unexpected an array"},
      {replaced("\"ignore\"", "\"extra\""), "Unrecognized field \"extra\""},
      {replaced("\"volume\":7,", ""), "Missing field \"volume\""},
      {replaced("\"volume\":7", "\"volume\":\"7\""), "Unexpected a text for \"volume\""},
      {replaced("\"openTime\":1704067200000", "\"openTime\":1.5"), "\"openTime\""},
      {replaced("\"numTrades\":2147483647", "\"numTrades\":2147483648"), "\"numTrades\""},
      {replaced("\"open\":42283.50", "\"open\":[1]"), "Unexpected an array"},
      {good + "[]", "not valid JSON"},
      // Beyond a double's range: refused by both readers alike.
      {replaced("\"open\":42283.50", "\"open\":1e400"), "not valid JSON"},
      {replaced("\"open\":42283.50", "\"open\":" + std::string(401, '9')), "not valid JSON"},
      {replaced("\"volume\":7", "\"volume\":-1E+400"), "not valid JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    try {
      parseDayFile(c.text);
      // Records the failure and lets the remaining cases run. Only std::invalid_argument is
      // caught, so an error of another type fails the test.
      ADD_FAILURE() << "no failure";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.part), std::string::npos) << e.what();
    }
  }
}

TEST(ExchangeCandleTest, TinyAndLongNumbersWithinADoublesRangeAreRead) {
  const std::string good = dayFileText({sample()});
  const std::string open = "\"open\":42283.50";
  std::string text = good;
  // As a double this would underflow to zero. It is accepted and kept exactly, as 399 zeros after
  // the point and then a 1, while the overflowing 1e400 is refused above.
  text.replace(text.find(open), open.size(), "\"open\":1e-400");
  EXPECT_EQ(parseDayFile(text)[0].open.toString(), "0." + std::string(399, '0') + "1");
  text = good;
  // 300 nines stay below the largest double, about 1.8e308; the 401 nines in the refusal test do
  // not.
  text.replace(text.find(open), open.size(), "\"open\":" + std::string(300, '9'));
  EXPECT_EQ(parseDayFile(text)[0].open, Decimal::fromText(std::string(300, '9')));
}

TEST(ExchangeCandleTest, ErrorQuotesOnlyAPrefixOfAHugeText) {
  std::string text = dayFileText({sample()});
  // Puts an unknown member name of 1 << 20 = 1,048,576 characters in place of ignore. The message
  // must stay under 300 characters and give the length of that name, not of the whole text.
  text.replace(text.find("\"ignore\""), 8, "\"" + std::string(1 << 20, 'x') + "\"");
  try {
    parseDayFile(text);
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_LT(std::string(e.what()).size(), 300u) << std::string(e.what()).substr(0, 300);
    EXPECT_NE(std::string(e.what()).find("(1048576 bytes)"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace wren::quarry::core::data
