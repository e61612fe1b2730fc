// The UTC text forms of instants and calendar days: the one owner of time
// formatting and parsing. Pure functions; safe from any thread. Never uses
// the machine's time zone.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace wren::quarry::util {

// "yyyy-MM-dd", "yyyy-MM-dd-HH-mm" and "yyyy-MM-dd:HH-mm-ss" of an instant.
std::string toDateStr(int64_t epochMillis);
std::string toDateTimeStr(int64_t epochMillis);
std::string toFullDateTime(int64_t epochMillis);

// Reads "yyyy-MM-dd" (four or more year digits, two-digit month and day).
// A day above the month's length but not above 31 reads as the month's
// last day (2023-02-30 is 2023-02-28). Throws util::ParseError.
std::chrono::year_month_day parseDate(std::string_view text);
std::string formatDate(std::chrono::year_month_day day);
// Midnight UTC of a day, in epoch milliseconds.
int64_t startOfDayMillis(std::chrono::year_month_day day);

}  // namespace wren::quarry::util
