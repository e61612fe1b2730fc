#include "web/controller/run_export.h"

#include <gtest/gtest.h>

#include <sstream>

namespace wren::quarry::web::controller {
namespace {

using Json = nlohmann::ordered_json;

TEST(RunExport, HeaderHasTheThirtyFourColumns) {
  const std::string& header = runExportHeader();
  EXPECT_EQ(header,
            "config,pnl,fee,total,numLoose,numWin,winStreak,loseStreak,drawDownVal,drawDownPer,runUpVal,runUpPer,"
            "grossProfit,grossLoss,netProfit,avgProfit,avgLoss,profitFactor,payoffRatio,expectedPayoff,maxLossStreak,"
            "avgLossStreak,maxWinStreak,avgWinStreak,avgHoldingHours,avgHoldingWinningHours,avgHoldingLosingHours,"
            "winRate,lossRate,stdProfit,stdLoss,avgProfitability,profitToDrawdownRatio,expectancy");
  EXPECT_EQ(std::count(header.begin(), header.end(), ',') + 1, 34);
}

TEST(RunExport, WritesOneLinePerRunWithTheRenamedColumns) {
  Json run = {{"id", "x_b=x_a=1"}, {"config", {{"b", "x"}, {"a", "1"}}},
              {"profit", 100.0},   {"fee", 0.0001},
              {"pnl", 99.9999},    {"numLoss", 3},
              {"numWin", 4},       {"winStreak", 2},
              {"lossStreak", 1},   {"drawDownVal", 12345678.0},
              {"drawDownPer", 0.25}, {"runUpVal", 0},
              {"maxLossStreak", 5}, {"maxWinStreak", 6},
              {"profitToDrawdownRatio", "NaN"}, {"expectancy", "-Infinity"}};
  const std::string csv = runSummariesCsv({run, Json::object()});
  std::istringstream lines(csv);
  std::string header, first, second, extra;
  std::getline(lines, header);
  std::getline(lines, first);
  std::getline(lines, second);
  EXPECT_FALSE(std::getline(lines, extra));
  EXPECT_EQ(csv.back(), '\n');
  EXPECT_EQ(first,
            "b=x;a=1,100.0,1.0E-4,99.9999,3,4,2,1,1.2345678E7,0.25,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,5,0.0,6,"
            "0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,NaN,-Infinity");
  EXPECT_EQ(std::count(second.begin(), second.end(), ','), 33);
  EXPECT_EQ(second.substr(0, 11), ",0.0,0.0,0.");
}

}  // namespace
}  // namespace wren::quarry::web::controller
