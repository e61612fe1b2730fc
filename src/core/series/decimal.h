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
  // 32 significant digits are rounded half-up. Throws std::invalid_argument.
  static Decimal fromText(std::string_view text);
  // The value of the double's shortest round-trip text (0.1 gives 0.1).
  // Throws std::invalid_argument for NaN and infinities.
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

  __int128 coefficient() const { return (static_cast<__int128>(high_) << 64) | low_; }
  int32_t scale() const { return scale_; }

 private:
  Decimal(__int128 coefficient, int32_t scale);
  void setCoefficient(__int128 c) {
    low_ = static_cast<uint64_t>(c);
    high_ = static_cast<int64_t>(c >> 64);
  }

  // Kept as two halves so that a Decimal packs into 24 bytes, not 32.
  uint64_t low_ = 0;
  int64_t high_ = 0;
  int32_t scale_ = 0;
};

}  // namespace wren::quarry::core::series
