/*
 * Maps back-test states to their names and back through one table, so the two directions cannot
 * disagree.
 */
#include "web/db/back_test_status.h"

#include <array>
#include <utility>

namespace wren::quarry::web::db {
namespace {

constexpr std::array<std::pair<BackTestStatus, std::string_view>, 5> kNames = {{
    {BackTestStatus::RUNNING, "RUNNING"},
    {BackTestStatus::FINISHED, "FINISHED"},
    {BackTestStatus::WAITING, "WAITING"},
    {BackTestStatus::ERROR, "ERROR"},
    {BackTestStatus::CANCEL, "CANCEL"},
}};

}  // namespace

std::string_view toString(BackTestStatus status) {
  for (const auto& [value, name] : kNames) {
    if (value == status) return name;
  }
  // Reached only by a value without a row in the table; "UNKNOWN" does not read back, as the
  // reverse lookup gives nullopt for it.
  return "UNKNOWN";
}

std::optional<BackTestStatus> backTestStatusFromName(std::string_view name) {
  for (const auto& [value, n] : kNames) {
    if (n == name) return value;
  }
  return std::nullopt;
}

}  // namespace wren::quarry::web::db
