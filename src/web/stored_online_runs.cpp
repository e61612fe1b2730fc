/*
 * Encodes the online store's answers as JSON and turns a missing record into an exception.
 */
#include "web/stored_online_runs.h"

#include "util/errors.h"
#include "web/json/json.h"

namespace wren::quarry::web {

json::Json StoredOnlineRuns::getOnlineList(int32_t page, int32_t pageSize) {
  return json::list(collection_.getOnlineList(page, pageSize), json::codecOf<db::Online>());
}

json::Json StoredOnlineRuns::getOnlineById(const std::string& ident) {
  const std::optional<db::Online> record = collection_.getOnlineById(ident);
  // An empty optional must stop here, since the line below dereferences the record.
  if (!record) throw util::NotFoundError("No online run is stored under the ident " + ident);
  return json::codecOf<db::Online>().write(*record);
}

}  // namespace wren::quarry::web
