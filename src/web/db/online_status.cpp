/*
 * Maps each run status to its stored name and back; the reverse lookup compares with toString, so
 * each spelling stands in one place and case matters.
 */
#include "web/db/online_status.h"

namespace wren::quarry::web::db {

std::string_view toString(OnlineStatus status) {
  switch (status) {
    case OnlineStatus::RUNNING:
      return "RUNNING";
    case OnlineStatus::ERROR:
      return "ERROR";
    case OnlineStatus::FINISHED:
      return "FINISHED";
  }
  return "RUNNING";
}

std::optional<OnlineStatus> onlineStatusFromName(std::string_view name) {
  // A status missing from this list would be written but not read back.
  for (OnlineStatus status : {OnlineStatus::RUNNING, OnlineStatus::ERROR, OnlineStatus::FINISHED}) {
    if (toString(status) == name) return status;
  }
  return std::nullopt;
}

}  // namespace wren::quarry::web::db
