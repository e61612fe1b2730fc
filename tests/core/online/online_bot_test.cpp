/*
 * Checks a bot that gets its decisions from a strategy service, here a fake one reached through a
 * real client with a fixed run id. updateSignal fetches the flags for a bar and the bot keeps
 * them, so the flag methods answer from memory; buy and sell ask the service at each call. The
 * tests compare the recorded requests with what the bot returns, also after a failed call and
 * without a run id.
 */
#include "core/online/online_bot.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/online/online_grpc_client.h"
#include "support/fake_strategy_service.h"

namespace wren::quarry::core::online {
namespace {

using test_support::FakeStrategyService;
using test_support::StrategyCall;

pb::GetSignalResponse signalAnswer(bool isBuy, bool isSell, bool isCloseBuy, bool isCloseSell) {
  pb::GetSignalResponse answer;
  answer.mutable_signal()->set_isbuy(isBuy);
  answer.mutable_signal()->set_issell(isSell);
  answer.mutable_signal()->set_isclosebuy(isCloseBuy);
  answer.mutable_signal()->set_isclosesell(isCloseSell);
  return answer;
}

// Keeps the order of the signalAnswer parameters, so an expected vector reads like the answer that
// was set.
std::vector<bool> flagsOf(OnlineBot& bot, int32_t i) {
  return {bot.isBuy(i), bot.isSell(i), bot.isCloseBuyPosition(i), bot.isCloseSellPosition(i)};
}

class OnlineBotTest : public ::testing::Test {
 protected:
  FakeStrategyService fake_;
  OnlineBot bot_{std::make_shared<OnlineGrpcClient>(fake_.address(), "run-9")};
};

TEST_F(OnlineBotTest, BothCallsCarryTheRunIdAndTheBarIndex) {
  pb::GetTradeMetadataResponse metadata;
  metadata.mutable_trademetadata()->set_price(101.5);
  metadata.mutable_trademetadata()->set_amount(0.2);
  metadata.mutable_trademetadata()->set_takeprofitprice(110);
  metadata.mutable_trademetadata()->set_takestoplossprice(95);
  metadata.mutable_trademetadata()->set_tradelog("cross up");
  metadata.mutable_trademetadata()->set_waitingminutes(30);
  // The answer is registered for bar 7 and trade type 1, which is buy. The sell question for the
  // same bar has type 2 and gets an empty answer.
  fake_.setTradeMetadataAnswer(7, 1, metadata);

  bot_.updateSignal(7);
  // Sell is asked before buy, so the first recorded question below has trade type 2 and the second
  // has type 1.
  const domain::TradeMetadata sell = bot_.sell(7);
  const domain::TradeMetadata buy = bot_.buy(7);

  const auto signals = fake_.requestsOf<pb::GetSignalRequest>(StrategyCall::GetSignal);
  ASSERT_EQ(signals.size(), 1u);
  EXPECT_EQ(signals[0].onlineid(), "run-9");
  EXPECT_EQ(signals[0].idx(), 7);
  const auto questions = fake_.requestsOf<pb::GetTradeMetadataRequest>(StrategyCall::GetTradeMetadata);
  ASSERT_EQ(questions.size(), 2u);
  EXPECT_EQ(questions[0].onlineid(), "run-9");
  EXPECT_EQ(questions[0].idx(), 7);
  EXPECT_EQ(questions[0].tradetype(), 2);
  EXPECT_EQ(questions[1].tradetype(), 1);

  EXPECT_DOUBLE_EQ(buy.getPrice(), 101.5);
  EXPECT_DOUBLE_EQ(buy.getAmount(), 0.2);
  EXPECT_DOUBLE_EQ(buy.getTakeProfitPrice(), 110);
  EXPECT_DOUBLE_EQ(buy.getTakeStopLossPrice(), 95);
  EXPECT_EQ(buy.getTradeLog(), "cross up");
  EXPECT_EQ(buy.getWaitingMinutes(), 30);
  // The answer has no order ids, so they start out empty.
  EXPECT_EQ(buy.getOrderId(), "");
  EXPECT_EQ(buy.getTakeProfitOrderId(), "");
  EXPECT_EQ(buy.getTakeStopLossOrderId(), "");
  // An answer without parameters: zeros and an empty log.
  EXPECT_DOUBLE_EQ(sell.getPrice(), 0);
  EXPECT_EQ(sell.getTradeLog(), "");
}

TEST_F(OnlineBotTest, FlagsFollowTheLastAnswerForAnyIndex) {
  // Before the first update all flags are false.
  EXPECT_EQ(flagsOf(bot_, 0), (std::vector<bool>{false, false, false, false}));

  fake_.setSignalAnswer(3, signalAnswer(true, false, false, true));
  bot_.updateSignal(3);
  EXPECT_EQ(flagsOf(bot_, 3), (std::vector<bool>{true, false, false, true}));
  // The index passed to a flag method does not select a bar: 99 was never fetched and still shows
  // the flags of bar 3.
  EXPECT_EQ(flagsOf(bot_, 99), (std::vector<bool>{true, false, false, true}));

  // A failed call keeps the flags.
  fake_.failCalls(StrategyCall::GetSignal, ::grpc::Status(::grpc::StatusCode::UNAVAILABLE, "down"));
  EXPECT_THROW(bot_.updateSignal(4), grpc::service::StrategyCallError);
  EXPECT_EQ(flagsOf(bot_, 4), (std::vector<bool>{true, false, false, true}));
  // The failure must be lifted before the next update, or that call would throw as well and leave
  // the old flags in place.
  fake_.clearFailure(StrategyCall::GetSignal);

  // An answer without a signal clears them.
  bot_.updateSignal(5);
  EXPECT_EQ(flagsOf(bot_, 5), (std::vector<bool>{false, false, false, false}));
  // Reading flags asks nothing.
  EXPECT_EQ(fake_.requests(StrategyCall::GetSignal).size(), 3u);
}

TEST_F(OnlineBotTest, InitSendsNothingAndAnUnsetRunIdIsRefusedBeforeSending) {
  bot_.init({{"fast", "9"}});
  EXPECT_TRUE(fake_.requests().empty());

  // A client without a run id can be built and given to a bot; the refusal comes with the first
  // call that needs the id.
  OnlineBot noId(std::make_shared<OnlineGrpcClient>(fake_.address(), std::nullopt));
  EXPECT_THROW(noId.updateSignal(0), std::invalid_argument);
  EXPECT_THROW(noId.buy(0), std::invalid_argument);
  EXPECT_TRUE(fake_.requests().empty());
  // A missing client is refused in the constructor already, not at the first call.
  EXPECT_THROW(OnlineBot(nullptr), std::logic_error);
}

}  // namespace
}  // namespace wren::quarry::core::online
