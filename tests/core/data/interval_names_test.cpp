/*
 * Checks the mapping between interval names and durations in both directions: a table of sixteen
 * pairs must convert exactly each way, and input outside it must give five minutes or "5m" instead
 * of an error.
 */
#include "core/data/interval_names.h"

#include <gtest/gtest.h>

namespace wren::quarry::core::data {
namespace {

using util::Duration;
using util::minutes;

TEST(IntervalNamesTest, AllSixteenNamesBothWays) {
  const struct {
    const char* name;
    int64_t minutes;
  } table[] = {{"1m", 1},    {"3m", 3},    {"5m", 5},     {"15m", 15},   {"30m", 30}, {"1h", 60},
               {"2h", 120},  {"3h", 180},  {"4h", 240},   {"6h", 360},   {"8h", 480}, {"12h", 720},
               {"1d", 1440}, {"3d", 4320}, {"1w", 10080}, {"1mo", 43200}};
  for (const auto& row : table) {
    EXPECT_EQ(intervalFromName(row.name), minutes(row.minutes)) << row.name;
    EXPECT_EQ(intervalToName(minutes(row.minutes)), row.name) << row.name;
  }
}

TEST(IntervalNamesTest, UnknownNamesAndDurationsFallBackToFiveMinutes) {
  // Names match exactly: "1M" and "1H" differ in case, " 1h" and "1h " carry a space, and "60m" is
  // unknown although "1h" lasts as long.
  for (const char* name : {"2w", "1M", "", "1H", "60m", " 1h", "1h "}) {
    EXPECT_EQ(intervalFromName(name), minutes(5)) << '"' << name << '"';
  }
  for (int64_t m : {2, 7, 90, 0}) EXPECT_EQ(intervalToName(minutes(m)), "5m") << m;
  EXPECT_EQ(intervalToName(Duration(59'999)), "5m");  // counts 0 minutes
  EXPECT_EQ(intervalToName(Duration(61'000)), "1m");  // counts 1 minute
}

}  // namespace
}  // namespace wren::quarry::core::data
