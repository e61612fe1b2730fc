/*
 * Feeds small texts to the CSV reader and compares cells, starting lines and failure messages. The
 * whole-text parser and the record-by-record one are both covered.
 */
#include "util/csv.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "util/errors.h"

namespace wren::quarry::util {
namespace {

TEST(CsvTest, SplitsCellsQuotesAndLineEnds) {
  // Holds both line ends, a comma, doubled quotes and a line break inside quotes, and a blank
  // line, which gives no row; hence four rows.
  const auto rows = parseCsv("a,b,c\r\n1,\"2,5\",\"say \"\"hi\"\"\"\n\n,x,\n\"multi\nline\"");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], (CsvRow{"a", "b", "c"}));
  EXPECT_EQ(rows[1], (CsvRow{"1", "2,5", "say \"hi\""}));
  EXPECT_EQ(rows[2], (CsvRow{"", "x", ""}));
  EXPECT_EQ(rows[3], (CsvRow{"multi\nline"}));
  EXPECT_TRUE(parseCsv("").empty());
  EXPECT_TRUE(parseCsv("\n\r\n").empty());
  // A quoted empty cell is a row with one empty cell, unlike a blank line.
  EXPECT_EQ(parseCsv("\"\"").at(0), (CsvRow{""}));
  EXPECT_THROW(parseCsv("a,\"b"), ParseError);
}

std::vector<std::pair<size_t, CsvRow>> records(std::string_view text) {
  std::vector<std::pair<size_t, CsvRow>> out;
  forEachCsvRecord(text, [&](size_t line, const CsvRow& row) { out.emplace_back(line, row); });
  return out;
}

TEST(CsvTest, RecordsCarryTheLineTheyStartOn) {
  const auto got = records("a,b\r\n\r\n\"multi\nline\",\"q\"\"uote\"\n\n,\n\rlast");
  const std::vector<std::pair<size_t, CsvRow>> want = {
      {1, {"a", "b"}}, {3, {"multi\nline", "q\"uote"}}, {6, {"", ""}}, {8, {"last"}}};
  EXPECT_EQ(got, want);
}

TEST(CsvTest, KeepsAByteOrderMarkInTheFirstCell) {
  EXPECT_EQ(parseCsv("\xEF\xBB\xBFopenTime,open\n"), (std::vector<CsvRow>{{"\xEF\xBB\xBFopenTime", "open"}}));
}

TEST(CsvTest, UnterminatedQuoteNamesLineAndSource) {
  try {
    forEachCsvRecord(
        "a\nb,\"c\n", [](size_t, const CsvRow&) {}, "bars.csv");
    FAIL() << "no failure";
  } catch (const ParseError& e) {
    EXPECT_STREQ(e.what(), "Unterminated quoted CSV cell starting on line 2 of bars.csv");
  }
}

}  // namespace
}  // namespace wren::quarry::util
