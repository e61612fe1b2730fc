#include "core/series/decimal.h"

#include <array>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "util/errors.h"
#include "util/number_text.h"
#include "util/quoted_text.h"

namespace wren::quarry::core::series {
namespace {

using int128 = __int128;
using uint128 = unsigned __int128;

uint128 magnitude(int128 v) { return v < 0 ? -static_cast<uint128>(v) : static_cast<uint128>(v); }

constexpr int kPowers = 39;  // 10^38 is the largest power of ten below 2^128

constexpr std::array<uint128, kPowers> kPow10 = [] {
  std::array<uint128, kPowers> p{};
  p[0] = 1;
  for (int i = 1; i < kPowers; ++i) p[i] = p[i - 1] * 10;
  return p;
}();

// Digits of v (1 for zero): estimated from the bit width (1233 / 4096 is a
// little below log10(2)), then corrected by one comparison.
int digitCount(uint128 v) {
  if (v == 0) return 1;
  const uint64_t high = static_cast<uint64_t>(v >> 64);
  const int bits = high != 0 ? 128 - __builtin_clzll(high) : 64 - __builtin_clzll(static_cast<uint64_t>(v));
  const int t = (bits * 1233) >> 12;
  return t + 1 - (v < kPow10[t] ? 1 : 0);
}

uint128 pow10(int n) {
  if (n >= 0 && n < kPowers) return kPow10[n];
  uint128 p = 1;
  for (int i = 0; i < n; ++i) p *= 10;
  return p;
}

// Rounds |m| (with sign) half-up so that it keeps at most kMaxDigits digits,
// adjusting the scale. `stickyBelow` is +1 (-1) when the true magnitude is a
// little above (below) m, 0 when m is exact.
void roundToMaxDigits(uint128& m, int64_t& scale, int stickyBelow) {
  const int excess = digitCount(m) - Decimal::kMaxDigits;
  if (excess <= 0) return;
  const uint128 divisor = pow10(excess);
  const uint128 kept = m / divisor;
  const uint128 dropped = m % divisor;
  const uint128 half = divisor / 2;
  bool up = stickyBelow < 0 ? dropped > half : dropped >= half;
  m = kept + (up ? 1 : 0);
  scale -= excess;
  if (digitCount(m) > Decimal::kMaxDigits) {  // 999.. rounded up to 1000..
    m /= 10;
    scale -= 1;
  }
}

}  // namespace

Decimal::Decimal(int64_t integer) { setCoefficient(integer); }

Decimal::Decimal(int128 coefficient, int32_t scale) {
  if (scale > kMaxScale || scale < -kMaxScale) {
    throw std::overflow_error("Decimal scale out of range: " + std::to_string(scale));
  }
  setCoefficient(coefficient);
  setScale(scale);
}

Decimal Decimal::fromText(std::string_view text) {
  auto fail = [&]() -> Decimal { throw util::ParseError("Not a decimal number: " + util::quoted(text)); };
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  uint128 m = 0;
  int64_t scale = 0;
  int digits = 0;
  bool anyDigit = false;
  bool seenPoint = false;
  int sticky = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.') {
      if (seenPoint) return fail();
      seenPoint = true;
      continue;
    }
    if (c < '0' || c > '9') break;
    anyDigit = true;
    if (digits < 36) {
      m = m * 10 + static_cast<unsigned>(c - '0');
      if (m != 0) ++digits;
      if (seenPoint) ++scale;
    } else {
      // Digits past what 128 bits hold only decide the rounding.
      if (c != '0') sticky = 1;
      if (!seenPoint) --scale;
    }
  }
  if (!anyDigit) return fail();
  if (i < text.size()) {
    if (text[i] != 'e' && text[i] != 'E') return fail();
    // One sign at most, then digits only: "1e+-5" is no number.
    std::string_view exp = text.substr(i + 1);
    const bool negativeExponent = !exp.empty() && exp.front() == '-';
    if (!exp.empty() && (exp.front() == '+' || exp.front() == '-')) exp.remove_prefix(1);
    uint64_t exponentValue = 0;
    auto [ptr, ec] = std::from_chars(exp.data(), exp.data() + exp.size(), exponentValue);
    if (exp.empty() || exp.front() < '0' || exp.front() > '9' || ec != std::errc() || ptr != exp.data() + exp.size()) {
      return fail();
    }
    if (exponentValue > 1'000'000'000) return fail();
    const int64_t e = negativeExponent ? -static_cast<int64_t>(exponentValue) : static_cast<int64_t>(exponentValue);
    scale -= e;
  }
  // `digits` counts m's digits, so the costly rounding runs only when needed.
  if (digits > kMaxDigits) roundToMaxDigits(m, scale, sticky);
  if (scale > kMaxScale || scale < -kMaxScale) return fail();
  const int128 c = negative ? -static_cast<int128>(m) : static_cast<int128>(m);
  return Decimal(c, static_cast<int32_t>(scale));
}

Decimal Decimal::fromDouble(double value) {
  if (!std::isfinite(value)) {
    throw util::InvalidRequestError("Not a decimal number: " + util::doubleToText(value));
  }
  const util::ShortestDigits d = util::shortestDigits(value);
  std::string text = d.negative ? "-" : "";
  text += d.digits;
  text += 'E';
  text += std::to_string(d.pointPosition - static_cast<int>(d.digits.size()));
  Decimal result = fromText(text);
  // Keep at least one fraction digit for whole values: 65000 reads as 65000.0.
  if (result.scale() < 1 && result.scale() > -kMaxDigits) {
    const int grow = 1 - result.scale();
    if (digitCount(magnitude(result.coefficient())) + grow <= kMaxDigits) {
      result.setCoefficient(result.coefficient() * static_cast<int128>(pow10(grow)));
      result.setScale(1);
    }
  }
  return result;
}

Decimal Decimal::operator+(const Decimal& other) const {
  const Decimal* a = this;
  const Decimal* b = &other;
  if (a->scale() < b->scale()) std::swap(a, b);  // a has the larger scale
  const int128 ca = a->coefficient();
  const int128 cb = b->coefficient();
  if (cb == 0) return *a;
  if (ca == 0) return *b;
  const int64_t diff = static_cast<int64_t>(a->scale()) - b->scale();
  // Common case (volumes of one market): both terms below 10^31 at a's scale,
  // so the sum is exact within 32 digits and needs no rounding.
  if (diff < 31 && magnitude(ca) < kPow10[31] && magnitude(cb) < kPow10[31 - diff]) {
    return Decimal(ca + cb * static_cast<int128>(kPow10[diff]), a->scale());
  }
  const int digitsB = digitCount(magnitude(cb));
  if (digitsB + diff <= 36) {
    // Exact: bring b to a's scale and add.
    const int128 sum = ca + cb * static_cast<int128>(pow10(static_cast<int>(diff)));
    uint128 m = magnitude(sum);
    int64_t scale = a->scale();
    roundToMaxDigits(m, scale, 0);
    if (scale > kMaxScale || scale < -kMaxScale) throw std::overflow_error("Decimal sum out of range");
    return Decimal(sum < 0 ? -static_cast<int128>(m) : static_cast<int128>(m), static_cast<int32_t>(scale));
  }
  // Scales too far apart: lift b as far as fits, cut a down to that scale and
  // carry what was cut as a sticky hint for the rounding.
  const int lift = 36 - digitsB;
  const int64_t scale = static_cast<int64_t>(b->scale()) + lift;
  const int128 liftedB = cb * static_cast<int128>(pow10(lift));
  const int64_t cut = static_cast<int64_t>(a->scale()) - scale;
  const uint128 divisor = cut >= 39 ? 0 : pow10(static_cast<int>(cut));
  const int128 cutA = divisor == 0 ? 0 : ca / static_cast<int128>(divisor);
  const bool remainder = divisor == 0 ? true : (ca % static_cast<int128>(divisor)) != 0;
  const int128 sum = liftedB + cutA;
  int sticky = 0;
  if (remainder) sticky = ((ca < 0) == (sum < 0)) ? 1 : -1;
  uint128 m = magnitude(sum);
  int64_t s = scale;
  roundToMaxDigits(m, s, sticky);
  if (s > kMaxScale || s < -kMaxScale) throw std::overflow_error("Decimal sum out of range");
  return Decimal(sum < 0 ? -static_cast<int128>(m) : static_cast<int128>(m), static_cast<int32_t>(s));
}

std::strong_ordering Decimal::operator<=>(const Decimal& other) const {
  const int128 ca = coefficient();
  const int128 cb = other.coefficient();
  if (scale() == other.scale()) return ca <=> cb;
  const int signA = ca < 0 ? -1 : (ca > 0 ? 1 : 0);
  const int signB = cb < 0 ? -1 : (cb > 0 ? 1 : 0);
  if (signA != signB) return signA <=> signB;
  if (signA == 0) return std::strong_ordering::equal;
  // Same sign: compare magnitudes by their leading digit's position first.
  uint128 ma = magnitude(ca);
  uint128 mb = magnitude(cb);
  const int64_t topA = static_cast<int64_t>(digitCount(ma)) - scale();
  const int64_t topB = static_cast<int64_t>(digitCount(mb)) - other.scale();
  std::strong_ordering byMagnitude = std::strong_ordering::equal;
  if (topA != topB) {
    byMagnitude = topA <=> topB;
  } else {
    // Same leading position: pad the shorter coefficient to equal digit counts.
    const int da = digitCount(ma);
    const int db = digitCount(mb);
    if (da < db) ma *= pow10(db - da);
    if (db < da) mb *= pow10(da - db);
    byMagnitude = ma <=> mb;
  }
  return signA > 0 ? byMagnitude : (0 <=> byMagnitude);
}

double Decimal::toDouble() const {
  // Fast path: both the coefficient and the power of ten are exact doubles,
  // so one IEEE division or multiplication is correctly rounded.
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const int128 c = coefficient();
  const int32_t s = scale();
  if (c >= -(int128{1} << 53) && c <= (int128{1} << 53) && s >= -22 && s <= 22) {
    const double exact = static_cast<double>(static_cast<int64_t>(c));
    return s >= 0 ? exact / kPowers[s] : exact * kPowers[-s];
  }
  // Otherwise from_chars rounds correctly to the nearest double.
  const std::string text = util::formatInt128(coefficient()) + "e" + std::to_string(-static_cast<int64_t>(scale()));
  double value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  (void)ptr;
  if (ec == std::errc::result_out_of_range) {
    const bool tiny = scale() > 0;
    const bool negative = coefficient() < 0;
    if (tiny) return negative ? -0.0 : 0.0;
    return negative ? -HUGE_VAL : HUGE_VAL;
  }
  return value;
}

std::string Decimal::toString() const {
  const int128 c = coefficient();
  std::string digits = util::formatInt128(static_cast<int128>(magnitude(c)));
  std::string out = c < 0 ? "-" : "";
  if (scale() <= 0) {
    out += digits;
    if (c != 0) out.append(static_cast<size_t>(-static_cast<int64_t>(scale())), '0');
    return out;
  }
  const size_t scale = static_cast<size_t>(this->scale());
  if (digits.size() <= scale) digits.insert(0, scale - digits.size() + 1, '0');
  out += digits.substr(0, digits.size() - scale);
  out += '.';
  out += digits.substr(digits.size() - scale);
  return out;
}

}  // namespace wren::quarry::core::series
