/*
 * Keeps the strategy's latest signal as four flags, so that the run loop can read them repeatedly
 * at the cost of one remote call per candle. Entry parameters are not kept: buy and sell ask the
 * service each time. updateSignal has to run before the flags are read for a new bar, or they
 * still describe the previous one.
 */
#include "core/online/online_bot.h"

#include <stdexcept>

#include "grpc/service/online_messages.h"

namespace wren::quarry::core::online {

OnlineBot::OnlineBot(std::shared_ptr<SignalClient> client) : client_(std::move(client)) {
  if (!client_) throw std::logic_error("An online bot needs a signal client");
}

void OnlineBot::init(const bot::Params&) {}

void OnlineBot::updateSignal(int32_t i) {
  // Read before any flag changes: a failed call keeps the previous answer.
  const grpc::service::SignalFlags flags = grpc::service::readSignal(client_->getSignal(i));
  // The four flags come from one answer and change together, so they never mix the signals of two
  // bars.
  isBuy_ = flags.isBuy;
  isSell_ = flags.isSell;
  isCloseBuyPosition_ = flags.isCloseBuy;
  isCloseSellPosition_ = flags.isCloseSell;
}

bool OnlineBot::isBuy(int32_t) { return isBuy_; }
bool OnlineBot::isSell(int32_t) { return isSell_; }
bool OnlineBot::isCloseBuyPosition(int32_t) { return isCloseBuyPosition_; }
bool OnlineBot::isCloseSellPosition(int32_t) { return isCloseSellPosition_; }

domain::TradeMetadata OnlineBot::buy(int32_t i) {
  return grpc::service::readTradeMetadata(client_->getTradeMetadata(i, kBuyTradeType));
}

domain::TradeMetadata OnlineBot::sell(int32_t i) {
  return grpc::service::readTradeMetadata(client_->getTradeMetadata(i, kSellTradeType));
}

}  // namespace wren::quarry::core::online
