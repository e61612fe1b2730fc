// One run's report (GET /api/backtestresult) over HTTP on loopback, asked the
// way a browser asks (Accept-Encoding: gzip, deflate, br), for a run of a
// year of five-minute bars and of a year of one-minute bars (and, as the
// README's sample run, of three months of five-minute bars). The report is
// shaped like a strategy's: every bar's candle, two plotted averages with a
// value per bar, a trade about every 25 bars and the daily balance.
// Floor: the same store call in process (the piece and the candle file
// decoded, the plots read). Counters:
//   floor_ratio   answer time over the floor
//   memory_ratio  the peak of resident memory while one answer is made and
//                 sent (sampled each millisecond), above what stood before
//                 it, over the answer's size
//   kept_MB       resident memory the answer leaves behind once sent
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_folder.h"
#include "util/allocator.h"
#include "web/api_routes.h"
#include "web/controller/back_test_controller.h"
#include "web/db/back_test_collection.h"
#include "web/http_server.h"
#include "web/stored_back_tests.h"
#include "year_of_bars.h"

namespace {

namespace quarry = wren::quarry;
namespace web = wren::quarry::web;
using quarry::bench::median;
using quarry::bench::secondsSince;
using Clock = quarry::bench::BenchClock;

constexpr int64_t kYearStart = quarry::bench::kYearStart;
constexpr int64_t kDay = 86'400'000;
constexpr const char* kBrowserEncodings = "gzip, deflate, br";

class NoSubmissions final : public web::controller::BackTestSubmitter {
 public:
  std::string consume(const web::dto::BackTestRequest&) override { throw std::logic_error("no submissions here"); }
};

// Resident memory as the kernel counts it, in bytes.
size_t residentBytes() {
  std::ifstream in("/proc/self/statm");
  size_t pages = 0, resident = 0;
  in >> pages >> resident;
  return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// The highest resident memory seen while it lives, sampled every
// millisecond (the kernel's own peak misses memory given back by madvise).
class PeakSampler {
 public:
  PeakSampler()
      : thread_([this] {
          while (!done_) {
            peak_ = std::max(peak_.load(), residentBytes());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }) {}
  size_t stop() {
    done_ = true;
    thread_.join();
    return std::max(peak_.load(), residentBytes());
  }

 private:
  std::atomic<bool> done_{false};
  std::atomic<size_t> peak_{0};
  std::thread thread_;
};

float averageOf(int i, int length) { return static_cast<float>(42'000 + 200 * std::sin((i - length / 2) / 300.0)); }

web::dto::BackTestResult yearResult(int bars, int64_t step, std::vector<web::dto::CandleDto>& candles) {
  candles.reserve(static_cast<size_t>(bars));
  web::dto::PlotDto fast, slow;
  fast.setName("fast");
  fast.setColor("#2962FF");
  fast.setStyle("line");
  fast.setPricePrecision(2);
  slow = fast;
  slow.setName("slow");
  slow.setColor("#FF6D00");
  std::vector<double> fastValues, slowValues;
  std::vector<web::dto::TradePointDto> trades;
  for (int i = 0; i < bars; ++i) {
    const int64_t begin = kYearStart + i * step;
    const double open = 42'000 + 200 * std::sin(i / 300.0) + (i % 7) * 0.25;
    const double close = open + ((i % 3) - 1) * 1.5;
    candles.emplace_back(begin, begin + step, open, close, std::max(open, close) + 3.75, std::min(open, close) - 2.5);
    fastValues.push_back(averageOf(i, 10));
    slowValues.push_back(averageOf(i, 40));
    if (i % 25 == 0) {
      const bool entry = i % 50 == 0;
      trades.emplace_back(begin, std::to_string(static_cast<int>(close)) + ".50", entry ? "entry" : "exit",
                          (i / 50) % 2 == 0 ? "buy" : "sell", entry ? 0 : (i % 11) * 3.5 - 15, 0.84, 0.01,
                          entry ? "fast=10,slow=40" : "");
    }
  }
  fast.setValues(std::move(fastValues));
  slow.setValues(std::move(slowValues));
  web::dto::ChartDto chart;
  chart.setOverlay(true);
  chart.setName("averages");
  chart.setPlotList({fast, slow});
  std::vector<web::dto::BalanceDto> balance;
  for (int64_t day = kYearStart; day < kYearStart + bars * step; day += kDay) {
    web::dto::BalanceDto point;
    point.setTime(day);
    point.setValue(1'000'000 + static_cast<double>(balance.size()) * 12.5);
    balance.push_back(point);
  }
  web::dto::BackTestResult result;
  result.setProfit(4'512.25);
  result.setTotalTrade(static_cast<int32_t>(trades.size() / 2));
  result.setChartDtos({chart});
  result.setTradePointDtos(std::move(trades));
  result.setBalanceDtos(std::move(balance));
  return result;
}

struct Fixture {
  quarry::test_support::TempFolder folder{"quarry-bench-result"};
  web::db::BackTestCollection collection{folder.store(), [](const std::string&) { return false; }};
  std::unique_ptr<web::controller::BackTestController> controller;
  std::unique_ptr<web::HttpServer> server;
  std::string ident;
  web::db::BackTestCollection::ResultPiece piece;

  Fixture(int bars, int64_t step, std::string name) : ident(std::move(name)) {
    // As the program does at its start.
    quarry::util::configureAllocator();
    {
      std::vector<web::dto::CandleDto> candles;
      web::dto::BackTestResult result = yearResult(bars, step, candles);
      collection.saveCandles(ident, candles);
      piece = collection.saveBackTestResult(ident, result);
    }
    malloc_trim(0);
    controller = std::make_unique<web::controller::BackTestController>(
        std::make_shared<NoSubmissions>(), std::make_shared<web::StoredBackTests>(collection));
    web::Controllers controllers;
    controllers.backTests = controller.get();
    server = web::startServer(0, web::ServerParts{web::apiRoutes(controllers)});
  }

  std::string path() const {
    return "/api/backtestresult?ident=" + ident + "&position=" + std::to_string(piece.position) +
           "&len=" + std::to_string(piece.length);
  }
};

// As the README's sample run: three months of five-minute bars.
Fixture& fiveMinuteQuarter() {
  static Fixture* f = new Fixture(quarry::bench::kYearBars / 4, 300'000, "bench_local_SAMPLEUSDT_quarter");
  return *f;
}
Fixture& fiveMinuteYear() {
  static Fixture* f = new Fixture(quarry::bench::kYearBars, 300'000, "bench_local_SAMPLEUSDT_5m");
  return *f;
}
Fixture& oneMinuteYear() {
  static Fixture* f = new Fixture(5 * quarry::bench::kYearBars, 60'000, "bench_local_SAMPLEUSDT_1m");
  return *f;
}

void runResultOverHttp(benchmark::State& state, Fixture& f) {
  httplib::Client client("127.0.0.1", f.server->port());
  client.set_keep_alive(true);
  client.set_read_timeout(600, 0);
  const httplib::Headers browser{{"Accept-Encoding", kBrowserEncodings}};
  std::vector<double> answers, floors, memoryRatios, kept;
  size_t answerBytes = 0;
  std::string encoding;
  for (auto _ : state) {
    // Paired with a floor call, so that both see the same load of the machine.
    state.PauseTiming();
    auto start = Clock::now();
    benchmark::DoNotOptimize(f.collection.getBackTestResult(f.ident, f.piece.position, f.piece.length));
    floors.push_back(secondsSince(start));
    malloc_trim(0);
    const size_t before = residentBytes();
    PeakSampler sampler;
    state.ResumeTiming();

    size_t received = 0;
    start = Clock::now();
    const auto res = client.Get(f.path(), browser, [&](const char*, size_t n) {
      received += n;
      return true;
    });
    answers.push_back(secondsSince(start));
    state.PauseTiming();
    if (!res || res->status != 200) {
      state.SkipWithError("the result was not answered");
      break;
    }
    answerBytes = received;
    encoding = res->get_header_value("Content-Encoding");
    // The server lets go of the response once it is sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const size_t peak = sampler.stop();
    memoryRatios.push_back(static_cast<double>(peak - std::min(peak, before)) / static_cast<double>(received));
    kept.push_back((static_cast<double>(residentBytes()) - static_cast<double>(before)) / 1e6);
    state.ResumeTiming();
  }
  if (answers.empty()) return;
  state.counters["answer_ms"] = median(answers) * 1e3;
  state.counters["floor_ms"] = median(floors) * 1e3;
  state.counters["floor_ratio"] = median(answers) / median(floors);
  state.counters["memory_ratio"] = median(memoryRatios);
  state.counters["kept_MB"] = median(kept);
  // Decoded by the client when the server encoded it (then "encoded" is 1).
  state.counters["answer_MB"] = static_cast<double>(answerBytes) / 1e6;
  state.counters["encoded"] = encoding.empty() ? 0 : 1;
}

void BM_FiveMinuteQuarterResultOverHttp(benchmark::State& state) { runResultOverHttp(state, fiveMinuteQuarter()); }
BENCHMARK(BM_FiveMinuteQuarterResultOverHttp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_FiveMinuteYearResultOverHttp(benchmark::State& state) { runResultOverHttp(state, fiveMinuteYear()); }
BENCHMARK(BM_FiveMinuteYearResultOverHttp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_OneMinuteYearResultOverHttp(benchmark::State& state) { runResultOverHttp(state, oneMinuteYear()); }
BENCHMARK(BM_OneMinuteYearResultOverHttp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
