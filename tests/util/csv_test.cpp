#include "util/csv.h"

#include <gtest/gtest.h>

#include "util/errors.h"

namespace wren::quarry::util {
namespace {

TEST(CsvTest, SplitsCellsQuotesAndLineEnds) {
  const auto rows = parseCsv("a,b,c\r\n1,\"2,5\",\"say \"\"hi\"\"\"\n\n,x,\n\"multi\nline\"");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], (CsvRow{"a", "b", "c"}));
  EXPECT_EQ(rows[1], (CsvRow{"1", "2,5", "say \"hi\""}));
  EXPECT_EQ(rows[2], (CsvRow{"", "x", ""}));
  EXPECT_EQ(rows[3], (CsvRow{"multi\nline"}));
  EXPECT_TRUE(parseCsv("").empty());
  EXPECT_TRUE(parseCsv("\n\r\n").empty());
  EXPECT_EQ(parseCsv("\"\"").at(0), (CsvRow{""}));
  EXPECT_THROW(parseCsv("a,\"b"), ParseError);
}

}  // namespace
}  // namespace wren::quarry::util
