// The strategy's parameters of one entry. A plain value.
#pragma once

#include <cstdint>
#include <string>

namespace wren::quarry::domain {

// Carries one entry's prices, amount, log text and waiting time, plus the ids of its orders. The
// constructor takes the six strategy values; the ids can be filled in only through their setters.
// A default-made object holds zeros and empty texts, so a price of 0 cannot be told apart from one
// never set.
class TradeMetadata {
 public:
  TradeMetadata() = default;
  // The three order ids stay empty texts.
  TradeMetadata(double price, double amount, double takeProfitPrice, double takeStopLossPrice, std::string tradeLog,
                int64_t waitingMinutes)
      : price_(price),
        amount_(amount),
        takeProfitPrice_(takeProfitPrice),
        takeStopLossPrice_(takeStopLossPrice),
        tradeLog_(std::move(tradeLog)),
        waitingMinutes_(waitingMinutes) {}

  double getPrice() const { return price_; }
  double getAmount() const { return amount_; }
  double getTakeProfitPrice() const { return takeProfitPrice_; }
  double getTakeStopLossPrice() const { return takeStopLossPrice_; }
  // The reference is to the object's own text: it changes with setTradeLog and ends with the
  // object, so copy it to keep it longer.
  const std::string& getTradeLog() const { return tradeLog_; }
  int64_t getWaitingMinutes() const { return waitingMinutes_; }
  const std::string& getOrderId() const { return orderId_; }
  const std::string& getTakeProfitOrderId() const { return takeProfitOrderId_; }
  const std::string& getTakeStopLossOrderId() const { return takeStopLossOrderId_; }

  // No setter checks its value or compares it with the other fields; negative numbers and NaN are
  // stored as given.
  void setPrice(double v) { price_ = v; }
  void setAmount(double v) { amount_ = v; }
  void setTakeProfitPrice(double v) { takeProfitPrice_ = v; }
  void setTakeStopLossPrice(double v) { takeStopLossPrice_ = v; }
  void setTradeLog(std::string v) { tradeLog_ = std::move(v); }
  void setWaitingMinutes(int64_t v) { waitingMinutes_ = v; }
  // The three ids are independent: setting one leaves the other two as they were.
  void setOrderId(std::string v) { orderId_ = std::move(v); }
  void setTakeProfitOrderId(std::string v) { takeProfitOrderId_ = std::move(v); }
  void setTakeStopLossOrderId(std::string v) { takeStopLossOrderId_ = std::move(v); }

 private:
  double price_ = 0;
  double amount_ = 0;
  double takeProfitPrice_ = 0;
  double takeStopLossPrice_ = 0;
  std::string tradeLog_;
  int64_t waitingMinutes_ = 0;
  std::string orderId_;
  std::string takeProfitOrderId_;
  std::string takeStopLossOrderId_;
};

}  // namespace wren::quarry::domain
