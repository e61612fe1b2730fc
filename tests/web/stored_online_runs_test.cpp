/*
 * Saves online runs to a temporary store and reads them back over HTTP, through the list route and
 * the lookup by ident. The first test covers a sound record and the answers to unknown, malformed
 * and absent idents. The second puts a damaged record beside a sound one and checks that the two
 * routes treat it differently: the list skips it, the lookup reports it.
 */
#include "web/stored_online_runs.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include "support/temp_folder.h"
#include "support/unused_controllers.h"
#include "web/api_routes.h"
#include "web/json/json.h"

namespace wren::quarry::web {
namespace {

class NoSubmissions final : public controller::OnlineSubmitter {
 public:
  // The controller needs a submitter, but these tests only read; a call that got here would throw
  // instead of passing unnoticed.
  dto::OnlineCreateResponse consumeOnlineRequest(const dto::OnlineRequest&) override {
    throw std::logic_error("not here");
  }
};

// A stored run of the "rsi" bot whose request has all it needs.
db::Online recordOf(const std::string& ident) {
  dto::OnlineRequest request;
  request.setBotName("rsi");
  request.setPreFetchBar(5);
  request.setInitBalance(100);
  // A fee of zero is still a fee that is present. The damaged record below differs in having no
  // taker fee at all.
  request.setMakerFee(0);
  request.setTakerFee(0);
  db::Online record;
  record.setIdent(ident);
  record.setOnlineRequest(request);
  return record;
}

TEST(StoredOnlineRuns, OnlineRoutesReadTheStore) {
  test_support::TempFolder folder("quarry-stored-online");
  // The callback answers false for every ident, which is why the stored run is listed as FINISHED.
  const db::OnlineCollection collection(folder.store(), [](const std::string&) { return false; });
  db::Online record = recordOf("rsi-BTCUSDT-binance_future-1709647620000");
  record.setStartTime(1709647620000);
  collection.save(record);

  const controller::OnlineController controller(std::make_shared<NoSubmissions>(),
                                                std::make_shared<StoredOnlineRuns>(collection));
  const test_support::UnusedControllers unused;
  // The server is declared after the controller and the collection, so it is destroyed before
  // them.
  auto server = startServer(0, ServerParts{apiRoutes({unused.backTests(), unused.exchange(), controller})});
  httplib::Client client("127.0.0.1", server->port());

  auto res = client.Get("/api/online?page=1&pageSize=10");
  ASSERT_EQ(res->status, 200) << res->body;
  const auto list = nlohmann::json::parse(res->body);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].at("status"), "FINISHED");  // stored, not live

  res = client.Get("/api/getOnlineById?ident=rsi-BTCUSDT-binance_future-1709647620000");
  ASSERT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(nlohmann::json::parse(res->body).at("ident"), "rsi-BTCUSDT-binance_future-1709647620000");

  // A well-formed ident with no record is 404. An ident with a slash once decoded, or no ident at
  // all, is 400.
  EXPECT_EQ(client.Get("/api/getOnlineById?ident=nobody")->status, 404);
  EXPECT_EQ(client.Get("/api/getOnlineById?ident=a%2Fb")->status, 400);
  EXPECT_EQ(client.Get("/api/getOnlineById")->status, 400);
}

// One damaged record file hides no other run, and reading it is answered as
// the server's failure, naming the file.
TEST(StoredOnlineRuns, ARecordThatCannotBeShownIsLeftOutOfTheListAndIsAServerFailureByIdent) {
  test_support::TempFolder folder("quarry-stored-online");
  const db::OnlineCollection collection(folder.store(), [](const std::string&) { return false; });
  db::Online record = recordOf("good");
  record.setStartTime(1);
  collection.save(record);
  // A hand edit took the taker fee out.
  nlohmann::json text = nlohmann::json::parse(json::writeRecord(record));
  // The ident matches the file name and the start time is valid, so the missing fee is the only
  // thing wrong with this record.
  text["ident"] = "damaged";
  text["startTime"] = 2;
  text["onlineRequest"].erase("takerFee");
  // Written straight to the store as text, because collection.save takes a db::Online and not
  // edited JSON.
  folder.store().writeAtomically("online/damaged.ol", text.dump());

  const controller::OnlineController controller(std::make_shared<NoSubmissions>(),
                                                std::make_shared<StoredOnlineRuns>(collection));
  test_support::UnusedControllers unused;
  auto server = startServer(0, ServerParts{apiRoutes({unused.backTests(), unused.exchange(), controller})});
  httplib::Client client("127.0.0.1", server->port());

  auto res = client.Get("/api/online?page=1&pageSize=10");
  ASSERT_EQ(res->status, 200) << res->body;
  const auto list = nlohmann::json::parse(res->body);
  // Two files are stored but one run is listed, and the status stays 200.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].at("ident"), "good");

  // The file exists, so 404 would mislead; the 500 body carries its full path so that it can be
  // found and repaired.
  res = client.Get("/api/getOnlineById?ident=damaged");
  EXPECT_EQ(res->status, 500) << res->body;
  EXPECT_NE(res->body.find(folder.file("online/damaged.ol")), std::string::npos) << res->body;
  // Asked last, to show that the failed read doesn't affect later requests for sound records.
  EXPECT_EQ(client.Get("/api/getOnlineById?ident=good")->status, 200);
}

}  // namespace
}  // namespace wren::quarry::web
