/*
 * Checks how a full back-test report is flattened into the stored record of one run. The report is
 * filled through its setters, turned into a record by summaryOf, written as JSON and parsed again,
 * so a wrong copy and a wrong key name both show. Streaks shrink to their count, drawdowns and
 * run-ups to their value. A second, empty report shows what the record holds when those were never
 * set.
 */
#include "web/service/backtest/back_test_runnable.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "web/json/json.h"

namespace wren::quarry::web::service::backtest {
namespace {

// Every value distinct, so a field copied into the wrong key shows.
TEST(BackTestRunnableTest, TheRunSummaryCopiesEveryStatisticToItsOwnKey) {
  dto::BackTestResult report;
  report.setProfit(1.5);
  report.setFee(2.5);
  report.setPnl(3.5);
  report.setNumLoss(4);
  report.setNumWin(5);
  report.setTotalTrade(6);
  report.setWinLossTradeRatio(7);
  report.setMaximumWinTrade(8.5);
  report.setMaximumLossTrade(-9.5);
  report.setGrossProfit(10.5);
  report.setGrossLoss(11.5);
  report.setNetProfit(12.5);
  report.setAvgProfit(13.5);
  report.setAvgLoss(14.5);
  report.setProfitFactor(15.5);
  report.setPayoffRatio(16.5);
  report.setExpectedPayoff(17.5);
  report.setMaxLossStreak(18);
  report.setAvgLossStreak(19.5);
  report.setMaxWinStreak(20);
  report.setAvgWinStreak(21.5);
  report.setAvgHoldingHours(22.5);
  report.setAvgHoldingWinningHours(23.5);
  report.setAvgHoldingLosingHours(24.5);
  report.setWinRate(25.5);
  report.setLossRate(26.5);
  report.setStdProfit(27.5);
  report.setStdLoss(28.5);
  report.setAvgProfitability(29.5);
  report.setProfitToDrawdownRatio(30.5);
  report.setExpectancy(31.5);
  // Both streaks share one type, as do the two drawdowns and the two run-ups, so the compiler
  // would accept a swap; only the different numbers, such as 32 and 33, reveal it.
  dto::StreakDto win;
  win.setCount(32);
  dto::StreakDto loss;
  loss.setCount(33);
  report.setWinStreak(win);
  report.setLossStreak(loss);
  dto::DrawdownDto drawVal, drawPer;
  drawVal.setValue(34.5);
  drawPer.setValue(0.355);
  dto::RunUpDto runVal, runPer;
  runVal.setValue(36.5);
  runPer.setValue(0.375);
  report.setDrawDownVal(drawVal);
  report.setDrawdownPer(drawPer);
  report.setRunUpVal(runVal);
  report.setRunUpPer(runPer);

  // The keys stand against the alphabet and one value starts with a blank, so a sorted map or a
  // trimmed value would change both the id and the config text checked below.
  const json::TextMap config = {{"slow", "26"}, {"fast", " 9"}};
  // The last two arguments come out as position and len of the record.
  const db::BackTestRun run = BackTestRunnable::summaryOf("bt", config, report, 1234, 567);
  // Parsed as ordered JSON because plain nlohmann::json sorts object keys, which would hide the
  // order of config.
  const nlohmann::ordered_json written = nlohmann::ordered_json::parse(json::writeRecord(run));
  // The id is the ident followed by _key=value for each entry in map order: bt, then _slow=26,
  // then _fast= 9 with its blank kept.
  const nlohmann::json expected = {{"id", "bt_slow=26_fast= 9"},
                                   {"ident", "bt"},
                                   {"done", true},
                                   {"path", ""},
                                   {"position", 1234},
                                   {"len", 567},
                                   {"profit", 1.5},
                                   {"fee", 2.5},
                                   {"pnl", 3.5},
                                   {"numLoss", 4},
                                   {"numWin", 5},
                                   {"totalTrade", 6},
                                   {"winLossTradeRatio", 7},
                                   {"maximumWinTrade", 8.5},
                                   {"maximumLossTrade", -9.5},
                                   {"grossProfit", 10.5},
                                   {"grossLoss", 11.5},
                                   {"netProfit", 12.5},
                                   {"avgProfit", 13.5},
                                   {"avgLoss", 14.5},
                                   {"profitFactor", 15.5},
                                   {"payoffRatio", 16.5},
                                   {"expectedPayoff", 17.5},
                                   {"maxLossStreak", 18},
                                   {"avgLossStreak", 19.5},
                                   {"maxWinStreak", 20},
                                   {"avgWinStreak", 21.5},
                                   {"avgHoldingHours", 22.5},
                                   {"avgHoldingWinningHours", 23.5},
                                   {"avgHoldingLosingHours", 24.5},
                                   {"winRate", 25.5},
                                   {"lossRate", 26.5},
                                   {"stdProfit", 27.5},
                                   {"stdLoss", 28.5},
                                   {"avgProfitability", 29.5},
                                   {"profitToDrawdownRatio", 30.5},
                                   {"expectancy", 31.5},
                                   {"winStreak", 32},
                                   {"lossStreak", 33},
                                   {"drawDownVal", 34.5},
                                   {"drawDownPer", 0.355},
                                   {"runUpVal", 36.5},
                                   {"runUpPer", 0.375}};
  // The parsed record is const, and nlohmann's const operator[] must not be given a missing key,
  // so presence is asserted before the value is read.
  for (const auto& [key, value] : expected.items()) {
    ASSERT_TRUE(written.contains(key)) << key;
    EXPECT_EQ(written[key], nlohmann::ordered_json(value)) << key;
  }
  EXPECT_EQ(written["config"].dump(), R"({"slow":"26","fast":" 9"})");  // the combination's order

  // A report without streaks, drawdowns or run-ups gives zeros.
  const nlohmann::json bare =
      nlohmann::json::parse(json::writeRecord(BackTestRunnable::summaryOf("bt", {}, dto::BackTestResult(), 0, 0)));
  // Compared with the number 0, so a null written for an unset object would fail.
  for (const char* key : {"winStreak", "lossStreak", "drawDownVal", "drawDownPer", "runUpVal", "runUpPer"}) {
    EXPECT_EQ(bare[key], 0) << key;
  }
}

}  // namespace
}  // namespace wren::quarry::web::service::backtest
