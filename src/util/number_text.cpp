/*
 * Turns doubles and integers into text and back without depending on the locale's number format
 * when writing. The double writers share one route: shortestDigits splits a finite value into
 * sign, digits and point position, and each writer lays those out as plain, exponent or
 * fixed-decimal text. Rounding therefore works on the shortest decimal digits, not on the exact
 * binary value. The parsers accept a text only as a whole and throw an error that quotes it
 * otherwise.
 */
#include "util/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "util/errors.h"
#include "util/quoted_text.h"

namespace wren::quarry::util {
namespace {

std::string nonFiniteText(double value) {
  if (std::isnan(value)) return "NaN";
  return value > 0 ? "Infinity" : "-Infinity";
}

// Writes digits d1d2... with the point after `pointPosition` digits.
std::string plainFromDigits(const ShortestDigits& d) {
  std::string out;
  if (d.negative) out += '-';
  const int n = static_cast<int>(d.digits.size());
  // Three layouts, by where the point falls: digits "5" with position -2 give "0.005", "43" with
  // position 5 gives "43000.0", and "125" with position 1 gives "1.25".
  if (d.pointPosition <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-d.pointPosition), '0');
    out += d.digits;
  } else if (d.pointPosition >= n) {
    out += d.digits;
    out.append(static_cast<size_t>(d.pointPosition - n), '0');
    out += ".0";
  } else {
    out.append(d.digits, 0, static_cast<size_t>(d.pointPosition));
    out += '.';
    out.append(d.digits, static_cast<size_t>(d.pointPosition));
  }
  return out;
}

[[noreturn]] void throwNotANumber(std::string_view text) { throw ParseError("Not a number: " + quoted(text)); }

template <typename Int>
Int parseInteger(std::string_view text) {
  Int value{};
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // Tested before the range, so that an overlong run of digits followed by other characters is
  // reported as not a number rather than as out of range. from_chars itself takes no leading blank
  // or '+'.
  if (text.empty() || ec == std::errc::invalid_argument || ptr != end) throwNotANumber(text);
  if (ec == std::errc::result_out_of_range) {
    throw NumberOutOfRangeError("Number out of range: " + quoted(text));
  }
  return value;
}

}  // namespace

// The value must be finite: the text of a NaN or an infinity has no exponent mark to split at. The
// callers here test for that first.
ShortestDigits shortestDigits(double value) {
  // to_chars in scientific form without a precision gives the shortest
  // round-trip digits: "-1.2345e+07".
  char buf[64];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  (void)ec;
  std::string_view text(buf, static_cast<size_t>(ptr - buf));
  ShortestDigits d;
  if (!text.empty() && text.front() == '-') {
    d.negative = true;
    text.remove_prefix(1);
  }
  const size_t e = text.find('e');
  std::string_view mantissa = text.substr(0, e);
  // from_chars refuses a '+', so it is skipped; a '-' is left for it to read.
  const int exponent = parseInteger<int>(text[e + 1] == '+' ? text.substr(e + 2) : text.substr(e + 1));
  for (char c : mantissa) {
    if (c != '.') d.digits += c;
  }
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  // Scientific form has one digit before the point and this form has none, hence the one more:
  // "1.2345e+07" becomes digits "12345" with position 8.
  d.pointPosition = exponent + 1;
  if (d.digits == "0") d.pointPosition = 1;
  return d;
}

std::string doubleToText(double value) {
  if (!std::isfinite(value)) return nonFiniteText(value);
  const ShortestDigits d = shortestDigits(value);
  const double magnitude = std::fabs(value);
  // Zero is named apart because it lies below the lower bound but is still written plainly.
  if (magnitude == 0.0 || (magnitude >= 1e-3 && magnitude < 1e7)) return plainFromDigits(d);
  std::string out;
  if (d.negative) out += '-';
  out += d.digits[0];
  out += '.';
  out += d.digits.size() > 1 ? d.digits.substr(1) : "0";
  out += 'E';
  // The point moves back behind the first digit: 12345678 has position 8 and is written
  // "1.2345678E7".
  out += std::to_string(d.pointPosition - 1);
  return out;
}

std::string doubleToPlainText(double value) {
  if (!std::isfinite(value)) return nonFiniteText(value);
  return plainFromDigits(shortestDigits(value));
}

std::string formatFixed(double value, int decimals) {
  if (!std::isfinite(value)) return nonFiniteText(value);
  // 340 decimals hold every digit any double can have; more would only pad.
  decimals = std::clamp(decimals, 0, 340);
  ShortestDigits d = shortestDigits(value);
  // Keep pointPosition + decimals digits, rounding half-up on the next one.
  const int keep = d.pointPosition + decimals;
  std::string digits = d.digits;
  int point = d.pointPosition;
  // With fewer digits than this there is nothing to round, and the layout below pads with zeros.
  // For 1.005 to 2 decimals the digits are "1005" and keep is 3, so the fourth digit, 5, rounds
  // "100" up to "101", giving "1.01".
  if (keep < static_cast<int>(digits.size())) {
    const bool roundUp = keep >= 0 && digits[static_cast<size_t>(keep)] >= '5';
    // Even the first digit lies more than one place beyond the last one kept, so the value rounds
    // to zero: 0.001 to 1 decimal has keep -1.
    if (keep < 0) {
      digits.assign(1, '0');
      point = 1;
    } else {
      digits.resize(static_cast<size_t>(keep));
      if (roundUp) {
        int i = keep - 1;
        for (; i >= 0; --i) {
          if (digits[static_cast<size_t>(i)] == '9') {
            digits[static_cast<size_t>(i)] = '0';
          } else {
            ++digits[static_cast<size_t>(i)];
            break;
          }
        }
        // The carry ran past the first digit. 9.99 to 1 decimal turns "99" into "00", then "100"
        // with the point after two digits: "10.0". It also serves keep 0, where no digit is left
        // to raise: 0.5 to 0 decimals becomes "1".
        if (i < 0) {
          digits.insert(digits.begin(), '1');
          ++point;
        }
      }
      if (digits.empty()) {
        digits.assign(1, '0');
        point = 1;
      }
    }
  }
  // Lay out the integer part and exactly `decimals` fraction digits.
  std::string intPart;
  std::string fracPart;
  const int n = static_cast<int>(digits.size());
  for (int i = 0; i < point; ++i) intPart += i < n ? digits[static_cast<size_t>(i)] : '0';
  if (intPart.empty()) intPart.assign(1, '0');
  // A negative index stands for a zero between the point and the first digit: 0.005 to 3 decimals
  // starts at -2 and gives "005".
  for (int i = point; i < point + decimals; ++i) {
    fracPart += (i >= 0 && i < n) ? digits[static_cast<size_t>(i)] : '0';
  }
  const size_t nz = intPart.find_first_not_of('0');
  if (nz == std::string::npos) {
    intPart.assign(1, '0');
  } else {
    intPart.erase(0, nz);
  }
  // The sign stays even when the digits round to zero, as in printf: -0.001 to 1 decimal gives
  // "-0.0".
  std::string out = d.negative ? "-" : "";
  out += intPart;
  if (decimals > 0) {
    out += '.';
    out += fracPart;
  }
  return out;
}

double parseDouble(std::string_view text) {
  if (text.empty() || text.front() == '+' || text.front() == ' ' || text.back() == ' ') {
    throwNotANumber(text);
  }
  // Letters other than the exponent mark are refused: no "inf", "nan", hex.
  for (char c : text) {
    const bool ok = (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E';
    if (!ok) throwNotANumber(text);
  }
  double value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
  if (ec == std::errc::invalid_argument || ptr != end) throwNotANumber(text);
  if (ec == std::errc::result_out_of_range) {
    // Too small or too large for a double: strtod (C locale) gives 0 or
    // infinity by the value's size, not by the exponent's sign.
    return std::strtod(std::string(text).c_str(), nullptr);
  }
  return value;
}

double parseDoubleAllowingSpecial(std::string_view text) {
  // The same spellings that nonFiniteText writes, so such values read back.
  if (text == "NaN") return std::nan("");
  if (text == "Infinity") return HUGE_VAL;
  if (text == "-Infinity") return -HUGE_VAL;
  return parseDouble(text);
}

int64_t parseInt64(std::string_view text) { return parseInteger<int64_t>(text); }
int32_t parseInt32(std::string_view text) { return parseInteger<int32_t>(text); }

std::string formatInt128(__int128 value) {
  // Room for the longest value, 39 digits and a sign, so the conversion cannot run out of space.
  char buf[48];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value);
  (void)ec;
  return std::string(buf, ptr);
}

}  // namespace wren::quarry::util
