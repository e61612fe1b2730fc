// The back-test client and bot against the fake strategy service, and one
// parameter combination end to end: CSV files, preparation, registration,
// the strategy's answer and the run loop.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "core/backtest/back_test_data_service.h"
#include "core/backtest/back_test_grpc_bot.h"
#include "core/backtest/back_test_grpc_client.h"
#include "core/backtest/back_test_service.h"
#include "grpc/service/strategy_call_error.h"
#include "support/fake_strategy_service.h"
#include "support/manual_clock.h"
#include "support/temp_folder.h"

namespace wren::quarry::core::backtest {
namespace {

using test_support::FakeStrategyService;
using test_support::StrategyCall;
using util::minutes;

constexpr int64_t kHour = 3'600'000;
// Integer division drops the remainder, which rounds the time down to a whole hour:
// 1,700,000,000,000 / 3,600,000 gives 472,222, and multiplying back gives 1,699,999,200,000.
// Expected bar times are then this value plus a whole number of hours.
constexpr int64_t kFirstOpen = 1'700'000'000'000 / kHour * kHour;

struct Ohlc {
  double open, high, low, close;
};

// The folder of these tests: the user's CSV files and the data folder.
const test_support::TempFolder& testFolder() {
  // A function-local static is built on first use and shared by every test in the process. A file
  // written again under the same name therefore replaces the earlier one instead of landing in a
  // fresh folder.
  static const test_support::TempFolder folder("quarry-back-test-grpc");
  return folder;
}

// A CSV file of one-hour bars in the user's format, in the test folder.
std::string writeCsv(const std::string& name, const std::vector<Ohlc>& bars, int64_t period = kHour) {
  const std::string path = testFolder().file(name);
  std::ofstream out(path);
  out << "openTime,open,high,low,close,volume,endTime\n";
  for (size_t i = 0; i < bars.size(); ++i) {
    const int64_t open = kFirstOpen + static_cast<int64_t>(i) * period;
    out << open << ',' << bars[i].open << ',' << bars[i].high << ',' << bars[i].low << ',' << bars[i].close << ",10,"
        << open + period << '\n';
  }
  return path;
}

// The main series of the end-to-end run: a long entered at bar 1 that takes
// its profit at bar 3, a short entered at bar 4 that is stopped at bar 6.
const std::vector<Ohlc> kMainBars = {
    {100, 101, 99, 100},  {100, 102, 99, 101},  {101, 104, 100, 103}, {103, 106, 102, 105},
    {105, 106, 104, 104}, {104, 107, 103, 106}, {106, 109, 105, 108}, {108, 108, 107, 107},
};

// Adds one signal and one metadata entry per index, so both lists have the same length and index i
// describes bar i. Indices other than 1 and 4 hold two false flags and default metadata. The count
// also cuts the script: 3 keeps only the long, while 7 and 8 hold both trades.
pb::GetTimeTravelResponse scriptedAnswer(size_t signals) {
  pb::GetTimeTravelResponse answer;
  for (size_t i = 0; i < signals; ++i) {
    pb::Signal* s = answer.add_signal();
    s->set_isbuy(i == 1);
    s->set_issell(i == 4);
    pb::TradeMetadata* m = answer.add_trademetadata();
    if (i == 1) {
      // Against the main bars, the long enters at bar 1's close of 101. Bar 2 peaks at 104, under
      // the 105 target, and bar 3 reaches 106. The lows of 100 and 102 stay above the stop at 95.
      m->set_amount(2);
      m->set_takeprofitprice(105);
      m->set_takestoplossprice(95);
      m->set_tradelog("long");
    } else if (i == 4) {
      // The short enters at bar 4's close of 104. Bar 5 peaks at 107, still under the stop at 108,
      // and bar 6 reaches 109. The lows of 103 and 105 never come near the target at 98.
      m->set_amount(1);
      m->set_takeprofitprice(98);
      m->set_takestoplossprice(108);
      m->set_tradelog("short");
    }
  }
  return answer;
}

// In order: order type 0, close mode off, first bar 0, balance 1000, maker fee 0.0002 and taker
// fee 0.001. The fees differ so that a swap of the two shows up in the registration test and in
// the end-to-end fees.
domain::BotConfig marketConfig() { return domain::BotConfig(0, false, 0, 1000.0, 0.0002, 0.001); }

class BackTestGrpcTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so the clock and the pool already exist when the data
  // service receives them, and the service is destroyed before either. Moving dataService above
  // them would break both.
  BackTestGrpcTest()
      : pool(2), dataService(makeDefaultMarketData(util::FileStore(testFolder().path() / "data")), pool, clock) {}

  // Writes main.csv anew on each call and loads it under the "local" source. The registration test
  // expects all eight bars back although their times fall in November 2023, outside the two dates
  // passed here.
  BackTestDataPtr csvData(const std::vector<std::string>& otherFiles = {}) {
    return dataService.BackTestDataFrom("2023-01-01", "2023-01-02", "MYCOIN", writeCsv("main.csv", kMainBars), "local",
                                        otherFiles, marketConfig());
  }

  FakeStrategyService fake;
  test_support::ManualClock clock;
  util::ThreadPool pool;
  BackTestDataService dataService;
};

TEST_F(BackTestGrpcTest, RegistrationSendsEverySeriesKeyedByWholeMinutes) {
  // The periods decide the map keys checked below: 4 hours is 240 minutes, and 90,000 ms is 1.5
  // minutes, which is cut to 1.
  const std::string fourHours = writeCsv("h4.csv", {{1, 2, 0.5, 1.5}, {1.5, 2.5, 1, 2}}, 4 * kHour);
  const std::string odd = writeCsv("odd.csv", {{1, 2, 0.5, 1.5}}, 90'000);
  const BackTestDataPtr data = csvData({fourHours, odd});
  fake.setBackTestId("bt-42");
  const auto client = std::make_shared<const BackTestGrpcClient>(fake.address());
  EXPECT_EQ(client->createBackTest(*data), "bt-42");

  const auto sent = fake.requestsOf<pb::CreateBackTestRequest>(StrategyCall::CreateBackTest);
  ASSERT_EQ(sent.size(), 1u);
  const pb::CreateBackTestRequest& r = sent[0];
  ASSERT_EQ(r.candles().candles_size(), 8);  // warm-up bars included
  const pb::Candle& c = r.candles().candles(3);
  EXPECT_EQ(c.starttime(), kFirstOpen + 3 * kHour);
  EXPECT_EQ(c.endtime(), kFirstOpen + 4 * kHour);
  EXPECT_EQ(c.duration(), 60);
  EXPECT_EQ(c.open(), 103);
  EXPECT_EQ(c.high(), 106);
  EXPECT_EQ(c.low(), 102);
  EXPECT_EQ(c.close(), 105);
  EXPECT_EQ(c.volume(), 0);  // never sent
  EXPECT_EQ(r.candlemap().size(), 2u);
  EXPECT_EQ(r.candlemap().at(240).candles_size(), 2);
  EXPECT_EQ(r.candlemap().at(1).candles(0).duration(), 1);  // 90 s counts one whole minute
  EXPECT_TRUE(r.btcdomcandlemap().empty());
  EXPECT_EQ(r.symbol(), "MYCOIN");
  EXPECT_EQ(r.priceprecision(), -1);
  EXPECT_EQ(r.quantityprecision(), -1);
  EXPECT_EQ(r.ticksize(), 1);
  EXPECT_EQ(r.botordertype(), 0);
  EXPECT_FALSE(r.isenableclosemode());
  EXPECT_EQ(r.initbar(), 0);
  EXPECT_EQ(r.initbalance(), 1000.0);
  EXPECT_EQ(r.makerfee(), 0.0002);
  EXPECT_EQ(r.takerfee(), 0.001);
}

TEST_F(BackTestGrpcTest, BotFetchesItsCombinationOnceAndReadsItByIndex) {
  const bot::Params params = {{"fast", "12"}, {"slow", "26"}, {"mode", ""}};
  // Three signals cover indices 0 to 2, so index 3 is the first one past the end in the range
  // checks below.
  pb::GetTimeTravelResponse answer = scriptedAnswer(3);
  pb::Chart* chart = answer.mutable_chartlist()->add_charts();
  chart->set_name("ema");
  chart->set_width(800);
  pb::Plot* plot = chart->add_plotlist();
  plot->set_name("fast");
  plot->set_style(pb::COLUMN);
  plot->add_valuelist(1.5f);
  plot->add_valuelist(2.25f);
  fake.setTimeTravelAnswer(params, answer);
  const auto client = std::make_shared<const BackTestGrpcClient>(fake.address());
  BackTestGrpcBot bot(client, "bt-7");
  // Before init there is no answer to read, and asking for a signal throws instead of returning
  // false.
  EXPECT_THROW(bot.isBuy(0), std::logic_error);
  bot.init(params);

  const auto asked = fake.requestsOf<pb::GetTimeTravelRequest>(StrategyCall::GetTimeTravel);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].backtestid(), "bt-7");
  // Copying the request's protobuf map into a Params compares the whole set in one step, including
  // "mode", whose empty value must still be sent.
  EXPECT_EQ(bot::Params(asked[0].config().begin(), asked[0].config().end()), params);

  EXPECT_TRUE(bot.isBuy(1));
  EXPECT_FALSE(bot.isSell(1));
  EXPECT_FALSE(bot.isCloseBuyPosition(1));
  const domain::TradeMetadata bought = bot.buy(1);
  // Bar 1 is a buy signal, yet sell(1) succeeds and returns the same metadata. The index alone
  // selects the entry; the side is not checked.
  const domain::TradeMetadata sold = bot.sell(1);
  EXPECT_EQ(bought.getAmount(), 2);
  EXPECT_EQ(sold.getTakeProfitPrice(), bought.getTakeProfitPrice());
  EXPECT_EQ(sold.getTradeLog(), "long");
  EXPECT_EQ(bought.getOrderId(), "");
  EXPECT_THROW(bot.isBuy(3), std::out_of_range);
  EXPECT_THROW(bot.buy(3), std::out_of_range);

  const auto charts = bot.getChartList();
  ASSERT_EQ(charts.size(), 1u);
  EXPECT_EQ(charts[0].getBackgroundColor(), "");  // an unset colour replaces the default
  EXPECT_EQ(charts[0].getWidth(), 800);
  ASSERT_EQ(charts[0].getPlotList().size(), 1u);
  EXPECT_EQ(charts[0].getPlotList()[0].getColor(), "");
  EXPECT_EQ(charts[0].getPlotList()[0].getStyle(), domain::chart::PlotStyle::COLUMN);
  // Exact float comparison holds here because 1.5 and 2.25 have exact binary representations.
  EXPECT_EQ(*charts[0].getPlotList()[0].getIndicatorValues(), (std::vector<float>{1.5f, 2.25f}));
  // All the reads above, charts included, came from the answer stored by init; none of them called
  // the service again.
  EXPECT_EQ(fake.requests(StrategyCall::GetTimeTravel).size(), 1u);
}

TEST_F(BackTestGrpcTest, ChartsOfAnAnswerWithoutChartsOrWithAnUnknownStyle) {
  pb::GetTimeTravelResponse plain = scriptedAnswer(1);
  pb::GetTimeTravelResponse odd = scriptedAnswer(1);
  odd.mutable_chartlist()->add_charts()->add_plotlist()->set_style(static_cast<pb::PlotStyle>(7));
  fake.setTimeTravelAnswer({{"k", "plain"}}, plain);
  fake.setTimeTravelAnswer({{"k", "odd"}}, odd);
  const auto client = std::make_shared<const BackTestGrpcClient>(fake.address());
  BackTestGrpcBot plainBot(client, "bt");
  plainBot.init({{"k", "plain"}});
  EXPECT_TRUE(plainBot.getChartList().empty());
  BackTestGrpcBot oddBot(client, "bt");
  // Init accepts the answer with the unknown style. The error appears only when getChartList
  // converts the plots, so a run that never asks for charts would not meet it.
  oddBot.init({{"k", "odd"}});
  try {
    oddBot.getChartList();
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Can't get the number of an unknown enum value.");
  }
}

TEST_F(BackTestGrpcTest, AnErrorStatusIsOneCallAndAnException) {
  fake.failCalls(StrategyCall::GetTimeTravel, ::grpc::Status(::grpc::StatusCode::INVALID_ARGUMENT, "bad params"));
  const auto client = std::make_shared<const BackTestGrpcClient>(fake.address());
  BackTestGrpcBot bot(client, "bt");
  try {
    bot.init({{"a", "1"}});
    FAIL();
  } catch (const grpc::service::StrategyCallError& e) {
    EXPECT_EQ(e.code(), ::grpc::StatusCode::INVALID_ARGUMENT);
    EXPECT_EQ(e.description(), "bad params");
  }
  // A single recorded request shows that a failed call is not retried; the status goes straight to
  // the caller with its code and message.
  EXPECT_EQ(fake.requests(StrategyCall::GetTimeTravel).size(), 1u);
  fake.failCalls(StrategyCall::CreateBackTest, ::grpc::Status(::grpc::StatusCode::UNAVAILABLE, "down"));
  EXPECT_THROW(client->createBackTest(*csvData()), grpc::service::StrategyCallError);
}

TEST_F(BackTestGrpcTest, RunsOfOneBackTestFetchTheirAnswersAtOnce) {
  fake.setDefaultTimeTravelAnswer(scriptedAnswer(8));
  // The fake holds the calls until two have arrived. If the shared client let only one call
  // through at a time, the first would wait for a second that could not start.
  fake.holdTimeTravelCalls(2);
  const auto client = std::make_shared<const BackTestGrpcClient>(fake.address());
  std::vector<std::thread> runs;
  // Both threads may add to the counter at the same moment, so it has to be atomic. It is read
  // only after both joins.
  std::atomic<int> ready{0};
  for (int i = 0; i < 2; ++i) {
    runs.emplace_back([&, i] {
      BackTestGrpcBot bot(client, "bt");
      bot.init({{"run", std::to_string(i)}});  // both wait at the fake's barrier
      if (bot.isBuy(1)) ++ready;
    });
  }
  for (auto& t : runs) t.join();
  EXPECT_EQ(ready.load(), 2);
}

TEST_F(BackTestGrpcTest, OneCombinationEndToEnd) {
  const BackTestDataPtr data = csvData();
  fake.setDefaultTimeTravelAnswer(scriptedAnswer(8));
  const auto client = std::make_shared<const BackTestGrpcClient>(fake.address());
  const std::string id = client->createBackTest(*data);
  BackTestService run({{"p", "1"}}, data->getBarSeries(), data->getOtherBarSeries(), data->getBtcDomBarSeries(),
                      data->getCoinInfo(), data->getBotConfig(), std::make_shared<BackTestGrpcBot>(client, id));
  const result::ExitTradeData summary = run.runTest();

  // Long 2 at 101, take-profit 105 on bar 3; short 1 at 104, stopped at 108 on bar 6.
  // Fee = amount x (exit + entry) x taker fee.
  const struct {
    const char* type;
    const char* status;
    double price;
    double pnl;
    double fee;
    int bar;
  } expected[] = {
      {"buy", "entry", 101, 0, 0, 1},
      {"sell", "exit", 105, 8, 2 * (105 + 101) * 0.001, 3},
      {"sell", "entry", 104, 0, 0, 4},
      {"buy", "exit", 108, -4, 1 * (108 + 104) * 0.001, 6},
  };
  const auto& trades = summary.getTrades();
  ASSERT_EQ(trades.size(), std::size(expected));
  for (size_t i = 0; i < trades.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(trades[i]->getType(), expected[i].type);
    EXPECT_EQ(trades[i]->getStatus(), expected[i].status);
    EXPECT_DOUBLE_EQ(trades[i]->getPrice(), expected[i].price);
    EXPECT_DOUBLE_EQ(trades[i]->getPnl(), expected[i].pnl);
    EXPECT_DOUBLE_EQ(trades[i]->getFee(), expected[i].fee);
    // A trade is stamped with the open time of its bar, even though an entry is priced at that
    // bar's close.
    EXPECT_EQ(trades[i]->getTradeTimeMillis(), kFirstOpen + expected[i].bar * kHour);
  }
  // Profit is before fees, 8 - 4 = 4, while getPnl is after them: 4 - 0.624 = 3.376.
  EXPECT_DOUBLE_EQ(summary.getProfit(), 4);
  EXPECT_DOUBLE_EQ(summary.getFee(), 0.412 + 0.212);
  EXPECT_DOUBLE_EQ(summary.getPnl(), 4 - 0.624);
  EXPECT_EQ(summary.getNumWin(), 1);
  EXPECT_EQ(summary.getNumLoss(), 1);
  EXPECT_EQ(summary.getMainBarSeries(), data->getBarSeries());
  EXPECT_EQ(fake.requests(StrategyCall::GetTimeTravel).size(), 1u);
}

TEST_F(BackTestGrpcTest, AnAnswerOneSignalShortFailsOnlyAtTheLastBar) {
  const BackTestDataPtr data = csvData();
  // Seven signals end at index 6 while the series has bars 0 to 7. Nothing compares the two
  // lengths beforehand, so registration and construction succeed. The short is closed on bar 6,
  // which leaves the loop free to ask for a signal on bar 7, and that lookup throws.
  fake.setDefaultTimeTravelAnswer(scriptedAnswer(7));
  const auto client = std::make_shared<const BackTestGrpcClient>(fake.address());
  BackTestService run({{"p", "1"}}, data->getBarSeries(), data->getOtherBarSeries(), data->getBtcDomBarSeries(),
                      data->getCoinInfo(), data->getBotConfig(),
                      std::make_shared<BackTestGrpcBot>(client, client->createBackTest(*data)));
  EXPECT_THROW(run.runTest(), std::out_of_range);
  // Bars 0 to 6 ran: both positions were opened and closed.
  EXPECT_EQ(run.getTrader()->getTrades(data->getCoinInfo()).size(), 4u);
}

}  // namespace
}  // namespace wren::quarry::core::backtest
