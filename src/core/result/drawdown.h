// The deepest drawdown and the highest run-up of a run's balance, in money
// ("val") or as a fraction of the peak or trough ("per", 0.25 for 25 %).
// Plain records; the ledger updates them under its lock and its summary
// shares the very objects.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace wren::quarry::core::result {

// The shape Drawdown and RunUp share.
class BalanceExtreme {
 public:
  explicit BalanceExtreme(std::string type) : type_(std::move(type)) {}

  const std::string& getType() const { return type_; }
  double getValue() const { return value_; }
  // Epoch milliseconds as decimal text; "0" until set. A run-up measured
  // from the starting balance has an empty start.
  const std::string& getStartDate() const { return startDate_; }
  const std::string& getEndDate() const { return endDate_; }
  // Never changed by the system; the result report copies it.
  int32_t getNumberTrade() const { return numberTrade_; }

  void setType(std::string v) { type_ = std::move(v); }
  void setValue(double v) { value_ = v; }
  void setStartDate(std::string v) { startDate_ = std::move(v); }
  void setEndDate(std::string v) { endDate_ = std::move(v); }
  void setNumberTrade(int32_t v) { numberTrade_ = v; }

 private:
  std::string type_;
  double value_ = 0;
  std::string startDate_ = "0";
  std::string endDate_ = "0";
  int32_t numberTrade_ = 0;
};

class Drawdown : public BalanceExtreme {
 public:
  static constexpr std::string_view DrawdownPer = "per";
  static constexpr std::string_view DrawdownVal = "val";
  explicit Drawdown(std::string_view type) : BalanceExtreme(std::string(type)) {}
};

class RunUp : public BalanceExtreme {
 public:
  static constexpr std::string_view RunUpPer = "per";
  static constexpr std::string_view RunUpVal = "val";
  explicit RunUp(std::string_view type) : BalanceExtreme(std::string(type)) {}
};

}  // namespace wren::quarry::core::result
