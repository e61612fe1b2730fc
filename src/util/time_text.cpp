/*
 * Turns UTC epoch milliseconds into text, and day text into calendar days. For an instant,
 * fieldsOf splits off the day and the time of day, civilFromDays finds the date and dayText writes
 * it. Parsing checks the shape first, then the digits, then the ranges, since each step relies on
 * the one before. Instants are formatted with 64-bit years, while parsed days live in
 * std::chrono's narrower calendar type.
 */
#include "util/time_text.h"

#include <fmt/format.h>

#include <algorithm>

#include "util/errors.h"
#include "util/quoted_text.h"

namespace wren::quarry::util {
namespace {

using namespace std::chrono;

// Calendar fields in 64-bit arithmetic, so that every instant of the 64-bit
// millisecond range has a day (std::chrono's own conversion overflows near
// the ends of that range and holds years up to 32767 only).
struct Fields {
  int64_t year;
  unsigned month, day;
  int64_t hour, minute, second;
};

constexpr int64_t kMillisPerDay = 86'400'000;

// Days since 1970-01-01 to the proleptic Gregorian year, month and day.
void civilFromDays(int64_t days, Fields& f) {
  // Days are counted from 0000-03-01, so that a leap day comes last in its shifted year. For day
  // 0, z is 719468, era 4, dayOfEra 135080, yearOfEra 369 and dayOfYear 306; shiftedMonth 10 then
  // becomes January, day 1, and the year is 369 + 1600 + 1 = 1970.
  const int64_t z = days + 719'468;
  // Integer division cuts toward zero, so a negative z is lowered first to round down: z = -1
  // gives era -1 and dayOfEra 146096 instead of a negative day.
  const int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
  const int64_t dayOfEra = z - era * 146'097;
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
  f.day = static_cast<unsigned>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
  f.month = static_cast<unsigned>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
  f.year = yearOfEra + era * 400 + (f.month <= 2 ? 1 : 0);
}

Fields fieldsOf(int64_t epochMillis) {
  int64_t days = epochMillis / kMillisPerDay;
  int64_t msOfDay = epochMillis % kMillisPerDay;
  // Before 1970 the remainder can be negative: -1 ms gives day 0 and -1, which becomes day -1 and
  // 86399999 ms, that is 1969-12-31 23:59:59.
  if (msOfDay < 0) {
    msOfDay += kMillisPerDay;
    --days;
  }
  Fields f{};
  civilFromDays(days, f);
  f.hour = msOfDay / 3'600'000;
  f.minute = msOfDay / 60'000 % 60;
  f.second = msOfDay / 1000 % 60;
  return f;
}

// The year with at least four digits, a sign before them when negative.
std::string dayText(int64_t yearValue, unsigned monthValue, unsigned dayValue) {
  // Negated as unsigned, where even the smallest 64-bit value has a magnitude. The sign is written
  // apart so that the padding counts digits alone: -5 reads "-0005".
  const uint64_t magnitude = yearValue < 0 ? 0 - static_cast<uint64_t>(yearValue) : static_cast<uint64_t>(yearValue);
  return fmt::format("{}{:04d}-{:02d}-{:02d}", yearValue < 0 ? "-" : "", magnitude, monthValue, dayValue);
}

std::string dayText(const Fields& f) { return dayText(f.year, f.month, f.day); }

std::string dayText(const year_month_day& d) {
  return dayText(static_cast<int>(d.year()), static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
}

bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::string toDateStr(int64_t epochMillis) { return dayText(fieldsOf(epochMillis)); }

std::string toDateTimeStr(int64_t epochMillis) {
  const Fields f = fieldsOf(epochMillis);
  return fmt::format("{}-{:02d}-{:02d}", dayText(f), f.hour, f.minute);
}

std::string toFullDateTime(int64_t epochMillis) {
  const Fields f = fieldsOf(epochMillis);
  return fmt::format("{}:{:02d}-{:02d}-{:02d}", dayText(f), f.hour, f.minute, f.second);
}

std::chrono::year_month_day parseDate(std::string_view text) {
  auto fail = [&]() -> year_month_day {
    throw ParseError("Text " + quoted(text) + " could not be parsed as a date (yyyy-MM-dd)");
  };
  // The search skips the first character, so a leading sign is not taken for the separator; it
  // stays in the year and fails the digit check. The size test comes before text[firstDash + 3],
  // which keeps that index in range.
  const size_t firstDash = text.find('-', 1);
  if (firstDash == std::string_view::npos || text.size() != firstDash + 6 || text[firstDash + 3] != '-') {
    return fail();
  }
  const std::string_view y = text.substr(0, firstDash);
  const std::string_view m = text.substr(firstDash + 1, 2);
  const std::string_view d = text.substr(firstDash + 4, 2);
  if (y.size() < 4 || !allDigits(y) || !allDigits(m) || !allDigits(d)) return fail();
  // A larger year would wrap inside the calendar type and read as another day.
  int64_t yearValue = 0;
  for (char c : y) {
    // Capped at 32768 after each digit, so a year of any length cannot overflow and still ends
    // above the limit, while leading zeros do no harm.
    yearValue = std::min<int64_t>(yearValue * 10 + (c - '0'), kLastDateYear + 1);
  }
  if (yearValue > kLastDateYear) {
    throw ParseError("Text " + quoted(text) + " could not be parsed as a date: the year is above " +
                     std::to_string(kLastDateYear));
  }
  const unsigned monthValue = static_cast<unsigned>(std::stoi(std::string(m)));
  const unsigned dayValue = static_cast<unsigned>(std::stoi(std::string(d)));
  if (monthValue < 1 || monthValue > 12 || dayValue < 1 || dayValue > 31) return fail();
  // The month's length depends on the year: 2024-02-31 becomes 2024-02-29.
  const year_month_day_last last{year(static_cast<int>(yearValue)) / month(monthValue) / std::chrono::last};
  const unsigned lastDay = static_cast<unsigned>(last.day());
  return year(static_cast<int>(yearValue)) / month(monthValue) / day(dayValue > lastDay ? lastDay : dayValue);
}

std::string formatDate(year_month_day day) { return dayText(day); }

int64_t startOfDayMillis(year_month_day day) {
  return duration_cast<milliseconds>(sys_days(day).time_since_epoch()).count();
}

}  // namespace wren::quarry::util
