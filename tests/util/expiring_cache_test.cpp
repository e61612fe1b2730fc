/*
 * Checks how entries leave the cache: by age since they were written, by lack of room, or all at
 * once. A hand-moved clock supplies the time, so an hour passes without waiting and the boundary
 * can be hit exactly.
 */
#include "util/expiring_cache.h"

#include <gtest/gtest.h>

#include <string>

#include "support/manual_clock.h"

namespace wren::quarry::util {
namespace {

class ExpiringCacheTest : public ::testing::Test {
 protected:
  // Must stay declared before the cache, whose initializer uses it.
  test_support::ManualClock clock;
  ExpiringCache<std::string, int> cache{3, minutes(60), clock};
};

TEST_F(ExpiringCacheTest, EntryExpiresAnHourAfterItWasWrittenHoweverOftenItIsRead) {
  cache.put("a", 1);
  // Reads at minutes 1 to 59 all hit; at minute 60 exactly the entry is gone, so reading does not
  // extend its life.
  for (int i = 0; i < 59; ++i) {
    clock.advance(minutes(1));
    ASSERT_EQ(cache.get("a"), 1) << i;
  }
  clock.advance(minutes(1));
  EXPECT_EQ(cache.get("a"), std::nullopt);
  EXPECT_EQ(cache.size(), 0u);
}

TEST_F(ExpiringCacheTest, WritingAgainReplacesTheValueAndRestartsItsHour) {
  cache.put("a", 1);
  clock.advance(minutes(50));
  // Written at minute 50, the new value is still there at minute 100 and gone at 110.
  cache.put("a", 2);
  clock.advance(minutes(50));
  EXPECT_EQ(cache.get("a"), 2);
  clock.advance(minutes(10));
  EXPECT_EQ(cache.get("a"), std::nullopt);
}

TEST_F(ExpiringCacheTest, FullCacheDropsExpiredEntriesFirstThenTheOldestWritten) {
  cache.put("old", 1);
  clock.advance(minutes(61));
  cache.put("b", 2);
  cache.put("c", 3);
  cache.put("d", 4);  // "old" has expired: it makes the room
  EXPECT_EQ(cache.get("b"), 2);
  EXPECT_EQ(cache.get("c"), 3);
  EXPECT_EQ(cache.get("d"), 4);

  cache.put("b", 20);  // a rewrite is the newest write
  cache.put("e", 5);   // nothing expired: "c", written longest ago, leaves
  EXPECT_EQ(cache.get("c"), std::nullopt);
  EXPECT_EQ(cache.get("b"), 20);
  EXPECT_EQ(cache.get("d"), 4);
  EXPECT_EQ(cache.get("e"), 5);
  EXPECT_EQ(cache.size(), 3u);

  cache.invalidateAll();
  EXPECT_EQ(cache.size(), 0u);
}

}  // namespace
}  // namespace wren::quarry::util
