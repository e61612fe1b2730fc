// Resident memory of the program after waves of 20 back-tests, each over a
// year of five-minute CSV bars with 8 combinations on its own pool of 4
// threads (every back-test keeps its pool), against the fake strategy
// service. Set as the program sets its allocator at start (util/allocator.h);
// with BENCH_DEFAULT_ALLOCATOR set in the environment, as glibc has it.
// Counters: resident_MB_after_wave_N. Floor: resident memory before the
// first wave (floor_ratio: after the last wave over it).
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "core/backtest/back_test_data_service.h"
#include "core/backtest/back_test_grpc_client.h"
#include "support/fake_strategy_service.h"
#include "support/manual_clock.h"
#include "support/temp_folder.h"
#include "util/allocator.h"
#include "web/db/back_test_collection.h"
#include "web/service/backtest/back_test_worker.h"
#include "year_of_bars.h"

namespace {

namespace quarry = wren::quarry;
using quarry::web::service::backtest::BackTestWorker;

constexpr int kWaves = 4;
constexpr int kPerWave = 20;
constexpr int kCombinations = 8;
// The pools are not shut down until the waves are over, so threads add up: 20 * 4 = 80 after the
// first wave and 320 after the fourth.
constexpr int kThreadsPerBackTest = 4;

// The kernel gives statm in pages, total size first and resident second, so the first number is
// read only to reach the second. A MB is 1e6 bytes here: 25,600 pages of 4,096 bytes are about
// 104.9 MB. If the file cannot be read the result is 0.
double residentMB() {
  std::ifstream in("/proc/self/statm");
  size_t pages = 0, resident = 0;
  in >> pages >> resident;
  return static_cast<double>(resident * static_cast<size_t>(sysconf(_SC_PAGESIZE))) / 1e6;
}

std::string writeYearCsv(const quarry::test_support::TempFolder& folder) {
  const std::string path = folder.file("year.csv");
  std::ofstream out(path);
  out << "openTime,open,high,low,close,volume,endTime\n";
  for (int i = 0; i < quarry::bench::kYearBars; ++i) {
    const double mid = quarry::bench::yearOpenOf(i);
    // The LL suffix makes the product 64 bits wide; as a 32-bit int it would overflow from bar
    // 7,159 on.
    const int64_t open = quarry::bench::kYearStart + i * 300'000LL;
    out << open << ',' << mid << ',' << mid + 30 << ',' << mid - 30 << ',' << mid + 5 << ",1," << open + 300'000
        << '\n';
  }
  return path;
}

quarry::web::dto::BackTestRequest request(const std::string& csv) {
  quarry::web::dto::BackTestRequest r;
  r.setBotName("waves");
  r.setBotPath("unused:1");
  r.setExchange("local_csv");
  r.setCoin("BTCUSDT");
  r.setStarDateStr("2024-01-01");
  r.setEndDateStr("2025-01-01");
  r.setMainInterval(csv);
  r.setInitBalance(1'000'000);
  r.setPreFetchBar(50);
  r.setNumberWorker(kThreadsPerBackTest);
  std::string values;
  // Gives "1,2,...,8", one combination per value, with the comma only between values.
  for (int i = 1; i <= kCombinations; ++i) values += (i > 1 ? "," : "") + std::to_string(i);
  r.setIndicatorParam(quarry::web::json::TextMap{{"p", values}});
  return r;
}

void BM_ResidentMemoryAfterWaves(benchmark::State& state) {
  // Only the variable's presence counts, so even an empty value selects glibc's defaults.
  const bool programAllocator = std::getenv("BENCH_DEFAULT_ALLOCATOR") == nullptr;
  // Comes before the service, the pools and the worker are made, so that their threads and memory
  // already fall under these settings.
  if (programAllocator) quarry::util::configureAllocator();
  quarry::test_support::TempFolder files{"quarry-bench-waves"};
  const std::string csv = writeYearCsv(files);
  quarry::test_support::FakeStrategyService fake{{.keepRequestBodies = false, .acceptIdlePings = true}};
  fake.setDefaultTimeTravelAnswer(quarry::bench::yearAnswer());
  quarry::util::ThreadPool resampling{2};
  quarry::core::backtest::BackTestDataService dataService{quarry::core::backtest::makeDefaultMarketData(files.store()),
                                                          resampling};
  quarry::test_support::ManualClock clock;
  quarry::test_support::TempFolder home{"quarry-bench-waves-home"};
  quarry::web::db::BackTestCollection store(home.store(), [](const std::string&) { return false; });
  quarry::web::service::backtest::BackTestWorkerOptions options;
  options.clock = &clock;
  options.saverPeriod = std::chrono::hours(1);
  options.dataService = &dataService;
  options.clientFactory = [&fake](const std::string&) {
    return std::make_shared<const quarry::core::backtest::BackTestGrpcClient>(fake.address());
  };
  for (auto _ : state) {
    // One worker serves all the waves; a new one per wave would drop the pools whose memory is
    // being measured.
    BackTestWorker worker(store, options);
    worker.startQueueThread();
    // Taken with the fake service, its prepared answer and the idle worker already in memory. The
    // floor therefore includes them, and growth over it comes from the back-tests.
    const double before = residentMB();
    double last = before;
    for (int wave = 1; wave <= kWaves; ++wave) {
      std::vector<BackTestWorker::BackTestPtr> backTests;
      for (int i = 0; i < kPerWave; ++i) {
        backTests.push_back(worker.consume(request(csv)));
        clock.advance(quarry::util::minutes(1));  // a new ident each
      }
      worker.awaitPrepared(std::chrono::minutes(30));
      // The pools must stay alive, so the end of a wave cannot be awaited by terminating them.
      // Each back-test is polled until its 8 runs are counted.
      for (const auto& backTest : backTests) {
        while (backTest->getTotalBackTestRunDone() < kCombinations) {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
      }
      // Read while backTests still holds this wave's 20 handles; they are released when the loop
      // body ends.
      last = residentMB();
      state.counters["resident_MB_after_wave_" + std::to_string(wave)] = last;
    }
    state.counters["resident_MB_before"] = before;
    state.counters["floor_ratio"] = last / before;
    state.counters["arenas_capped"] = programAllocator ? 1 : 0;
    // Stopped only after the counters are taken, since ending the threads earlier would change the
    // memory they report.
    for (const auto& [ident, pool] : worker.pools()) {
      pool->shutdown();
      pool->awaitTermination(std::chrono::minutes(1));
    }
  }
}
// Real time, because the main thread mostly sleeps while the pools work. A second iteration would
// start on memory left by the first and so raise its own floor.
BENCHMARK(BM_ResidentMemoryAfterWaves)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
