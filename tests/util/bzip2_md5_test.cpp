/*
 * Checks that compressed data comes back byte for byte, that damaged or oversized streams are
 * refused, and that MD5 digests cover the exact bytes. The size tests work on both directions: the
 * decoder stops at a limit derived from the stream's length, and the compressor refuses a text
 * that the decoder would not read back.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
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
  // An empty text still makes a real stream, whereas the empty input further down is no stream at
  // all and is refused.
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

// A file that cannot be opened gives an empty string, not an error, so callers check the size.
std::string fixture(const char* name) {
  std::ifstream in(std::string(QUARRY_SOURCE_DIR) + "/tests/util/fixtures/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(Bzip2Test, DecodingStopsPastTheLimitOfTheStreamsSize) {
  // The limit is 1000 times the stream's size, held between a floor and a ceiling. 1048 bytes
  // would allow 1,048,000, still under the floor of 1,048,576; 2,000,000 bytes allow
  // 2,000,000,000; 2^40 bytes are capped at 2^32 - 1.
  EXPECT_EQ(bzip2DecodedLimit(0), kBzip2DecodedFloorBytes);
  EXPECT_EQ(bzip2DecodedLimit(1048), kBzip2DecodedFloorBytes);
  EXPECT_EQ(bzip2DecodedLimit(2'000'000), 2'000'000'000u);
  EXPECT_EQ(bzip2DecodedLimit(size_t{1} << 40), 4294967295u);

  // 785 bytes that decode to 1 GiB of zeros: refused after at most the floor.
  const std::string bomb = fixture("gibibyte-of-zeros.bz2");
  // Without this stop, a missing fixture would read as an empty stream and fail with a different
  // message.
  ASSERT_EQ(bomb.size(), 785u);
  try {
    bzip2DecompressOne(bomb);
    ADD_FAILURE() << "decoded the bomb";
  } catch (const ParseError& e) {
    EXPECT_STREQ(e.what(),
                 "bzip2: the stream of 785 bytes decodes to more than 1048576 bytes, more than any the "
                 "program writes");
  }

  // A text right at the limit of its stream still decodes.
  const std::string floorOfZeros(kBzip2DecodedFloorBytes, '\0');
  EXPECT_EQ(bzip2DecompressOne(bzip2Compress(floorOfZeros)), floorOfZeros);
}

TEST(Bzip2Test, CompressingRefusesWhatReadingWouldRefuse) {
  // 16 MiB of one byte compress some 100,000 to 1: never written.
  EXPECT_THROW(bzip2Compress(std::string(16u << 20, 'x')), std::length_error);
  // JSON as the program writes it, flat prices and all, passes both ways.
  std::string candles = "[";
  // The times move on by a minute per candle, so the text does not shrink as far as one repeated
  // byte does, though its prices are all alike.
  for (int64_t i = 0; i < 40'000; ++i) {
    const int64_t begin = 1'700'000'000'000 + i * 60'000;
    candles += (i ? "," : "") + std::string("{\"beginTime\":") + std::to_string(begin) +
               ",\"endTime\":" + std::to_string(begin + 59'999) +
               ",\"open\":1.0,\"close\":1.0,\"high\":1.0,\"low\":1.0}";
  }
  candles += "]";
  // The text is about 3.84 million bytes. Below the floor it would pass whatever its ratio, and
  // the test would prove nothing about the ratio.
  ASSERT_GT(candles.size(), kBzip2DecodedFloorBytes);
  EXPECT_EQ(bzip2DecompressOne(bzip2Compress(candles)), candles);
}

TEST(Md5Test, GivesUpperCaseHexOfTheExactBytes) {
  EXPECT_EQ(md5UpperHex(""), "D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_EQ(md5UpperHex("abc"), "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(md5UpperHex(std::string("a\0b", 3)), md5UpperHex(std::string("a\0b", 3)));
  // The explicit length keeps the zero byte and the "b" after it. A digest that stopped at the
  // zero byte would equal that of "a".
  EXPECT_NE(md5UpperHex(std::string("a\0b", 3)), md5UpperHex("a"));
}

}  // namespace
}  // namespace wren::quarry::util
