// The UTC text forms of instants and calendar days. Stateless; safe from any
// thread. Never uses the machine's time zone.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace wren::quarry::core::data {

class DateTimeUtil {
 public:
  // The last year a day text may name (the calendar type holds no later one).
  static constexpr int64_t kLastYear = 32767;

  // "yyyy-MM-dd", "yyyy-MM-dd-HH-mm" and "yyyy-MM-dd:HH-mm-ss" of an instant.
  // Every 64-bit instant has its text; years before 1 are written with a
  // sign ("-292275055-05-16" for the earliest), counting 0 as 1 BC.
  static std::string toDateStr(int64_t epochMillis);
  static std::string toDateTimeStr(int64_t epochMillis);
  static std::string toFullDateTime(int64_t epochMillis);

  // Reads "yyyy-MM-dd" (four or more year digits, two-digit month and day).
  // A day above the month's length but not above 31 reads as the month's
  // last day (2023-02-30 is 2023-02-28). Throws util::ParseError, also for a
  // year above kLastYear.
  static std::chrono::year_month_day parseDate(std::string_view text);
  static std::string formatDate(std::chrono::year_month_day day);
  // Midnight UTC of a day, in epoch milliseconds.
  static int64_t startOfDayMillis(std::chrono::year_month_day day);
};

}  // namespace wren::quarry::core::data
