// bzip2 streams in memory: the compressed result and candle files of stored
// back-tests. Pure functions, safe from any thread.
//
// A stream may decode to far more than it holds (785 bytes make 1 GiB of one
// repeated byte), and stored files can be damaged or replaced. So decoding
// stops past bzip2DecodedLimit(stream size), and compressing refuses a text
// that the limit of its own stream would not let back out: what the program
// writes it can always read, and nothing larger is ever decoded.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace wren::quarry::util {

// Texts up to this size always pass the limit, however well they compress.
inline constexpr size_t kBzip2DecodedFloorBytes = size_t{1} << 20;  // 1 MiB
// Beyond the floor, a stream may decode to this many bytes per stream byte.
// The program's pieces are JSON of records whose times change from one to
// the next; the most repetitive of them, candles or balances with flat
// prices, compress about 27 to 1.
inline constexpr size_t kBzip2MaxExpansion = 1000;

// The most bytes a stream of `streamBytes` may decode to: the floor, or the
// expansion times the stream's size, and never more than 4 GiB - 1 (the most
// one compression takes).
size_t bzip2DecodedLimit(size_t streamBytes);

// One complete bzip2 stream of `bytes`, largest blocks (900 k, level 9).
// Throws std::length_error for more than 4 GiB - 1 bytes, or when `bytes`
// is over bzip2DecodedLimit of the stream they make (reading would refuse it).
std::string bzip2Compress(std::string_view bytes);

// Decodes exactly one complete stream that spans all of `stream`: a stream
// that ends before the last byte, does not end at it, is damaged or decodes
// to more than bzip2DecodedLimit(stream.size()) bytes throws
// util::ParseError, having decoded at most that much. No concatenated-streams
// mode.
std::string bzip2DecompressOne(std::string_view stream);

}  // namespace wren::quarry::util
