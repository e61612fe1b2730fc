/*
 * Sends real HTTP requests through the routes and controller down to back-test runs saved on disk.
 * Each test starts with three runs of "rsi bot" with profits 10, 20 and 30. The tests pin how
 * idents are decoded, which differs between the run list and the export, and which input is
 * refused.
 */
#include "web/stored_back_tests.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <sstream>

#include "support/temp_folder.h"
#include "support/unused_controllers.h"
#include "web/api_routes.h"

namespace wren::quarry::web {
namespace {

class NoSubmissions final : public controller::BackTestSubmitter {
 public:
  std::string consume(const dto::BackTestRequest&) override { throw std::logic_error("not here"); }
};

// The back-test routes over a real store in a temporary app folder.
class StoredBackTestsTest : public testing::Test {
 protected:
  void SetUp() override {
    for (int i = 1; i <= 3; ++i) {
      db::BackTestRun run;
      run.setIdent("rsi bot");
      run.setConfig(json::TextMap{{"a", std::to_string(i)}, {"b", "x"}});
      run.setProfit(10.0 * i);
      collection_.saveBackTestRun(run);
    }
    controller_ = std::make_unique<controller::BackTestController>(std::make_shared<NoSubmissions>(),
                                                                   std::make_shared<StoredBackTests>(collection_));
    // Port 0 lets the system pick a free port, so the client has to ask the server for it.
    server_ = startServer(0, ServerParts{apiRoutes({*controller_, unused_.exchange(), unused_.online()})});
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
  }

  // Members are destroyed in reverse order: client and server go first, then the controller, the
  // collection and the folder. Keep the folder on top, since the collection is built from its
  // store.
  test_support::TempFolder folder_{"quarry-stored-backtests"};
  db::BackTestCollection collection_{folder_.store(), [](const std::string&) { return false; }};
  std::unique_ptr<controller::BackTestController> controller_;
  test_support::UnusedControllers unused_;
  std::unique_ptr<HttpServer> server_;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(StoredBackTestsTest, APlusInTheIdentIsABlankForTheRunListButNotForTheExport) {
  // %2B decodes to a plus, which the run list then reads as a blank, giving "rsi bot". The
  // trailing minus in sortBy puts the highest profit first, so the page of two starts with 30,
  // while the total still counts all three.
  const auto runs = client_->Get("/api/backtestrun?ident=rsi%2Bbot&sortBy=profit-&page=1&pageSize=2");
  ASSERT_TRUE(runs);
  ASSERT_EQ(runs->status, 200) << runs->body;
  const auto answer = nlohmann::json::parse(runs->body);
  EXPECT_EQ(answer.at("totalBackTestRun"), 3);
  ASSERT_EQ(answer.at("backTestRuns").size(), 2u);
  EXPECT_EQ(answer.at("backTestRuns")[0].at("profit"), 30.0);

  // The export keeps the plus, and no run is stored under "rsi+bot".
  const auto missing = client_->Get("/api/backtestrun/export?ident=rsi%2Bbot");
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, "BackTestRun not found");

  const auto csv = client_->Get("/api/backtestrun/export?ident=rsi%20bot");
  ASSERT_EQ(csv->status, 200);
  std::istringstream lines(csv->body);
  std::vector<std::string> read;
  for (std::string line; std::getline(lines, line);) read.push_back(line);
  // Three runs plus one line ahead of them; index 1 is the run with a=1 and profit 10.
  ASSERT_EQ(read.size(), 4u);
  EXPECT_EQ(read[1].substr(0, 13), "a=1;b=x,10.0,");
}

TEST_F(StoredBackTestsTest, BadInputIsRefusedWith400) {
  // %25zz decodes to %zz, which is no valid escape for the second decoding; %2F puts a slash in
  // the ident; x is no page number.
  for (const char* path :
       {"/api/backtestrun?ident=rsi%25zz&sortBy=profit-&page=1&pageSize=2",
        "/api/backtestrun?ident=a%2Fb&sortBy=profit-&page=1&pageSize=2", "/api/backtest?page=x&pageSize=1"}) {
    const auto res = client_->Get(path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400) << path << ": " << res->body;
  }
}

}  // namespace
}  // namespace wren::quarry::web
