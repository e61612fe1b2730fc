#include "util/time_text.h"

#include <fmt/format.h>

#include "util/errors.h"

namespace wren::quarry::util {
namespace {

using namespace std::chrono;

struct Fields {
  year_month_day day;
  int64_t hour, minute, second;
};

Fields fieldsOf(int64_t epochMillis) {
  const sys_time<milliseconds> t{milliseconds(epochMillis)};
  const sys_days day = floor<days>(t);
  const int64_t msOfDay = (t - day).count();
  return {year_month_day(day), msOfDay / 3'600'000, msOfDay / 60'000 % 60, msOfDay / 1000 % 60};
}

std::string dayText(const year_month_day& d) {
  return fmt::format("{:04d}-{:02d}-{:02d}", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                     static_cast<unsigned>(d.day()));
}

bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::string toDateStr(int64_t epochMillis) { return dayText(fieldsOf(epochMillis).day); }

std::string toDateTimeStr(int64_t epochMillis) {
  const Fields f = fieldsOf(epochMillis);
  return fmt::format("{}-{:02d}-{:02d}", dayText(f.day), f.hour, f.minute);
}

std::string toFullDateTime(int64_t epochMillis) {
  const Fields f = fieldsOf(epochMillis);
  return fmt::format("{}:{:02d}-{:02d}-{:02d}", dayText(f.day), f.hour, f.minute, f.second);
}

std::chrono::year_month_day parseDate(std::string_view text) {
  auto fail = [&]() -> year_month_day {
    throw ParseError("Text '" + std::string(text) + "' could not be parsed as a date (yyyy-MM-dd)");
  };
  const size_t firstDash = text.find('-', 1);
  if (firstDash == std::string_view::npos || text.size() != firstDash + 6 || text[firstDash + 3] != '-') {
    return fail();
  }
  const std::string_view y = text.substr(0, firstDash);
  const std::string_view m = text.substr(firstDash + 1, 2);
  const std::string_view d = text.substr(firstDash + 4, 2);
  if (y.size() < 4 || y.size() > 9 || !allDigits(y) || !allDigits(m) || !allDigits(d)) return fail();
  const int yearValue = std::stoi(std::string(y));
  const unsigned monthValue = static_cast<unsigned>(std::stoi(std::string(m)));
  const unsigned dayValue = static_cast<unsigned>(std::stoi(std::string(d)));
  if (monthValue < 1 || monthValue > 12 || dayValue < 1 || dayValue > 31) return fail();
  const year_month_day_last last{year(yearValue) / month(monthValue) / std::chrono::last};
  const unsigned lastDay = static_cast<unsigned>(last.day());
  return year(yearValue) / month(monthValue) / day(dayValue > lastDay ? lastDay : dayValue);
}

std::string formatDate(year_month_day day) { return dayText(day); }

int64_t startOfDayMillis(year_month_day day) {
  return duration_cast<milliseconds>(sys_days(day).time_since_epoch()).count();
}

}  // namespace wren::quarry::util
