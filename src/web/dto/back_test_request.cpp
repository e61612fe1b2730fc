/*
 * Derives a back-test's default dates from one instant on the machine's local calendar; both texts
 * share the same conversion.
 */
#include "web/dto/back_test_request.h"

#include <ctime>

namespace wren::quarry::web::dto {
namespace {

std::tm localCalendar(util::Instant now) {
  const std::time_t seconds = static_cast<std::time_t>(util::toEpochMillis(now) / 1000);
  // Reads TZ afresh, so that the calendar follows the machine's setting.
  tzset();
  std::tm local{};
  localtime_r(&seconds, &local);
  return local;
}

}  // namespace

std::string localDateText(util::Instant now) {
  const std::tm local = localCalendar(now);
  char text[32];
  // strftime returns the number of characters written, which becomes the string's length.
  return std::string(text, std::strftime(text, sizeof text, "%Y-%m-%d", &local));
}

std::string localYearStartText(util::Instant now) {
  const std::tm local = localCalendar(now);
  char text[32];
  return std::string(text, std::strftime(text, sizeof text, "%Y-01-01", &local));
}

// The clock is read once, so both dates agree even when midnight or New Year passes meanwhile.
BackTestRequest::BackTestRequest() : BackTestRequest(util::SystemClock::instance().now()) {}

BackTestRequest::BackTestRequest(util::Instant now)
    : starDateStr_(localYearStartText(now)), endDateStr_(localDateText(now)) {}

}  // namespace wren::quarry::web::dto
