#include <gtest/gtest.h>

#include <string>

#include "util/bzip2.h"
#include "util/errors.h"
#include "util/md5.h"

namespace wren::quarry::util {
namespace {

TEST(Bzip2Test, OneStreamRoundTripsAndNothingElseDecodes) {
  const std::string text = std::string(100'000, 'x') + "tail";
  const std::string stream = bzip2Compress(text);
  EXPECT_EQ(bzip2DecompressOne(stream), text);
  EXPECT_EQ(bzip2DecompressOne(bzip2Compress("")), "");

  std::string flipped = stream;
  flipped[flipped.size() / 2] ^= 0x55;
  EXPECT_THROW(bzip2DecompressOne(flipped), ParseError);
  EXPECT_THROW(bzip2DecompressOne(stream.substr(0, stream.size() - 1)), ParseError);
  EXPECT_THROW(bzip2DecompressOne(stream + "x"), ParseError);
  // Two streams end to end are not one stream.
  EXPECT_THROW(bzip2DecompressOne(stream + bzip2Compress("second")), ParseError);
  EXPECT_THROW(bzip2DecompressOne(""), ParseError);
}

TEST(Md5Test, GivesUpperCaseHexOfTheExactBytes) {
  EXPECT_EQ(md5UpperHex(""), "D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_EQ(md5UpperHex("abc"), "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(md5UpperHex(std::string("a\0b", 3)), md5UpperHex(std::string("a\0b", 3)));
  EXPECT_NE(md5UpperHex(std::string("a\0b", 3)), md5UpperHex("a"));
}

}  // namespace
}  // namespace wren::quarry::util
