// One booked order or fill of a run: an entry that opens a position, an exit
// that closes it, or a limit entry waiting to be filled. Made only through
// Trade::TradeBuilder and shared as TradePtr: a trade is the same object in
// the ledger, the run loop and every reader (there is no equality of values).
// A trade is built and completed on one thread and only read afterwards.
// The record and its misc map stand below core/result, which reads them; the
// ledger (trader.h, default_trader.h) stands above core/result.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/series/bar.h"
#include "core/trader/misc_map.h"
#include "util/text.h"

namespace wren::quarry::core::trader {

class Trade;
using TradePtr = std::shared_ptr<Trade>;
using util::OptionalText;
// A trade's bar: its own copy, or a bar of a series that nobody changes,
// shared with it.
using BarPtr = std::shared_ptr<const series::Bar>;

// A text field of a trade. A run keeps tens of thousands of trades, so the
// usual values (absent, the empty text, the sides and statuses) are shared
// constants and only other texts take storage of their own.
class TradeText {
 public:
  TradeText() = default;  // absent
  TradeText(const TradeText&) = delete;
  TradeText& operator=(const TradeText&) = delete;

  const OptionalText& get() const { return value_ != nullptr ? *value_ : absent(); }
  void set(OptionalText value);

 private:
  static const OptionalText& absent();

  const OptionalText* value_ = nullptr;
  std::unique_ptr<const OptionalText> own_;
};

class Trade {
  // Only the builder makes trades; the key lets it use std::make_shared.
  struct BuildKey {
    explicit BuildKey() = default;
  };

 public:
  static constexpr std::string_view BUY = "buy";
  static constexpr std::string_view SELL = "sell";
  static constexpr std::string_view ENTRY = "entry";
  static constexpr std::string_view EXIT = "exit";
  static constexpr std::string_view WAIT_FILL = "wait_fill";
  static constexpr std::string_view TG1 = "tg1";
  static constexpr std::string_view CHARACTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static constexpr int LENGTH = 32;
  static constexpr std::string_view kDefaultSymbol = "BTCUSDT";
  static constexpr int64_t DEFAULT_WAITING_MINUTES = 120;

  class TradeBuilder;

  explicit Trade(BuildKey) { payload_.set(std::string()); }
  Trade(const Trade&) = delete;
  Trade& operator=(const Trade&) = delete;

  // A random order id of LENGTH letters of CHARACTERS, every letter equally
  // likely, from the operating system's secure random source. Thread-safe.
  static std::string generateRandomId();

  // Exits of this entry at its stop-loss price, at its take-profit price and
  // at a given price: the opposite side, status "exit", this entry's amount
  // and symbol, pnl = (exit - entry) x amount for a long and the reverse for
  // a short (fee not deducted). The first two are filled, the last is not.
  // Given a Bar, the exit keeps a copy of it.
  TradePtr createStopLossTrade(const series::Bar& bar, MiscPtr misc, double fee) const;
  TradePtr createTakeProfitTrade(const series::Bar& bar, MiscPtr misc, double fee) const;
  TradePtr createExitTrade(const series::Bar& bar, MiscPtr misc, double fee, double exitPrice) const;
  TradePtr createStopLossTrade(BarPtr bar, MiscPtr misc, double fee) const;
  TradePtr createTakeProfitTrade(BarPtr bar, MiscPtr misc, double fee) const;
  TradePtr createExitTrade(BarPtr bar, MiscPtr misc, double fee, double exitPrice) const;

  // Absent and empty ids differ: run-loop entries carry the strategy's
  // (empty) order ids, fills and exits carry none.
  const OptionalText& getId() const { return id_.get(); }
  const std::string& getPayload() const { return *payload_.get(); }
  const OptionalText& getType() const { return type_.get(); }
  const OptionalText& getStatus() const { return status_.get(); }
  const std::string& getSymbol() const { return symbol_; }
  bool isFilled() const { return filled_; }
  double getPrice() const { return price_; }
  double getAmount() const { return amount_; }
  double getFee() const { return fee_; }
  double getTakeProfitPrice() const { return takeProfitPrice_; }
  const OptionalText& getTakeProfitId() const { return takeProfitId_.get(); }
  const OptionalText& getTakeProfitPayload() const { return takeProfitPayload_.get(); }
  double getStoplossPrice() const { return stoplossPrice_; }
  const OptionalText& getStoplossId() const { return stoplossId_.get(); }
  const OptionalText& getStoplossPayload() const { return stoplossPayload_.get(); }
  // Null for a trade without a bar.
  const BarPtr& getTradeBar() const { return tradeBar_; }
  bool hasTradeBar() const { return hasTradeBar_; }
  double getPnl() const { return pnl_; }
  int64_t getWaitingMinutes() const { return waitingMinutes_; }
  // Never null.
  const MiscPtr& getMisc() const { return misc_; }

  bool hasType(std::string_view type) const { return getType() && *getType() == type; }
  bool hasStatus(std::string_view status) const { return getStatus() && *getStatus() == status; }
  // Read on every bar and for every booked trade, so kept as flags.
  bool isBuy() const { return side_ == Side::kBuy; }
  bool isSell() const { return side_ == Side::kSell; }
  // "exit" and "tg1" close a position.
  bool isClosing() const { return stage_ == Stage::kClosing; }
  bool isWaitingFill() const { return stage_ == Stage::kWaitFill; }
  // The begin time of the trade bar in epoch milliseconds; throws
  // std::logic_error for a trade without a bar.
  int64_t getTradeTimeMillis() const {
    if (!hasTradeBar_) throwNoTradeBar();
    return tradeTimeMillis_;
  }

  void setId(OptionalText v) { id_.set(std::move(v)); }
  void setPayload(std::string v) { payload_.set(std::move(v)); }
  void setType(OptionalText v);
  void setStatus(OptionalText v);
  void setSymbol(std::string v) { symbol_ = std::move(v); }
  void setFilled(bool v) { filled_ = v; }
  void setPrice(double v) { price_ = v; }
  void setAmount(double v) { amount_ = v; }
  void setFee(double v) { fee_ = v; }
  void setTakeProfitPrice(double v) { takeProfitPrice_ = v; }
  void setTakeProfitId(OptionalText v) { takeProfitId_.set(std::move(v)); }
  void setTakeProfitPayload(OptionalText v) { takeProfitPayload_.set(std::move(v)); }
  void setStoplossPrice(double v) { stoplossPrice_ = v; }
  void setStoplossId(OptionalText v) { stoplossId_.set(std::move(v)); }
  void setStoplossPayload(OptionalText v) { stoplossPayload_.set(std::move(v)); }
  void setTradeBar(BarPtr v);
  void setTradeBar(const series::Bar& v) { setTradeBar(std::make_shared<const series::Bar>(v)); }
  void setPnl(double v) { pnl_ = v; }
  void setWaitingMinutes(int64_t v) { waitingMinutes_ = v; }

 private:
  enum class Side : uint8_t { kOther, kBuy, kSell };
  enum class Stage : uint8_t { kOther, kWaitFill, kClosing };

  TradePtr createClosingTrade(BarPtr bar, MiscPtr misc, double fee, double exitPrice, bool filled) const;
  [[noreturn]] static void throwNoTradeBar();

  // What the loops read comes first, next to the shared pointer's counts.
  int64_t tradeTimeMillis_ = 0;
  bool hasTradeBar_ = false;
  Side side_ = Side::kOther;
  Stage stage_ = Stage::kOther;
  bool filled_ = false;
  double pnl_ = 0;
  double fee_ = 0;
  double price_ = 0;
  double stoplossPrice_ = 0;
  double takeProfitPrice_ = 0;
  double amount_ = 0;
  int64_t waitingMinutes_ = DEFAULT_WAITING_MINUTES;
  TradeText type_;
  TradeText status_;
  MiscPtr misc_;
  std::string symbol_{kDefaultSymbol};
  TradeText id_;
  TradeText payload_;  // never absent
  TradeText takeProfitId_;
  TradeText takeProfitPayload_;
  TradeText stoplossId_;
  TradeText stoplossPayload_;
  BarPtr tradeBar_;
};

// Collects a trade's values; build() makes a new trade each time, all of
// them sharing the builder's misc map. Not thread-safe.
class Trade::TradeBuilder {
 public:
  // A builder with the defaults: a new empty misc map, waiting minutes 120,
  // symbol "BTCUSDT", no ids, everything else 0 or false.
  static TradeBuilder createTrade() { return TradeBuilder(); }

  TradeBuilder& withId(OptionalText v) {
    id_ = std::move(v);
    return *this;
  }
  TradeBuilder& withType(std::string_view v) {
    type_ = std::string(v);
    return *this;
  }
  TradeBuilder& withStatus(std::string_view v) {
    status_ = std::string(v);
    return *this;
  }
  TradeBuilder& withSymbol(std::string v) {
    symbol_ = std::move(v);
    return *this;
  }
  TradeBuilder& withFilled(bool v) {
    filled_ = v;
    return *this;
  }
  TradeBuilder& withPrice(double v) {
    price_ = v;
    return *this;
  }
  TradeBuilder& withAmount(double v) {
    amount_ = v;
    return *this;
  }
  TradeBuilder& withFee(double v) {
    fee_ = v;
    return *this;
  }
  TradeBuilder& withTakeProfitPrice(double v) {
    takeProfitPrice_ = v;
    return *this;
  }
  TradeBuilder& withStoplossPrice(double v) {
    stoplossPrice_ = v;
    return *this;
  }
  // A copy of the bar, or a shared bar that nobody changes.
  TradeBuilder& withTradeBar(const series::Bar& v) { return withTradeBar(std::make_shared<const series::Bar>(v)); }
  TradeBuilder& withTradeBar(BarPtr v) {
    tradeBar_ = std::move(v);
    return *this;
  }
  TradeBuilder& withPnl(double v) {
    pnl_ = v;
    return *this;
  }
  // Throws std::invalid_argument for a null map.
  TradeBuilder& withMisc(MiscPtr v);
  TradeBuilder& withWaitingMinutes(int64_t v) {
    waitingMinutes_ = v;
    return *this;
  }
  TradeBuilder& withStoplossId(OptionalText v) {
    stoplossId_ = std::move(v);
    return *this;
  }
  TradeBuilder& withTakeProfitId(OptionalText v) {
    takeProfitId_ = std::move(v);
    return *this;
  }

  // Payload empty text, order payloads absent.
  TradePtr build() const;

 private:
  TradeBuilder() = default;

  OptionalText id_;
  OptionalText type_;
  OptionalText status_;
  std::string symbol_{kDefaultSymbol};
  bool filled_ = false;
  double price_ = 0;
  double amount_ = 0;
  double fee_ = 0;
  double takeProfitPrice_ = 0;
  double stoplossPrice_ = 0;
  BarPtr tradeBar_;
  double pnl_ = 0;
  // Made on first use, so that a builder given a map allocates none.
  mutable MiscPtr misc_;
  int64_t waitingMinutes_ = DEFAULT_WAITING_MINUTES;
  OptionalText stoplossId_;
  OptionalText takeProfitId_;
};

}  // namespace wren::quarry::core::trader
