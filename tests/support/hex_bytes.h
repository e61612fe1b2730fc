// Bytes written as spaced hex ("0A 01 78"), for tests that compare encodings.
#pragma once

#include <string>
#include <string_view>

namespace wren::quarry::test_support {

// "0A 01 78" to the three bytes; spaces are ignored. Throws std::invalid_argument.
std::string bytesFromHex(std::string_view hex);
// The bytes as upper-case hex pairs separated by single spaces.
std::string hexOf(std::string_view bytes);

}  // namespace wren::quarry::test_support
