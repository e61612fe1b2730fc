// Controllers whose every operation fails with std::logic_error ("not
// asked"), for tests and benchmarks that serve one group of the API's routes
// over the route table, which takes all three controllers. Not copyable; the
// controllers live as long as the object. Thread-safe.
#pragma once

#include "web/controller/back_test_controller.h"
#include "web/controller/exchange_controller.h"
#include "web/controller/online_controller.h"

namespace wren::quarry::test_support {

class UnusedControllers {
 public:
  UnusedControllers();
  UnusedControllers(const UnusedControllers&) = delete;
  UnusedControllers& operator=(const UnusedControllers&) = delete;

  const web::controller::BackTestController& backTests() const { return backTests_; }
  const web::controller::ExchangeController& exchange() const { return exchange_; }
  const web::controller::OnlineController& online() const { return online_; }

 private:
  web::controller::BackTestController backTests_;
  web::controller::ExchangeController exchange_;
  web::controller::OnlineController online_;
};

}  // namespace wren::quarry::test_support
