// The README's example without the program: the sample data prepared as a
// CSV back-test, registered with the sample strategy service and every
// combination run to its trades and charts.
#include <gtest/gtest.h>

#include "core/backtest/back_test_data_service.h"
#include "core/backtest/back_test_grpc_bot.h"
#include "core/backtest/back_test_grpc_client.h"
#include "core/backtest/back_test_service.h"
#include "samples/moving_average_crossover.h"
#include "samples/sample_data.h"
#include "strategy_server/back_test_service.h"
#include "strategy_server/strategy_server.h"
#include "support/manual_clock.h"
#include "support/temp_folder.h"

namespace wren::quarry::samples {
namespace {

using core::backtest::BackTestDataService;
using core::backtest::BackTestGrpcBot;
using core::backtest::BackTestGrpcClient;

TEST(SampleBackTestTest, EveryCombinationOfTheExampleTradesAndDrawsBothAverages) {
  const test_support::TempFolder folder("quarry-sample-back-test");
  writeSampleData(util::FileStore(folder.path() / "samples"));
  strategy_server::BackTestDesk desk(std::make_shared<MovingAverageCrossover>());
  strategy_server::BackTestService service(desk, "no online runs");
  strategy_server::StrategyServer server(service, strategy_server::ServerOptions());

  test_support::ManualClock clock;
  util::ThreadPool pool(2);
  BackTestDataService dataService(core::backtest::makeDefaultMarketData(util::FileStore(folder.path() / "data")), pool,
                                  clock);
  // As the form sends it: market entries, close mode on, 40 warm-up bars.
  const auto data = dataService.BackTestDataFrom(
      "2024-01-01", "2024-03-31", "SAMPLEUSDT", folder.file("samples/sample-5m.csv"), "local",
      {folder.file("samples/sample-1h.csv")}, domain::BotConfig(0, true, 40, 1000, 0.0002, 0.0004));
  const auto client = std::make_shared<const BackTestGrpcClient>(server.address());
  const std::string id = client->createBackTest(*data);

  for (const char* fast : {"5", "10"}) {
    for (const char* slow : {"20", "40"}) {
      SCOPED_TRACE(std::string("fast=") + fast + " slow=" + slow);
      core::backtest::BackTestService run({{"fast", fast}, {"slow", slow}}, data->getBarSeries(),
                                          data->getOtherBarSeries(), data->getBtcDomBarSeries(), data->getCoinInfo(),
                                          data->getBotConfig(), std::make_shared<BackTestGrpcBot>(client, id));
      const auto summary = run.runTest();
      // Months of a wandering price cross the averages many times.
      EXPECT_GT(summary.getTotalTrade(), 20);
      EXPECT_GT(summary.getNumWin(), 0);
      EXPECT_GT(summary.getNumLoss(), 0);
      ASSERT_TRUE(summary.getCharts().has_value());
      ASSERT_EQ(summary.getCharts()->size(), 1u);
      EXPECT_EQ(summary.getCharts()->front().getPlotList().size(), 2u);
    }
  }
}

}  // namespace
}  // namespace wren::quarry::samples
