/*
 * Checks how a finished run becomes a BackTestResult report and how that report goes to JSON and
 * back. Small helpers build flat bars, exit trades and a request; runOf books the trades through a
 * DefaultTrader, and the ExitTradeData it returns goes to BackTestResult::from, whose figures,
 * daily balances and charts are then compared. Two tests call fromTrade directly to look at a
 * single trade point. The last two skip the run and use reports that are empty or filled through
 * setters, which ties JSON keys to members. Tests share no mutable state, so they can run in any
 * order.
 */
#include "web/dto/back_test_result.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/trader/default_trader.h"
#include "support/bar_factory.h"
#include "support/run_statistics_numbers.h"
#include "web/json/json.h"

namespace wren::quarry::web::dto {
namespace {

using core::trader::DefaultTrader;
using core::trader::Trade;
using core::trader::TradePtr;
using test_support::makeBar;

// Times here are epoch milliseconds: 24 * 60 * 60 * 1000 = 86,400,000 for a day.
constexpr int64_t kDay = 86'400'000;
constexpr int64_t kMinute = 60'000;
// 2024-01-01 00:00 UTC.
constexpr int64_t kJan1 = 1'704'067'200'000;

// Bars of `periodMinutes` from `first` while they begin before `endExclusive`.
core::series::SeriesPtr series(int64_t first, int64_t endExclusive, int64_t periodMinutes) {
  // Only the begin time is tested against the end, so a range of 1 ms still yields one full bar,
  // while equal bounds yield an empty series. Prices are flat at 100 because the tests depend on
  // bar times, not on price moves.
  std::vector<core::series::Bar> bars;
  for (int64_t t = first; t < endExclusive; t += periodMinutes * kMinute) {
    bars.push_back(makeBar(t, util::minutes(periodMinutes), 100, 100, 100, 100));
  }
  return std::make_shared<const core::series::BarSeries>(std::move(bars));
}

// The pnl is given before the fee: an exit with pnl 10 and fee 1 moves the daily balance by 9.
TradePtr exitAt(int64_t millis, double pnl, double fee) { return test_support::tradeAt(millis, Trade::EXIT, pnl, fee); }

// Books the trades on one coin and completes the summary as the run loop does.
core::result::ExitTradeData runOf(const std::vector<TradePtr>& trades, core::series::SeriesPtr mainSeries,
                                  int32_t pricePrecision = 2,
                                  std::optional<std::vector<domain::chart::Chart>> charts = std::nullopt) {
  // Trades are booked in the order given, which is what the streak checks depend on. The series
  // and charts are attached to the summary that exitTrade returns, so they can only be set after
  // it. A null series is passed on unchecked, which lets a test hand one to BackTestResult::from.
  DefaultTrader trader(100);
  auto coin = std::make_shared<const domain::CoinInfo>("BTCUSDT", pricePrecision, 3, 1);
  for (const TradePtr& t : trades) trader.addTrade(t, coin);
  core::result::ExitTradeData data = trader.exitTrade();
  data.setMainBarSeries(std::move(mainSeries));
  data.setCharts(std::move(charts));
  return data;
}

// The balance set here is the one the daily balance entries start from; the tests vary it to show
// that it comes from the request.
BackTestRequest requestWithBalance(double balance) {
  BackTestRequest request(util::fromEpochMillis(kJan1));
  request.setInitBalance(balance);
  return request;
}

// Drops the times so that a whole run of balances can be compared with one list; tests that care
// about the day stamps read the entries themselves.
std::vector<double> balanceValues(const BackTestResult& r) {
  std::vector<double> out;
  for (const BalanceDto& b : r.getBalanceDtos()) out.push_back(b.getValue());
  return out;
}

// With no trades, most ratios fall back to 0, but the drawdown ratio and the expectancy are NaN.
// The streak, drawdown and run-up records still exist, filled with zeros, instead of being null.
TEST(BackTestResultTest, RunWithoutTradesHasZerosNaNRatiosAndAFlatBalance) {
  domain::chart::Chart chart("rsi");
  chart.withPlot(domain::chart::Plot("line"));
  const BackTestResult r = BackTestResult::from(runOf({}, series(kJan1, kJan1 + 3 * kDay, 1), 1, std::vector{chart}),
                                                requestWithBalance(100));
  EXPECT_TRUE(r.getTradePointDtos().empty());
  EXPECT_EQ(r.getTotalTrade(), 0);
  EXPECT_EQ(r.getProfit(), 0);
  EXPECT_EQ(r.getWinRate(), 0);
  EXPECT_EQ(r.getProfitFactor(), 0);
  EXPECT_EQ(r.getPayoffRatio(), 0);
  EXPECT_EQ(r.getExpectedPayoff(), 0);
  EXPECT_TRUE(std::isnan(r.getProfitToDrawdownRatio()));
  EXPECT_TRUE(std::isnan(r.getExpectancy()));
  // Asserted, not just expected, because the lines below dereference the records and must not run
  // when one is missing.
  ASSERT_TRUE(r.getLossStreak() && r.getWinStreak());
  // The type is output text, so the spelling "loose" is compared exactly even though the accessor
  // says loss.
  EXPECT_EQ(r.getLossStreak()->getType(), "loose");
  EXPECT_EQ(r.getWinStreak()->getType(), "win");
  EXPECT_EQ(r.getWinStreak()->getStartDate(), 0);
  EXPECT_EQ(r.getMaxWinStreak(), 0);
  ASSERT_TRUE(r.getDrawDownVal() && r.getRunUpPer());
  EXPECT_EQ(r.getDrawDownVal()->getType(), "val");
  // A drawdown carries its start date as text, whereas the streak above carries a number, so the
  // empty values are "0" and 0.
  EXPECT_EQ(r.getDrawDownVal()->getStartDate(), "0");
  EXPECT_EQ(r.getDrawdownPer()->getNumberTrade(), 0);
  // Three days of minute bars end with one that begins at 23:59 on the third day, so three
  // midnights lie before it and each gets the untouched starting balance.
  EXPECT_EQ(balanceValues(r), (std::vector<double>{100, 100, 100}));
  ASSERT_EQ(r.getChartDtos().size(), 1u);
  EXPECT_EQ(r.getChartDtos()[0].getName(), "rsi");

  const std::string text = json::writeRecord(r);
  // JSON has no literal for NaN, so it is written as a quoted string and has to be turned back
  // into a number on reading.
  EXPECT_NE(text.find(R"("profitToDrawdownRatio":"NaN","expectancy":"NaN")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("drawDownVal":{"type":"val")"), std::string::npos);
  EXPECT_NE(text.find(R"("drawdownPer":{"type":"per")"), std::string::npos);
  EXPECT_NE(text.find(R"("chartHash":"")"), std::string::npos);
  const BackTestResult back = json::readRecord<BackTestResult>(text);
  EXPECT_TRUE(std::isnan(back.getExpectancy()));
  // The texts are compared because NaN never equals itself. Reading never fills candleDtos, so
  // equal text also shows that from left it null.
  EXPECT_EQ(json::writeRecord(back), text);
}

// Without a loss the expectancy is infinite, yet the ratios that need a loss report 0. A client
// therefore can't take a zero profit factor to mean that nothing was won.
TEST(BackTestResultTest, WinsOnlyGiveInfiniteExpectancyAndZeroRatios) {
  const BackTestResult r = BackTestResult::from(
      runOf({exitAt(kJan1, 10, 1), exitAt(kJan1 + kMinute, 5, 1)}, series(kJan1, kJan1 + kDay, 60)),
      requestWithBalance(100));
  EXPECT_EQ(r.getNumWin(), 2);
  EXPECT_EQ(r.getWinLossTradeRatio(), 0);
  EXPECT_EQ(r.getProfitFactor(), 0);
  EXPECT_EQ(r.getPayoffRatio(), 0);
  EXPECT_EQ(r.getLossRate(), 0);
  EXPECT_EQ(r.getWinRate(), 100);
  EXPECT_EQ(r.getExpectancy(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(r.getMaxWinStreak(), 2);
  // The streak runs from the first winning exit to the last, both ends taken from trade times and
  // not from the hourly bars.
  EXPECT_EQ(r.getWinStreak()->getStartDate(), kJan1);
  EXPECT_EQ(r.getWinStreak()->getEndDate(), kJan1 + kMinute);
  EXPECT_NE(json::writeRecord(r).find(R"("expectancy":"Infinity")"), std::string::npos);
}

// The ratio is wins per loss in percent with the fraction dropped: 3 wins to 2 losses give 150,
// and 2 to 3 give 66.67, reported as 66. The second case would tell truncation from rounding,
// which gives 67.
TEST(BackTestResultTest, WinLossTradeRatioIsAnIntegerPercentage) {
  struct Case {
    int wins, losses, ratio;
  };
  for (const Case c : {Case{3, 2, 150}, Case{2, 3, 66}}) {
    std::vector<TradePtr> trades;
    int64_t t = kJan1;
    // Advancing t before use gives each exit its own minute, starting at 00:01, with the wins
    // ahead of the losses.
    for (int i = 0; i < c.wins; ++i) trades.push_back(exitAt(t += kMinute, 10, 0));
    for (int i = 0; i < c.losses; ++i) trades.push_back(exitAt(t += kMinute, -1, 0));
    const BackTestResult r =
        BackTestResult::from(runOf(trades, series(kJan1, kJan1 + kDay, 60)), requestWithBalance(100));
    EXPECT_EQ(r.getWinLossTradeRatio(), c.ratio) << c.wins << " wins, " << c.losses << " losses";
    EXPECT_EQ(r.getTradePointDtos().size(), static_cast<size_t>(c.wins + c.losses));
  }
}

// Halves round away from zero at the coin's precision: 0.125 becomes 0.13, and 2.5 at precision 0
// becomes 3, not the even 2. The double nearest 1.005 lies just below it, yet 1.01 is expected, so
// rounding the exact binary value would fail. Precision -1 turns rounding off and keeps
// 0.30000000000000004 whole. The price is text, which keeps the trailing zero of "123.40".
TEST(BackTestResultTest, PricesAndRoundedNumbersFollowThePricePrecision) {
  struct Case {
    int32_t precision;
    double price, pnl, fee, amount;
    std::string priceText;
    double pnlOut, feeOut, amountOut;
  };
  const std::vector<Case> cases = {
      {2, 123.4, 0.125, 0.0049, 0.005, "123.40", 0.13, 0.0, 0.01},
      {2, 1.005, 1.005, 0.004, 0.004, "1.01", 1.01, 0.0, 0.0},
      {0, 100.6, 2.5, 0.4, 3.49, "101", 3, 0, 3},
      {-1, 100.25, 0.30000000000000004, 0.00003, 1.5, "100.25", 0.30000000000000004, 0.00003, 1.5},
      {2, std::nan(""), std::nan(""), 0, 0, "NaN", std::nan(""), 0, 0},
  };
  for (const Case& c : cases) {
    const domain::CoinInfo coin("X", c.precision, 3, 1);
    TradePtr trade = Trade::TradeBuilder::createTrade()
                         .withType(Trade::BUY)
                         .withStatus(Trade::EXIT)
                         .withPrice(c.price)
                         .withPnl(c.pnl)
                         .withFee(c.fee)
                         .withAmount(c.amount)
                         .withTradeBar(makeBar(kJan1, util::minutes(1), 1, 1, 1, 1))
                         .build();
    // fromTrade needs only the coin and the trade, so no trader or series is set up here.
    const TradePointDto point = BackTestResult::fromTrade(coin, *trade);
    SCOPED_TRACE(c.priceText);
    EXPECT_EQ(point.getPrice(), c.priceText);
    // NaN compares unequal even to itself, so EXPECT_EQ would fail on a correct result.
    if (std::isnan(c.pnlOut)) {
      EXPECT_TRUE(std::isnan(point.getPnl()));
    } else {
      EXPECT_EQ(point.getPnl(), c.pnlOut);
    }
    EXPECT_EQ(point.getFee(), c.feeOut);
    EXPECT_EQ(point.getAmount(), c.amountOut);
    EXPECT_EQ(point.getTradeTime(), kJan1);
    EXPECT_EQ(point.getStatus(), "exit");
    EXPECT_EQ(point.getType(), "buy");
    EXPECT_EQ(point.getOrderPayload(), "");
  }
}

// Notes are joined as key=value with commas, in the order they were put. That order is not
// alphabetical, so a sorted map would fail the first case. An empty value keeps its "tradeLog=",
// and no notes at all give an empty log.
TEST(BackTestResultTest, LogJoinsTheTradeNotesInTheirOrder) {
  const domain::CoinInfo coin("S", 2, 3, 1);
  struct Case {
    std::vector<std::pair<std::string, std::string>> notes;
    std::string log;
  };
  const std::vector<Case> cases = {
      {{{"symbol", "S"}, {"pricePrecision", "2"}, {"tradeLog", "x"}}, "symbol=S,pricePrecision=2,tradeLog=x"},
      {{{"symbol", "S"}, {"pricePrecision", "-1"}, {"tradeLog", ""}}, "symbol=S,pricePrecision=-1,tradeLog="},
      {{}, ""},
  };
  for (const Case& c : cases) {
    auto misc = std::make_shared<core::trader::MiscMap>();
    // Insertion order is what the log must reproduce, so the notes are kept as a list of pairs up
    // to this point.
    for (const auto& [k, v] : c.notes) misc->put(k, v);
    TradePtr trade = Trade::TradeBuilder::createTrade()
                         .withMisc(misc)
                         .withTradeBar(makeBar(kJan1, util::minutes(1), 1, 1, 1, 1))
                         .build();
    EXPECT_EQ(BackTestResult::fromTrade(coin, *trade).getLog(), c.log);
  }
}

// Each entry carries the balance at the end of its day, stamped with that day's midnight. From
// 100, the first day adds 10 - 1 for 109, the second has no trade and repeats 109, and the third
// adds -5 - 1 for 103.
TEST(BackTestResultTest, DailyBalanceIsARunningSumOfRoundedPnlLessFee) {
  const std::vector<TradePtr> trades = {
      test_support::tradeAt(kJan1 + 60 * kMinute, Trade::ENTRY),
      exitAt(kJan1 + 120 * kMinute, 10, 1),
      exitAt(kJan1 + 2 * kDay + 600 * kMinute, -5, 1),
  };
  const BackTestResult minutes =
      BackTestResult::from(runOf(trades, series(kJan1, kJan1 + 3 * kDay, 1)), requestWithBalance(100));
  EXPECT_EQ(balanceValues(minutes), (std::vector<double>{109, 109, 103}));
  ASSERT_EQ(minutes.getBalanceDtos().size(), 3u);
  EXPECT_EQ(minutes.getBalanceDtos()[0].getTime(), kJan1);
  EXPECT_EQ(minutes.getBalanceDtos()[2].getTime(), kJan1 + 2 * kDay);

  // On daily bars the last bar begins at the last midnight: no entry for it,
  // although the statistics count its trade.
  const BackTestResult days =
      BackTestResult::from(runOf(trades, series(kJan1, kJan1 + 3 * kDay, 24 * 60)), requestWithBalance(100));
  EXPECT_EQ(balanceValues(days), (std::vector<double>{109, 109}));
  // The pnl figure is net of fees over both exits: 9 - 6 = 3. It includes the third-day trade that
  // the balances leave out.
  EXPECT_EQ(days.getPnl(), 3);

  // A pnl that rounds to 0 at the coin's precision leaves the balance alone.
  const BackTestResult rounded = BackTestResult::from(
      runOf({exitAt(kJan1 + kMinute, 0.004, 1)}, series(kJan1, kJan1 + 2 * kDay, 60)), requestWithBalance(100));
  // The fee of 1 is not deducted either: when the pnl rounds to 0 the trade is passed over as a
  // whole. The fee total still counts it.
  EXPECT_EQ(balanceValues(rounded), (std::vector<double>{100, 100}));
  EXPECT_EQ(rounded.getFee(), 1);
}

// A day gets an entry only if its midnight comes strictly before the begin time of the last bar.
// One bar at 00:00 therefore gives none, and one at 00:05 gives a single entry stamped 00:00.
TEST(BackTestResultTest, ASingleBarGivesAnEntryOnlyWhenItBeginsAfterMidnight) {
  EXPECT_TRUE(
      BackTestResult::from(runOf({}, series(kJan1, kJan1 + 1, 1)), requestWithBalance(100)).getBalanceDtos().empty());
  const BackTestResult later =
      BackTestResult::from(runOf({}, series(kJan1 + 5 * kMinute, kJan1 + 6 * kMinute, 1)), requestWithBalance(50));
  ASSERT_EQ(later.getBalanceDtos().size(), 1u);
  EXPECT_EQ(later.getBalanceDtos()[0].getTime(), kJan1);
  EXPECT_EQ(later.getBalanceDtos()[0].getValue(), 50);
}

// Plot values are floats and are widened to double without rounding, so 0.1f appears as
// 0.10000000149011612. A plot with no style set is a line, while one whose style is explicitly
// cleared yields the text "null".
TEST(BackTestResultTest, ChartsAreCopiedWithWidenedValuesAndStyleNames) {
  domain::chart::Chart chart("main");
  chart.setOverlay(true).backgroundColor("#101010").width(3).height(4);
  chart.withPlot(
      domain::chart::Plot("a").withIndicatorValues({0.1f, std::nanf("")}).withColor("#1").withPricePrecision(2));
  chart.withPlot(domain::chart::Plot("b").withStyle(domain::chart::PlotStyle::COLUMN));
  chart.withPlot(domain::chart::Plot("c").withStyle(std::nullopt));
  const BackTestResult r =
      BackTestResult::from(runOf({}, series(kJan1, kJan1 + 1, 1), 2, std::vector{chart}), requestWithBalance(1));
  ASSERT_EQ(r.getChartDtos().size(), 1u);
  const ChartDto& c = r.getChartDtos()[0];
  EXPECT_TRUE(c.isOverlay());
  EXPECT_EQ(c.getBackgroundColor(), "#101010");
  EXPECT_EQ(c.getWidth(), 3);
  EXPECT_EQ(c.getHeight(), 4);
  EXPECT_TRUE(c.getPlotListHash().empty());
  ASSERT_EQ(c.getPlotList().size(), 3u);
  EXPECT_EQ(c.getPlotList()[0].getStyle(), "line");
  EXPECT_EQ(c.getPlotList()[1].getStyle(), "column");
  EXPECT_EQ(c.getPlotList()[2].getStyle(), "null");
  // A plot that was given no values keeps them absent, which differs from an empty list.
  EXPECT_FALSE(c.getPlotList()[1].getValues());
  EXPECT_EQ(json::writeRecord(c.getPlotList()[0]),
            R"({"name":"a","color":"#1","values":[0.10000000149011612,"NaN"],"pricePrecision":2,"style":"line"})");
}

// Balances are laid out over the days of the main series, so a run without bars is refused. Equal
// bounds give the empty series, and a null pointer is refused with the same exception type.
TEST(BackTestResultTest, EmptyMainSeriesFails) {
  EXPECT_THROW(BackTestResult::from(runOf({}, series(kJan1, kJan1, 1)), requestWithBalance(1)), std::invalid_argument);
  EXPECT_THROW(BackTestResult::from(runOf({}, nullptr), requestWithBalance(1)), std::invalid_argument);
}

// Every key of the report against its own accessor: a key written from the
// wrong member, or read into one, shows as a wrong value.
TEST(BackTestResultTest, EveryStatisticIsTheRunsFigureOfTheSameName) {
  // One win followed by two losses gives streak counts of 1 and 2, so a report that swapped the
  // two would be noticed.
  core::result::ExitTradeData run =
      runOf({exitAt(kJan1, 10, 1), exitAt(kJan1 + kMinute, -4, 1), exitAt(kJan1 + 2 * kMinute, -3, 1)},
            series(kJan1, kJan1 + kDay, 60));
  // Distinct values, so that a statistic taken from another figure shows.
  run.setProfit(101);
  // These setters overwrite the summary after the trader has filled it, so the figures need not
  // agree with the three trades. The report has to copy what the summary says, not work it out
  // again from the trades.
  run.setFee(7);
  run.setNumLoss(5);
  run.setNumWin(11);
  run.setMaximumWinTrade(13);
  run.setMaximumLossTrade(-17);
  run.setGrossProfit(19);
  run.setGrossLoss(23);
  run.setAvgLossStreak(29);
  run.setAvgWinStreak(31);
  run.setAvgHoldingHours(37);
  run.setAvgHoldingWinningHours(41);
  run.setAvgHoldingLosingHours(43);
  run.setStdProfit(47);
  run.setStdLoss(53);
  using Figure = std::function<double(const core::result::ExitTradeData&)>;
// Builds one map entry from a JSON key and the accessor suffix: ("fee", Fee) becomes a lambda
// returning d.getFee() as double. Integer and floating figures thus share one type. The two streak
// maxima have no such accessor and are written out by hand.
#define QUARRY_FIGURE(key, Name)                                                      \
  {                                                                                   \
    key, [](const core::result::ExitTradeData& d) -> double { return d.get##Name(); } \
  }
  const std::map<std::string, Figure> figures = {
      QUARRY_FIGURE("profit", Profit),
      QUARRY_FIGURE("fee", Fee),
      QUARRY_FIGURE("pnl", Pnl),
      QUARRY_FIGURE("numLoss", NumLoss),
      QUARRY_FIGURE("numWin", NumWin),
      QUARRY_FIGURE("totalTrade", TotalTrade),
      QUARRY_FIGURE("winLossTradeRatio", WinLossTradeRatio),
      QUARRY_FIGURE("maximumWinTrade", MaximumWinTrade),
      QUARRY_FIGURE("maximumLossTrade", MaximumLossTrade),
      QUARRY_FIGURE("grossProfit", GrossProfit),
      QUARRY_FIGURE("grossLoss", GrossLoss),
      QUARRY_FIGURE("netProfit", NetProfit),
      QUARRY_FIGURE("avgProfit", AvgProfit),
      QUARRY_FIGURE("avgLoss", AvgLoss),
      QUARRY_FIGURE("profitFactor", ProfitFactor),
      QUARRY_FIGURE("payoffRatio", PayoffRatio),
      QUARRY_FIGURE("expectedPayoff", ExpectedPayoff),
      {"maxLossStreak", [](const core::result::ExitTradeData& d) -> double { return d.getLooseStreak()->getCount(); }},
      QUARRY_FIGURE("avgLossStreak", AvgLossStreak),
      {"maxWinStreak", [](const core::result::ExitTradeData& d) -> double { return d.getWinStreak()->getCount(); }},
      QUARRY_FIGURE("avgWinStreak", AvgWinStreak),
      QUARRY_FIGURE("avgHoldingHours", AvgHoldingHours),
      QUARRY_FIGURE("avgHoldingWinningHours", AvgHoldingWinningHours),
      QUARRY_FIGURE("avgHoldingLosingHours", AvgHoldingLosingHours),
      QUARRY_FIGURE("winRate", WinRate),
      QUARRY_FIGURE("lossRate", LossRate),
      QUARRY_FIGURE("stdProfit", StdProfit),
      QUARRY_FIGURE("stdLoss", StdLoss),
      QUARRY_FIGURE("avgProfitability", AvgProfitability),
      QUARRY_FIGURE("profitToDrawdownRatio", ProfitToDrawdownRatio),
      QUARRY_FIGURE("expectancy", Expectancy),
  };
#undef QUARRY_FIGURE
  // Guards the test's own premise: if both counts were equal, a mix-up of the streaks would pass
  // unseen.
  ASSERT_EQ(run.getLooseStreak()->getCount(), 2);
  ASSERT_EQ(run.getWinStreak()->getCount(), 1);

  const BackTestResult r = BackTestResult::from(run, requestWithBalance(100));
  const auto numbers = test_support::statisticsNumbers<BackTestResult>();
  // Equal sizes, together with the lookup of each key below, mean that a statistic added on one
  // side only makes the test fail.
  ASSERT_EQ(numbers.size(), figures.size());
  for (const auto& number : numbers) {
    const auto figure = figures.find(number.key);
    ASSERT_NE(figure, figures.end()) << number.key;
    // The expected value is read from the run after the conversion, through the same accessors a
    // caller would use.
    const double want = figure->second(run);
    const double got = number.get(r);
    if (std::isnan(want)) {
      EXPECT_TRUE(std::isnan(got)) << number.key;
    } else {
      EXPECT_EQ(got, want) << number.key;
    }
  }
}

// Numbers get 1, 2, 3 and so on by position, and the records get 101 to 109, so no two members
// hold the same value and a crossed key shows up at once. The values are whole, so integer members
// keep them exactly.
TEST(BackTestResultTest, EveryKeyIsWrittenFromAndReadIntoItsOwnMember) {
  const auto numbers = test_support::statisticsNumbers<BackTestResult>();
  BackTestResult r;
  for (size_t i = 0; i < numbers.size(); ++i) numbers[i].set(r, static_cast<double>(i + 1));
  // Takes the record by value and returns the changed copy, which lets one generic lambda serve
  // both drawdowns and run-ups.
  auto extreme = [](auto dto, double value) {
    dto.setValue(value);
    return dto;
  };
  r.setDrawDownVal(extreme(DrawdownDto(), 101));
  r.setDrawdownPer(extreme(DrawdownDto(), 102));
  r.setRunUpVal(extreme(RunUpDto(), 103));
  r.setRunUpPer(extreme(RunUpDto(), 104));
  StreakDto loss, win;
  loss.setCount(105);
  win.setCount(106);
  r.setLossStreak(loss);
  r.setWinStreak(win);
  r.setCandleDtos(std::vector<CandleDto>{CandleDto(107, 0, 0, 0, 0, 0)});
  ChartDto chart;
  chart.setName("chart");
  r.setChartDtos({chart});
  r.setTradePointDtos({TradePointDto(108, "1", "exit", "buy", 0, 0, 0, "")});
  BalanceDto balance;
  balance.setTime(109);
  r.setBalanceDtos({balance});
  r.setChartHash("hash");

  const std::string text = json::writeRecord(r);
  const json::Json j = json::Json::parse(text);
  // The 31 numbers, 4 drawdown and run-up records, 2 streaks and 5 closing keys add up to 42. A
  // new member changes this count here and in the empty-report test.
  EXPECT_EQ(j.size(), 42u);
  // The answer keeps its keys in this order: the records sit between runs of the numbers.
  std::vector<std::string> keys, expected;
  // Works because Json iterates its items in document order; an object type that sorts its keys
  // would hide the written order.
  for (const auto& item : j.items()) keys.push_back(item.key());
  // Appends a half-open range of number keys, so the end of one call is the start of the next and
  // no key is repeated or skipped.
  auto numberKeys = [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) expected.push_back(numbers[i].key);
  };
  numberKeys(0, test_support::kTradeNumbers);
  expected.insert(expected.end(), {"drawDownVal", "drawdownPer", "runUpVal", "runUpPer"});
  numberKeys(test_support::kTradeNumbers, test_support::kTradeNumbers + test_support::kProfitNumbers);
  expected.insert(expected.end(), {"lossStreak", "winStreak"});
  numberKeys(test_support::kTradeNumbers + test_support::kProfitNumbers, numbers.size());
  expected.insert(expected.end(), {"candleDtos", "chartDtos", "tradePointDtos", "balanceDtos", "chartHash"});
  EXPECT_EQ(keys, expected);
  for (size_t i = 0; i < numbers.size(); ++i) {
    EXPECT_EQ(j.at(numbers[i].key).get<double>(), static_cast<double>(i + 1)) << numbers[i].key;
  }
  EXPECT_EQ(j.at("drawDownVal").at("value"), 101);
  EXPECT_EQ(j.at("drawdownPer").at("value"), 102);
  EXPECT_EQ(j.at("runUpVal").at("value"), 103);
  EXPECT_EQ(j.at("runUpPer").at("value"), 104);
  EXPECT_EQ(j.at("lossStreak").at("count"), 105);
  EXPECT_EQ(j.at("winStreak").at("count"), 106);
  EXPECT_EQ(j.at("candleDtos").at(0).at("beginTime"), 107);
  EXPECT_EQ(j.at("chartDtos").at(0).at("name"), "chart");
  EXPECT_EQ(j.at("tradePointDtos").at(0).at("tradeTime"), 108);
  EXPECT_EQ(j.at("balanceDtos").at(0).at("time"), 109);
  EXPECT_EQ(j.at("chartHash"), "hash");

  // Reading is checked against the original numbers, not against the parsed JSON, so a key crossed
  // the same way in writing and reading is still caught by the checks above.
  const BackTestResult back = json::readRecord<BackTestResult>(text);
  for (size_t i = 0; i < numbers.size(); ++i) {
    EXPECT_EQ(numbers[i].get(back), static_cast<double>(i + 1)) << numbers[i].key;
  }
  EXPECT_EQ(back.getDrawDownVal()->getValue(), 101);
  EXPECT_EQ(back.getDrawdownPer()->getValue(), 102);
  EXPECT_EQ(back.getRunUpVal()->getValue(), 103);
  EXPECT_EQ(back.getRunUpPer()->getValue(), 104);
  EXPECT_EQ(back.getLossStreak()->getCount(), 105);
  EXPECT_EQ(back.getWinStreak()->getCount(), 106);
  // Candles are the one exception to the round trip: they were written with begin time 107 but are
  // left unset on reading.
  EXPECT_FALSE(back.getCandleDtos());
  EXPECT_EQ(back.getChartDtos().at(0).getName(), "chart");
  EXPECT_EQ(back.getTradePointDtos().at(0).getTradeTime(), 108);
  EXPECT_EQ(back.getBalanceDtos().at(0).getTime(), 109);
  EXPECT_EQ(back.getChartHash(), "hash");
}

// Unset records are written as null and empty lists as [], and no key is dropped, so the report
// has the same 42 keys whether filled or not.
TEST(BackTestResultTest, EmptyReportWritesNullRecordsAndNeverReadsCandles) {
  const std::string text = json::writeRecord(BackTestResult());
  for (const char* key :
       {"drawDownVal", "drawdownPer", "runUpVal", "runUpPer", "lossStreak", "winStreak", "candleDtos"}) {
    EXPECT_NE(text.find("\"" + std::string(key) + "\":null"), std::string::npos) << key;
  }
  for (const char* key : {"chartDtos", "tradePointDtos", "balanceDtos"}) {
    EXPECT_NE(text.find("\"" + std::string(key) + "\":[]"), std::string::npos) << key;
  }
  EXPECT_EQ(json::Json::parse(text).size(), 42u);

  BackTestResult withCandles;
  withCandles.setCandleDtos(std::vector<CandleDto>{CandleDto(1, 2, 3, 4, 5, 6)});
  const std::string written = json::writeRecord(withCandles);
  // Confirms that the candles really are in the text, so their absence after reading comes from
  // the reader and not from the writer.
  EXPECT_NE(written.find(R"("candleDtos":[{"beginTime":1)"), std::string::npos);
  EXPECT_FALSE(json::readRecord<BackTestResult>(written).getCandleDtos());
}

}  // namespace
}  // namespace wren::quarry::web::dto
