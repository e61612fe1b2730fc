#include "core/data/date_time_util.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include "util/errors.h"

namespace wren::quarry::core::data {
namespace {

class DateTimeUtilTest : public ::testing::TestWithParam<const char*> {};

TEST_P(DateTimeUtilTest, TextsAreUtcWhateverTheMachineZone) {
  setenv("TZ", GetParam(), 1);
  tzset();
  EXPECT_EQ(DateTimeUtil::toDateStr(0), "1970-01-01");
  EXPECT_EQ(DateTimeUtil::toDateTimeStr(0), "1970-01-01-00-00");
  EXPECT_EQ(DateTimeUtil::toFullDateTime(0), "1970-01-01:00-00-00");
  const int64_t t = 1'700'000'000'500;  // 2023-11-14 22:13:20.500 UTC
  EXPECT_EQ(DateTimeUtil::toDateStr(t), "2023-11-14");
  EXPECT_EQ(DateTimeUtil::toDateTimeStr(t), "2023-11-14-22-13");
  EXPECT_EQ(DateTimeUtil::toFullDateTime(t), "2023-11-14:22-13-20");
  EXPECT_EQ(DateTimeUtil::toFullDateTime(-1), "1969-12-31:23-59-59");
  unsetenv("TZ");
  tzset();
}

INSTANTIATE_TEST_SUITE_P(Zones, DateTimeUtilTest, ::testing::Values("UTC", "Asia/Tokyo", "America/New_York"));

TEST(DateParseTest, ClampsTheDayToTheMonthAndRefusesOtherForms) {
  using namespace std::chrono;
  EXPECT_EQ(DateTimeUtil::parseDate("2023-02-30"), year(2023) / 2 / 28);
  EXPECT_EQ(DateTimeUtil::parseDate("2024-02-31"), year(2024) / 2 / 29);
  EXPECT_EQ(DateTimeUtil::parseDate("2023-11-14"), year(2023) / 11 / 14);
  EXPECT_EQ(DateTimeUtil::parseDate("12023-01-01"), year(12023) / 1 / 1);
  for (const char* bad : {"2023-02-32", "2023-2-3", "2023-13-01", "2023-00-10", "2023-01-00", "23-01-01",
                          "2023/01/01", "", "2023-01-01 ", "abcd-01-01"}) {
    EXPECT_THROW(DateTimeUtil::parseDate(bad), util::ParseError) << bad;
  }
  EXPECT_EQ(DateTimeUtil::formatDate(DateTimeUtil::parseDate("2021-06-21")), "2021-06-21");
  EXPECT_EQ(DateTimeUtil::startOfDayMillis(year(2023) / 11 / 14), 1'699'920'000'000);
}

}  // namespace
}  // namespace wren::quarry::core::data
