// An exact decimal number for prices and volumes: value = coefficient x 10^-scale,
// with up to 32 significant digits. Immutable value type; safe to share.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace wren::quarry::core::series {

class Decimal {
 public:
  static constexpr int kMaxDigits = 32;

  Decimal() = default;  // zero
  explicit Decimal(int64_t integer);

  // Exactly the value of the text ("42000.10", "-0.005", "1.5E-7"); more than
  // 32 significant digits are rounded half-up. Throws util::ParseError.
  static Decimal fromText(std::string_view text);
  // The value of the double's shortest round-trip text (0.1 gives 0.1).
  // Throws util::InvalidRequestError for NaN and infinities.
  static Decimal fromDouble(double value);

  // Exact sum, rounded half-up to 32 significant digits when it has more.
  Decimal operator+(const Decimal& other) const;

  // Numeric comparison: the scale plays no part (1.0 == 1.00).
  std::strong_ordering operator<=>(const Decimal& other) const;
  bool operator==(const Decimal& other) const { return (*this <=> other) == 0; }

  // The nearest double (ties to even).
  double toDouble() const;
  // Plain decimal text with the number's own scale ("42000.10", "0.005", "7").
  std::string toString() const;

  // Scales (and so exponents) beyond this many digits are refused.
  static constexpr int32_t kMaxScale = (1 << 19) - 1;

  __int128 coefficient() const {
    // The coefficient is a signed 108-bit number: sign-extend from bit 107.
    const __int128 raw = (static_cast<__int128>(highBits_ & kCoefficientHighMask) << 64) | low_;
    return (raw ^ kSignBit) - kSignBit;
  }
  int32_t scale() const { return static_cast<int32_t>(static_cast<int64_t>(highBits_) >> 44); }

 private:
  Decimal(__int128 coefficient, int32_t scale);
  void setCoefficient(__int128 c) {
    low_ = static_cast<uint64_t>(c);
    highBits_ = (highBits_ & ~kCoefficientHighMask) | (static_cast<uint64_t>(c >> 64) & kCoefficientHighMask);
  }
  void setScale(int32_t s) {
    highBits_ = (highBits_ & kCoefficientHighMask) | (static_cast<uint64_t>(static_cast<int64_t>(s)) << 44);
  }

  static constexpr uint64_t kCoefficientHighMask = (uint64_t{1} << 44) - 1;
  static constexpr __int128 kSignBit = static_cast<__int128>(1) << 107;

  // 32 digits need 107 bits plus a sign, so the coefficient and a 20-bit
  // scale pack into 16 bytes: bars hold five of these.
  uint64_t low_ = 0;
  uint64_t highBits_ = 0;
};

}  // namespace wren::quarry::core::series
