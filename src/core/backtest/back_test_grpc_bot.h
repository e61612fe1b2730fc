// The bot of one back-test parameter combination: init() fetches the
// strategy's complete answer once, and every question of the run loop is then
// read from it by bar index. Driven by one run thread; the answer is never
// changed after init. Questions before init throw std::logic_error; an index
// past the end of a list throws std::out_of_range.
#pragma once

#include <memory>
#include <string>

#include "core/backtest/back_test_grpc_client.h"
#include "core/bot/base_bot.h"

namespace wren::quarry::core::backtest {

class BackTestGrpcBot : public bot::BaseBot {
 public:
  BackTestGrpcBot(std::shared_ptr<const BackTestGrpcClient> client, std::string backTestId);

  void init(const bot::Params& params) override;
  bool isBuy(int32_t i) override;
  bool isSell(int32_t i) override;
  bool isCloseBuyPosition(int32_t i) override;
  bool isCloseSellPosition(int32_t i) override;
  // Both read the same per-bar entry; the order ids are empty texts.
  domain::TradeMetadata buy(int32_t i) override;
  domain::TradeMetadata sell(int32_t i) override;
  // The strategy's charts (none when the answer has no chart list). An unknown
  // plot style throws "Can't get the number of an unknown enum value.".
  std::vector<domain::chart::Chart> getChartList() override;

 private:
  const pb::GetTimeTravelResponse& answer() const;

  std::shared_ptr<const BackTestGrpcClient> client_;
  std::string backTestId_;
  std::unique_ptr<const TimeTravelAnswer> timeTravelResponse_;
};

}  // namespace wren::quarry::core::backtest
