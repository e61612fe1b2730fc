#include "web/stored_online_runs.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include "support/temp_folder.h"
#include "support/unused_controllers.h"
#include "web/api_routes.h"

namespace wren::quarry::web {
namespace {

class NoSubmissions final : public controller::OnlineSubmitter {
 public:
  dto::OnlineCreateResponse consumeOnlineRequest(const dto::OnlineRequest&) override {
    throw std::logic_error("not here");
  }
};

TEST(StoredOnlineRuns, OnlineRoutesReadTheStore) {
  test_support::TempFolder folder("quarry-stored-online");
  const db::OnlineCollection collection(folder.store(), [](const std::string&) { return false; });
  dto::OnlineRequest request;
  request.setBotName("rsi");
  request.setPreFetchBar(5);
  request.setInitBalance(100);
  request.setMakerFee(0);
  request.setTakerFee(0);
  db::Online record;
  record.setIdent("rsi-BTCUSDT-binance_future-1709647620000");
  record.setOnlineRequest(request);
  record.setStartTime(1709647620000);
  collection.save(record);

  const controller::OnlineController controller(std::make_shared<NoSubmissions>(),
                                                std::make_shared<StoredOnlineRuns>(collection));
  const test_support::UnusedControllers unused;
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

  EXPECT_EQ(client.Get("/api/getOnlineById?ident=nobody")->status, 404);
  EXPECT_EQ(client.Get("/api/getOnlineById?ident=a%2Fb")->status, 400);
  EXPECT_EQ(client.Get("/api/getOnlineById")->status, 400);
}

}  // namespace
}  // namespace wren::quarry::web
