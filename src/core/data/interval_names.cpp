/*
 * Translates between interval names and durations by scanning one fixed table in either direction,
 * with five minutes as the fallback.
 */
#include "core/data/interval_names.h"

#include <array>
#include <utility>

namespace wren::quarry::core::data {
namespace {

constexpr std::array<std::pair<std::string_view, int64_t>, 16> kIntervals = {{
    {"1m", 1},
    {"3m", 3},
    {"5m", 5},
    {"15m", 15},
    {"30m", 30},
    {"1h", 60},
    {"2h", 120},
    {"3h", 180},
    {"4h", 240},
    {"6h", 360},
    {"8h", 480},
    {"12h", 720},
    {"1d", 1440},
    {"3d", 4320},
    {"1w", 10080},
    {"1mo", 43200},
}};

}  // namespace

util::Duration intervalFromName(std::string_view name) {
  for (const auto& [text, minutes] : kIntervals) {
    if (text == name) return util::minutes(minutes);
  }
  return util::minutes(5);
}

std::string intervalToName(util::Duration interval) {
  // Cutting to whole minutes makes 90 seconds write as "1m", while 45 minutes, which is not in the
  // table, writes as "5m".
  const int64_t minutes = util::wholeMinutes(interval);
  for (const auto& [text, m] : kIntervals) {
    if (m == minutes) return std::string(text);
  }
  return "5m";
}

}  // namespace wren::quarry::core::data
