// The bot of an online run. The strategy runs in the strategy service; this
// bot asks it for the current bar's signal once per streamed candle
// (updateSignal) and keeps the four flags, which the run loop then reads for
// any bar index without a call; it asks for an entry's parameters when the
// run loop opens a position. It holds no market data.
//
// Owns its signal client (shared only so that tests can look at it). Used
// from the run's candle thread only: the flags take no lock.
#pragma once

#include <memory>

#include "core/bot/base_bot.h"
#include "core/online/signal_client.h"

namespace wren::quarry::core::online {

class OnlineBot : public bot::BaseBot {
 public:
  // The four flags start false. A null client throws std::invalid_argument.
  explicit OnlineBot(std::shared_ptr<SignalClient> client);

  // The parameters reached the service when the run was created: nothing is sent.
  void init(const bot::Params& params) override;

  // One GetSignal for bar i; the four flags take the answer's (all false for
  // an answer without a signal). When the call fails, the flags keep their
  // values and the failure goes to the caller.
  void updateSignal(int32_t i);

  // The flags of the last updateSignal; `i` is not looked at.
  bool isBuy(int32_t i) override;
  bool isSell(int32_t i) override;
  bool isCloseBuyPosition(int32_t i) override;
  bool isCloseSellPosition(int32_t i) override;

  // One GetTradeMetadata for bar i with trade type 1 (buy) or 2 (sell): the
  // answer's six values, the order ids empty.
  domain::TradeMetadata buy(int32_t i) override;
  domain::TradeMetadata sell(int32_t i) override;

 private:
  std::shared_ptr<SignalClient> client_;
  bool isBuy_ = false;
  bool isSell_ = false;
  bool isCloseBuyPosition_ = false;
  bool isCloseSellPosition_ = false;
};

}  // namespace wren::quarry::core::online
