// The online routes' view of the online store: each read of
// db::OnlineCollection written as the JSON the API answers with. Holds only
// the collection; safe from any thread.
#pragma once

#include "web/controller/online_controller.h"
#include "web/db/online_collection.h"

namespace wren::quarry::web {

class StoredOnlineRuns final : public controller::OnlineReader {
 public:
  explicit StoredOnlineRuns(db::OnlineCollection collection) : collection_(std::move(collection)) {}

  json::Json getOnlineList(int32_t page, int32_t pageSize) override;
  // util::NotFoundError when no record has the ident.
  json::Json getOnlineById(const std::string& ident) override;

 private:
  db::OnlineCollection collection_;
};

}  // namespace wren::quarry::web
