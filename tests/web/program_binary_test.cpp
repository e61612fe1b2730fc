// The real program in a temporary working folder and HOME: its logging
// configuration, its API routes, its start on a taken port, and its orderly
// end on SIGTERM.
// It listens on its fixed port 8080: these tests hold the port8080 lock.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/fake_strategy_service.h"
#include "support/gate.h"
#include "support/raw_connection.h"
#include "support/temp_folder.h"

namespace wren::quarry::test_support {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are, so two reads can be compared exactly. A file that
// cannot be opened gives an empty text, not an error.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Joins the files in whatever order the folder lists them, so the result is good for searching but
// not for checking the order of lines. Without a logs folder it is empty.
std::string logFiles(const fs::path& folder) {
  std::string all;
  if (!fs::exists(folder / "logs")) return all;
  for (const auto& entry : fs::directory_iterator(folder / "logs")) all += readFile(entry.path());
  return all;
}

// Each test gets a temporary folder that serves as HOME, with the working folder inside it.
// Configuration and logs land in the working folder, stored back tests under HOME, and the
// captured output beside them, so no test sees another's files.
class ProgramTest : public testing::Test {
 protected:
  // The folder must exist before start() names it as the program's working folder.
  void SetUp() override { fs::create_directories(work()); }
  fs::path work() const { return home_.path() / "work"; }

  // Returns without waiting for the port, so a caller that wants to send requests has to call
  // awaitListening first. A different output name for each start keeps the texts of two runs
  // apart.
  std::unique_ptr<ChildProcess> start(const std::string& output = "out.txt") {
    ChildProcess::Options options;
    options.command = {QUARRY_PROGRAM};
    options.workingFolder = work();
    options.environment = {{"HOME", home_.path().string()}};
    options.outputFile = home_.path() / output;
    return std::make_unique<ChildProcess>(options);
  }
  // Starts the program, waits until it serves, stops it with SIGTERM.
  std::string startAndStop(const std::string& output) {
    auto program = start(output);
    EXPECT_TRUE(awaitListening(8080, 30s)) << program->output();
    httplib::Client client("127.0.0.1", 8080);
    const auto page = client.Get("/");
    // The && keeps an empty result from being read when no answer came.
    EXPECT_TRUE(page && page->status == 200);
    program->signalGroup(SIGTERM);
    // Exit code 0 shows that the program handled the signal and ended by itself; a process killed
    // by SIGTERM would not exit with 0.
    EXPECT_EQ(program->waitForExit(30s), std::optional<int>(0)) << program->output();
    return program->output();
  }

  // Outlives the ChildProcess that a test holds as a local, so the program is gone before its
  // folders are removed.
  TempFolder home_{"quarry-program"};
};

TEST_F(ProgramTest, WritesItsLoggingConfigurationOnTheFirstStartOnly) {
  const std::string first = startAndStop("first.txt");
  EXPECT_NE(first.find("Creating log-config.xml\n"), std::string::npos) << first;
  EXPECT_NE(first.find("Shutdown hook called. Exiting..."), std::string::npos) << first;
  // The position in the output gives the order: the hook must announce itself before the shutdown
  // is reported as done.
  EXPECT_LT(first.find("Shutdown hook called. Exiting..."), first.find("Shutdown done")) << first;
  const std::string config = readFile(work() / "log-config.xml");
  EXPECT_NE(config.find("<configuration>"), std::string::npos);
  EXPECT_NE(logFiles(work()).find("Shutdown done"), std::string::npos);

  const std::string second = startAndStop("second.txt");
  EXPECT_EQ(second.find("Creating log-config.xml"), std::string::npos) << second;
  // The second start must neither announce a new file nor touch the bytes of the one it finds.
  EXPECT_EQ(readFile(work() / "log-config.xml"), config);
}

TEST_F(ProgramTest, HonoursAnEditedLevel) {
  // This run only serves to produce the configuration file that is edited next.
  startAndStop("first.txt");
  std::string config = readFile(work() / "log-config.xml");
  // level="INFO" has 12 characters, hence the count, and only its first occurrence is replaced. If
  // the text were not there, replace would throw std::out_of_range instead of leaving the level
  // unedited. The new value is in lower case, so the program must accept levels in either case.
  config.replace(config.find(R"(level="INFO")"), 12, R"(level="warn")");
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // program starts again.
  std::ofstream(work() / "log-config.xml", std::ios::binary) << config;
  // The first run logged at INFO; its files have to go, or the search below would find their
  // lines.
  fs::remove_all(work() / "logs");

  const std::string output = startAndStop("second.txt");
  EXPECT_EQ(output.find("Shutdown done"), std::string::npos) << output;
  EXPECT_EQ(logFiles(work()).find("INFO"), std::string::npos) << logFiles(work());
}

TEST_F(ProgramTest, EndsWithAFailureWhenThePortIsTaken) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  int yes = 1;
  // Lets bind succeed while connections of an earlier test on this port are still in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(8080);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The socket has to listen, not just be bound: with SO_REUSEADDR on both sides, Linux lets a
  // second socket bind a port on which nobody listens yet.
  ASSERT_EQ(listen(fd, 4), 0);

  auto program = start();
  const auto code = program->waitForExit(30s);
  // Closed only after the program has ended, so the port stays taken for the whole attempt.
  close(fd);
  ASSERT_TRUE(code.has_value()) << program->output();
  EXPECT_NE(*code, 0);
  EXPECT_NE(program->output().find("Cannot start the HTTP server"), std::string::npos) << program->output();
  // The start failed before there was anything to shut down, so the orderly end must not run.
  EXPECT_EQ(program->output().find("Shutdown"), std::string::npos) << program->output();
}

// Each of the nine routes answers as its handler does, to a JSON client: a
// route that the program lost would get the server's "Not found: ..." 404.
TEST_F(ProgramTest, ServesEveryApiRoute) {
  struct Route {
    const char* method;
    const char* path;
    int status;
    const char* body;  // the whole answer, or nullptr for the handler's own text
  };
  const Route routes[] = {
      {"POST", "/api/backtest", 400, nullptr},  // no form field
      {"GET", "/api/backtest?page=1&pageSize=10", 200, "[]"},
      {"GET", "/api/backtestrun?ident=none&sortBy=profit-&page=1&pageSize=30", 200,
       R"({"backTestRuns":[],"totalBackTestRun":0})"},
      {"GET", "/api/backtestrun/export?ident=none", 404, "BackTestRun not found"},
      {"GET", "/api/backtestresult?ident=none&position=0&len=10", 404, nullptr},
      {"POST", "/api/online", 400, nullptr},  // not JSON
      {"GET", "/api/online?page=1&pageSize=10", 200, "[]"},
      {"GET", "/api/getOnlineById?ident=none", 404, nullptr},
      {"GET", "/api/coininfo?exchange=local", 200, "[]"},
  };
  auto program = start();
  ASSERT_TRUE(awaitListening(8080, 30s)) << program->output();
  httplib::Client http("127.0.0.1", 8080);
  // With this header a path without a route gets a 404. A client that takes HTML would get the
  // index page with status 200, which would hide a lost route.
  const httplib::Headers asJson{{"Accept", "application/json"}};
  for (const Route& route : routes) {
    const std::string name = std::string(route.method) + " " + route.path;
    // One body serves both POST routes: it holds no form field for the first and is not JSON for
    // the second.
    const auto answer = std::string(route.method) == "POST"
                            ? http.Post(route.path, asJson, "not json", "application/json")
                            : http.Get(route.path, asJson);
    ASSERT_TRUE(answer) << name;
    EXPECT_EQ(answer->status, route.status) << name << ": " << answer->body;
    // Some handlers answer 404 themselves, so the status alone does not prove that the route
    // exists. Their text, such as "BackTestRun not found", does not begin with the server's own
    // "Not found: ".
    EXPECT_NE(answer->body.rfind("Not found: ", 0), 0u) << name << ": " << answer->body;
    if (route.body != nullptr) {
      EXPECT_EQ(answer->body, route.body) << name;
    }
  }
  program->signalGroup(SIGTERM);
  EXPECT_EQ(program->waitForExit(30s), std::optional<int>(0)) << program->output();
}

// One-hour bars in the user's CSV form.
std::string csvBars(const fs::path& path, int count) {
  std::ofstream out(path);
  out << "openTime,open,high,low,close,volume,endTime\n";
  const int64_t hour = 3'600'000;
  const int64_t first = 1'672'531'200'000;  // 2023-01-01T00:00Z
  for (int i = 0; i < count; ++i) {
    // Opens cycle from 100 to 106. Bar 8 opens at 101, with high 103, low 99 and close 102.
    const double open = 100 + (i % 7);
    // Each bar ends exactly where the next begins: bar 1 runs from 1672534800000 to 1672538400000.
    out << first + i * hour << ',' << open << ',' << open + 2 << ',' << open - 2 << ',' << open + 1 << ",10,"
        << first + (i + 1) * hour << '\n';
  }
  // The stream is closed as the function returns, so the caller gets the path of a complete file.
  return path.string();
}

std::string submit(httplib::Client& http, const std::string& botName, const std::string& botPath,
                   const std::string& csv) {
  // For the csv exchange mainInterval holds the path of the bar file. Numbers go as texts. The two
  // values in len make two runs, which the checks on the finished back test count on.
  const nlohmann::json request = {{"botName", botName},
                                  {"botPath", botPath},
                                  {"exchange", "csv"},
                                  {"coin", "MYCOIN"},
                                  {"starDateStr", "2023-01-01"},
                                  {"endDateStr", "2023-01-10"},
                                  {"mainInterval", csv},
                                  {"preFetchBar", "0"},
                                  {"initBalance", "1000"},
                                  {"numberWorker", "1"},
                                  {"indicatorParam", {{"len", "3,5"}}}};
  const auto answer =
      http.Post("/api/backtest", httplib::MultipartFormDataItems{{"backTestRequest", request.dump(), "", ""}});
  if (!answer || answer->status != 200) {
    // Throws instead of returning an empty ident, so that a refused submission ends the test at
    // its cause.
    throw std::runtime_error("submission refused: " + (answer ? answer->body : std::string("no answer")));
  }
  return nlohmann::json::parse(answer->body).at("ident");
}

// An empty text stands for no answer as well as for an ident that is not in the list, so a polling
// caller simply tries again. Only the first 50 entries are looked at, plenty for the two that the
// test submits.
std::string listedStatus(httplib::Client& http, const std::string& ident) {
  const auto answer = http.Get("/api/backtest?page=1&pageSize=50");
  if (!answer || answer->status != 200) return "";
  for (const auto& backTest : nlohmann::json::parse(answer->body)) {
    if (backTest.at("ident") == ident) return backTest.at("status");
  }
  return "";
}

// Two strategy services play the two fates of a back test: the fast one answers at once and its
// run is followed to the exported file, the slow one blocks so that SIGTERM meets a back test in
// progress. The output and the stored files then show that only the second was cancelled.
TEST_F(ProgramTest, RunsACsvBackTestAndCancelsTheRunningOneOnSigterm) {
  constexpr int kBars = 60;
  FakeStrategyService fast;
  pb::GetTimeTravelResponse quiet;  // no signal on any bar
  // The answer holds one entry per bar, so this count has to match the number of bars in the CSV
  // file.
  for (int i = 0; i < kBars; ++i) {
    quiet.add_signal();
    quiet.add_trademetadata();
  }
  fast.setDefaultTimeTravelAnswer(quiet);
  FakeStrategyService slow;
  Gate gate;  // the slow strategy's answers wait until the test lets them go
  slow.setHandler<pb::GetTimeTravelRequest, pb::GetTimeTravelResponse>(
      StrategyCall::GetTimeTravel, [&gate](const pb::GetTimeTravelRequest&, pb::GetTimeTravelResponse*) {
        // The limit keeps a broken test from blocking the service's thread for ever.
        gate.waitFor(60s);
        return ::grpc::Status::OK;
      });
  // Declared after the slow service, so it is destroyed first. A failed ASSERT returns early, and
  // the waiting handler is still released before the service is torn down.
  struct OpenAtEnd {
    Gate& gate;
    ~OpenAtEnd() { gate.open(); }
  } openAtEnd{gate};
  const std::string csv = csvBars(home_.path() / "bars.csv", kBars);

  auto program = start();
  ASSERT_TRUE(awaitListening(8080, 30s)) << program->output();
  httplib::Client http("127.0.0.1", 8080);

  const std::string finished = submit(http, "fast", fast.address(), csv);
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  // Polls until the status is reached or the time is up; the check after the loop tells the two
  // apart.
  while (listedStatus(http, finished) != "FINISHED" && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_EQ(listedStatus(http, finished), "FINISHED") << program->output();

  const auto runs = http.Get("/api/backtestrun?ident=" + finished + "&sortBy=pnl-&page=1&pageSize=10");
  ASSERT_EQ(runs->status, 200) << runs->body;
  const auto runList = nlohmann::json::parse(runs->body);
  // One run for each value of len, 3 and 5.
  EXPECT_EQ(runList.at("totalBackTestRun"), 2);
  const auto& first = runList.at("backTestRuns").at(0);
  // Position and length of a run come from the list and are handed back unchanged to fetch its
  // result.
  const auto result = http.Get("/api/backtestresult?ident=" + finished +
                               "&position=" + std::to_string(first.at("position").get<int64_t>()) +
                               "&len=" + std::to_string(first.at("len").get<int64_t>()));
  ASSERT_EQ(result->status, 200) << result->body;
  EXPECT_TRUE(nlohmann::json::parse(result->body).contains("tradePointDtos")) << result->body;
  const auto exported = http.Get("/api/backtestrun/export?ident=" + finished);
  ASSERT_EQ(exported->status, 200);
  // Three line ends, one more than the number of runs.
  EXPECT_EQ(std::count(exported->body.begin(), exported->body.end(), '\n'), 3);

  const std::string running = submit(http, "slow", slow.address(), csv);
  // Waits until the slow service has a request in hand. Without this the signal could arrive while
  // the back test is still queued, and the cancelling of a running one would go untested.
  ASSERT_TRUE(slow.awaitRequests(StrategyCall::GetTimeTravel, 1, 30s)) << program->output();

  program->signalGroup(SIGTERM);
  ASSERT_EQ(program->waitForExit(60s), std::optional<int>(0)) << program->output();
  const std::string output = program->output();
  // Each search starts where the last line was found, so the lines must appear in this order,
  // whatever else is printed between them.
  size_t at = 0;
  for (const std::string& line :
       {std::string("Shutdown hook called. Exiting..."), std::string("Shutting down queue, Dont force close here"),
        "Cancelling backtest " + running, "Shutting down " + running + " workers", std::string("Shutdown done")}) {
    const size_t found = output.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << output;
    at = found;
  }
  EXPECT_EQ(output.find("Cancelling backtest " + finished), std::string::npos) << output;
  // Reads the status from the file on disk, since the program has ended and can no longer be
  // asked.
  const auto stored = [this](const std::string& ident) {
    return nlohmann::json::parse(readFile(home_.path() / ".quillharbor/app/backtest" / (ident + ".bt")))
        .at("status")
        .get<std::string>();
  };
  EXPECT_EQ(stored(running), "CANCEL");
  EXPECT_EQ(stored(finished), "FINISHED");
  // With no waiting time this is a single look: nobody serves the port any more.
  EXPECT_FALSE(awaitListening(8080, 0ms));
}

// A foreign page's request whose body is a whole back-test submission, the
// body sent after the refusal: the submission is never served.
TEST_F(ProgramTest, StoresNothingSmuggledInTheBodyOfARefusedRequest) {
  FakeStrategyService strategy;
  const std::string csv = csvBars(home_.path() / "bars.csv", 30);
  const nlohmann::json request = {
      {"botName", "smuggled"},           {"botPath", strategy.address()}, {"exchange", "csv"},   {"coin", "MYCOIN"},
      {"starDateStr", "2023-01-01"},     {"endDateStr", "2023-01-02"},    {"mainInterval", csv}, {"preFetchBar", "1"},
      {"indicatorParam", {{"len", "3"}}}};
  // The JSON holds characters such as quotes and braces that a form body must carry
  // percent-encoded.
  const std::string form = "backTestRequest=" + httplib::detail::encode_query_param(request.dump());
  // A complete request with its own headers and exact length: if the server took these bytes for
  // the next request on the connection, it would serve them as a valid submission.
  const std::string inner =
      "POST /api/backtest HTTP/1.1\r\nHost: localhost:8080\r\n"
      "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
      std::to_string(form.size()) + "\r\n\r\n" + form;
  const fs::path stored = home_.path() / ".quillharbor/app/backtest";
  // The folder may not exist before the first back test is stored, and iterating over a missing
  // one would throw.
  const auto storedCount = [&stored] {
    return fs::exists(stored) ? std::distance(fs::directory_iterator(stored), fs::directory_iterator()) : 0;
  };

  auto program = start();
  ASSERT_TRUE(awaitListening(8080, 30s)) << program->output();
  const std::string length = std::to_string(inner.size());
  // Three reasons for refusal: a foreign Origin, a foreign Host, and an announced length of
  // 17825792 bytes, which is 17 MiB against the limit of 16. In the first two the announced length
  // is exactly that of the inner request.
  for (const std::string& headers : {"Host: localhost:8080\r\nOrigin: http://evil.example\r\nContent-Length: " + length,
                                     "Host: evil.example:8080\r\nContent-Length: " + length,
                                     std::string("Host: localhost:8080\r\nContent-Length: 17825792")}) {
    RawConnection client(8080);
    ASSERT_TRUE(client.send("POST /api/backtest HTTP/1.1\r\n" + headers + "\r\nContent-Type: text/plain\r\n\r\n"));
    // Gives the server time to refuse on the headers alone, so that the body arrives after the
    // answer.
    std::this_thread::sleep_for(500ms);
    // The result is not checked, because the server may have closed the connection already and the
    // send may fail.
    client.send(inner);
    EXPECT_TRUE(client.readUntilClosed(5s)) << headers << "\n" << client.received();
    // A second answer on the connection would mean that the body had been read as a request.
    EXPECT_EQ(client.answerCount(), 1) << headers << "\n" << client.received();
  }
  // A submission taken by mistake gets time to reach the disk before the folder is counted.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(storedCount(), 0) << program->output();

  // The same submission sent as a request of its own is stored.
  RawConnection direct(8080);
  // The counter-check: the very same bytes do store a back test when sent on their own, so the
  // zero above does not come from a malformed request.
  ASSERT_TRUE(direct.send(inner));
  ASSERT_TRUE(direct.readUntil("\"ident\"", 10s)) << direct.received();
  EXPECT_EQ(storedCount(), 1);

  program->signalGroup(SIGTERM);
  EXPECT_EQ(program->waitForExit(30s), std::optional<int>(0)) << program->output();
}

}  // namespace
}  // namespace wren::quarry::test_support
