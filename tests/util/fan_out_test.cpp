/*
 * Checks that work handed to several helpers is consumed by index, and that a consumer's failure
 * comes out after the work has ended.
 */
#include "util/fan_out.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace wren::quarry::util {
namespace {

TEST(FanOutTest, ConsumesInIndexOrderWhateverOrderTheWorkEnds) {
  // Covers one at a time, fewer than the 50 items, and more than there are items.
  for (size_t limit : {size_t{1}, size_t{3}, size_t{64}}) {
    SCOPED_TRACE(limit);
    std::vector<int> produced(50, 0);
    std::vector<size_t> consumed;
    runInOrder(
        produced.size(), limit, [&](size_t i) { produced[i] = static_cast<int>(i) * 2; },
        [&](size_t i) {
          EXPECT_EQ(produced[i], static_cast<int>(i) * 2);
          consumed.push_back(i);
        });
    // Stops here on a wrong count, before the loop below compares by index.
    ASSERT_EQ(consumed.size(), produced.size());
    for (size_t i = 0; i < consumed.size(); ++i) EXPECT_EQ(consumed[i], i);
  }
  // With no items, neither callback may run.
  runInOrder(
      0, 4, [](size_t) { FAIL(); }, [](size_t) { FAIL(); });
}

TEST(FanOutTest, AFailingConsumerLeavesOnlyAfterEveryHelperHasFinished) {
  std::atomic<int> produced{0};
  // The consumer fails at index 2, yet all 20 items are produced before the exception reaches the
  // caller.
  EXPECT_THROW(runInOrder(
                   20, 4, [&](size_t) { produced.fetch_add(1); },
                   [](size_t i) {
                     if (i == 2) throw std::runtime_error("consumer failed");
                   }),
               std::runtime_error);
  // The helpers were joined before the failure left: nothing runs on.
  EXPECT_EQ(produced.load(), 20);
}

}  // namespace
}  // namespace wren::quarry::util
