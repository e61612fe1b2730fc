/*
 * Fixes the CSV text of the run export: the header, the order of the columns, the form of numbers,
 * what absent keys become, and how the config cell is quoted. The tests hand JSON runs to
 * runSummariesCsv and compare the result byte by byte or read it back field by field. Cells belong
 * to columns by position alone, so the header and the row must change together.
 */
#include "web/controller/run_export.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace wren::quarry::web::controller {
namespace {

using Json = nlohmann::ordered_json;

TEST(RunExport, HeaderHasTheThirtyFourColumns) {
  const std::string& header = runExportHeader();
  EXPECT_EQ(header,
            "config,pnl,fee,total,numLoose,numWin,winStreak,loseStreak,drawDownVal,drawDownPer,runUpVal,runUpPer,"
            "grossProfit,grossLoss,netProfit,avgProfit,avgLoss,profitFactor,payoffRatio,expectedPayoff,maxLossStreak,"
            "avgLossStreak,maxWinStreak,avgWinStreak,avgHoldingHours,avgHoldingWinningHours,avgHoldingLosingHours,"
            "winRate,lossRate,stdProfit,stdLoss,avgProfitability,profitToDrawdownRatio,expectancy");
  // Commas separate the names, so 33 of them make 34 columns.
  EXPECT_EQ(std::count(header.begin(), header.end(), ',') + 1, 34);
}

TEST(RunExport, WritesOneLinePerRunWithTheRenamedColumns) {
  // Some keys differ from their column: "profit" fills pnl, "pnl" fills total, "numLoss" fills
  // numLoose and "lossStreak" fills loseStreak. The config lists b before a to show that its order
  // is kept.
  Json run = {{"id", "x_b=x_a=1"},
              {"config", {{"b", "x"}, {"a", "1"}}},
              {"profit", 100.0},
              {"fee", 0.0001},
              {"pnl", 99.9999},
              {"numLoss", 3},
              {"numWin", 4},
              {"winStreak", 2},
              {"lossStreak", 1},
              {"drawDownVal", 12345678.0},
              {"drawDownPer", 0.25},
              {"runUpVal", 0},
              {"maxLossStreak", 5},
              {"maxWinStreak", 6},
              {"profitToDrawdownRatio", "NaN"},
              {"expectancy", "-Infinity"}};
  // The second run is an empty object, which shows what every cell holds when its key is absent.
  const std::string csv = runSummariesCsv({run, Json::object()});
  std::istringstream lines(csv);
  std::string header, first, second, extra;
  std::getline(lines, header);
  std::getline(lines, first);
  std::getline(lines, second);
  // The last line ends with a newline, but no blank line follows it.
  EXPECT_FALSE(std::getline(lines, extra));
  EXPECT_EQ(csv.back(), '\n');
  // The column decides the form of a number: the integer 0 of runUpVal becomes 0.0, while
  // maxLossStreak stays 5. 0.0001 and 12345678 switch to exponents, and the non-finite values
  // arrive as text and are copied.
  EXPECT_EQ(first,
            "b=x;a=1,100.0,1.0E-4,99.9999,3,4,2,1,1.2345678E7,0.25,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,5,0.0,6,"
            "0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,NaN,-Infinity");
  EXPECT_EQ(std::count(second.begin(), second.end(), ','), 33);
  // Without a config the first cell is empty, so the line starts with its comma.
  EXPECT_EQ(second.substr(0, 11), ",0.0,0.0,0.");
}

TEST(RunExport, ConfigCellsAreSafeForSpreadsheets) {
  struct Case {
    Json config;
    std::string cellStart;  // the line's first bytes
    std::string readBack;   // the first field as a spreadsheet reads it
  };
  // The quote mark is put in before the cell is quoted: the key "=a" with the value "1,2" first
  // becomes '=a=1,2 and then, for its comma, is wrapped in double quotes. Only the cell's first
  // character counts, so the minus in sl=-1.5 changes nothing. A leading tab gets the mark alone;
  // a leading carriage return also needs the quoting.
  const Case cases[] = {
      // Plain configs stay exactly as they were.
      {{{"fast", "5"}, {"slow", "20"}}, "fast=5;slow=20,", "fast=5;slow=20"},
      {{{"sl", "-1.5"}}, "sl=-1.5,", "sl=-1.5"},
      // A comma, a quote or a line break: quoted, quotes doubled.
      {{{"a", "1,2"}}, "\"a=1,2\",", "a=1,2"},
      {{{"a", "say \"hi\""}}, "\"a=say \"\"hi\"\"\",", "a=say \"hi\""},
      {{{"a", "x\ny"}}, "\"a=x\ny\",", "a=x\ny"},
      {{{"a", "x\r\ny"}}, "\"a=x\r\ny\",", "a=x\r\ny"},
      {{{"\"a", "1"}}, "\"\"\"a=1\",", "\"a=1"},
      // A cell that would begin with a formula character gets a quote mark.
      {{{"=HYPERLINK(\"http://x\")", "1"}}, "\"'=HYPERLINK(\"\"http://x\"\")=1\",", "'=HYPERLINK(\"http://x\")=1"},
      {{{"+a", "1"}}, "'+a=1,", "'+a=1"},
      {{{"-a", "1"}}, "'-a=1,", "'-a=1"},
      {{{"@a", "1"}}, "'@a=1,", "'@a=1"},
      {{{"\ta", "1"}}, "'\ta=1,", "'\ta=1"},
      {{{"\ra", "1"}}, "\"'\ra=1\",", "'\ra=1"},
      {{{"=a", "1,2"}}, "\"'=a=1,2\",", "'=a=1,2"},
  };
  for (const Case& c : cases) {
    Json run = {{"config", c.config}, {"profit", -1.5}, {"numLoss", -2}};
    const std::string csv = runSummariesCsv({run});
    // Takes everything after the header, not one getline, because a quoted config may itself
    // contain a line break.
    const std::string line = csv.substr(csv.find('\n') + 1);
    EXPECT_TRUE(line.starts_with(c.cellStart)) << line;
    // Read back as RFC 4180: the config is one field and all 34 are there.
    std::vector<std::string> fields(1);
    bool inQuotes = false;
    // Stops before the final newline, which also keeps line[i + 1] within the string.
    for (size_t i = 0; i + 1 < line.size(); ++i) {
      const char ch = line[i];
      // Inside quotes a doubled quote is one literal character. This must be tested before the
      // next branch, which would take the first of the two for the end of the field.
      if (inQuotes && ch == '"' && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (ch == '"') {
        inQuotes = !inQuotes;
      } else if (ch == ',' && !inQuotes) {
        fields.emplace_back();
      } else {
        fields.back() += ch;
      }
    }
    EXPECT_FALSE(inQuotes) << line;
    // Fatal, since the checks below index up to fields[4].
    ASSERT_EQ(fields.size(), 34u) << line;
    EXPECT_EQ(fields[0], c.readBack);
    // Numeric cells keep their plain form, a minus sign included.
    EXPECT_EQ(fields[1], "-1.5");
    EXPECT_EQ(fields[4], "-2");
  }
}

}  // namespace
}  // namespace wren::quarry::web::controller
