// One page of a back-test's 10,000 run summaries, sorted by profit, asked
// over HTTP on loopback, against the floor of the same store call in process.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "support/temp_folder.h"
#include "support/unused_controllers.h"
#include "web/api_routes.h"
#include "web/controller/back_test_controller.h"
#include "web/db/back_test_collection.h"
#include "web/http_server.h"
#include "web/stored_back_tests.h"

namespace {

namespace quarry = wren::quarry;
namespace web = wren::quarry::web;
using Clock = std::chrono::steady_clock;

// Times one HTTP request per iteration for a page of 30 runs and, with the benchmark's clock
// paused, the same query made straight on the collection. Both use the one Fixture that fixture()
// builds on first use: a collection in a temporary folder holding 10,000 runs under a single
// ident, and a server whose controller reads that collection. The paired samples end as
// percentiles and as the ratio of the two medians.
constexpr int kRuns = 10'000;
constexpr int kPageSize = 30;
const std::string kIdent = "rsi_csv_BTCUSDT_2024-01-01_2024-02-01_2024-03-05-14-07";

class NoSubmissions final : public web::controller::BackTestSubmitter {
 public:
  std::string consume(const web::dto::BackTestRequest&) override { throw std::logic_error("no submissions here"); }
};

struct Fixture {
  quarry::test_support::TempFolder folder{"quarry-bench-runs"};
  web::db::BackTestCollection collection{folder.store(), [](const std::string&) { return false; }};
  std::unique_ptr<web::controller::BackTestController> controller;
  quarry::test_support::UnusedControllers unused;
  std::unique_ptr<web::HttpServer> server;

  Fixture() {
    for (int i = 0; i < kRuns; ++i) {
      web::db::BackTestRun run;
      run.setIdent(kIdent);
      // Each run gets its own pair of settings: i = 4217 gives fast 17 and slow 42.
      run.setConfig(web::json::TextMap{{"fast", std::to_string(i % 100)}, {"slow", std::to_string(i / 100)}});
      run.setDone(true);
      // 10,007 is prime and larger than kRuns, so all remainders differ and the sort meets no
      // equal profits: i = 1 gives 7919 * 0.37 - 1800 = 1130.03, i = 2 gives 5831 * 0.37 - 1800 =
      // 357.47.
      run.setProfit(((i * 7919) % 10'007) * 0.37 - 1'800.0);
      run.setNumWin(i % 41);
      run.setNumLoss(i % 37);
      collection.saveBackTestRun(run);
    }
    controller = std::make_unique<web::controller::BackTestController>(
        std::make_shared<NoSubmissions>(), std::make_shared<web::StoredBackTests>(collection));
    server = web::startServer(0, web::ServerParts{web::apiRoutes({*controller, unused.exchange(), unused.online()})});
  }
};

Fixture& fixture() {
  // Never deleted, so the server is not torn down during static destruction. The benchmark calls
  // this before its loop, which keeps the 10,000 saves out of the timings.
  static Fixture* f = new Fixture();
  return *f;
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The least work an answer needs: the same store call, in process.
double floorCall(int page) {
  const auto start = Clock::now();
  benchmark::DoNotOptimize(fixture().collection.getBackTestRun(kIdent, "profit-", page, kPageSize));
  return secondsSince(start);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  // An even count yields the upper of the two middle values: 60 samples give index 30. The list
  // must not be empty, which the caller ensures by returning early.
  return values[values.size() / 2];
}

void BM_ListSortedRunPageOverHttp(benchmark::State& state) {
  Fixture& f = fixture();
  httplib::Client client("127.0.0.1", f.server->port());
  client.set_keep_alive(true);
  // Each request is paired with a floor call, so that both see the same load
  // of the machine.
  std::vector<double> latencies;
  std::vector<double> floors;
  int page = 0;
  for (auto _ : state) {
    // Pages go from 1 to 300 and then start over. 10,000 runs fill 333 pages of 30, so no page
    // asked for is short.
    const int p = 1 + page++ % 300;
    const std::string path = "/api/backtestrun?ident=" + kIdent + "&sortBy=profit-&page=" + std::to_string(p) +
                             "&pageSize=" + std::to_string(kPageSize);
    const auto start = Clock::now();
    const auto res = client.Get(path);
    latencies.push_back(secondsSince(start));
    state.PauseTiming();
    floors.push_back(floorCall(p));
    state.ResumeTiming();
    if (!res || res->status != 200) {
      state.SkipWithError("the run list was not answered");
      break;
    }
  }
  if (latencies.empty()) return;
  const double floor = median(floors);
  std::sort(latencies.begin(), latencies.end());
  const double p50 = latencies[latencies.size() / 2];
  state.counters["p50_ms"] = p50 * 1e3;
  // With 60 samples the index is 60 * 99 / 100 = 59, so p99 is the slowest request.
  state.counters["p99_ms"] = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)] * 1e3;
  state.counters["floor_ms"] = floor * 1e3;
  state.counters["floor_ratio"] = p50 / floor;
}
BENCHMARK(BM_ListSortedRunPageOverHttp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(60);

}  // namespace

BENCHMARK_MAIN();
