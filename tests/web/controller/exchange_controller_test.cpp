/*
 * Checks that the coin list route asks the exchange only when the query names "binance_future"
 * exactly, and otherwise answers an empty list with status 200. A fake exchange counts how often
 * it is asked, behind a real server whose other routes get unused controllers.
 */
#include "web/controller/exchange_controller.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>

#include <nlohmann/json.hpp>

#include "support/unused_controllers.h"
#include "web/api_routes.h"

namespace wren::quarry::web::controller {
namespace {

class CountingExchange final : public core::data::ExchangeExtractor {
 public:
  // Atomic because a server thread counts while the test's thread reads.
  std::atomic<int> coinCalls{0};
  core::data::CoinList getCoins() override {
    ++coinCalls;
    auto list = std::make_shared<std::vector<std::shared_ptr<const domain::CoinInfo>>>();
    domain::CoinInfo coin;
    coin.setSymbol("BTCUSDT");
    // Both dates are beyond 32 bits, so the expected body also shows that they are not narrowed on
    // the way.
    coin.setDeliveryDate(4133404800000);
    coin.setOnboardDate(1569398400000);
    coin.setPricePrecision(2);
    coin.setQuantityPrecision(3);
    list->push_back(std::make_shared<const domain::CoinInfo>(coin));
    return list;
  }
  core::data::BarList getCandles(const std::string&, const std::string&, const std::string&, util::Duration) override {
    // Listing coins has no need of candles; a request that asked for them would fail here.
    throw std::logic_error("not asked");
  }
};

TEST(ExchangeController, ListsCoinsOnlyForTheExactExchangeName) {
  auto exchange = std::make_shared<CountingExchange>();
  const ExchangeController controller(exchange);
  const test_support::UnusedControllers unused;
  auto server = startServer(0, ServerParts{apiRoutes({unused.backTests(), controller, unused.online()})});
  httplib::Client client("127.0.0.1", server->port());

  for (const char* query : {"/api/coininfo", "/api/coininfo?exchange=BINANCE_FUTURE", "/api/coininfo?exchange=csv"}) {
    const auto res = client.Get(query);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "[]") << query;
  }
  EXPECT_EQ(exchange->coinCalls, 0);

  const auto res = client.Get("/api/coininfo?exchange=binance_future");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
  // The symbol is written under "coin", and zones, which the fake never set, appears as null.
  EXPECT_EQ(res->body, R"([{"coin":"BTCUSDT","deliveryDate":4133404800000,"onboardDate":1569398400000,"zones":null,)"
                       R"("pricePrecision":2,"quantityPrecision":3}])");
  EXPECT_EQ(exchange->coinCalls, 1);
}

}  // namespace
}  // namespace wren::quarry::web::controller
