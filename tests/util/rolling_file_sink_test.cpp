/*
 * Tests a log sink that writes to dated, numbered files and starts a new one when the day changes
 * or a line would pass the size limit. Each test has its own temporary folder and a manual clock
 * set to noon on 5 March 2026, so the file names are known in advance. Older files must be planted
 * with touch before the sink is made, because its constructor already chooses the file to go on
 * with and removes outdated ones.
 */
#include "util/rolling_file_sink.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/manual_clock.h"
#include "util/errors.h"

namespace wren::quarry::util {
namespace {
namespace fs = std::filesystem;

// Noon of a local day, so that file dates do not depend on the time zone.
Instant localNoon(int year, int month, int day) {
  struct tm t {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = 12;
  t.tm_isdst = -1;
  return fromEpochMillis(static_cast<int64_t>(mktime(&t)) * 1000);
}

class RollingFileSinkTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "quarry-roll-XXXXXX").string();
    root_ = mkdtemp(tmpl.data());
    clock_.set(localNoon(2026, 3, 5));
  }
  void TearDown() override { fs::remove_all(root_); }

  // The defaults of 30 days and 2^30 bytes are generous enough to keep the clean-up out of tests
  // that are only about rolling.
  std::shared_ptr<RollingFileSink> makeSink(uint64_t maxFileSize, int days = 30, uint64_t cap = 1 << 30) {
    auto sink = std::make_shared<RollingFileSink>(
        RollingFileOptions{root_, "logs/app.%d{yyyy-MM-dd}.%i.log", maxFileSize, days, cap}, clock_);
    // Writes the bare message, so a line takes its own length plus one byte for the newline and
    // the tests can count exactly.
    sink->set_pattern("%v");
    return sink;
  }
  static void write(RollingFileSink& sink, const std::string& text) {
    // Goes to the sink directly, without a logger. The tests read files while the sink is still
    // open, so a line has to reach the file without a flush call.
    sink.log(spdlog::details::log_msg("t", spdlog::level::info, text));
  }
  std::string read(const std::string& name) const {
    std::ifstream in(root_ / "logs" / name);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root_ / "logs")) names.push_back(e.path().filename().string());
    // A directory is listed in no particular order, so the names are sorted before they are
    // compared.
    std::sort(names.begin(), names.end());
    return names;
  }
  void touch(const std::string& name, size_t bytes) const {
    fs::create_directories(root_ / "logs");
    std::ofstream(root_ / "logs" / name) << std::string(bytes, 'x');
  }

  fs::path root_;
  test_support::ManualClock clock_;
};

TEST_F(RollingFileSinkTest, StartsAtIndexZeroAndRollsBeforeAFileWouldPassTheLimit) {
  auto sink = makeSink(30);
  // With the newline these lines take 17, 18 and 17 bytes. Any two neighbours add up to 35, above
  // the limit of 30, so each line gets a file of its own.
  for (const char* line : {"first line, 19 b", "second line, 20 b", "third line, 19 b"}) write(*sink, line);
  EXPECT_EQ(files(),
            (std::vector<std::string>{"app.2026-03-05.0.log", "app.2026-03-05.1.log", "app.2026-03-05.2.log"}));
  EXPECT_EQ(read("app.2026-03-05.0.log"), "first line, 19 b\n");
  EXPECT_EQ(read("app.2026-03-05.2.log"), "third line, 19 b\n");
  EXPECT_EQ(sink->currentFile(), root_ / "logs" / "app.2026-03-05.2.log");
}

TEST_F(RollingFileSinkTest, BeginsANewFileEachDayFromIndexZero) {
  auto sink = makeSink(1000);
  write(*sink, "on the fifth");
  clock_.set(localNoon(2026, 3, 6));
  write(*sink, "on the sixth");
  EXPECT_EQ(files(), (std::vector<std::string>{"app.2026-03-05.0.log", "app.2026-03-06.0.log"}));
  EXPECT_EQ(read("app.2026-03-06.0.log"), "on the sixth\n");
}

TEST_F(RollingFileSinkTest, GoesOnInTodaysHighestFileAfterARestart) {
  touch("app.2026-03-05.0.log", 10);
  touch("app.2026-03-05.3.log", 3);
  // The highest index wins even though 1 and 2 are missing, and the line is appended after the
  // three bytes already there.
  write(*makeSink(1000), "again");
  EXPECT_EQ(read("app.2026-03-05.3.log"), "xxxagain\n");
}

TEST_F(RollingFileSinkTest, RemovesFilesOlderThanTheKeptDaysAndLeavesOtherFilesAlone) {
  touch("app.2026-03-02.0.log", 1);  // four days back: gone with three days kept
  touch("app.2026-03-03.0.log", 1);
  touch("app.2026-03-04.1.log", 1);
  touch("notes.txt", 1);
  touch("app.backup.0.log", 1);
  // Today counts as one of the three days, so 3, 4 and 5 March stay. app.backup.0.log has no date
  // where the pattern expects one and is therefore not treated as the sink's own.
  makeSink(1000, 3);
  EXPECT_EQ(files(), (std::vector<std::string>{"app.2026-03-03.0.log", "app.2026-03-04.1.log", "app.2026-03-05.0.log",
                                               "app.backup.0.log", "notes.txt"}));
}

TEST_F(RollingFileSinkTest, CapsAllFilesTogetherRemovingTheOldestFirstButNeverTheCurrent) {
  touch("app.2026-03-04.0.log", 40);
  touch("app.2026-03-04.1.log", 40);
  touch("app.2026-03-05.0.log", 40);
  // Removing one file leaves 80 bytes, which is within the cap of 100, so the second oldest stays.
  auto sink = makeSink(50, 30, 100);  // 120 bytes stored: the oldest file goes
  EXPECT_EQ(files(), (std::vector<std::string>{"app.2026-03-04.1.log", "app.2026-03-05.0.log"}));
  // The current file holds 40 bytes and the line needs 21, which would pass 50. At the moment of
  // rolling 80 bytes are stored, so nothing is removed, although the new line then brings the
  // total to 101.
  write(*sink, std::string(20, 'y'));  // rolls to index 1; the cap is checked as it rolls
  EXPECT_EQ(files(),
            (std::vector<std::string>{"app.2026-03-04.1.log", "app.2026-03-05.0.log", "app.2026-03-05.1.log"}));

  auto tiny = makeSink(50, 30, 1);  // a cap below the current file keeps only the current one
  EXPECT_EQ(files(), (std::vector<std::string>{"app.2026-03-05.1.log"}));
}

TEST_F(RollingFileSinkTest, RefusesPatternsItCannotRollBy) {
  // A usable pattern has a single date, made of whole days without hours, and an index after it;
  // each entry breaks this rule.
  for (const char* bad :
       {"logs/app.log", "logs/app.%i.log", "logs/app.%d{yyyy-MM-dd}.log", "logs/app.%i.%d{yyyy-MM-dd}.log",
        "logs/app.%d{yyyy-MM-dd HH}.%i.log", "logs/%d{yyyy}/app.%d{yyyy-MM-dd}.%i.log"}) {
    EXPECT_THROW(RollingFileSink(RollingFileOptions{root_, bad, 100, 30, 1000}, clock_), ParseError) << bad;
  }
}

}  // namespace
}  // namespace wren::quarry::util
