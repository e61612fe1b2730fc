// Reading a back-test request with many strategy parameters (50,000 and
// 100,000 keys, inside the 16 MiB body limit), against the floor: parsing
// the same body and copying each key and value out, which any reader does.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include <simdjson.h>

#include "web/dto/back_test_request.h"
#include "web/json/json.h"

namespace {

using namespace wren::quarry;
using Clock = std::chrono::steady_clock;

// Times readRecord on a generated JSON body against a plain parse that copies out each key and
// value, both on the same text in each iteration. The body is built once per key count, with a
// comma before each entry but the first: two keys give "len0":"5,10,20","len1":"5,10,20" inside
// indicatorParam. The counters report the mean of each side and their ratio.
std::string bodyWith(int keys) {
  std::string body = R"({"botName":"rsi","indicatorParam":{)";
  for (int i = 0; i < keys; ++i) body += (i ? ",\"len" : "\"len") + std::to_string(i) + "\":\"5,10,20\"";
  return body + "}}";
}

void BM_ReadRequestWithManyParameters(benchmark::State& state) {
  const std::string body = bodyWith(static_cast<int>(state.range(0)));
  double readNanos = 0, floorNanos = 0;
  for (auto _ : state) {
    auto begin = Clock::now();
    size_t copied = 0;
    web::json::parse(body, "floor", [&](web::json::Value root) {
      simdjson::dom::object params;
      // A missing or non-object indicatorParam ends the callback with nothing copied.
      if (root["indicatorParam"].get(params) != simdjson::SUCCESS) return;
      for (const auto item : params) {
        std::string key(item.key);
        std::string_view text;
        if (item.value.get(text) != simdjson::SUCCESS) return;
        std::string value(text);
        // The total keeps the copies in use. For 50,000 keys it comes to 738,890 bytes: 388,890 of
        // keys and 350,000 of values.
        copied += key.size() + value.size();
      }
    });
    benchmark::DoNotOptimize(copied);
    floorNanos += std::chrono::duration<double, std::nano>(Clock::now() - begin).count();
    begin = Clock::now();
    const auto request = web::json::readRecord<web::dto::BackTestRequest>(body);
    readNanos += std::chrono::duration<double, std::nano>(Clock::now() - begin).count();
    benchmark::DoNotOptimize(request.getIndicatorParam()->size());
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ms_per_read"] = readNanos / n / 1e6;
  state.counters["floor_ms"] = floorNanos / n / 1e6;
  state.counters["floor_ratio"] = readNanos / floorNanos;
}
// The second size is double the first, so a reader whose cost grows linearly should take about
// twice as long.
BENCHMARK(BM_ReadRequestWithManyParameters)->Arg(50'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
