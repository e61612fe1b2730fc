/*
 * Checks the messages of an online run: the request that starts it, the history that comes back,
 * and the later questions about signals and trade metadata. Built messages are mostly serialized
 * and parsed before they are compared. A start request must have a main interval, an exchange and
 * a symbol, where an empty text counts as given and only an unset one is refused. In the history,
 * map keys are minutes and become periods, and parts absent from an answer are read as empty
 * series or default records.
 */
#include "grpc/service/online_messages.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace wren::quarry::grpc::service {
namespace {

// Serializes and parses a message, so the tests see what a receiver would see. A parse failure is
// recorded but does not stop the test, and the comparisons that follow then run on whatever was
// read.
template <class M>
M throughTheWire(const M& message) {
  M back;
  EXPECT_TRUE(back.ParseFromString(message.SerializeAsString()));
  return back;
}

// Copies the list into a vector so that it can be compared with an expected one, including order
// and repeats.
std::vector<int32_t> listOf(const google::protobuf::RepeatedField<int32_t>& list) {
  return std::vector<int32_t>(list.begin(), list.end());
}

TEST(OnlineMessagesTest, RunRequestCarriesEverySetting) {
  OnlineRunRequest s;
  s.exchange = "binance_future";
  s.symbol = "SOLUSDT";
  s.pricePrecision = 3;
  s.quantityPrecision = 4;
  s.tickSize = 6;
  s.botOrderType = 1;
  s.isEnableCloseMode = true;
  s.initBar = 7;
  s.initBalance = 1000.25;
  s.makerFee = 0.0002;
  s.takerFee = 0.0005;
  s.mainInterval = 15;
  // The 60 is given twice and the list is unsorted on purpose: the request must pass it on as it
  // is, without sorting or removing repeats.
  s.otherIntervals = {60, 5, 60};
  s.btcDomIntervals = {240, 1};
  s.config = {{"len", "14"}, {"mult", "2.5"}};

  const auto r = throughTheWire(toCreateOnlineRunRequest(s));
  EXPECT_EQ(r.exchange(), "binance_future");
  EXPECT_EQ(r.symbol(), "SOLUSDT");
  EXPECT_EQ(r.maininterval(), 15);
  EXPECT_EQ(listOf(r.otherintervals()), (std::vector<int32_t>{60, 5, 60}));
  EXPECT_EQ(listOf(r.btcdomintervals()), (std::vector<int32_t>{240, 1}));
  EXPECT_EQ(r.initbalance(), 1000.25);
  EXPECT_EQ(r.initbar(), 7);
  EXPECT_TRUE(r.isenableclosemode());
  EXPECT_EQ(r.makerfee(), 0.0002);
  EXPECT_EQ(r.takerfee(), 0.0005);
  EXPECT_EQ(r.priceprecision(), 3);
  EXPECT_EQ(r.quantityprecision(), 4);
  EXPECT_EQ(r.ticksize(), 6);
  EXPECT_EQ(r.botordertype(), 1);
  ASSERT_EQ(r.config().size(), 2u);
  EXPECT_EQ(r.config().at("len"), "14");
  EXPECT_EQ(r.config().at("mult"), "2.5");
}

TEST(OnlineMessagesTest, RunRequestWithoutIntervalsSendsNeitherList) {
  OnlineRunRequest s;
  // Exchange and symbol are set to empty texts, which satisfies the check for required values.
  // Proto3 does not write empty texts, so only the main interval is left in the bytes.
  s.exchange = "";
  s.symbol = "";
  s.mainInterval = 1;
  EXPECT_EQ(toCreateOnlineRunRequest(s).SerializeAsString(), std::string("\x10\x01", 2));
}

TEST(OnlineMessagesTest, RunRequestWithoutMainIntervalExchangeOrSymbolIsRefused) {
  struct Case {
    const char* what;
    // A plain function pointer is enough here because the lambdas in the table capture nothing.
    void (*unset)(OnlineRunRequest&);
    const char* message;
  };
  const Case cases[] = {
      {"main interval", [](OnlineRunRequest& r) { r.mainInterval.reset(); },
       "CreateOnlineRun needs a main interval; none was given"},
      {"exchange", [](OnlineRunRequest& r) { r.exchange.reset(); }, "CreateOnlineRun needs a exchange; none was given"},
      {"symbol", [](OnlineRunRequest& r) { r.symbol.reset(); }, "CreateOnlineRun needs a symbol; none was given"},
  };
  for (const Case& c : cases) {
    // Adds the name of the case to a failure, since all three cases fail on the same lines.
    SCOPED_TRACE(c.what);
    OnlineRunRequest r;
    r.exchange = "binance_future";
    r.symbol = "BTCUSDT";
    r.mainInterval = 5;
    // Each case starts from a complete request and removes one value, so the refusal can only be
    // due to that value.
    c.unset(r);
    try {
      (void)toCreateOnlineRunRequest(r);
      // Records the failure without leaving the test, so the remaining cases still run.
      ADD_FAILURE() << "not refused";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// Derives everything from the open: for 3, the high is 5, the low 1, the close 4 and the volume
// 30. The end is given in minutes and turned into milliseconds.
generated::Candle candleOf(int64_t endMinute, int64_t duration, double open) {
  generated::Candle c;
  c.set_endtime(endMinute * 60'000);
  c.set_duration(duration);
  c.set_open(open);
  c.set_high(open + 2);
  c.set_low(open - 2);
  c.set_close(open + 1);
  c.set_volume(open * 10);
  return c;
}

TEST(OnlineMessagesTest, HistoryBecomesTheRunsSeries) {
  generated::CreateOnlineResponse answer;
  answer.set_onlineid("run-9");
  *answer.mutable_candles()->add_candles() = candleOf(15, 15, 1);
  *answer.mutable_candles()->add_candles() = candleOf(30, 15, 2);
  *(*answer.mutable_candlemap())[60].add_candles() = candleOf(60, 60, 3);
  (*answer.mutable_candlemap())[-5];
  *(*answer.mutable_btcdomcandlemap())[5].add_candles() = candleOf(5, 5, 4);

  const auto history = readOnlineHistory(throughTheWire(answer));
  EXPECT_EQ(history.onlineId, "run-9");
  ASSERT_EQ(history.mainSeries.getBarCount(), 2);
  EXPECT_EQ(history.mainSeries.getBar(1).openValue(), 2);
  // The second candle was made with end minute 30, so this checks both the order of the bars and
  // the unit of the end time.
  EXPECT_EQ(history.mainSeries.getBar(1).getEndTime(), util::fromEpochMillis(30 * 60'000));
  ASSERT_EQ(history.otherSeries.size(), 2u);
  EXPECT_EQ(history.otherSeries.at(util::minutes(60)).getBar(0).closeValue(), 4);
  // The period is taken from the map's key and not from the candles, so even an empty list gets
  // its place in the result.
  EXPECT_TRUE(history.otherSeries.at(util::minutes(-5)).isEmpty());
  ASSERT_EQ(history.btcDomSeries.size(), 1u);
  // The open of 4 gives a volume of 40, so received history does keep its volume.
  EXPECT_EQ(history.btcDomSeries.at(util::minutes(5)).getBar(0).volumeValue(), 40);

  // An answer with nothing in it is read without an error; the caller sees an empty id and no
  // bars.
  const auto empty = readOnlineHistory(generated::CreateOnlineResponse());
  EXPECT_EQ(empty.onlineId, "");
  EXPECT_TRUE(empty.mainSeries.isEmpty());
  EXPECT_TRUE(empty.otherSeries.empty());
  EXPECT_TRUE(empty.btcDomSeries.empty());
}

TEST(OnlineMessagesTest, QuestionsCarryIdIndexAndSide) {
  EXPECT_EQ(throughTheWire(toStreamCandleRequest("run-9")).onlineid(), "run-9");
  const auto signal = throughTheWire(toGetSignalRequest("run-9", 41));
  EXPECT_EQ(signal.onlineid(), "run-9");
  EXPECT_EQ(signal.idx(), 41);
  // Index and side are both plain numbers, so the distinct values 250 and 2 would reveal a swap.
  const auto metadata = throughTheWire(toGetTradeMetadataRequest("run-9", 250, 2));
  EXPECT_EQ(metadata.onlineid(), "run-9");
  EXPECT_EQ(metadata.idx(), 250);
  EXPECT_EQ(metadata.tradetype(), 2);
}

TEST(OnlineMessagesTest, AnswersAreReadWithDefaultsForAbsentParts) {
  // The answer holds no signal at all and reads as all flags off, so a missing signal cannot open
  // or close a position.
  EXPECT_EQ(readSignal(generated::GetSignalResponse()), SignalFlags{});
  generated::GetSignalResponse signal;
  signal.mutable_signal()->set_isclosesell(true);
  signal.mutable_signal()->set_isbuy(true);
  // Only the first and last flag are set, buy and close sell, which fixes their places in the
  // order.
  EXPECT_EQ(readSignal(signal), (SignalFlags{true, false, false, true}));

  // Missing metadata likewise gives a record with amount 0 and an empty log, not an exception.
  const auto none = readTradeMetadata(generated::GetTradeMetadataResponse());
  EXPECT_EQ(none.getAmount(), 0.0);
  EXPECT_EQ(none.getTradeLog(), "");
  generated::GetTradeMetadataResponse answer;
  auto* m = answer.mutable_trademetadata();
  m->set_price(10.5);
  m->set_amount(0.25);
  m->set_takeprofitprice(12.5);
  m->set_takestoplossprice(9.5);
  m->set_tradelog("breakout");
  // A negative waiting time is passed through unchanged, so any limit on it has to be applied by
  // whoever uses the record.
  m->set_waitingminutes(-3);
  const auto read = readTradeMetadata(answer);
  EXPECT_EQ(read.getPrice(), 10.5);
  EXPECT_EQ(read.getAmount(), 0.25);
  EXPECT_EQ(read.getTakeProfitPrice(), 12.5);
  EXPECT_EQ(read.getTakeStopLossPrice(), 9.5);
  EXPECT_EQ(read.getTradeLog(), "breakout");
  EXPECT_EQ(read.getWaitingMinutes(), -3);
}

}  // namespace
}  // namespace wren::quarry::grpc::service
