/*
 * Converts between raw bytes and spaced hex text, rejecting malformed input on the way in and
 * writing one fixed upper-case form on the way out.
 */
#include "support/hex_bytes.h"

#include <stdexcept>

namespace wren::quarry::test_support {
namespace {

int nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  throw std::invalid_argument(std::string("Not a hex digit: ") + c);
}

}  // namespace

std::string bytesFromHex(std::string_view hex) {
  std::string digits;
  for (char c : hex) {
    if (c != ' ') digits.push_back(c);
  }
  // Checked before pairing, so the loop can read digits[i + 1] without passing the end.
  if (digits.size() % 2 != 0) throw std::invalid_argument("Odd number of hex digits: " + std::string(hex));
  std::string bytes;
  for (size_t i = 0; i < digits.size(); i += 2) {
    bytes.push_back(static_cast<char>(nibble(digits[i]) * 16 + nibble(digits[i + 1])));
  }
  return bytes;
}

std::string hexOf(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  // Unsigned, so a byte such as 0xF0 shifts to index 15 rather than to a negative one.
  for (unsigned char b : bytes) {
    if (!hex.empty()) hex.push_back(' ');
    hex.push_back(kDigits[b >> 4]);
    hex.push_back(kDigits[b & 0xF]);
  }
  return hex;
}

}  // namespace wren::quarry::test_support
