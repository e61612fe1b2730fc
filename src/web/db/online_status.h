// The states a stored online run can carry, written by name. A run that
// starts carries RUNNING; one whose start failed or whose stream ended
// carries ERROR; the listing shows FINISHED for a record no longer live.
#pragma once

#include <optional>
#include <string_view>

namespace wren::quarry::web::db {

enum class OnlineStatus { RUNNING, ERROR, FINISHED };

std::string_view toString(OnlineStatus status);
// The member of that name; nullopt for any other text.
std::optional<OnlineStatus> onlineStatusFromName(std::string_view name);

}  // namespace wren::quarry::web::db
