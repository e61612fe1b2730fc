/*
 * Answers a run loop's questions about each bar from one strategy answer fetched up front. init()
 * stores that answer, and every later question goes through answer(), the single guard against use
 * before init. From there the message helpers pick out the entry for the bar index, so a question
 * costs no further remote call.
 */
#include "core/backtest/back_test_grpc_bot.h"

#include <stdexcept>

#include "grpc/service/back_test_messages.h"

namespace wren::quarry::core::backtest {

BackTestGrpcBot::BackTestGrpcBot(std::shared_ptr<const BackTestGrpcClient> client, std::string backTestId)
    : client_(std::move(client)), backTestId_(std::move(backTestId)) {}

void BackTestGrpcBot::init(const bot::Params& params) {
  // A failed call throws before the assignment, leaving the pointer as it was.
  timeTravelResponse_ = client_->fetchTimeTravel(backTestId_, params);
}

const pb::GetTimeTravelResponse& BackTestGrpcBot::answer() const {
  if (!timeTravelResponse_) {
    throw std::logic_error("Back-test bot of " + backTestId_ + " asked before init: no strategy answer yet");
  }
  // The reference points into the arena held by timeTravelResponse_, so it is valid only until
  // another init() replaces the answer.
  return timeTravelResponse_->response();
}

bool BackTestGrpcBot::isBuy(int32_t i) { return grpc::service::signalAt(answer(), i).isBuy; }
bool BackTestGrpcBot::isSell(int32_t i) { return grpc::service::signalAt(answer(), i).isSell; }
bool BackTestGrpcBot::isCloseBuyPosition(int32_t i) { return grpc::service::signalAt(answer(), i).isCloseBuy; }
bool BackTestGrpcBot::isCloseSellPosition(int32_t i) { return grpc::service::signalAt(answer(), i).isCloseSell; }

domain::TradeMetadata BackTestGrpcBot::buy(int32_t i) { return grpc::service::tradeMetadataAt(answer(), i); }
domain::TradeMetadata BackTestGrpcBot::sell(int32_t i) { return grpc::service::tradeMetadataAt(answer(), i); }

std::vector<domain::chart::Chart> BackTestGrpcBot::getChartList() { return grpc::service::chartsOf(answer()); }

}  // namespace wren::quarry::core::backtest
