// The online worker as the online routes see it. Holds a reference only;
// safe from any thread, as the worker is.
#pragma once

#include "web/controller/online_controller.h"
#include "web/service/online/online_worker.h"

namespace wren::quarry::web {

class OnlineJobs final : public controller::OnlineSubmitter {
 public:
  explicit OnlineJobs(service::online::OnlineWorker& worker) : worker_(worker) {}
  dto::OnlineCreateResponse consumeOnlineRequest(const dto::OnlineRequest& request) override {
    return worker_.consumeOnlineRequest(request);
  }

 private:
  service::online::OnlineWorker& worker_;
};

}  // namespace wren::quarry::web
