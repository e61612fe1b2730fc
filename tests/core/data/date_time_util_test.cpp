/*
 * Checks the conversions between epoch milliseconds, calendar dates and their UTC texts.
 * Formatting is repeated under several machine time zones and at both ends of the 64-bit range.
 * Parsing is checked for the days it clamps, the forms it refuses and the highest year it accepts.
 */
#include "core/data/date_time_util.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>
#include <vector>

#include "util/errors.h"

namespace wren::quarry::core::data {
namespace {

class DateTimeUtilTest : public ::testing::TestWithParam<const char*> {};

TEST_P(DateTimeUtilTest, TextsAreUtcWhateverTheMachineZone) {
  // TZ belongs to the whole process, and tzset makes the C library reread it. The checks below are
  // non-fatal, so the reset at the end is reached even after a mismatch.
  setenv("TZ", GetParam(), 1);
  tzset();
  EXPECT_EQ(DateTimeUtil::toDateStr(0), "1970-01-01");
  EXPECT_EQ(DateTimeUtil::toDateTimeStr(0), "1970-01-01-00-00");
  EXPECT_EQ(DateTimeUtil::toFullDateTime(0), "1970-01-01:00-00-00");
  const int64_t t = 1'700'000'000'500;  // 2023-11-14 22:13:20.500 UTC
  EXPECT_EQ(DateTimeUtil::toDateStr(t), "2023-11-14");
  EXPECT_EQ(DateTimeUtil::toDateTimeStr(t), "2023-11-14-22-13");
  EXPECT_EQ(DateTimeUtil::toFullDateTime(t), "2023-11-14:22-13-20");
  // Times before the epoch round down to the earlier second; cutting towards zero would give
  // midnight of 1970-01-01.
  EXPECT_EQ(DateTimeUtil::toFullDateTime(-1), "1969-12-31:23-59-59");
  unsetenv("TZ");
  tzset();
}

INSTANTIATE_TEST_SUITE_P(Zones, DateTimeUtilTest, ::testing::Values("UTC", "Asia/Tokyo", "America/New_York"));

TEST(DateParseTest, ClampsTheDayToTheMonthAndRefusesOtherForms) {
  using namespace std::chrono;
  // Days up to 31 are accepted for every month and lowered to its last day, so February 30 becomes
  // 28, or 29 in a leap year. Day 32 is refused below.
  EXPECT_EQ(DateTimeUtil::parseDate("2023-02-30"), year(2023) / 2 / 28);
  EXPECT_EQ(DateTimeUtil::parseDate("2024-02-31"), year(2024) / 2 / 29);
  EXPECT_EQ(DateTimeUtil::parseDate("2023-11-14"), year(2023) / 11 / 14);
  // A year may have more than four digits but not fewer, as 23-01-01 below shows.
  EXPECT_EQ(DateTimeUtil::parseDate("12023-01-01"), year(12023) / 1 / 1);
  for (const char* bad : {"2023-02-32", "2023-2-3", "2023-13-01", "2023-00-10", "2023-01-00", "23-01-01", "2023/01/01",
                          "", "2023-01-01 ", "abcd-01-01"}) {
    EXPECT_THROW(DateTimeUtil::parseDate(bad), util::ParseError) << bad;
  }
  EXPECT_EQ(DateTimeUtil::formatDate(DateTimeUtil::parseDate("2021-06-21")), "2021-06-21");
  EXPECT_EQ(DateTimeUtil::parseDate("32767-12-31"), year(32767) / 12 / 31);
  EXPECT_EQ(DateTimeUtil::parseDate("0000-03-01"), year(0) / 3 / 1);
  EXPECT_EQ(DateTimeUtil::startOfDayMillis(year(2023) / 11 / 14), 1'699'920'000'000);
}

TEST(DateParseTest, RefusesYearsTheCalendarCannotHold) {
  // The year of forty digits does not fit a 64-bit integer either, yet must give the same message
  // as 32768, with the text quoted.
  for (const std::string& text :
       std::vector<std::string>{"32768-01-01", "40000-01-01", "999999999-01-01", std::string(40, '9') + "-01-01"}) {
    try {
      DateTimeUtil::parseDate(text);
      ADD_FAILURE() << text;
    } catch (const util::ParseError& e) {
      EXPECT_NE(std::string(e.what()).find("the year is above 32767"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << e.what();
    }
  }
}

// Every 64-bit instant has its texts; run under the sanitizers these show
// that the calendar arithmetic never overflows.
TEST(DateTimeTextTest, InstantsAtTheEndsOfTheRangeHaveTexts) {
  // The first two rows share one text because milliseconds are dropped. One millisecond before
  // year 1 falls in year 0000, and only the years before that carry a minus sign.
  const struct {
    int64_t millis;
    const char* full;
  } cases[] = {
      {INT64_MIN, "-292275055-05-16:16-47-04"},      {INT64_MIN + 1, "-292275055-05-16:16-47-04"},
      {INT64_MAX, "292278994-08-17:07-12-55"},       {INT64_MAX - 86'400'000, "292278994-08-16:07-12-55"},
      {-62'135'596'800'000, "0001-01-01:00-00-00"},  {-62'135'596'800'001, "0000-12-31:23-59-59"},
      {-62'167'219'200'001, "-0001-12-31:23-59-59"}, {253'402'300'799'999, "9999-12-31:23-59-59"},
      {951'782'400'000, "2000-02-29:00-00-00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.millis);
    const std::string full = c.full;
    // The date ends at the first colon, which also holds for negative years. The five characters
    // after it are hours and minutes, such as 16-47, so the other two formats are derived from the
    // full text.
    const std::string day = full.substr(0, full.find(':'));
    EXPECT_EQ(DateTimeUtil::toFullDateTime(c.millis), full);
    EXPECT_EQ(DateTimeUtil::toDateStr(c.millis), day);
    EXPECT_EQ(DateTimeUtil::toDateTimeStr(c.millis), day + "-" + full.substr(full.find(':') + 1, 5));
  }
}

}  // namespace
}  // namespace wren::quarry::core::data
