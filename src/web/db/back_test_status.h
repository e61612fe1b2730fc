// The states of a stored back-test, written by name.
#pragma once

#include <optional>
#include <string_view>

namespace wren::quarry::web::db {

enum class BackTestStatus { RUNNING, FINISHED, WAITING, ERROR, CANCEL };

std::string_view toString(BackTestStatus status);
// The member of that name; nullopt for any other text.
std::optional<BackTestStatus> backTestStatusFromName(std::string_view name);

}  // namespace wren::quarry::web::db
