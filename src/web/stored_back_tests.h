// The back-test routes' view of the back-test store: each read of
// db::BackTestCollection written as the JSON the API answers with. Holds only
// the collection; safe from any thread.
#pragma once

#include "web/controller/back_test_controller.h"
#include "web/db/back_test_collection.h"

namespace wren::quarry::web {

class StoredBackTests final : public controller::BackTestReader {
 public:
  explicit StoredBackTests(db::BackTestCollection collection) : collection_(std::move(collection)) {}

  json::Json getBackTests(int32_t page, int32_t pageSize) override;
  json::Json getBackTestRun(const std::string& ident, const std::string& sortBy, int32_t page,
                            int32_t pageSize) override;
  std::vector<json::Json> exportBackTestRun(const std::string& ident) override;
  std::vector<std::string> getBackTestResult(const std::string& ident, int64_t position, int64_t len) override;

 private:
  db::BackTestCollection collection_;
};

}  // namespace wren::quarry::web
