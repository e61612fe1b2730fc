/*
 * Checks the conversion of back-test data into the registration and time-travel requests, and the
 * reading of signals, trade metadata and charts from an answer. Requests are mostly serialized and
 * parsed again, or compared as bytes, so that what is checked is what really gets sent. Side
 * series are keyed by their period in whole minutes, and much of the file follows from that
 * rounding: periods under a minute share key 0, and two periods that round to the same key must be
 * refused. The helpers build series with predictable prices, so a value in a message can be traced
 * to its series and bar.
 */
#include "grpc/service/back_test_messages.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <stdexcept>

#include "support/hex_bytes.h"
#include "util/errors.h"

namespace wren::quarry::grpc::service {
namespace {

using core::series::Bar;
using core::series::BarSeries;
using test_support::hexOf;

// The common start of all the generated series; the tests depend on the distances between bars and
// not on this date.
const util::Instant kStart = util::fromEpochMillis(1'704'067'200'000);

// Bar i ends at kStart + period * (i + 1), so the first bar begins exactly at kStart and the bars
// join without gaps. Opens rise by one from firstOpen, so in a series starting at 400 the bar with
// index 3 opens at 403. A count of zero gives an empty series.
domain::SeriesPtr seriesOf(util::Duration period, int bars, double firstOpen) {
  std::vector<Bar> list;
  for (int i = 0; i < bars; ++i) {
    const double o = firstOpen + i;
    list.push_back(Bar::fromDoubles(period, kStart + period * (i + 1), o, o + 0.5, o - 0.5, o + 0.25, 0));
  }
  return std::make_shared<const BarSeries>(std::move(list));
}

// Every data set gets the same main series, two one-minute bars opening at 100 and 101. Coin and
// config may be null here, which the refusal test makes use of.
domain::BackTestData dataOf(domain::SeriesMap other, domain::SeriesMap btcDom,
                            std::shared_ptr<const domain::CoinInfo> coin,
                            std::shared_ptr<const domain::BotConfig> config) {
  domain::BackTestData data;
  data.setBarSeries(seriesOf(util::minutes(1), 2, 100));
  data.setOtherBarSeries(std::move(other));
  data.setBtcDomBarSeries(std::move(btcDom));
  data.setCoinInfo(std::move(coin));
  data.setBotConfig(std::move(config));
  return data;
}

// Protobuf maps have no fixed iteration order, so the keys go into a sorted set before they are
// compared.
std::set<int32_t> keysOf(const google::protobuf::Map<int32_t, generated::Candles>& map) {
  std::set<int32_t> keys;
  for (const auto& [key, value] : map) keys.insert(key);
  return keys;
}

TEST(BackTestMessagesTest, RegistrationCarriesEverySeriesCoinAndSetting) {
  // The three periods become the keys 60, 1 (90000 ms is one and a half minutes, cut down) and 0
  // (30000 ms). The last series has no bars, yet its key must still be sent.
  const auto data = dataOf({{util::minutes(60), seriesOf(util::minutes(60), 1, 200)},
                            {util::Duration(90'000), seriesOf(util::Duration(90'000), 3, 300)},
                            {util::Duration(30'000), seriesOf(util::Duration(30'000), 0, 0)}},
                           {{util::minutes(5), seriesOf(util::minutes(5), 4, 400)}},
                           std::make_shared<const domain::CoinInfo>("ETHUSDT", 2, 3, 4),
                           std::make_shared<const domain::BotConfig>(1, true, 5, 1000.5, 0.0002, 0.0004));

  // Through the wire and back, so nothing but the encoding is compared.
  generated::CreateBackTestRequest r;
  ASSERT_TRUE(r.ParseFromString(toCreateBackTestRequest(data).SerializeAsString()));
  ASSERT_EQ(r.candles().candles_size(), 2);
  EXPECT_EQ(r.candles().candles(1).open(), 101);
  // The main one-minute series travels in its own field. Key 1 therefore belongs to the 90-second
  // series, as its three bars confirm below.
  EXPECT_EQ(keysOf(r.candlemap()), (std::set<int32_t>{0, 1, 60}));
  EXPECT_EQ(r.candlemap().at(60).candles(0).open(), 200);
  EXPECT_EQ(r.candlemap().at(1).candles_size(), 3);
  EXPECT_EQ(r.candlemap().at(0).candles_size(), 0);
  EXPECT_EQ(keysOf(r.btcdomcandlemap()), (std::set<int32_t>{5}));
  EXPECT_EQ(r.btcdomcandlemap().at(5).candles(3).open(), 403);
  EXPECT_EQ(r.symbol(), "ETHUSDT");
  EXPECT_EQ(r.priceprecision(), 2);
  EXPECT_EQ(r.quantityprecision(), 3);
  EXPECT_EQ(r.ticksize(), 4);
  EXPECT_EQ(r.botordertype(), 1);
  EXPECT_TRUE(r.isenableclosemode());
  EXPECT_EQ(r.initbar(), 5);
  EXPECT_EQ(r.initbalance(), 1000.5);
  EXPECT_EQ(r.makerfee(), 0.0002);
  EXPECT_EQ(r.takerfee(), 0.0004);
}

TEST(BackTestMessagesTest, CsvBackTestAndDefaultSettings) {
  // A symbol with a space passes unchanged, and the precisions of -1 are sent as they are. A
  // negative int32 is sign-extended to 64 bits on the wire, which is why it takes so much room.
  auto data = dataOf({}, {}, std::make_shared<const domain::CoinInfo>("my coin", -1, -1, 1),
                     std::make_shared<const domain::BotConfig>());
  data.setBarSeries(std::make_shared<const BarSeries>());
  // Empty main series still present; no maps; precisions as ten-byte varints;
  // market entries, close mode off, no warm-up and no fees send nothing.
  EXPECT_EQ(hexOf(toCreateBackTestRequest(data).SerializeAsString()),
            "0A 00 22 07 6D 79 20 63 6F 69 6E 28 FF FF FF FF FF FF FF FF FF 01 "
            "30 FF FF FF FF FF FF FF FF FF 01 38 01");
}

TEST(BackTestMessagesTest, ThirtySecondSeriesIsKeyZeroWrittenInItsEntry) {
  const auto data =
      dataOf({{util::Duration(30'000), std::make_shared<const BarSeries>()}}, {},
             std::make_shared<const domain::CoinInfo>("S", 0, 0, 0), std::make_shared<const domain::BotConfig>());
  auto request = toCreateBackTestRequest(data);
  // Removes the main series so that only the map entry and the symbol are left in the expected
  // bytes.
  request.clear_candles();
  EXPECT_EQ(hexOf(request.SerializeAsString()), "12 04 08 00 12 00 22 01 53");
}

TEST(BackTestMessagesTest, RefusesWhatCannotBeRegistered) {
  const auto coin = std::make_shared<const domain::CoinInfo>("S", 0, 0, 0);
  const auto config = std::make_shared<const domain::BotConfig>();
  // Both keys come to one whole minute, 60000 / 60000 and 90000 / 60000 cut down. Sending both
  // would let one series replace the other in the map, so the request is refused.
  const auto sameMinute = dataOf({{util::minutes(1), seriesOf(util::minutes(1), 1, 1)},
                                  {util::Duration(90'000), seriesOf(util::Duration(90'000), 1, 1)}},
                                 {}, coin, config);
  EXPECT_THROW(toCreateBackTestRequest(sameMinute), util::InvalidRequestError);
  const auto sameDomMinute = dataOf({},
                                    {{util::Duration(3'599'999), seriesOf(util::minutes(1), 1, 1)},
                                     {util::minutes(59), seriesOf(util::minutes(1), 1, 1)}},
                                    coin, config);
  EXPECT_THROW(toCreateBackTestRequest(sameDomMinute), util::InvalidRequestError);
  // A coin record with nothing filled in is an invalid request. A missing coin or config, checked
  // next, is expected as a logic_error instead, meaning that the caller broke the precondition.
  EXPECT_THROW(toCreateBackTestRequest(dataOf({}, {}, std::make_shared<const domain::CoinInfo>(), config)),
               util::InvalidRequestError);
  EXPECT_THROW(toCreateBackTestRequest(dataOf({}, {}, nullptr, config)), std::logic_error);
  EXPECT_THROW(toCreateBackTestRequest(dataOf({}, {}, coin, nullptr)), std::logic_error);
  try {
    // The same call was already shown to throw above, so this block is only about the text, which
    // gives the shared key and both exact periods in milliseconds.
    toCreateBackTestRequest(sameMinute);
  } catch (const util::InvalidRequestError& e) {
    EXPECT_STREQ(e.what(),
                 "Two other-interval series of the back-test fall on the same 1 whole minutes: 60000 ms and 90000 ms");
  }
}

TEST(BackTestMessagesTest, TimeTravelRequestQuotesIdAndParameters) {
  generated::GetTimeTravelRequest r;
  ASSERT_TRUE(r.ParseFromString(
      toGetTimeTravelRequest("bt-7", {{"fast", "12"}, {"slow", " 26 "}, {"e", ""}}).SerializeAsString()));
  EXPECT_EQ(r.backtestid(), "bt-7");
  ASSERT_EQ(r.config().size(), 3u);
  EXPECT_EQ(r.config().at("fast"), "12");
  EXPECT_EQ(r.config().at("slow"), " 26 ");
  EXPECT_EQ(r.config().at("e"), "");
  // An empty id without parameters is accepted and takes no bytes at all, since everything in it
  // is at its default.
  EXPECT_EQ(toGetTimeTravelRequest("", {}).ByteSizeLong(), 0u);
}

TEST(BackTestMessagesTest, TimeTravelAnswerIsReadByIndex) {
  generated::GetTimeTravelResponse answer;
  // The answer gets two signals but only one metadata record, so each reader has to check the
  // index against its own list.
  answer.add_signal()->set_isbuy(true);
  auto* second = answer.add_signal();
  second->set_time(-5);
  second->set_issell(true);
  second->set_isclosebuy(true);
  auto* m = answer.add_trademetadata();
  m->set_price(1.25);
  m->set_amount(2.5);
  m->set_takeprofitprice(3.75);
  m->set_takestoplossprice(0.5);
  m->set_tradelog("why");
  m->set_waitingminutes(45);

  // The flags stand in the order buy, sell, close buy, close sell. The second signal's time has no
  // place in them and is not looked at.
  EXPECT_EQ(signalAt(answer, 0), (SignalFlags{true, false, false, false}));
  EXPECT_EQ(signalAt(answer, 1), (SignalFlags{false, true, true, false}));
  EXPECT_THROW(signalAt(answer, 2), std::out_of_range);
  // Negative indexes need their own check, because the generated accessors do not promise an
  // exception for an index outside the list.
  EXPECT_THROW(signalAt(answer, -1), std::out_of_range);

  const auto metadata = tradeMetadataAt(answer, 0);
  EXPECT_EQ(metadata.getPrice(), 1.25);
  EXPECT_EQ(metadata.getAmount(), 2.5);
  EXPECT_EQ(metadata.getTakeProfitPrice(), 3.75);
  EXPECT_EQ(metadata.getTakeStopLossPrice(), 0.5);
  EXPECT_EQ(metadata.getTradeLog(), "why");
  EXPECT_EQ(metadata.getWaitingMinutes(), 45);
  // No order ids are given in the answer above, and the record reports them as empty texts.
  EXPECT_EQ(metadata.getOrderId(), "");
  EXPECT_EQ(metadata.getTakeProfitOrderId(), "");
  EXPECT_EQ(metadata.getTakeStopLossOrderId(), "");
  EXPECT_THROW(tradeMetadataAt(answer, 1), std::out_of_range);

  // No chart list has been set yet, which counts as no charts and not as an error. The mutable
  // accessor on the next line creates the list.
  EXPECT_TRUE(chartsOf(answer).empty());
  answer.mutable_chartlist()->add_charts()->set_name("c");
  ASSERT_EQ(chartsOf(answer).size(), 1u);
  EXPECT_EQ(chartsOf(answer)[0].getName(), "c");
}

}  // namespace
}  // namespace wren::quarry::grpc::service
