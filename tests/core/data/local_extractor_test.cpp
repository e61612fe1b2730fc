/*
 * Checks how bars are read from CSV files on disk, and how reading fails. The fixture writes a
 * text into a temporary folder and hands its path to the reader; the bars that come back are
 * compared field by field, while a failure is turned into a kind and a message that tables of bad
 * input can be checked against. Columns are found by name when the header names are known and by
 * position otherwise, and the two ways fail differently. Expected failures must name the path, so
 * the tests pass full paths around.
 */
#include "core/data/local_extractor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/temp_folder.h"
#include "util/errors.h"

namespace wren::quarry::core::data {
namespace {

using series::Bar;
namespace fs = std::filesystem;

class LocalExtractorTest : public testing::Test {
 protected:
  // Binary mode keeps the bytes as given, so "\r\n" and a byte-order mark reach the reader
  // unchanged. The unnamed stream is destroyed at the end of its statement, which flushes and
  // closes the file before the path is returned. Writing the same name again replaces the content.
  std::string write(const std::string& name, const std::string& content) {
    const fs::path path = folder_.path() / name;
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }
  std::vector<Bar> read(const std::string& name, const std::string& content) {
    return LocalExtractor::readBarsFromCSV(write(name, content));
  }
  test_support::TempFolder folder_{"csv-bars"};
};

// Prices and volume are compared as text, because a comparison through double would hide lost
// digits. The period must be exactly end minus begin: a bar from 60000 to 119999 lasts 59999 ms,
// not a rounded minute.
void expectBar(const Bar& bar, int64_t begin, int64_t end, const std::string& open, const std::string& high,
               const std::string& low, const std::string& close, const std::string& volume) {
  EXPECT_EQ(util::toEpochMillis(bar.getBeginTime()), begin);
  EXPECT_EQ(util::toEpochMillis(bar.getEndTime()), end);
  EXPECT_EQ(bar.getTimePeriod().count(), end - begin);
  EXPECT_EQ(bar.getOpenPrice().toString(), open);
  EXPECT_EQ(bar.getHighPrice().toString(), high);
  EXPECT_EQ(bar.getLowPrice().toString(), low);
  EXPECT_EQ(bar.getClosePrice().toString(), close);
  EXPECT_EQ(bar.getVolume().toString(), volume);
}

TEST_F(LocalExtractorTest, ReadsByNameInAnyColumnOrderKeepingExactValuesAndFileOrder) {
  // The data mixes what the reader must accept: shuffled columns, both line endings, a blank line
  // that gives no bar, a quoted time, plus signs, negative values and an exponent. By name, the
  // first row "60000,1.5,1,10,0.5,2,0" ends at 60000, closes at 1.5, opens at 1 and begins at 0.
  const std::vector<Bar> bars = read("named.csv",
                                     "endTime,close,open,volume,low,high,openTime\r\n"
                                     "60000,1.5,1,10,0.5,2,0\r\n"
                                     "\r\n"
                                     "\"119999\",1.25,1.5,0.10000000000000000000000000001,1.125,1.75,60000\r\n"
                                     "0,1.5,-1,1.5E-7,-2,2,-60000\n"
                                     "+180000,1,1,1,1,1,+120000\n");
  // A wrong count must stop the test here, since the lines below index into the vector.
  ASSERT_EQ(bars.size(), 4u);
  expectBar(bars[0], 0, 60000, "1", "2", "0.5", "1.5", "10");
  EXPECT_EQ(bars[0].getTimePeriod(), util::minutes(1));
  expectBar(bars[1], 60000, 119999, "1.5", "1.75", "1.125", "1.25", "0.10000000000000000000000000001");
  expectBar(bars[2], -60000, 0, "-1", "2", "-2", "1.5", "0.00000015");  // out of order stays
  expectBar(bars[3], 120000, 180000, "1", "1", "1", "1", "1");
}

TEST_F(LocalExtractorTest, ReadsByPositionWhenAHeaderNameIsForeign) {
  // The row has eight cells, so it also shows that cells beyond the seventh are ignored when the
  // header has seven names. In the marked file the header puts endTime before volume: read by
  // name, the row would end at 10 with a volume of 60000, while by position it ends at 60000 with
  // a volume of 10.
  const std::string data = "0,1,2,0.5,1.5,10,60000,77\n";
  // An eighth column: every column by position, the eighth ignored.
  const std::string counted = write("counted.csv", "openTime,open,high,low,close,volume,endTime,count\n" + data);
  // A byte-order mark makes the first name foreign, so even a header in
  // another order is read by position.
  const std::string marked = write("marked.csv", "\xEF\xBB\xBFopenTime,open,high,low,close,endTime,volume\n" + data);
  // A file without a header loses its first line to the header.
  const std::string headless = write("headless.csv", "5,5,5,5,5,5,5\n" + data);

  for (const std::string& path : {counted, marked, headless}) {
    SCOPED_TRACE(path);
    const std::vector<Bar> bars = LocalExtractor::readBarsFromCSV(path);
    ASSERT_EQ(bars.size(), 1u);
    expectBar(bars[0], 0, 60000, "1", "2", "0.5", "1.5", "10");
  }
}

TEST_F(LocalExtractorTest, HeaderOnlyOrEmptyFileGivesNoBars) {
  EXPECT_TRUE(read("header.csv", "openTime,open,high,low,close,volume,endTime\n").empty());
  // A header naming fewer columns only fails once there is a data line.
  EXPECT_TRUE(read("partial.csv", "openTime,open\n").empty());
  // Here even the header line is absent, and that is no failure either.
  EXPECT_TRUE(read("empty.csv", "").empty());
}

enum class Kind { kRuntime, kInvalidArgument, kOutOfRange, kParse, kOther };

struct Failure {
  Kind kind;
  std::string message;
};

// How reading the file fails (kOther with "no failure" when it does not).
Failure failureOf(const std::string& path) {
  // Handlers are tried in order, so the specific kinds stand before std::runtime_error, which
  // would also take any type derived from it. An exception of an unlisted type ends in the same
  // result as a successful read, so kOther covers both.
  try {
    LocalExtractor::readBarsFromCSV(path);
  } catch (const util::ParseError& x) {
    return {Kind::kParse, x.what()};
  } catch (const util::InvalidRequestError& x) {  // bad input: an invalid argument the server answers 400
    return {Kind::kInvalidArgument, x.what()};
  } catch (const std::out_of_range& x) {
    return {Kind::kOutOfRange, x.what()};
  } catch (const std::runtime_error& x) {
    return {Kind::kRuntime, x.what()};
  } catch (...) {
  }
  return {Kind::kOther, "no failure"};
}

TEST_F(LocalExtractorTest, FailuresHaveTheirKindAndNameThePath) {
  const std::string header = "openTime,open,high,low,close,volume,endTime\n";
  struct Case {
    std::string name;
    std::string content;
    Kind kind;
    // Text the message must contain besides the path: a line number, a quoted column name or a
    // part of the reason.
    std::string detail;
  };
  const std::vector<Case> cases = {
      {"empty header name", "openTime,open,high,low,close,volume,endTime,\n0,1,2,0.5,1.5,10,60000\n",
       Kind::kInvalidArgument, "line 1"},
      {"header without endTime", "openTime,open,high,low,close,volume\n0,1,2,0.5,1.5,10\n", Kind::kInvalidArgument,
       "\"endTime\""},
      {"header naming a column twice", "openTime,open,high,low,close,volume,endTime,open\n0,1,2,0.5,1.5,10,1,1\n",
       Kind::kInvalidArgument, "twice"},
      {"line shorter than the header", header + "0,1,2,0.5,1.5,10,60000\n0,1,2\n", Kind::kInvalidArgument, "line 3"},
      {"short line by position", "a,b\n0,1,2,0.5,1.5,10\n", Kind::kOutOfRange, "line 2"},
      {"time with a fraction", header + "0.5,1,2,0.5,1.5,10,60000\n", Kind::kParse, "\"openTime\""},
      {"time beyond 64 bits", header + "0,1,2,0.5,1.5,10,99999999999999999999\n", Kind::kParse, "\"endTime\""},
      {"time with two signs", header + "+-5,1,2,0.5,1.5,10,60000\n", Kind::kParse, "\"openTime\""},
      {"price that is not a number", header + "0,1,abc,0.5,1.5,10,60000\n", Kind::kParse, "\"high\""},
      {"empty volume", header + "0,1,2,0.5,1.5,,60000\n", Kind::kParse, "\"volume\""},
      {"unterminated quote", header + "0,\"1,2,0.5,1.5,10,60000\n", Kind::kParse, "line 2"},
      // A huge cell is quoted by its first bytes and its length only.
      {"huge price", header + "0,1," + std::string(1 << 20, '7') + "x,0.5,1.5,10,60000\n", Kind::kParse,
       "\"high\" is not a decimal number: \"7777"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case overwrites the same file, so the content must be written before failureOf reads
    // it.
    const std::string path = write("bad.csv", c.content);
    const Failure failure = failureOf(path);
    EXPECT_EQ(failure.kind, c.kind) << failure.message;
    EXPECT_NE(failure.message.find(path), std::string::npos) << failure.message;
    EXPECT_NE(failure.message.find(c.detail), std::string::npos) << failure.message.substr(0, 300);
    // The limit includes the path. The huge price is 1,048,577 bytes long, so a message that
    // quoted the whole cell would fail here; the report above is cut to 300 bytes for the same
    // reason.
    EXPECT_LT(failure.message.size(), 400u);
  }
}

TEST_F(LocalExtractorTest, OnlyARegularFileIsReadAndAnythingElseIsRefusedAtOnceNamingThePath) {
  const std::string pipe = folder_.file("bars.fifo");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0) << std::strerror(errno);
  struct Case {
    std::string path;
    std::string what;
  };
  const std::vector<Case> cases = {
      {folder_.file("missing.csv"), "No such file"},
      {folder_.path().string(), "it is a folder, not a regular file"},
      // Endless: reading it whole would fill the memory.
      {"/dev/zero", "it is a character device, not a regular file"},
      // Nobody writes to it: opening it to read would wait for good.
      {pipe, "it is a named pipe, not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The read runs on its own thread so that one that blocks cannot hang the test.
    // std::launch::async is needed: a deferred task would not start until get(), and wait_for
    // would report it as not ready. Capturing c by reference holds because get() below finishes
    // the task within the same iteration.
    auto failure = std::async(std::launch::async, [&c] { return failureOf(c.path); });
    if (failure.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "the read still waits after 10 s";
      // A writer that comes and goes lets a reader waiting on the pipe end.
      const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
      // With no reader on the pipe, the non-blocking open fails with -1 instead of waiting, and
      // there is nothing to close. Otherwise the close gives the reader its end of file.
      if (writer >= 0) ::close(writer);
    }
    // This waits without a limit, so a reader stuck on the pipe has to be released first.
    const Failure f = failure.get();
    EXPECT_EQ(f.kind, Kind::kRuntime) << f.message;
    EXPECT_NE(f.message.find(c.path), std::string::npos) << f.message;
    EXPECT_NE(f.message.find(c.what), std::string::npos) << f.message;
  }
}

}  // namespace
}  // namespace wren::quarry::core::data
