// What the run loop books its trades with. Coins are keyed by the very object
// (the pointer), never by their values: one run shares one CoinInfoPtr.
#pragma once

#include <vector>

#include "core/result/exit_trade_data.h"
#include "core/trader/trade.h"
#include "domain/coin_info.h"

namespace wren::quarry::core::trader {

class Trader {
 public:
  virtual ~Trader() = default;

  // Books the trade; false means the account is out of money (or, for a
  // trader that places real orders, that an order could not be placed).
  virtual bool addTrade(const TradePtr& trade, const domain::CoinInfoPtr& coin) = 0;
  // The coin's most recently booked trade; null when it has none. The
  // reference is the trader's own and lasts until the next booking: copy it
  // to keep it. (The run loop asks on every bar of an open position.)
  virtual const TradePtr& getLastTrade(const domain::CoinInfoPtr& coin) const = 0;
  // The coin's booked trades in booking order: the trader's own list.
  virtual std::vector<TradePtr>& getTrades(const domain::CoinInfoPtr& coin) = 0;
  // The run's summary.
  virtual result::ExitTradeData exitTrade() = 0;
  // The current balance.
  virtual double getCapacity() const = 0;
};

}  // namespace wren::quarry::core::trader
