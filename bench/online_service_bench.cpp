// An online run over 10,000 streamed candles, each step asking the strategy
// for its signal (which never opens a trade), against the floor: a bare
// GetSignal round trip on the same signal channel, 10,000 times.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/online/exchange_grpc_connector.h"
#include "core/online/online_grpc_client.h"
#include "core/online/online_service.h"
#include "support/bar_factory.h"
#include "support/fake_strategy_service.h"

namespace {

using namespace wren::quarry;
using Clock = std::chrono::steady_clock;
namespace pb = wren::quarry::grpc::service::generated;

// Plays 10,000 candles from a fake strategy service through an OnlineService and compares the time
// with as many bare signal calls. Each iteration creates a new client, connector and service under
// a fresh online id, while the fake service is shared by all iterations. The order matters:
// connect, time the floor, queue the candles and the end of the stream, then start the run and
// wait for it to finish.
constexpr int kCandles = 10'000;

pb::Candle candleAt(int k) {
  pb::Candle c;
  c.set_symbol("BTCUSDT");
  c.set_duration(1);
  // Candle 0 covers base + 1 minute to base + 2 minutes, and each later one starts where the one
  // before it ended. The start is derived from the end time, so the end must be set first.
  c.set_endtime(test_support::kBaseMillis + (k + 2) * test_support::kMinuteMillis);
  c.set_starttime(c.endtime() - test_support::kMinuteMillis);
  c.set_open(42000);
  c.set_high(42010);
  c.set_low(41990);
  // The close cycles through 42000 to 42006, inside the fixed low of 41990 and high of 42010.
  c.set_close(42000 + k % 7);
  c.set_volume(5);
  return c;
}

void BM_OnlineCandles(benchmark::State& state) {
  test_support::FakeStrategyService fake(test_support::FakeStrategyService::Options{false, true});
  const auto coin = std::make_shared<const domain::CoinInfo>("BTCUSDT", 2, 3, 1);
  const auto config = std::make_shared<const domain::BotConfig>(0, false, 0, 1000, 0.0002, 0.0004);
  double runNanos = 0, floorNanos = 0;
  int run = 0;
  for (auto _ : state) {
    // A new id per iteration keeps the queued candles and the end mark of one run apart from those
    // of the next.
    const std::string onlineId = "bench-" + std::to_string(++run);
    auto client = std::make_shared<core::online::OnlineGrpcClient>(fake.address(), onlineId);
    auto connector = std::make_shared<core::online::ExchangeGrpcConnector>(fake.address());
    client->getSignal(0);  // both channels connected before timing
    connector->getOrderStatus("BTCUSDT", "warm-up");

    // The floor: the round trip every candle pays at least once.
    auto begin = Clock::now();
    for (int k = 0; k < kCandles; ++k) benchmark::DoNotOptimize(client->getSignal(k));
    floorNanos += std::chrono::duration<double, std::nano>(Clock::now() - begin).count();

    std::vector<core::series::Bar> bars = {
        test_support::makeBar(test_support::kBaseMillis, util::minutes(1), 42000, 42010, 41990, 42000)};
    // The bot gets the same client that the floor loop used, so both measure calls over one
    // connection.
    auto service = std::make_shared<core::online::OnlineService>(
        core::bot::Params{}, std::make_shared<core::series::BarSeries>(std::move(bars)), core::online::LiveSeriesMap{},
        core::online::LiveSeriesMap{}, coin, config, std::make_shared<core::online::OnlineBot>(client), connector);
    // Queued before the clock starts, so producing the candles is not timed. The stream is also
    // ended in advance; otherwise awaitEnd() would have nothing to finish on.
    for (int k = 0; k < kCandles; ++k) fake.pushCandle(onlineId, candleAt(k));
    fake.endStream(onlineId);

    begin = Clock::now();
    auto stream = service->run(onlineId);
    // Gives up this function's reference while the run may still be going, so the run cannot
    // depend on the caller keeping the service.
    service.reset();
    stream->awaitEnd();
    runNanos += std::chrono::duration<double, std::nano>(Clock::now() - begin).count();
  }
  const double candles = static_cast<double>(state.iterations()) * kCandles;
  state.counters["us_per_candle"] = runNanos / candles / 1000;
  state.counters["floor_us_per_signal"] = floorNanos / candles / 1000;
  state.counters["floor_ratio"] = runNanos / floorNanos;
  state.SetItemsProcessed(state.iterations() * kCandles);
}
BENCHMARK(BM_OnlineCandles)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
