// What a new user does after scripts/run, end to end: scripts/start-sample
// starts the sample strategy service and the real program (in a temporary
// working folder, with a temporary HOME for both), the README's example is
// submitted over HTTP, and its four runs read back with trades and a chart;
// Ctrl-C then stops the program in order and the sample service after it.
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/fake_strategy_service.h"
#include "support/temp_folder.h"

namespace wren::quarry::test_support {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Letters, digits and - _ . ~ stay as they are; any other byte becomes % and two uppercase hex
// digits. The ident comes out of a server answer and goes into a query string, where a space or an
// & would otherwise end or split the parameter. Text in UTF-8 is encoded byte by byte.
std::string percentEncoded(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The bytes are taken as unsigned: a negative char would be undefined for std::isalnum and would
  // give c >> 4 a negative index into hex.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // The high four bits give the first digit and the low four the second: '/' is 0x2F, so
      // hex[2] and hex[15] make "%2F".
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Failures are thrown, since gtest's ASSERT macros work only in functions returning void. An
// exception that leaves the test body is reported as a failure of that test.
json getJson(httplib::Client& http, const std::string& path) {
  const auto answer = http.Get(path);
  // An empty result means no HTTP answer came at all, so this has to be ruled out before the
  // status is read through it.
  if (!answer) throw std::runtime_error("No answer to GET " + path);
  if (answer->status != 200) {
    throw std::runtime_error("GET " + path + " answered " + std::to_string(answer->status) + ": " + answer->body);
  }
  return json::parse(answer->body);
}

// The back-test of `ident` from the list, once it no longer waits or runs.
json settledBackTest(httplib::Client& http, const std::string& ident, std::chrono::seconds timeout) {
  // The steady clock keeps the timeout right even if the system time is changed during the wait.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    // The list is fetched anew on each round. The temporary lives until the loop ends, and
    // returning backTest copies the entry out of it.
    for (const json& backTest : getJson(http, "/api/backtest?page=1&pageSize=50")) {
      // A back-test that is not listed yet is no error; the next round looks again.
      if (backTest.value("ident", "") != ident) continue;
      const std::string status = backTest.value("status", "");
      // Any other status ends the wait, a failed one included, so the caller still has to check
      // for FINISHED.
      if (status != "WAITING" && status != "RUNNING") return backTest;
    }
    // The deadline is checked after the look at the list, so even a zero timeout asks once.
    if (std::chrono::steady_clock::now() >= deadline) throw std::runtime_error("Back-test " + ident + " did not end");
    std::this_thread::sleep_for(200ms);
  }
}

TEST(SampleRunTest, ReadmeExampleFinishesWithFourRunsWithTradesAndAChart) {
  const TempFolder home("quarry-sample-run");
  // The child is started inside this folder, so it has to exist first.
  std::filesystem::create_directories(home.path() / "work");
  const std::string sampleAddress = unusedLoopbackAddress();
  // The address has the form host:port; what follows the last colon is the port, handed on as
  // text.
  const std::string samplePort = sampleAddress.substr(sampleAddress.rfind(':') + 1);
  ChildProcess::Options options;
  options.command = {QUARRY_SOURCE_DIR "/scripts/start-sample", QUARRY_BUILD_DIR, QUARRY_PROGRAM};
  options.workingFolder = home.path() / "work";
  options.environment = {{"HOME", home.path().string()}, {"QUARRY_SAMPLE_PORT", samplePort}};
  options.outputFile = home.path() / "run.txt";
  // Declared after home, so it is destroyed before the temporary folder that it works in.
  ChildProcess run(options);

  ASSERT_TRUE(run.awaitOutput("Open http://localhost:8080", 60s)) << run.output();
  // The printed line alone does not prove that the port accepts connections, so that is awaited
  // separately before the first request.
  ASSERT_TRUE(awaitListening(8080, 60s)) << run.output();
  // The sample data is expected below HOME, which is the temporary folder here, so the user's own
  // files are not involved.
  const std::string data = home.file(".quillharbor/data/samples");
  const std::string printed = run.output();
  EXPECT_NE(printed.find(data + "/sample-5m.csv"), std::string::npos) << printed;
  EXPECT_NE(printed.find("localhost:" + samplePort), std::string::npos) << printed;

  // The README's example, as the form sends it.
  const json request = {{"starDateStr", "2024-01-01"},
                        {"endDateStr", "2024-03-31"},
                        {"exchange", "local"},
                        {"coin", "SAMPLEUSDT"},
                        {"botOrderType", "MARKET"},
                        {"makerFee", "0.0002"},
                        {"takerFee", "0.0004"},
                        {"mainInterval", data + "/sample-5m.csv"},
                        {"preFetchBar", "40"},
                        {"initBalance", "1000"},
                        {"numberWorker", "1"},
                        {"botPath", "localhost:" + samplePort},
                        {"botName", "my first bot"},
                        {"indicatorParam", {{"fast", "5,10"}, {"slow", "20,40"}}},
                        {"otherIntervals", {data + "/sample-1h.csv"}},
                        {"btcDomIntervals", json::array()}};
  httplib::Client http("127.0.0.1", 8080);
  http.set_read_timeout(60, 0);
  // The request travels as one multipart form field that holds the JSON as text; the two empty
  // strings are its file name and content type.
  const auto submitted =
      http.Post("/api/backtest", httplib::MultipartFormDataItems{{"backTestRequest", request.dump(), "", ""}});
  ASSERT_TRUE(submitted) << run.output();
  ASSERT_EQ(submitted->status, 200) << submitted->body;
  const std::string ident = json::parse(submitted->body).at("ident");

  const json backTest = settledBackTest(http, ident, 180s);
  ASSERT_EQ(backTest.value("status", ""), "FINISHED") << backTest.dump() << "\n" << run.output();

  const json runs =
      getJson(http, "/api/backtestrun?ident=" + percentEncoded(ident) + "&sortBy=pnl-&page=1&pageSize=30");
  // Two fast values times two slow values make four combinations, and a page of 30 holds them all.
  EXPECT_EQ(runs.at("totalBackTestRun"), 4);
  ASSERT_EQ(runs.at("backTestRuns").size(), 4u) << runs.dump();
  for (const json& summary : runs.at("backTestRuns")) {
    // The position and len of a run's summary are the key to its full result, so they are passed
    // back exactly as the list gave them.
    const json result = getJson(http, "/api/backtestresult?ident=" + percentEncoded(ident) +
                                          "&position=" + std::to_string(summary.at("position").get<int64_t>()) +
                                          "&len=" + std::to_string(summary.at("len").get<int64_t>()));
    const std::string config = summary.at("config").dump();
    EXPECT_FALSE(result.at("tradePointDtos").empty()) << config;
    // This must be an ASSERT, because the next line indexes the first chart.
    ASSERT_EQ(result.at("chartDtos").size(), 1u) << config;
    EXPECT_EQ(result.at("chartDtos")[0].at("plotList").size(), 2u) << config;
  }

  // Ctrl-C in the terminal: the whole group gets SIGINT.
  run.signalGroup(SIGINT);
  // Only an exit within the time is required here; the exit code itself is not checked.
  EXPECT_TRUE(run.waitForExit(60s).has_value()) << run.output();
  const std::string output = run.output();
  const size_t shutdown = output.find("Shutdown done");
  const size_t stopped = output.find("Sample strategy service stopped");
  // Both texts must be found before their offsets are compared: npos is the largest size_t, so a
  // missing second message would otherwise pass as the later one.
  EXPECT_NE(shutdown, std::string::npos) << output;
  EXPECT_NE(stopped, std::string::npos) << output;
  EXPECT_LT(shutdown, stopped) << "the sample service stopped before the program";
  // With no waiting time the port has to be free already, as the script has exited by now.
  EXPECT_FALSE(awaitListening(std::stoi(samplePort), 0ms));
}

}  // namespace
}  // namespace wren::quarry::test_support
