/*
 * Pins the exact JSON text of the report records, so that a renamed key, a changed key order or a
 * different number form fails at once. expectRoundTrip carries the main path, from record to text
 * to record to text. The later tests cover what that path leaves open: argument order, missing
 * keys, non-finite values, the key path in a ParseError, and the figures a StreakDto takes from a
 * core streak.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/result/streak.h"
#include "support/bar_factory.h"
#include "util/errors.h"
#include "web/dto/back_test_result.h"
#include "web/dto/report_records.h"
#include "web/dto/responses.h"
#include "web/json/json.h"

namespace wren::quarry::web::dto {
namespace {

using json::readRecord;
using json::writeRecord;

// Writes, reads back and writes again: both texts must be the expected one.
template <class R>
void expectRoundTrip(const R& record, const std::string& expected) {
  // Comparing texts spares R an equality operator. A member that is written but not read back
  // falls to its default and changes the second text, provided its value here differs from that
  // default.
  const std::string text = writeRecord(record);
  EXPECT_EQ(text, expected);
  EXPECT_EQ(writeRecord(readRecord<R>(text)), expected);
}

TEST(ReportRecordsTest, EveryRecordRoundTripsWithADistinctValueInEachMember) {
  BalanceDto balance;
  balance.setTime(86'400'000);
  balance.setValue(109.5);
  expectRoundTrip(balance, R"({"time":86400000,"value":109.5})");

  // A swapped constructor argument shows as a value under the wrong key.
  expectRoundTrip(CandleDto(1, 2, 3.5, 4.5, 5.5, 6.5),
                  R"({"beginTime":1,"endTime":2,"open":3.5,"close":4.5,"high":5.5,"low":6.5})");

  PlotDto plot;
  plot.setName("ema");
  plot.setColor("#FF0000");
  plot.setValues(std::vector<double>{1.25, -2.5});
  plot.setPricePrecision(3);
  plot.setStyle("column");
  expectRoundTrip(plot, R"({"name":"ema","color":"#FF0000","values":[1.25,-2.5],"pricePrecision":3,"style":"column"})");

  ChartDto chart;
  chart.setOverlay(true);
  chart.setName("main");
  chart.setBackgroundColor("#FFFFFF");
  chart.setWidth(640);
  chart.setHeight(480);
  chart.setPlotList({plot});
  chart.setPlotListHash({"0123456789ABCDEF0123456789ABCDEF"});
  expectRoundTrip(chart,
                  R"({"overlay":true,"name":"main","backgroundColor":"#FFFFFF","width":640,"height":480,"plotList":[)"
                  R"({"name":"ema","color":"#FF0000","values":[1.25,-2.5],"pricePrecision":3,"style":"column"}],)"
                  R"("plotListHash":["0123456789ABCDEF0123456789ABCDEF"]})");

  core::result::Drawdown drawdown(core::result::Drawdown::DrawdownPer);
  drawdown.setValue(0.25);
  drawdown.setStartDate("100");
  drawdown.setEndDate("200");
  drawdown.setNumberTrade(4);
  expectRoundTrip(DrawdownDto(drawdown),
                  R"({"type":"per","value":0.25,"startDate":"100","endDate":"200","numberTrade":4})");
  core::result::RunUp runUp(core::result::RunUp::RunUpVal);
  runUp.setValue(12.5);
  runUp.setStartDate("");
  runUp.setEndDate("300");
  expectRoundTrip(RunUpDto(runUp), R"({"type":"val","value":12.5,"startDate":"","endDate":"300","numberTrade":0})");

  StreakDto streak;
  streak.setType("win");
  streak.setCount(3);
  streak.setPnl(-1.5);
  streak.setStartDate(10);
  streak.setEndDate(20);
  expectRoundTrip(streak, R"({"type":"win","count":3,"pnl":-1.5,"startDate":10,"endDate":20})");

  // Fee comes before amount in the arguments, while the JSON writes amount before fee. Amount 3
  // comes out as 3.0 because it is written as a double.
  TradePointDto point(1000, "123.40", "exit", "sell", 1.5, 0.2, 3, "symbol=S");
  point.setOrderPayload("o");
  point.setStoplossOrderPayload("s");
  // Unset differs from the empty text that a new point starts with: nullopt is written as null.
  point.setTakeProfitOrderPayload(std::nullopt);
  expectRoundTrip(point, R"({"tradeTime":1000,"price":"123.40","status":"exit","type":"sell","pnl":1.5,"amount":3.0,)"
                         R"("fee":0.2,"log":"symbol=S","orderPayload":"o","stoplossOrderPayload":"s",)"
                         R"("takeProfitOrderPayload":null})");

  // Of the five numbers the first four reach the text, each under its own key; 5 appears under
  // none.
  domain::CoinInfo coin("BTCUSDT", 1, 2, 3, 4, 5, {});
  expectRoundTrip(CoinDto(coin), R"({"coin":"BTCUSDT","deliveryDate":1,"onboardDate":2,"zones":null,)"
                                 R"("pricePrecision":3,"quantityPrecision":4})");
  expectRoundTrip(BackTestSubmitResponse("bot_x"), R"({"ident":"bot_x"})");
  OnlineCreateResponse created;
  created.setIdent("bot-x");
  expectRoundTrip(created, R"({"ident":"bot-x","onlineId":null})");
}

TEST(ReportRecordsTest, TradePointConstructorTakesPnlFeeAmountInThatOrder) {
  // Pnl, fee and amount are all numbers, so the compiler accepts them in any order and a mix-up
  // shows in the values alone.
  const TradePointDto point(0, "1", "exit", "buy", 1.5, 0.2, 3, "");
  EXPECT_EQ(point.getPnl(), 1.5);
  EXPECT_EQ(point.getAmount(), 3);
  EXPECT_EQ(point.getFee(), 0.2);
  EXPECT_EQ(point.getOrderPayload(), "");
  EXPECT_EQ(point.getStoplossOrderPayload(), "");
  EXPECT_EQ(point.getTakeProfitOrderPayload(), "");
}

TEST(ReportRecordsTest, MissingKeysKeepTheDefaults) {
  const TradePointDto point = readRecord<TradePointDto>(R"({"tradeTime":5,"price":"1.0"})");
  EXPECT_EQ(point.getLog(), "");
  EXPECT_EQ(point.getOrderPayload(), "");
  EXPECT_EQ(point.getStoplossOrderPayload(), "");
  EXPECT_EQ(point.getTakeProfitOrderPayload(), "");
  EXPECT_EQ(readRecord<StreakDto>(R"({"count":2})").getType(), "loose");
  const ChartDto chart = readRecord<ChartDto>("{}");
  EXPECT_TRUE(chart.getPlotList().empty());
  EXPECT_TRUE(chart.getPlotListHash().empty());
  // A new plot has no list at all, hence null, where the chart read above has lists that are
  // present and empty.
  EXPECT_EQ(writeRecord(PlotDto()), R"({"name":null,"color":null,"values":null,"pricePrecision":0,"style":null})");
}

TEST(ReportRecordsTest, OverlayIsTheKeyOfTheOverlayFlag) {
  EXPECT_TRUE(readRecord<ChartDto>(R"({"overlay":true})").isOverlay());
  EXPECT_FALSE(readRecord<ChartDto>(R"({"isOverlay":true})").isOverlay());
  const std::string text = writeRecord(readRecord<ChartDto>(R"({"overlay":true})"));
  EXPECT_NE(text.find(R"("overlay":true)"), std::string::npos);
  EXPECT_EQ(text.find("isOverlay"), std::string::npos);
}

TEST(ReportRecordsTest, NonFinitePlotValuesAreWrittenAsNamesAndReadBack) {
  PlotDto plot;
  plot.setValues(std::vector<double>{std::nan(""), std::numeric_limits<double>::infinity(),
                                     -std::numeric_limits<double>::infinity(), 0.5});
  const std::string text = writeRecord(plot);
  // JSON has no literal for NaN or the infinities, so they go out as quoted names, while 0.5
  // beside them stays a bare number.
  EXPECT_NE(text.find(R"("values":["NaN","Infinity","-Infinity",0.5])"), std::string::npos) << text;
  const std::vector<double> back = *readRecord<PlotDto>(text).getValues();
  ASSERT_EQ(back.size(), 4u);
  EXPECT_TRUE(std::isnan(back[0]));
  EXPECT_EQ(back[1], std::numeric_limits<double>::infinity());
  EXPECT_EQ(back[2], -std::numeric_limits<double>::infinity());
  EXPECT_EQ(back[3], 0.5);
}

// Stored records are stricter than the request records, which accept a number written as text:
// here "12" for a number is a ParseError.
TEST(ReportRecordsTest, StoredRecordsTakeNoNumberTextsAndNameTheFailingKey) {
  struct Case {
    std::string text;
    std::string path;
  };
  const std::vector<Case> cases = {
      {R"({"value":"12"})", "BalanceDto.value"},
      {R"({"time":"12"})", "BalanceDto.time"},
      {R"({"type":7})", "StreakDto.type"},
  };
  for (const Case& c : cases) {
    try {
      // The record type is a template argument and cannot be picked at run time, so the prefix of
      // the expected path selects the call.
      if (c.path.starts_with("Balance")) {
        readRecord<BalanceDto>(c.text);
      } else {
        readRecord<StreakDto>(c.text);
      }
      ADD_FAILURE() << c.text;
    } catch (const util::ParseError& e) {
      EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << e.what();
    }
  }
  try {
    // The first plot is an empty object and reads without error, so the path must carry index 1,
    // counted from zero. The text "x" is not a number and makes the second plot fail.
    readRecord<ChartDto>(R"({"plotList":[{},{"values":[1,"x"]}]})");
    ADD_FAILURE();
  } catch (const util::ParseError& e) {
    EXPECT_NE(std::string(e.what()).find("ChartDto.plotList[1].values"), std::string::npos) << e.what();
  }
}

// Passes the trade's own pnl and fee, so that the streak's total follows from the trades alone.
void addToStreak(core::result::Streak& streak, core::trader::TradePtr trade) {
  streak.add(trade, trade->getPnl(), trade->getFee());
}

TEST(ReportRecordsTest, StreakDatesAreTheEarliestAndLatestBarsWhateverTheOrder) {
  core::result::Streak streak(core::result::Streak::LOOSE_STREAK);
  const StreakDto empty(streak);
  EXPECT_EQ(empty.getType(), "loose");
  EXPECT_EQ(empty.getCount(), 0);
  EXPECT_EQ(empty.getStartDate(), 0);
  EXPECT_EQ(empty.getEndDate(), 0);
  // The first trade added is not the earliest, so a start date taken from insertion order would be
  // 5000 instead of 1000.
  addToStreak(streak, test_support::tradeAt(5000, "exit", -1, 0.5));
  addToStreak(streak, test_support::tradeAt(1000, "exit", -2, 0.5));
  addToStreak(streak, test_support::tradeAt(9000, "exit", -3, 0.5));
  const StreakDto dto(streak);
  EXPECT_EQ(dto.getCount(), 3);
  // Fees count against the streak: -1 - 2 - 3 = -6, less three fees of 0.5, gives -7.5.
  EXPECT_EQ(dto.getPnl(), -7.5);
  EXPECT_EQ(dto.getStartDate(), 1000);
  EXPECT_EQ(dto.getEndDate(), 9000);
}

}  // namespace
}  // namespace wren::quarry::web::dto
