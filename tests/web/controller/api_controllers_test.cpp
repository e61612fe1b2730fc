/*
 * Drives the API routes over real HTTP on a local port, with fakes behind the back-test and online
 * controllers. A request goes from the httplib client through the server and a controller into a
 * fake, which notes its arguments and gives a prepared answer, so a test can check both the HTTP
 * reply and what got through. Refused requests must leave no trace in the fakes. The fixture
 * builds fakes, controllers, server and client in that order, since each needs the one before it.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <mutex>
#include <sstream>

#include "support/unused_controllers.h"
#include "util/errors.h"
#include "web/api_routes.h"
#include "web/controller/back_test_controller.h"
#include "web/controller/online_controller.h"
#include "web/json/json.h"

namespace wren::quarry::web::controller {
namespace {

// Remembers what the routes handed over and answers with what the test set.
class FakeBackTests final : public BackTestSubmitter, public BackTestReader {
 public:
  // Handlers run on a thread of the server, not of the test, so writes to submitted and calls take
  // this lock. The tests read both without it, after the response has arrived.
  std::mutex mutex;
  std::vector<dto::BackTestRequest> submitted;
  std::vector<std::string> calls;
  // What the export returns. It stays empty until a test fills it, and an empty list is the case
  // the route answers with 404.
  std::vector<json::Json> runs;

  std::string consume(const dto::BackTestRequest& request) override {
    std::lock_guard<std::mutex> lock(mutex);
    submitted.push_back(request);
    return "rsi_csv_BTCUSDT_2024-01-01_2024-02-01_2024-03-05-14-07";
  }
  json::Json getBackTests(int32_t page, int32_t pageSize) override {
    // A call is kept as one line of text, such as "list 1 30", so a test compares arguments, order
    // and number of calls in a single vector comparison.
    record("list " + std::to_string(page) + " " + std::to_string(pageSize));
    return json::Json::array();
  }
  json::Json getBackTestRun(const std::string& ident, const std::string& sortBy, int32_t page,
                            int32_t pageSize) override {
    record("runs " + ident + " " + sortBy + " " + std::to_string(page) + " " + std::to_string(pageSize));
    return json::Json{{"backTestRuns", json::Json::array()}, {"totalBackTestRun", 0}};
  }
  std::vector<json::Json> exportBackTestRun(const std::string& ident) override {
    record("export " + ident);
    return runs;
  }
  std::vector<std::string> getBackTestResult(const std::string& ident, int64_t position, int64_t len) override {
    record("result " + ident + " " + std::to_string(position) + " " + std::to_string(len));
    // Two pieces instead of one string, as the interface allows; joined they form an empty JSON
    // object.
    return {"{", "}"};
  }

 private:
  void record(std::string call) {
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back(std::move(call));
  }
};

class FakeOnline final : public OnlineSubmitter, public OnlineReader {
 public:
  std::vector<dto::OnlineRequest> submitted;
  dto::OnlineCreateResponse consumeOnlineRequest(const dto::OnlineRequest& request) override {
    submitted.push_back(request);
    dto::OnlineCreateResponse response;
    response.setIdent("rsi-BTCUSDT-binance_future-1709647620000");
    return response;
  }
  json::Json getOnlineList(int32_t, int32_t) override { return json::Json::array(); }
  // Throws for any ident, so a test can see the error become a 404 with this message as its body.
  json::Json getOnlineById(const std::string& ident) override { throw util::NotFoundError("No online run " + ident); }
};

class ApiControllersTest : public testing::Test {
 protected:
  void SetUp() override {
    backTests_ = std::make_shared<FakeBackTests>();
    online_ = std::make_shared<FakeOnline>();
    // One fake serves as both submitter and reader, so a single object sees everything the
    // back-test routes do.
    backTestController_ = std::make_unique<BackTestController>(backTests_, backTests_);
    onlineController_ = std::make_unique<OnlineController>(online_, online_);
    // Port 0 asks the system for a free port, which is why the client has to read it back from the
    // server on the next line.
    server_ = startServer(0, ServerParts{apiRoutes({*backTestController_, unused_.exchange(), *onlineController_})});
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
  }

  // Posts the JSON as the URL-encoded form field backTestRequest. The Result is empty if no
  // response came, so check it before using the arrow operator.
  httplib::Result submit(const std::string& requestJson) {
    return client_->Post("/api/backtest", httplib::Params{{"backTestRequest", requestJson}});
  }

  // Members are destroyed in reverse order of declaration: the client goes first, then the server,
  // and only then the controllers and fakes its routes lead to. Keep that order when adding
  // members.
  std::shared_ptr<FakeBackTests> backTests_;
  std::shared_ptr<FakeOnline> online_;
  std::unique_ptr<BackTestController> backTestController_;
  std::unique_ptr<OnlineController> onlineController_;
  test_support::UnusedControllers unused_;
  std::unique_ptr<HttpServer> server_;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(ApiControllersTest, SubmissionSettlesAZeroWarmUpFromTheParameters) {
  auto res = submit(R"({"botName":"rsi","preFetchBar":0,"indicatorParam":{"fast":"5,20","slow":"0.5"}})");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(res->body, R"({"ident":"rsi_csv_BTCUSDT_2024-01-01_2024-02-01_2024-03-05-14-07"})");

  // The same field as a multipart form.
  httplib::MultipartFormDataItems form{
      {"backTestRequest", R"({"preFetchBar":0,"indicatorParam":{"a":"7.9"}})", "", ""}};
  // httplib picks the multipart encoding from the type of its argument, so this reaches the route
  // in another body format than submit() uses.
  res = client_->Post("/api/backtest", form);
  EXPECT_EQ(res->status, 200) << res->body;

  res = submit(R"({"preFetchBar":10,"indicatorParam":{}})");
  EXPECT_EQ(res->status, 200) << res->body;

  // Fatal on purpose, because the next lines index into the vector.
  ASSERT_EQ(backTests_->submitted.size(), 3u);
  // 20 is the largest of 5, 20 and 0.5; below, 7 is 7.9 with its fraction cut off; and the 10 was
  // sent as such, so it stands although there are no parameters to take a value from.
  EXPECT_EQ(backTests_->submitted[0].getPreFetchBar(), 20);
  EXPECT_EQ(backTests_->submitted[1].getPreFetchBar(), 7);
  EXPECT_EQ(backTests_->submitted[2].getPreFetchBar(), 10);
}

TEST_F(ApiControllersTest, RefusedSubmissionsStoreNothing) {
  struct Case {
    std::string what;
    // Without a value, the loop posts a form that lacks the backTestRequest field altogether.
    std::optional<std::string> field;
    // A fragment expected in the response body. An empty one is found in any body, so the "not
    // JSON" case checks the status alone.
    std::string says;
  } cases[] = {
      {"no parameters", R"({"preFetchBar":0,"indicatorParam":{}})", "no strategy parameter"},
      {"not a number", R"({"preFetchBar":0,"indicatorParam":{"a":"fast"}})", "\"fast\" is not a number"},
      {"not JSON", "{preFetchBar", ""},
      {"wrong kind", R"({"preFetchBar":[1]})", "preFetchBar"},
      {"beyond 64 bits", R"({"numberWorker":123456789012345678901234567890,"preFetchBar":1})",
       "BackTestRequest.numberWorker: the number 1.2345678901234568e+29 is out of range for a 32-bit integer"},
      {"no field", std::nullopt, "Form field backTestRequest is missing"},
  };
  for (const Case& c : cases) {
    const auto res = c.field ? submit(*c.field) : client_->Post("/api/backtest", httplib::Params{{"other", "x"}});
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, 400) << c.what << ": " << res->body;
    EXPECT_NE(res->body.find(c.says), std::string::npos) << c.what << ": " << res->body;
  }
  // Every refusal has to happen before consume() is reached, or a request would be stored although
  // the caller got a 400.
  EXPECT_TRUE(backTests_->submitted.empty());
}

TEST_F(ApiControllersTest, ListsReadStrictPagesAndPassIdentsAsDelivered) {
  EXPECT_EQ(client_->Get("/api/backtest?page=1&pageSize=30")->body, "[]");
  EXPECT_EQ(client_->Get("/api/backtest?page=x&pageSize=30")->status, 400);
  EXPECT_EQ(client_->Get("/api/backtest?page=1")->status, 400);
  // %2B is an encoded plus sign. Decoding it twice would turn it into a blank, so "a+b" in the
  // recorded call shows that the route decodes the ident just once.
  EXPECT_EQ(client_->Get("/api/backtestrun?ident=a%2Bb&sortBy=profit-&page=2&pageSize=30")->status, 200);
  // The largest 64-bit integer: the length must not pass through a narrower type on its way to the
  // reader.
  EXPECT_EQ(client_->Get("/api/backtestresult?ident=a%2Bb&position=0&len=9223372036854775807")->status, 200);
  EXPECT_EQ(client_->Get("/api/backtestresult?ident=a&position=0")->status, 400);
  EXPECT_EQ(client_->Get("/api/backtestrun?sortBy=x&page=1&pageSize=1")->status, 400);
  // Of the seven requests above only the three complete and well-formed ones reach the fake; the
  // four answered with 400 leave no entry.
  EXPECT_EQ(backTests_->calls,
            (std::vector<std::string>{"list 1 30", "runs a+b profit- 2 30", "result a+b 0 9223372036854775807"}));
}

TEST_F(ApiControllersTest, ExportAnswers404WithoutRunsAndCsvWithThem) {
  auto res = client_->Get("/api/backtestrun/export?ident=a%2Bb");
  // The fake's runs are still empty here. The reader is asked all the same, as the recorded call
  // below shows.
  EXPECT_EQ(res->status, 404);
  EXPECT_EQ(res->body, "BackTestRun not found");
  EXPECT_EQ(backTests_->calls.back(), "export a+b");
  EXPECT_EQ(client_->Get("/api/backtestrun/export")->status, 400);

  for (int i = 1; i <= 3; ++i) {
    // Profits are 1.5, 3.0 and 4.5, and the config differs in "a", so each line can be told from
    // the others.
    backTests_->runs.push_back(json::Json{{"config", {{"a", std::to_string(i)}, {"b", "x"}}}, {"profit", 1.5 * i}});
  }
  res = client_->Get("/api/backtestrun/export?ident=x");
  ASSERT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/csv");
  std::istringstream lines(res->body);
  std::vector<std::string> read;
  for (std::string line; std::getline(lines, line);) read.push_back(line);
  // One header line and three runs.
  ASSERT_EQ(read.size(), 4u);
  // The config pairs are joined with ";" into the first cell, and the profit follows as the
  // second: 7 + 1 + 3 + 1 = 12 characters.
  EXPECT_EQ(read[1].substr(0, 12), "a=1;b=x,1.5,");
}

TEST_F(ApiControllersTest, OnlineRoutesParseTheBodyAndAnswerByKind) {
  auto res =
      client_->Post("/api/online", R"({"botName":"rsi","preFetchBar":5,"initBalance":100,"makerFee":0,"takerFee":0})",
                    "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200) << res->body;
  // The fake sets only the ident, so onlineId is written as null and not left out.
  EXPECT_EQ(res->body, R"({"ident":"rsi-BTCUSDT-binance_future-1709647620000","onlineId":null})");
  ASSERT_EQ(online_->submitted.size(), 1u);
  EXPECT_EQ(online_->submitted[0].getPreFetchBar(), 5);

  // An integer beyond 64 bits under a key the record does not know is valid JSON.
  res = client_->Post("/api/online",
                      R"({"botName":"rsi","preFetchBar":5,"initBalance":100,"makerFee":0,"takerFee":0,)"
                      R"("clientTag":123456789012345678901234567890})",
                      "application/json");
  EXPECT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(online_->submitted.size(), 2u);

  EXPECT_EQ(client_->Post("/api/online", "not json", "application/json")->status, 400);
  // An array is valid JSON but not a record, and is refused just like text that does not parse.
  EXPECT_EQ(client_->Post("/api/online", "[]", "application/json")->status, 400);
  EXPECT_EQ(client_->Get("/api/online?page=1&pageSize=10")->body, "[]");
  res = client_->Get("/api/getOnlineById?ident=nope");
  EXPECT_EQ(res->status, 404);
  EXPECT_EQ(res->body, "No online run nope");
  // Still two: neither of the refused bodies was handed to the submitter.
  EXPECT_EQ(online_->submitted.size(), 2u);
}

}  // namespace
}  // namespace wren::quarry::web::controller
