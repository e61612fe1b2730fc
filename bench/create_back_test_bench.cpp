// Registering a year of one-minute candles (525,600) with a strategy service
// over loopback, against the floor of encoding the same request and decoding
// it again (the peer's share), both in memory; encode_floor_ratio compares
// with the encoding alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "core/series/bar_series.h"
#include "grpc/service/back_test_messages.h"
#include "grpc/service/strategy_channel.h"
#include "grpc/service/strategy_stubs.h"
#include "support/fake_strategy_service.h"

namespace {

namespace quarry = wren::quarry;
namespace svc = wren::quarry::grpc::service;
using quarry::core::series::Bar;
using quarry::core::series::BarSeries;
using quarry::util::minutes;
using Clock = std::chrono::steady_clock;

constexpr int kMinutesPerYear = 525'600;

const svc::generated::CreateBackTestRequest& yearRequest() {
  static const auto request = [] {
    std::vector<Bar> bars;
    bars.reserve(kMinutesPerYear);
    const auto start = quarry::util::fromEpochMillis(1'704'067'200'000);  // 2024-01-01T00:00Z
    for (int i = 0; i < kMinutesPerYear; ++i) {
      const double open = 42'000 + (i % 1'000) * 0.25;
      bars.push_back(
          Bar::fromDoubles(minutes(1), start + minutes(i + 1), open, open + 12.5, open - 7.25, open + 3.75, 0));
    }
    quarry::domain::BackTestData data;
    data.setBarSeries(std::make_shared<const BarSeries>(std::move(bars)));
    data.setCoinInfo(std::make_shared<const quarry::domain::CoinInfo>("BTCUSDT", 2, 3, 1));
    data.setBotConfig(std::make_shared<const quarry::domain::BotConfig>(0, false, 50, 10'000, 0.0002, 0.0004));
    return svc::toCreateBackTestRequest(data);
  }();
  return request;
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The best seconds of `work` over seven runs: the least it takes, little
// moved by other load on the machine.
template <typename Work>
double bestSeconds(const Work& work) {
  double best = 1e9;
  for (int i = 0; i < 7; ++i) {
    const auto start = Clock::now();
    work();
    best = std::min(best, secondsSince(start));
  }
  return best;
}

// The least work the call needs: the request encoded, and decoded again as
// the peer must, both in memory.
double floorSeconds() {
  static const double floor = [] {
    std::string bytes;
    return bestSeconds([&] {
      yearRequest().SerializeToString(&bytes);
      svc::generated::CreateBackTestRequest decoded;
      decoded.ParseFromString(bytes);
      benchmark::DoNotOptimize(decoded);
    });
  }();
  return floor;
}

// The former floor, the encoding alone, kept to compare figures with.
double encodeFloorSeconds() {
  static const double floor = [] {
    std::string bytes;
    return bestSeconds([&] { yearRequest().SerializeToString(&bytes); });
  }();
  return floor;
}

void BM_SerializeYearRequest(benchmark::State& state) {
  yearRequest();
  std::string bytes;
  for (auto _ : state) {
    yearRequest().SerializeToString(&bytes);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_SerializeYearRequest)->Unit(benchmark::kMillisecond);

void BM_ParseYearRequest(benchmark::State& state) {
  const std::string bytes = yearRequest().SerializeAsString();
  for (auto _ : state) {
    svc::generated::CreateBackTestRequest r;
    r.ParseFromString(bytes);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ParseYearRequest)->Unit(benchmark::kMillisecond);

void BM_CreateBackTestOverLoopback(benchmark::State& state) {
  quarry::test_support::FakeStrategyService::Options options;
  options.keepRequestBodies = false;
  quarry::test_support::FakeStrategyService fake(options);
  const auto stub = svc::newBlockingStub(svc::openStrategyChannel(fake.address(), svc::ChannelProfile::BACK_TEST));
  const auto& request = yearRequest();
  stub.createBackTest(svc::generated::CreateBackTestRequest());  // connect first
  const double floor = floorSeconds();
  encodeFloorSeconds();

  double total = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    benchmark::DoNotOptimize(stub.createBackTest(request));
    total += secondsSince(start);
  }
  const double perCall = total / static_cast<double>(state.iterations());
  state.counters["floor_ratio"] = perCall / floor;
  state.counters["floor_ms"] = floor * 1e3;
  state.counters["encode_floor_ratio"] = perCall / encodeFloorSeconds();
  state.counters["MB"] = static_cast<double>(request.ByteSizeLong()) / 1e6;
}
BENCHMARK(BM_CreateBackTestOverLoopback)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
