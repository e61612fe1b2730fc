/*
 * Tests how a log line is laid out: a pattern is parsed once into a LinePattern, which then writes
 * messages into a buffer, through a formatter when a spdlog sink is involved. Many cases go
 * through lineOf, which fixes the time so that the whole output can be compared. The thread name
 * comes from the running thread instead, so the tests that print %t set it first. Date patterns
 * are also tested alone, both writing and reading.
 */
#include "util/log_pattern.h"

#include <gtest/gtest.h>
#include <time.h>

#include <sstream>
#include <stdexcept>

#include <spdlog/sinks/ostream_sink.h>

#include "util/errors.h"
#include "util/logging.h"
#include "util/thread_name.h"

namespace wren::quarry::util {
namespace {

// Parts are cut to their first letter from the left, one by one, until the name fits; the last
// part is kept whole even if it is too long. wren.quarry.core.data.Bar has 25 characters: cutting
// wren gives 22, cutting quarry gives 17, which fits in 20, so core and data stay. Width 0 is a
// case of its own and leaves just the last part.
TEST(ShortenLoggerName, CutsLeadingPartsToInitialsUntilTheNameFits) {
  struct Case {
    const char* name;
    size_t width;
    const char* expected;
  } cases[] = {
      {"wren.quarry.web.service.backtest.BackTestWorker", 20, "w.q.w.s.b.BackTestWorker"},
      {"wren.quarry.core.data.Bar", 20, "w.q.core.data.Bar"},
      {"wren.quarry.web.Main", 20, "wren.quarry.web.Main"},
      {"a.b.ATwentyFiveCharacterName", 20, "a.b.ATwentyFiveCharacterName"},
      {"NoPackageButLongerThanTwenty", 20, "NoPackageButLongerThanTwenty"},
      {"wren.quarry.web.Main", 0, "Main"},
  };
  for (const Case& c : cases) EXPECT_EQ(shortenLoggerName(c.name, c.width), c.expected) << c.name;
}

std::chrono::system_clock::time_point localTime(int year, int month, int day, int hour, int minute, int second,
                                                int millis) {
  struct tm t {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // With -1, mktime works out itself whether daylight saving applies, so the hour given is the
  // local hour in any time zone.
  t.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(mktime(&t)) + std::chrono::milliseconds(millis);
}

std::string lineOf(const std::string& pattern, spdlog::level::level_enum level, const std::string& logger,
                   const std::string& message) {
  const LinePattern parsed(pattern);
  // The message holds only views of the logger name and the text; both belong to the caller and
  // outlive it.
  spdlog::details::log_msg msg(localTime(2026, 3, 5, 14, 7, 9, 45), spdlog::source_loc{}, logger, level, message);
  spdlog::memory_buf_t out;
  parsed.write(msg, out);
  return std::string(out.data(), out.size());
}

TEST(LinePattern, WritesTheFileLineWithLocalDateThreadAndShortenedLogger) {
  setCurrentThreadName("pool-1-thread-2");
  // No failure is attached to this message, so %throwable writes nothing and the line ends at %n.
  EXPECT_EQ(lineOf("%d{ISO8601} %-5level [%t] %C{20}: %msg%n%throwable", spdlog::level::info,
                   "wren.quarry.web.service.backtest.BackTestWorker", "Pick backTest : x"),
            "2026-03-05 14:07:09,045 INFO  [pool-1-thread-2] w.q.w.s.b.BackTestWorker: Pick backTest : x\n");
}

TEST(LinePattern, ColoursTheConsoleLineByGroupAndLevel) {
  setCurrentThreadName("main");
  // Each group ends with the same reset code, ESC[0;39m. %highlight takes its colour from the
  // level, here bold red for an error, while the other groups have fixed colours.
  EXPECT_EQ(lineOf("%cyan(%d{ISO8601}) %highlight(%-5level) [%blue(%t)] %yellow(%c{20}): %msg%n", spdlog::level::err,
                   "wren.quarry.web.Main", "boom"),
            "\x1b[36m2026-03-05 14:07:09,045\x1b[0;39m \x1b[1;31mERROR\x1b[0;39m [\x1b[34mmain\x1b[0;39m] "
            "\x1b[33mwren.quarry.web.Main\x1b[0;39m: boom\n");
}

TEST(LinePattern, PadsAndCutsByFormatModifiers) {
  EXPECT_EQ(lineOf("[%5level][%-5p][%.4logger][%d{yy/M/d HH-mm}]", spdlog::level::warn, "abcdefgh", ""),
            "[ WARN][WARN ][efgh][26/03/05 14-07]");
  EXPECT_EQ(lineOf("100%% %m", spdlog::level::debug, "x", "done"), "100% done");
}

TEST(LinePattern, RefusesWhatItCannotWrite) {
  // Some of these are less obvious: %highlight lacks the group it should colour, %msg takes no
  // option in braces, and a % at the very end names no word.
  for (const char* bad : {"%foo", "%cyan(%msg", "%d{Q}", "%c{x}", "%msg{3}", "trailing %", "%highlight"}) {
    EXPECT_THROW(LinePattern{bad}, ParseError) << bad;
  }
}

TEST(LinePattern, WritesTheAttachedFailureTraceAfterTheLine) {
  std::ostringstream out;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
  sink->set_formatter(std::make_unique<LinePatternFormatter>(std::make_shared<LinePattern>("%level %msg%n%throwable")));
  spdlog::logger logger("wren.quarry.test.Tracing", sink);
  std::exception_ptr failure;
  try {
    try {
      throw std::runtime_error("disk full");
    } catch (...) {
      // Thrown inside the handler so that the runtime_error is still the current exception and
      // gets attached as the cause; the trace's "Caused by" part comes from it.
      std::throw_with_nested(InvalidRequestError("cannot save x"));
    }
  } catch (...) {
    failure = std::current_exception();
  }
  logWithTrace(logger, spdlog::level::err, "Error when persit backtest : x", failure);
  // A plain line afterwards shows that the trace belongs to one message and does not carry over to
  // the next.
  logger.info("after");
  EXPECT_EQ(out.str(),
            "ERROR Error when persit backtest : x\n"
            "InvalidRequestError: cannot save x\nCaused by: runtime_error: disk full\n"
            "INFO after\n");
}

TEST(LinePattern, AddsTheTraceAtTheEndWhenThePatternNamesNone) {
  std::ostringstream out;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
  sink->set_formatter(std::make_unique<LinePatternFormatter>(std::make_shared<LinePattern>("%msg%n")));
  spdlog::logger logger("x", sink);
  // The trace must not get lost just because the pattern has no %throwable, so it follows the
  // finished line.
  logWithTrace(logger, spdlog::level::warn, "failed", std::make_exception_ptr(std::logic_error("why")));
  EXPECT_EQ(out.str(), "failed\nlogic_error: why\n");
}

TEST(DatePattern, ReadsBackTheDaysItWrites) {
  const DatePattern day("yyyy-MM-dd");
  std::chrono::year_month_day read{};
  ASSERT_TRUE(day.parseDay("2026-03-05", read));
  EXPECT_EQ(read, std::chrono::year_month_day(std::chrono::year(2026), std::chrono::month(3), std::chrono::day(5)));
  EXPECT_EQ(day.formatDay(read), "2026-03-05");
  // Reading is strict: each field needs its full width in digits, the day must exist in the
  // calendar, and nothing may follow the date.
  for (const char* bad : {"2026-3-05", "2026-03-5x", "2026-02-30", "x026-03-05", "2026-03-05-"}) {
    EXPECT_FALSE(day.parseDay(bad, read)) << bad;
  }
  EXPECT_FALSE(DatePattern("yyyy-MM-dd HH").namesDaysOnly());
}

TEST(LinePattern, RefusesHostilePatternsWithAShortMessage) {
  // Nesting far beyond any real pattern is refused before it can exhaust the stack.
  std::string deep;
  for (int i = 0; i < 20'000; ++i) deep += "%red(";
  deep += "%msg";
  for (int i = 0; i < 20'000; ++i) deep += ")";
  try {
    LinePattern{deep};
    ADD_FAILURE() << "accepted 20,000 nested groups";
  } catch (const ParseError& e) {
    EXPECT_NE(std::string(e.what()).find("colour groups are nested deeper than 32"), std::string::npos);
    EXPECT_LT(std::string(e.what()).size(), 300u);
  }
  // Nesting up to the bound still works.
  std::string nested = "%msg";
  for (size_t i = 0; i < kMaxColourGroupDepth; ++i) nested = "%cyan(" + nested + ")";
  // Each group opens with ESC[36m, which is 5 characters, so with 32 groups the message stands at
  // position 160. A group dropped on the way would move it forward.
  EXPECT_EQ(lineOf(nested, spdlog::level::info, "x", "m").find("m\x1b[0;39m"), 5 * kMaxColourGroupDepth);

  // A huge unknown word is quoted by its prefix only.
  try {
    LinePattern{"%" + std::string(3'000, 'q')};
    ADD_FAILURE() << "accepted an unknown word";
  } catch (const ParseError& e) {
    // The length bound below would also hold for a message that says nothing useful, so the start
    // of the word is checked too.
    EXPECT_NE(std::string(e.what()).find("unknown conversion word \"%qqq"), std::string::npos) << e.what();
    EXPECT_LT(std::string(e.what()).size(), 300u) << e.what();
  }
}

TEST(DatePattern, WideFieldsKeepEveryDigit) {
  const std::chrono::year_month_day day{std::chrono::year(2026), std::chrono::month(3), std::chrono::day(5)};
  const DatePattern wide(std::string(20, 'y') + "-" + std::string(20, 'M'));
  EXPECT_EQ(wide.formatDay(day), "00000000000000002026-00000000000000000003");
  std::chrono::year_month_day read{};
  ASSERT_TRUE(wide.parseDay("00000000000000002026-00000000000000000003", read));
  // The pattern has no day field, so the day comes back as the first of the month.
  EXPECT_EQ(read, std::chrono::year_month_day(std::chrono::year(2026), std::chrono::month(3), std::chrono::day(1)));
  // Digits beyond any date are not read (and cannot overflow).
  EXPECT_FALSE(wide.parseDay("99999999999999999999-00000000000000000003", read));
}

}  // namespace
}  // namespace wren::quarry::util
