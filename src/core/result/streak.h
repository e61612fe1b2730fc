// A run of consecutive winning ("win") or losing ("loose") closing trades.
// A plain record; the ledger grows it under its lock and its summary shares
// the very object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The run statistics stand below the trader: they hold the trades they
// summarise by pointer only, so a forward declaration is all they need.
namespace wren::quarry::core::trader {
class Trade;
using TradePtr = std::shared_ptr<Trade>;
}  // namespace wren::quarry::core::trader

namespace wren::quarry::core::result {

class Streak {
 public:
  static constexpr std::string_view WIN_STREAK = "win";
  static constexpr std::string_view LOOSE_STREAK = "loose";

  explicit Streak(std::string_view type) : type_(type) {}

  // Appends a closing trade with its pnl and fee (read by the ledger, which
  // knows trades; a streak holds them by pointer only); count and pnl follow.
  void add(trader::TradePtr trade, double tradePnl, double tradeFee) {
    pnlSum_ += tradePnl;
    feeSum_ += tradeFee;
    trades_.push_back(std::move(trade));
    count_ = static_cast<int32_t>(trades_.size());
    pnl_ = pnlSum_ - feeSum_;
  }

  // Back to no trades, keeping the type.
  void clear() {
    trades_.clear();
    count_ = 0;
    pnl_ = pnlSum_ = feeSum_ = 0;
  }

  const std::string& getType() const { return type_; }
  int32_t getCount() const { return count_; }
  // Sum of the trades' pnl minus the sum of their fees.
  double getPnl() const { return pnl_; }
  // In booking order.
  const std::vector<trader::TradePtr>& getTrades() const { return trades_; }

  void setType(std::string v) { type_ = std::move(v); }
  void setCount(int32_t v) { count_ = v; }
  void setPnl(double v) { pnl_ = v; }

 private:
  std::string type_;
  int32_t count_ = 0;
  double pnl_ = 0;
  std::vector<trader::TradePtr> trades_;
  // Summed in booking order, as a recount over the list would.
  double pnlSum_ = 0;
  double feeSum_ = 0;
};

}  // namespace wren::quarry::core::result
