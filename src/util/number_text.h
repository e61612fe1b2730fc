// The system's one owner of number text: how doubles are written without a
// format, how "%.Nf" formats round, and strict parsing of numbers from text.
// All functions are pure and safe to call from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/errors.h"

namespace wren::quarry::util {

// A whole number too large for its type: bad text like any other, told
// apart for callers that say so in their own words.
class NumberOutOfRangeError : public ParseError {
 public:
  using ParseError::ParseError;
};

// The shortest decimal text that reads back as the same double, with at least
// one digit after the point; exponent form ("1.0E-5", "1.2345678E7") below
// 10^-3 and from 10^7 up. "NaN", "Infinity", "-Infinity", "0.0", "-0.0".
std::string doubleToText(double value);

// The same shortest digits, always in plain notation ("0.00001", "43000.0").
// Non-finite values give "NaN", "Infinity" or "-Infinity".
std::string doubleToPlainText(double value);

// printf-style "%.Nf": the shortest text of `value` rounded half-up (away from
// zero on a tie) to `decimals` digits after the point, padded with zeros.
// 0.125 gives "0.13" and 1.005 gives "1.01" where snprintf would not.
// A negative `decimals` counts as 0.
std::string formatFixed(double value, int decimals);

// Strict parsing: the whole text must be the number, with no blanks, no '+',
// no hex. Failures throw util::ParseError (a std::invalid_argument) quoting
// the text; an integer too large for its type, NumberOutOfRangeError.
double parseDouble(std::string_view text);
// Like parseDouble, but also takes "NaN", "Infinity" and "-Infinity".
double parseDoubleAllowingSpecial(std::string_view text);
int64_t parseInt64(std::string_view text);
int32_t parseInt32(std::string_view text);

// Decimal text of a 128-bit integer.
std::string formatInt128(__int128 value);

// The shortest round-trip digits of a finite double: value = 0.d1d2d3... x
// 10^pointPosition, digits without leading or trailing zeros ("0" for zero).
struct ShortestDigits {
  bool negative = false;
  std::string digits;
  int pointPosition = 0;
};
ShortestDigits shortestDigits(double finiteValue);

}  // namespace wren::quarry::util
