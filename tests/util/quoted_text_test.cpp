#include "util/quoted_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace wren::quarry::util {
namespace {

TEST(QuotedTextTest, QuotesShortTextsWholeAndLongOnesByTheirPrefixAndLength) {
  EXPECT_EQ(util::quoted("abc"), "\"abc\"");
  EXPECT_EQ(util::quoted(""), "\"\"");
  EXPECT_EQ(util::quoted(std::string(64, 'x')), "\"" + std::string(64, 'x') + "\"");
  EXPECT_EQ(util::quoted(std::string(10'000'000, '7')), "\"" + std::string(64, '7') + "...\" (10000000 bytes)");
}

TEST(QuotedTextTest, ControlBytesAreEscapedSoNothingCutsOrSplitsTheMessage) {
  const std::string shown =
      util::quoted(std::string("a\0b\nc\rd\te\x1f\x7f"
                               "f\xc3\xa9",
                               14));
  EXPECT_EQ(shown, "\"a\\x00b\\nc\\rd\\te\\x1F\\x7Ff\xc3\xa9\"");
  // The message survives a trip through what(): no NUL inside.
  EXPECT_EQ(std::strlen(shown.c_str()), shown.size());
  // Escapes do not count against the prefix: still the first 64 input bytes.
  EXPECT_EQ(
      util::quoted(std::string(100, '\0')), "\"" + [] {
        std::string s;
        for (int i = 0; i < 64; ++i) s += "\\x00";
        return s;
      }() + "...\" (100 bytes)");
}

}  // namespace
}  // namespace wren::quarry::util
