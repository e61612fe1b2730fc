#include "support/unused_controllers.h"

#include <memory>
#include <stdexcept>

#include "web/json/json.h"

namespace wren::quarry::test_support {
namespace {

// Being [[noreturn]], it lets the overrides that return a value end without a return statement.
[[noreturn]] void notAsked() { throw std::logic_error("not asked"); }

// Implements the submitting and the reading side in one class, so one type serves for both
// constructor arguments of the controller.
class UnusedBackTests final : public web::controller::BackTestSubmitter, public web::controller::BackTestReader {
 public:
  std::string consume(const web::dto::BackTestRequest&) override { notAsked(); }
  web::json::Json getBackTests(int32_t, int32_t) override { notAsked(); }
  web::json::Json getBackTestRun(const std::string&, const std::string&, int32_t, int32_t) override { notAsked(); }
  std::vector<web::json::Json> exportBackTestRun(const std::string&) override { notAsked(); }
  std::vector<std::string> getBackTestResult(const std::string&, int64_t, int64_t) override { notAsked(); }
};

class UnusedOnline final : public web::controller::OnlineSubmitter, public web::controller::OnlineReader {
 public:
  web::dto::OnlineCreateResponse consumeOnlineRequest(const web::dto::OnlineRequest&) override { notAsked(); }
  web::json::Json getOnlineList(int32_t, int32_t) override { notAsked(); }
  web::json::Json getOnlineById(const std::string&) override { notAsked(); }
};

class UnusedExchange final : public core::data::ExchangeExtractor {
 public:
  core::data::CoinList getCoins() override { notAsked(); }
  core::data::BarList getCandles(const std::string&, const std::string&, const std::string&, util::Duration) override {
    notAsked();
  }
};

}  // namespace

// The two sides get separate instances, which makes no difference because the stubs hold no state.
UnusedControllers::UnusedControllers()
    : backTests_(std::make_shared<UnusedBackTests>(), std::make_shared<UnusedBackTests>()),
      exchange_(std::make_shared<UnusedExchange>()),
      online_(std::make_shared<UnusedOnline>(), std::make_shared<UnusedOnline>()) {}

}  // namespace wren::quarry::test_support
