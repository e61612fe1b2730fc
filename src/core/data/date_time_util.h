// The time texts under the names the market-data code and its callers use;
// util/time_text.h does the work. Stateless; safe from any thread.
#pragma once

#include "util/time_text.h"

namespace wren::quarry::core::data {

class DateTimeUtil {
 public:
  // "yyyy-MM-dd", "yyyy-MM-dd-HH-mm" and "yyyy-MM-dd:HH-mm-ss" of an instant.
  static std::string toDateStr(int64_t epochMillis) { return util::toDateStr(epochMillis); }
  static std::string toDateTimeStr(int64_t epochMillis) { return util::toDateTimeStr(epochMillis); }
  static std::string toFullDateTime(int64_t epochMillis) { return util::toFullDateTime(epochMillis); }

  // See util::parseDate: throws util::ParseError.
  static std::chrono::year_month_day parseDate(std::string_view text) { return util::parseDate(text); }
  static std::string formatDate(std::chrono::year_month_day day) { return util::formatDate(day); }
  static int64_t startOfDayMillis(std::chrono::year_month_day day) { return util::startOfDayMillis(day); }
};

}  // namespace wren::quarry::core::data
