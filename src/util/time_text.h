// The UTC text forms of instants and calendar days: the one owner of time
// formatting and parsing. Pure functions; safe from any thread. Never uses
// the machine's time zone.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace wren::quarry::util {

// The last year a day text may name (the calendar type holds no later one).
inline constexpr int64_t kLastDateYear = 32767;

// "yyyy-MM-dd", "yyyy-MM-dd-HH-mm" and "yyyy-MM-dd:HH-mm-ss" of an instant.
// Every 64-bit instant has its text; years before 1 are written with a
// sign ("-292275055-05-16" for the earliest), counting 0 as 1 BC.
std::string toDateStr(int64_t epochMillis);
std::string toDateTimeStr(int64_t epochMillis);
std::string toFullDateTime(int64_t epochMillis);

// Reads "yyyy-MM-dd" (four or more year digits, two-digit month and day).
// A day above the month's length but not above 31 reads as the month's
// last day (2023-02-30 is 2023-02-28). Throws util::ParseError, also for a
// year above kLastDateYear.
std::chrono::year_month_day parseDate(std::string_view text);
std::string formatDate(std::chrono::year_month_day day);
// Midnight UTC of a day, in epoch milliseconds.
int64_t startOfDayMillis(std::chrono::year_month_day day);

}  // namespace wren::quarry::util
