/*
 * Pins the exact output of small text helpers: absent text, letter case, comma lists and
 * name=value joining. Each test stands alone, and its telling rows are the edges: empty input,
 * bytes outside ASCII, separators with nothing between them.
 */
#include "util/text.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace wren::quarry::util {
namespace {

TEST(TextTest, AbsentTextIsNull) {
  EXPECT_EQ(textOrNull(std::nullopt), "null");
  EXPECT_EQ(textOrNull(std::string("")), "");
  EXPECT_EQ(textOrNull(std::string("BUY")), "BUY");
}

TEST(TextTest, CaseIsFoldedForAsciiLettersOnly) {
  EXPECT_EQ(asciiLowerCase("LocalHost:8080 Text/HTML"), "localhost:8080 text/html");
  // The first two bytes are one accented capital in UTF-8; changing either byte alone would break
  // the character.
  EXPECT_EQ(asciiLowerCase("\xc3\x89-\xff"), "\xc3\x89-\xff");
  EXPECT_TRUE(equalsIgnoreCase("btcUSDT", "BTCusdt"));
  EXPECT_TRUE(equalsIgnoreCase("", ""));
  EXPECT_FALSE(equalsIgnoreCase("BTCUSDT", "BTCUSD"));
  EXPECT_FALSE(equalsIgnoreCase("BTC_USDT", "BTC-USDT"));
  // '@' and '`' sit next to the letters; no case folds them onto each other.
  EXPECT_FALSE(equalsIgnoreCase("@", "`"));
}

TEST(TextTest, CommaListKeepsPiecesAsTheyStandAndDropsEmptyOnesAtTheEnd) {
  // Only empty pieces at the end go: "5,,10,," gives "5", "", "10", while ",5" keeps its leading
  // empty piece.
  const std::vector<std::pair<std::string, std::vector<std::string_view>>> cases = {
      {"", {}},
      {",,", {}},
      {"5", {"5"}},
      {"5,10", {"5", "10"}},
      {"5, 10,", {"5", " 10"}},
      {"5,,10,,", {"5", "", "10"}},
      {",5", {"", "5"}},
  };
  for (const auto& [text, pieces] : cases) EXPECT_EQ(splitCommaList(text), pieces) << text;
}

TEST(TextTest, NameValuePairsAreJoinedInTheRangesOrder) {
  // Left unsorted so that keeping the order shows; the empty pair still yields a bare "=".
  const std::vector<std::pair<std::string, std::string>> pairs = {{"slow", "20"}, {"fast", "5"}, {"", ""}};
  EXPECT_EQ(joinNameValues(pairs, ","), "slow=20,fast=5,=");
  EXPECT_EQ(joinNameValues(std::map<std::string, std::string>{{"b", "2"}, {"a", "1"}}, "_"), "a=1_b=2");
  EXPECT_EQ(joinNameValues(std::vector<std::pair<std::string, std::string>>{}, ", "), "");
}

}  // namespace
}  // namespace wren::quarry::util
