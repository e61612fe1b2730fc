// bzip2 streams in memory: the compressed result and candle files of stored
// back-tests. Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace wren::quarry::util {

// One complete bzip2 stream of `bytes`, largest blocks (900 k, level 9).
std::string bzip2Compress(std::string_view bytes);

// Decodes exactly one complete stream that spans all of `stream`: a stream
// that ends before the last byte, does not end at it, or is damaged throws
// util::ParseError. No concatenated-streams mode.
std::string bzip2DecompressOne(std::string_view stream);

}  // namespace wren::quarry::util
